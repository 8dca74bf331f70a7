// The file library as content reaches it: every call goes by name through reflection.

#include "SocketServerTypes.h"
#include "core/DateTime.h"
#include "files/Paths.h"
#include "testing/ContentTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using EDir = EFileFunctionsSocketServerDirectoryType;
using Bytes = TArray<uint8>;

namespace
{
// Looks the class up afresh by its reflected path, so no pointer is cached. The result is null
// when the library is not registered; SetUp checks that once, and the tests then use the class
// without a check of their own.
UClass* Library()
{
    return FReflection::FindClass(u"/Script/SocketServer.FileFunctionsSocketServer");
}

// Starts a call that is still to be given its arguments by name. The names must match the
// reflected ones listed in RegistersTwentyTwoStaticCallablesWithTheirParameterOrder.
ZvTest::FCall Call(const char16_t* Function)
{
    return ZvTest::FCall(Library(), Function);
}

// A call of Function on the file Path of directory type Type.
ZvTest::FCall FileCall(const char16_t* Function, EDir Type, const FString& Path)
{
    // Fits only callables whose parameters are named directoryType and filePath. createDirectory
    // and directoryExists name the second one path, and moveFile has two of both, so their tests
    // start from Call instead. Further arguments are chained by name, which is why
    // writeStringToFile can be given filePath before data although it declares them the other way
    // round.
    ZvTest::FCall C = Call(Function);
    C.Arg(u"directoryType", Type).Arg(u"filePath", Path);
    return C;
}

// Takes the length from the view, so zero bytes inside a std::string survive. A plain literal
// passed here ends at its first zero.
Bytes ToBytes(std::string_view Text)
{
    return Bytes(reinterpret_cast<const uint8*>(Text.data()), int32(Text.size()));
}

// Reads the file through the standard library, so that a test does not check the file functions
// with themselves. A missing or unreadable file gives an empty string, just like an empty file;
// where the difference matters, the tests ask fs::exists as well.
std::string ReadRaw(const fs::path& Path)
{
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

// Replaces whatever the file held. The parent folder has to exist already, and a failure is not
// reported here; it shows up in the checks that follow.
void WriteRaw(const fs::path& Path, std::string_view Data)
{
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Data.data(), std::streamsize(Data.size()));
}

// Gives the path as the text that calls take and return, for arguments and for comparing results.
FString Str(const fs::path& Path)
{
    return FString(Path.string());
}

// Ticks of a UTC date and time, for readable expectations.
FDateTime Utc(int Year, unsigned Month, unsigned Day, int Hour, int Minute, int Second, int64 ExtraTicks = 0)
{
    using namespace std::chrono;
    // sys_days counts whole days from 1970-01-01 and is negative before it.
    const sys_days Days = year(Year) / month(Month) / day(Day);
    // The LL factor makes the sum 64 bits wide, which dates after January 2038 need. 1969-12-31
    // 23:59:59 is day -1, so the result is -86400 + 86399 = -1 second.
    const int64 Seconds = Days.time_since_epoch().count() * 86400LL + Hour * 3600 + Minute * 60 + Second;
    // ExtraTicks are units of 100 ns and always move the time forward: 5'000'000 adds half a
    // second, so -1 second becomes half a second before 1970.
    return FDateTime::FromUnixTimestamp(Seconds) + FTimespan(ExtraTicks);
}

// A temporary directory as the project directory, removed afterwards.
class FileFunctions : public testing::Test
{
protected:
    // The order matters: the directories must exist before the project directory is pointed at
    // them, and the old setting must be read before it is replaced.
    void SetUp() override
    {
        ASSERT_NE(Library(), nullptr);
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // string. Afterwards it holds the real name.
        std::string Template = (fs::temp_directory_path() / "zv-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        // The temporary directory may itself lie behind a symbolic link. getFilenameOnDisk returns
        // the final path, so expected texts built from Root must have their links resolved too.
        Root = fs::canonical(Template);
        Project = Root / "project";
        fs::create_directories(Project);
        // The project directory is process-wide state, kept here so that TearDown can hand it back
        // to later tests.
        PreviousProjectDir = FPaths::ProjectDir();
        // The trailing slash is required: resolution joins the project directory and the given
        // path without adding a separator, so without it "x.txt" would become "projectx.txt".
        FPaths::SetProjectDir(Str(Project) + u"/");
    }
    void TearDown() override
    {
        // Runs after failed and skipped tests too, and also undoes the empty project directory
        // that WritesLandWhereThePathResolves sets.
        FPaths::SetProjectDir(PreviousProjectDir);
        std::error_code Ignored;
        // Gives write and search permission back before the removal, because entries cannot be
        // deleted from a directory that lacks them. Errors go to Ignored, so cleaning up does not
        // turn a finished test into a failure.
        for (const auto& Entry : fs::recursive_directory_iterator(Root, Ignored))
            chmod(Entry.path().c_str(), 0755);
        fs::remove_all(Root, Ignored);
    }

    // The parent of Project. Tests use it for targets outside the project directory, such as
    // "../up.txt", which are still removed with everything else.
    fs::path Root;
    fs::path Project;
    FString PreviousProjectDir;
};

// --- Reflected interface ------------------------------------------------------

struct FParamExpectation
{
    // Compared by position as well as by text, so swapping two parameters in the library fails the
    // test.
    const char* Name;
    EParamDir Dir;
    // The type as FParamInfo's Type.Describe() spells it, for example "TArray<uint8>"; date-times
    // appear there as "DateTime", without the F.
    const char* Type;
};

// Pins down the interface that content binds to by name: function names, parameter names, order,
// directions and types, and the flags that make them callable. A renamed parameter would also
// break the other tests, since they pass arguments by name.
TEST_F(FileFunctions, RegistersTwentyTwoStaticCallablesWithTheirParameterOrder)
{
    using enum EParamDir;
    const char* D = "EFileFunctionsSocketServerDirectoryType";
    // Return values are listed as a last parameter named ReturnValue. setTimeStamp has neither an
    // output nor a return value, so its callers get no sign of failure. Its third parameter is
    // itself called DateTime, like its type.
    const std::vector<std::pair<const char*, std::vector<FParamExpectation>>> Expected = {
        {"addBytesToFile",
         {{"directoryType", In, D},
          {"filePath", In, "FString"},
          {"bytes", In, "TArray<uint8>"},
          {"success", Out, "bool"}}},
        {"base64StringToBytes",
         {{"directoryType", In, D},
          {"base64String", In, "FString"},
          {"success", Out, "bool"},
          {"ReturnValue", Return, "TArray<uint8>"}}},
        {"bytesToBase64String", {{"bytes", In, "TArray<uint8>"}, {"base64String", Out, "FString"}}},
        {"createDirectory",
         {{"directoryType", In, D}, {"path", In, "FString"}, {"ReturnValue", Return, "bool"}}},
        {"deleteDirectory",
         {{"directoryType", In, D}, {"filePath", In, "FString"}, {"ReturnValue", Return, "bool"}}},
        {"deleteFile",
         {{"directoryType", In, D}, {"filePath", In, "FString"}, {"ReturnValue", Return, "bool"}}},
        {"directoryExists",
         {{"directoryType", In, D}, {"path", In, "FString"}, {"ReturnValue", Return, "bool"}}},
        {"fileExists",
         {{"directoryType", In, D}, {"filePath", In, "FString"}, {"ReturnValue", Return, "bool"}}},
        {"fileSize",
         {{"directoryType", In, D}, {"filePath", In, "FString"}, {"ReturnValue", Return, "int64"}}},
        {"fileToBase64String",
         {{"directoryType", In, D},
          {"filePath", In, "FString"},
          {"success", Out, "bool"},
          {"base64String", Out, "FString"},
          {"fileName", Out, "FString"}}},
        {"getAccessTimeStamp",
         {{"directoryType", In, D}, {"filePath", In, "FString"}, {"ReturnValue", Return, "DateTime"}}},
        {"getFilenameOnDisk",
         {{"directoryType", In, D}, {"filePath", In, "FString"}, {"ReturnValue", Return, "FString"}}},
        {"getMD5FromFile",
         {{"directoryType", In, D},
          {"filePath", In, "FString"},
          {"success", Out, "bool"},
          {"MD5", Out, "FString"}}},
        {"getTimeStamp",
         {{"directoryType", In, D}, {"filePath", In, "FString"}, {"ReturnValue", Return, "DateTime"}}},
        {"isReadOnly",
         {{"directoryType", In, D}, {"filePath", In, "FString"}, {"ReturnValue", Return, "bool"}}},
        {"moveFile",
         {{"directoryTypeTo", In, D},
          {"filePathTo", In, "FString"},
          {"directoryTypeFrom", In, D},
          {"filePathFrom", In, "FString"},
          {"ReturnValue", Return, "bool"}}},
        {"readBytesFromFile",
         {{"directoryType", In, D},
          {"filePath", In, "FString"},
          {"success", Out, "bool"},
          {"ReturnValue", Return, "TArray<uint8>"}}},
        {"readStringFromFile",
         {{"directoryType", In, D},
          {"filePath", In, "FString"},
          {"success", Out, "bool"},
          {"data", Out, "FString"}}},
        {"setReadOnly",
         {{"directoryType", In, D},
          {"filePath", In, "FString"},
          {"bNewReadOnlyValue", In, "bool"},
          {"ReturnValue", Return, "bool"}}},
        {"setTimeStamp",
         {{"directoryType", In, D}, {"filePath", In, "FString"}, {"DateTime", In, "DateTime"}}},
        {"writeBytesToFile",
         {{"directoryType", In, D},
          {"filePath", In, "FString"},
          {"bytes", In, "TArray<uint8>"},
          {"success", Out, "bool"}}},
        {"writeStringToFile",
         {{"directoryType", In, D},
          {"data", In, "FString"},
          {"filePath", In, "FString"},
          {"success", Out, "bool"}}},
    };

    UClass* Class = Library();
    EXPECT_EQ(Class->GetSuperClass(), UObject::StaticClass());
    EXPECT_EQ(Class->GetPackage()->GetName(), FString(u"/Script/SocketServer"));
    EXPECT_TRUE(Class->GetDelegateProperties().empty());
    // The loop below looks up expected names only, so this count is what catches a function added
    // to the class. It is a fatal check because a wrong count makes the comparison pointless.
    ASSERT_EQ(Class->GetNativeFunctions().size(), Expected.size());
    for (const auto& [Name, Params] : Expected)
    {
        SCOPED_TRACE(Name);
        UFunction* F = Class->FindFunctionByName(FString(Name));
        ASSERT_NE(F, nullptr);
        const uint32 Required = FUNC_Static | FUNC_BlueprintCallable | FUNC_Final | FUNC_Native | FUNC_Public;
        // Masking first means that further flags on the function are accepted; only the required
        // ones have to be present.
        EXPECT_EQ(F->GetFlags() & Required, Required);
        // A pure function has no execution pin in a Blueprint graph, so even the plain queries are
        // expected to be ordinary callables.
        EXPECT_FALSE(F->HasAnyFunctionFlags(FUNC_BlueprintPure));
        // Must be fatal, because the loop indexes both lists up to Params.size().
        ASSERT_EQ(F->GetParams().size(), Params.size());
        for (size_t I = 0; I < Params.size(); ++I)
        {
            const FParamInfo& P = F->GetParams()[I];
            EXPECT_EQ(P.Name, FString(Params[I].Name));
            EXPECT_EQ(P.Dir, Params[I].Dir) << Params[I].Name;
            EXPECT_EQ(P.Type.Describe(), FString(Params[I].Type)) << Params[I].Name;
        }
    }
}

// --- Path resolution -------------------------------------------------------------

TEST_F(FileFunctions, ResolvesPathsForBothDirectoryTypes)
{
    const FString P = Str(Project);
    const FString Parent = Str(Root);
    // Relative paths of type E_ad are resolved against this directory. It ends in a slash, as the
    // expectations append to it directly.
    FString Base = FPaths::BaseDir();
    struct FCase
    {
        EDir Type;
        FString Given;
        FString Expected;
    };
    // Both types turn backslashes into slashes and fold "." and ".." parts, so "a/./b/../x.txt"
    // becomes "a/x.txt". A ".." above the root stays at the root, and a leading double slash is
    // kept. E_gd puts the project directory in front even of a rooted path, and a value outside
    // the enumeration behaves like E_gd.
    const std::vector<FCase> Cases = {
        {EDir::E_gd, u"Saved/x.txt", P + u"/Saved/x.txt"},
        {EDir::E_gd, u"Saved\\sub\\x.txt", P + u"/Saved/sub/x.txt"},
        {EDir::E_gd, u"a/./b/../x.txt", P + u"/a/x.txt"},
        {EDir::E_gd, u"../outside.txt", Parent + u"/outside.txt"},
        // No separator is inserted and none removed: an absolute text lands under the project directory.
        {EDir::E_gd, u"/abs/x.txt", P + u"//abs/x.txt"},
        {static_cast<EDir>(7), u"Saved/x.txt", P + u"/Saved/x.txt"},
        {EDir::E_ad, P + u"/y.txt", P + u"/y.txt"},
        {EDir::E_ad, P + u"/q/../y.txt", P + u"/y.txt"},
        {EDir::E_ad, u"/..", u"/"},
        {EDir::E_ad, u"\\\\host\\share\\f.txt", u"//host/share/f.txt"},
        {EDir::E_ad, u"rel/x.txt", Base + u"rel/x.txt"},
        // A drive letter makes no root on this host: the path is relative.
        {EDir::E_ad, u"C:/x.txt", Base + u"C:/x.txt"},
        {EDir::E_ad, u"c:\\dir\\..\\y.txt", Base + u"c:/y.txt"},
        {EDir::E_gd, u"C:/x.txt", P + u"/C:/x.txt"},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Given.ToUtf8());
        // For a missing file the name on disk is the resolved path itself.
        auto R = FileCall(u"getFilenameOnDisk", C.Type, C.Given).Invoke();
        EXPECT_EQ(R.Return<FString>(), C.Expected);
    }

    // An empty path names the directory itself.
    for (auto [Type, Expected] :
         {std::pair{EDir::E_gd, Project}, std::pair{EDir::E_ad, fs::canonical(Base.ToUtf8())}})
    {
        // Built from Call because this function names its parameter path.
        EXPECT_TRUE(Call(u"directoryExists")
                        .Arg(u"directoryType", Type)
                        .Arg<FString>(u"path", u"")
                        .Invoke()
                        .Return<bool>());
        EXPECT_FALSE(FileCall(u"fileExists", Type, u"").Invoke().Return<bool>());
        // The result carries no trailing slash although both base directories have one, so it is
        // compared with the canonical path.
        EXPECT_EQ(FileCall(u"getFilenameOnDisk", Type, u"").Invoke().Return<FString>(), Str(Expected));
    }
}

TEST_F(FileFunctions, WritesLandWhereThePathResolves)
{
    // The fresh project directory has no Saved folder yet, so this also relies on the writer
    // creating it.
    auto W = FileCall(u"writeStringToFile", EDir::E_gd, u"Saved/x.txt").Arg<FString>(u"data", u"in").Invoke();
    EXPECT_TRUE(W.Get<bool>(u"success"));
    EXPECT_EQ(ReadRaw(Project / "Saved" / "x.txt"), "in");

    // Paths outside the project directory are the caller's to choose.
    W = FileCall(u"writeStringToFile", EDir::E_gd, u"../up.txt").Arg<FString>(u"data", u"up").Invoke();
    EXPECT_TRUE(W.Get<bool>(u"success"));
    EXPECT_EQ(ReadRaw(Root / "up.txt"), "up");

    W = FileCall(u"writeStringToFile", EDir::E_ad, Str(Root / "abs.txt"))
            .Arg<FString>(u"data", u"abs")
            .Invoke();
    EXPECT_TRUE(W.Get<bool>(u"success"));
    EXPECT_EQ(ReadRaw(Root / "abs.txt"), "abs");

    // With an empty project directory the given path alone is made full.
    FPaths::SetProjectDir(u"");
    // TearDown restores the project directory, so leaving it empty here does not reach other
    // tests.
    auto R = FileCall(u"getFilenameOnDisk", EDir::E_gd, u"rel/z.txt").Invoke();
    EXPECT_EQ(R.Return<FString>(), FPaths::BaseDir() + u"rel/z.txt");
}

// Every operation takes a drive-letter path under the base directory, never
// under the working directory.
TEST_F(FileFunctions, DriveLetterPathsLandUnderTheBaseDirectory)
{
    // This directory is outside Root, so TearDown does not clean it; the test removes what it
    // creates here itself.
    const fs::path Base = fs::path(FPaths::BaseDir().ToUtf8());
    const std::string Drive = "Z:";
    // The process ID keeps runs that share one base directory out of each other's folder.
    const std::string Dir = "zv-drive-" + std::to_string(getpid());
    const FString Folder(Drive + "/" + Dir), File(Drive + "/" + Dir + "/f.txt"),
        Moved(Drive + "/" + Dir + "/g.txt");
    const fs::path Previous = fs::current_path();
    // Moves the working directory away from the base directory, so that a path wrongly resolved
    // against it would appear under Root and be noticed.
    fs::current_path(Root);
    // createDirectory makes one level at a time, so the drive folder has to come before the folder
    // inside it. It also succeeds when the drive folder is left from another run.
    for (const FString& D : {FString(Drive), Folder})
        EXPECT_TRUE(Call(u"createDirectory")
                        .Arg(u"directoryType", EDir::E_ad)
                        .Arg(u"path", D)
                        .Invoke()
                        .Return<bool>());
    auto W = FileCall(u"writeStringToFile", EDir::E_ad, File).Arg<FString>(u"data", u"drive").Invoke();
    EXPECT_TRUE(W.Get<bool>(u"success"));
    EXPECT_EQ(ReadRaw(Base / Drive / Dir / "f.txt"), "drive");
    EXPECT_FALSE(fs::exists(Root / Drive)) << "nothing under the working directory";
    EXPECT_TRUE(FileCall(u"fileExists", EDir::E_ad, File).Invoke().Return<bool>());
    EXPECT_EQ(FileCall(u"fileSize", EDir::E_ad, File).Invoke().Return<int64>(), 5);
    auto R = FileCall(u"readStringFromFile", EDir::E_ad, File).Invoke();
    EXPECT_EQ(R.Get<FString>(u"data"), FString(u"drive"));
    EXPECT_TRUE(Call(u"moveFile")
                    .Arg(u"directoryTypeTo", EDir::E_ad)
                    .Arg(u"filePathTo", Moved)
                    .Arg(u"directoryTypeFrom", EDir::E_ad)
                    .Arg(u"filePathFrom", File)
                    .Invoke()
                    .Return<bool>());
    EXPECT_TRUE(fs::exists(Base / Drive / Dir / "g.txt"));
    EXPECT_TRUE(FileCall(u"deleteFile", EDir::E_ad, Moved).Invoke().Return<bool>());
    // Works only because the file was moved to g.txt and then deleted: a directory that still has
    // entries is not removed.
    EXPECT_TRUE(Call(u"deleteDirectory")
                    .Arg(u"directoryType", EDir::E_ad)
                    .Arg(u"filePath", Folder)
                    .Invoke()
                    .Return<bool>());
    EXPECT_FALSE(fs::exists(Base / Drive / Dir));
    // Has to happen before TearDown deletes Root, which is the working directory until here.
    fs::current_path(Previous);
    std::error_code Ignored;
    fs::remove(Base / Drive, Ignored); // only when nothing else is in it
}

TEST_F(FileFunctions, APathWithAZeroCharacterNamesNoFile)
{
    // The explicit length of 11 keeps the part after the zero; built from the bare literal, the
    // name would be just "cut".
    const FString Name(std::u16string(u"cut\0off.txt", 11));
    auto W = FileCall(u"writeBytesToFile", EDir::E_gd, Name).Arg(u"bytes", ToBytes("x")).Invoke();
    EXPECT_FALSE(W.Get<bool>(u"success"));
    // A name handed on as a C string would stop at the zero and create "cut". The write has to be
    // refused rather than land in that other file.
    EXPECT_FALSE(fs::exists(Project / "cut"));
}

// --- Text -------------------------------------------------------------------------

TEST_F(FileFunctions, TextRoundTripsInTheOneByteOrTheUtf16Form)
{
    struct FCase
    {
        const char* Name;
        std::u16string Text;
        // True when the file is expected to hold one byte per character and no byte order mark.
        bool OneByte;
    };
    // Text made only of characters below 128, zero included, is stored in single bytes. One
    // character above that switches the whole file to UTF-16, even a Latin-1 letter that would fit
    // in a byte. The explicit lengths keep what follows the embedded zeros.
    const std::vector<FCase> Cases = {
        {"ascii", u"Hello, world", true},
        {"latin-1", u"Gr\u00fc\u00dfe", false},
        {"outside the BMP", u"a\U0001F600b", false},
        {"empty", u"", true},
        {"embedded zero", std::u16string(u"a\0b", 3), true},
        {"zero before non-ASCII", std::u16string(u"a\0\u00e9\u4e2d", 4), false},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        // The cases share one file, so the writer must also replace longer content: the emoji case
        // leaves 10 bytes, and the empty case after it has to leave none.
        auto W = FileCall(u"writeStringToFile", EDir::E_gd, u"t.txt").Arg(u"data", FString(C.Text)).Invoke();
        ASSERT_TRUE(W.Get<bool>(u"success"));

        std::string Expected;
        if (C.OneByte)
            Expected.assign(C.Text.begin(), C.Text.end());
        else
        {
            // The mark FF FE announces little-endian units, so the low byte comes first. U+00FC
            // becomes FC 00, and U+1F600, stored as the pair D83D DE00, becomes 3D D8 00 DE.
            Expected = "\xFF\xFE";
            for (char16_t Ch : C.Text)
                Expected += {char(Ch & 0xFF), char(Ch >> 8)};
        }
        EXPECT_EQ(ReadRaw(Project / "t.txt"), Expected);

        auto R = FileCall(u"readStringFromFile", EDir::E_gd, u"t.txt").Invoke();
        EXPECT_TRUE(R.Get<bool>(u"success"));
        EXPECT_EQ(R.Get<FString>(u"data").Str(), C.Text);
    }
}

TEST_F(FileFunctions, ReadsTextByItsByteOrderMark)
{
    struct FCase
    {
        const char* Name;
        std::string Bytes;
        std::u16string Text;
    };
    // The mark picks the decoding and is not part of the text; without one the bytes are UTF-8.
    // UTF-16 needs an even length: FF FE 41 has three bytes, so it is read as UTF-8, where FF and
    // FE are invalid and turn into one U+FFFD apiece. That literal is split because "A" would
    // otherwise be read as another digit of the hex escape.
    const std::vector<FCase> Cases = {
        {"UTF-8 without mark", "h\xC3\xA9\xF0\x9F\x98\x80", u"h\u00e9\U0001F600"},
        {"UTF-8 with mark", "\xEF\xBB\xBFh\xC3\xA9", u"h\u00e9"},
        {"UTF-8 mark only", "\xEF\xBB\xBF", u""},
        {"UTF-8 with a zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"UTF-16LE", std::string("\xFF\xFEh\0\xE9\0=\xD8\0\xDE", 10), u"h\u00e9\U0001F600"},
        {"UTF-16BE", std::string("\xFE\xFF\0h\0\xE9\xD8=\xDE\0", 10), u"h\u00e9\U0001F600"},
        {"UTF-16LE mark only", "\xFF\xFE", u""},
        {"odd length after FF FE is UTF-8",
         "\xFF\xFE"
         "A",
         u"\uFFFD\uFFFDA"},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        WriteRaw(Project / "in.txt", C.Bytes);
        auto R = FileCall(u"readStringFromFile", EDir::E_gd, u"in.txt").Invoke();
        EXPECT_TRUE(R.Get<bool>(u"success"));
        EXPECT_EQ(R.Get<FString>(u"data").Str(), C.Text);
    }

    // An empty file and a missing one both give empty text; only the success output tells them
    // apart.
    WriteRaw(Project / "empty.txt", "");
    auto R = FileCall(u"readStringFromFile", EDir::E_gd, u"empty.txt").Invoke();
    EXPECT_TRUE(R.Get<bool>(u"success"));
    EXPECT_TRUE(R.Get<FString>(u"data").IsEmpty());

    R = FileCall(u"readStringFromFile", EDir::E_gd, u"missing.txt").Invoke();
    EXPECT_FALSE(R.Get<bool>(u"success"));
    EXPECT_TRUE(R.Get<FString>(u"data").IsEmpty());
}

// --- Base64 -------------------------------------------------------------------------

TEST_F(FileFunctions, Base64MatchesTheRfc4648Vectors)
{
    // Three bytes make four characters, and a shorter last group is padded with "=". "foob" is one
    // full group, "Zm9v", plus one byte, which gives "Yg==".
    const std::vector<std::pair<std::string, std::u16string>> Vectors = {
        {"", u""},
        {"f", u"Zg=="},
        {"fo", u"Zm8="},
        {"foo", u"Zm9v"},
        {"foob", u"Zm9vYg=="},
        {"fooba", u"Zm9vYmE="},
        {"foobar", u"Zm9vYmFy"},
        {"ab", u"YWI="},
    };
    for (const auto& [Plain, Encoded] : Vectors)
    {
        // Encodes and then decodes the expected text rather than the encoder's output, so an error
        // mirrored in both directions cannot cancel out.
        SCOPED_TRACE(Plain);
        auto E = Call(u"bytesToBase64String").Arg(u"bytes", ToBytes(Plain)).Invoke();
        EXPECT_EQ(E.Get<FString>(u"base64String").Str(), Encoded);
        // The directory type has no effect on decoding.
        auto D = Call(u"base64StringToBytes")
                     .Arg(u"directoryType", EDir::E_ad)
                     .Arg(u"base64String", FString(Encoded))
                     .Invoke();
        EXPECT_TRUE(D.Get<bool>(u"success"));
        EXPECT_EQ(D.Return<Bytes>(), ToBytes(Plain));
    }

    // 7 is odd, so I * 7 runs through all 256 byte values. The 769 bytes are 256 full groups and
    // one byte over, so the text also ends in a padded group.
    Bytes All;
    for (int I = 0; I < 256 * 3 + 1; ++I)
        All.Add(uint8(I * 7));
    auto E = Call(u"bytesToBase64String").Arg(u"bytes", All).Invoke();
    const FString Text = E.Get<FString>(u"base64String");
    // Some encoders wrap long output into lines. A line break would make the library's own decoder
    // fail, as the next test shows.
    EXPECT_EQ(Text.Find(u"\n"), -1);
    auto D =
        Call(u"base64StringToBytes").Arg(u"directoryType", EDir::E_gd).Arg(u"base64String", Text).Invoke();
    EXPECT_TRUE(D.Get<bool>(u"success"));
    EXPECT_EQ(D.Return<Bytes>(), All);
}

TEST_F(FileFunctions, Base64DecodingFollowsItsFailureRules)
{
    struct FCase
    {
        std::u16string Text;
        bool Success;
        std::string Bytes; // the full output, zeros included
    };
    const std::string Z1(1, '\0'), Z2(2, '\0'), Z3(3, '\0');
    // The output size follows from the length without trailing "=", times 3 / 4, rounded down, and
    // the array keeps that size on failure. Groups before the first bad one stay decoded and the
    // rest is zero: "Zm9vYm\nF" has 8 characters, so 6 bytes, "foo" and three zeros. When the
    // length leaves one character over, nothing is decoded: "Zm9vY" has 5 characters and gives 3
    // zeros.
    const std::vector<FCase> Cases = {
        {u"Zm9v", true, "foo"},
        {u"Zg", true, "f"}, // padding may be left out
        {u"Zm8", true, "fo"},
        {u"Zm9vYg===", true, "foob"}, // every trailing "=" is set aside
        {u"====", true, ""},
        {u"", true, ""},
        {u"Zm9vYm\nF", false, "foo" + Z3},       // line break in the second group
        {u"Zm9vYmFyZm9 ", false, "foobar" + Z3}, // space in the third group
        {u" Zm9", false, Z3},
        {u"Zm=9", false, Z3},                  // "=" inside the text
        {u"Zm9vY$E", false, "foo" + Z2},       // bad character in the final short group
        {u"Zm9v\u00e9mFy", false, "foo" + Z3}, // not ASCII
        {u"Zm9vY", false, Z3},                 // remainder of one: zeros only
        {u"Zm9vYmFy!", false, Z3 + Z3},
        {u"Zm9vYmFyZ===", false, Z3 + Z3},
        {u"Zm9vYm\tFy", false, Z3 + Z3}, // white space makes the length leave one over
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(FString(C.Text).ToUtf8());
        auto D = Call(u"base64StringToBytes")
                     .Arg(u"directoryType", EDir::E_gd)
                     .Arg(u"base64String", FString(C.Text))
                     .Invoke();
        EXPECT_EQ(D.Get<bool>(u"success"), C.Success);
        // Compared on failure as well, because callers receive the partly filled array along with
        // success = false.
        EXPECT_EQ(D.Return<Bytes>(), ToBytes(C.Bytes));
    }
}

TEST_F(FileFunctions, FileToBase64StringGivesTheTextAndAnEmptyFileName)
{
    WriteRaw(Project / "b.bin", "foobar");
    auto R = FileCall(u"fileToBase64String", EDir::E_gd, u"b.bin").Invoke();
    EXPECT_TRUE(R.Get<bool>(u"success"));
    EXPECT_EQ(R.Get<FString>(u"base64String"), FString(u"Zm9vYmFy"));
    // The fileName output stays empty even when the call succeeds, so callers cannot take the name
    // from it.
    EXPECT_TRUE(R.Get<FString>(u"fileName").IsEmpty());

    R = FileCall(u"fileToBase64String", EDir::E_gd, u"none.bin").Invoke();
    EXPECT_FALSE(R.Get<bool>(u"success"));
    EXPECT_TRUE(R.Get<FString>(u"base64String").IsEmpty());
    EXPECT_TRUE(R.Get<FString>(u"fileName").IsEmpty());
}

// --- MD5 ------------------------------------------------------------------------------

std::string Md5sum(const fs::path& Path)
{
    // Uses the system's md5sum as an independent reference, so the expected digest does not come
    // from the code under test.
    const std::string Command = "md5sum '" + Path.string() + "'";
    FILE* Pipe = popen(Command.c_str(), "r");
    if (!Pipe)
        return {};
    char Line[256] = {};
    // The digest is the first 32 characters of the line. When the command prints nothing, the
    // function returns an empty string, and the caller's check for 32 characters reports it.
    const bool Read = fgets(Line, sizeof(Line), Pipe) != nullptr;
    pclose(Pipe);
    return Read ? std::string(Line, 32) : std::string();
}

TEST_F(FileFunctions, Md5MatchesMd5sumAroundTheChunkSize)
{
    // The sizes cover an empty file, one byte, both sides of a full 1024-byte chunk, and two
    // chunks plus one byte. Size 0 also shows that an empty file has a digest and is not a
    // failure.
    for (const int Size : {0, 1, 1023, 1024, 1025, 2049})
    {
        SCOPED_TRACE(Size);
        std::string Data(size_t(Size), '\0');
        // The pattern repeats every 251 bytes, which does not divide 1024, so neighbouring chunks
        // differ. Hashing one chunk twice or in the wrong order would change the digest.
        for (int I = 0; I < Size; ++I)
            Data[size_t(I)] = char((I * 131 + 17) % 251);
        WriteRaw(Project / "m.bin", Data);
        auto R = FileCall(u"getMD5FromFile", EDir::E_gd, u"m.bin").Invoke();
        EXPECT_TRUE(R.Get<bool>(u"success"));
        const std::string Expected = Md5sum(Project / "m.bin");
        ASSERT_EQ(Expected.size(), 32u);
        EXPECT_EQ(R.Get<FString>(u"MD5").ToUtf8(), Expected);
    }

    // A fixed, well-known digest checks the result without relying on the external command.
    WriteRaw(Project / "abc.txt", "abc");
    auto R = FileCall(u"getMD5FromFile", EDir::E_gd, u"abc.txt").Invoke();
    EXPECT_EQ(R.Get<FString>(u"MD5"), FString(u"900150983cd24fb0d6963f7d28e17f72"));
}

TEST_F(FileFunctions, Md5FailsWithoutADigestWhenTheFileCannotBeRead)
{
    fs::create_directories(Project / "dir");
    // The two paths fail at different steps: a missing file cannot be opened, while Linux lets a
    // directory be opened for reading and then refuses the read.
    for (const FString& Path : {FString(u"missing.bin"), FString(u"dir")})
    {
        auto R = FileCall(u"getMD5FromFile", EDir::E_gd, Path).Invoke();
        EXPECT_FALSE(R.Get<bool>(u"success")) << Path;
        EXPECT_TRUE(R.Get<FString>(u"MD5").IsEmpty()) << Path;
    }
}

// A kernel attribute file announces 4096 bytes and holds fewer: the read ends
// early, which must count as a failed read rather than a digest of what came.
TEST_F(FileFunctions, AShortReadIsAFailureNotAWrongResult)
{
    const FString Short(u"/sys/kernel/mm/transparent_hugepage/enabled");
    struct stat Info;
    // The test makes sense only where the file exists, is regular and really yields fewer bytes
    // than its stated size, so all three are checked on the running system and the test is skipped
    // otherwise.
    if (stat(Short.ToUtf8().c_str(), &Info) != 0 || !S_ISREG(Info.st_mode) ||
        int64(ReadRaw(Short.ToUtf8()).size()) >= int64(Info.st_size))
        GTEST_SKIP() << "no attribute file that reads shorter than its size";
    auto M = FileCall(u"getMD5FromFile", EDir::E_ad, Short).Invoke();
    EXPECT_FALSE(M.Get<bool>(u"success"));
    EXPECT_TRUE(M.Get<FString>(u"MD5").IsEmpty());
    auto R = FileCall(u"readBytesFromFile", EDir::E_ad, Short).Invoke();
    // The bytes that did arrive are dropped: a failed read returns an empty array, not a part of
    // the file.
    EXPECT_FALSE(R.Get<bool>(u"success"));
    EXPECT_TRUE(R.Return<Bytes>().IsEmpty());
}

// --- Writers ---------------------------------------------------------------------------

TEST_F(FileFunctions, WritersCreateMissingFoldersAndAppend)
{
    auto W = FileCall(u"writeBytesToFile", EDir::E_gd, u"a/b/c.bin").Arg(u"bytes", ToBytes("xyz")).Invoke();
    EXPECT_TRUE(W.Get<bool>(u"success"));
    EXPECT_EQ(ReadRaw(Project / "a/b/c.bin"), "xyz");

    // Writing an empty array is a success that cuts the file to zero bytes; it neither leaves
    // "xyz" in place nor deletes the file.
    W = FileCall(u"writeBytesToFile", EDir::E_gd, u"a/b/c.bin").Arg(u"bytes", Bytes{}).Invoke();
    EXPECT_TRUE(W.Get<bool>(u"success"));
    EXPECT_TRUE(fs::exists(Project / "a/b/c.bin"));
    EXPECT_EQ(fs::file_size(Project / "a/b/c.bin"), 0u);

    // The first pass creates both folders and the file, the second appends to it, so the file ends
    // up as 01 02.
    for (uint8 B : {uint8(1), uint8(2)})
    {
        auto A = FileCall(u"addBytesToFile", EDir::E_gd, u"new/dir/add.bin").Arg(u"bytes", Bytes{B}).Invoke();
        EXPECT_TRUE(A.Get<bool>(u"success"));
    }
    EXPECT_EQ(ReadRaw(Project / "new/dir/add.bin"), std::string("\x01\x02", 2));
    auto R = FileCall(u"readBytesFromFile", EDir::E_gd, u"new/dir/add.bin").Invoke();
    EXPECT_TRUE(R.Get<bool>(u"success"));
    EXPECT_EQ(R.Return<Bytes>(), (Bytes{1, 2}));
}

// /dev/full opens for writing but every write fails with "no space left".
TEST_F(FileFunctions, WritersReportAFailedWrite)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    const FString Full(u"/dev/full");
    // Four bytes fit into a usual output buffer, so with buffered writing the error may appear
    // only at the flush or close. Success must therefore not be decided before that.
    auto A = FileCall(u"addBytesToFile", EDir::E_ad, Full).Arg(u"bytes", ToBytes("data")).Invoke();
    EXPECT_FALSE(A.Get<bool>(u"success"));
    auto W = FileCall(u"writeBytesToFile", EDir::E_ad, Full).Arg(u"bytes", ToBytes("data")).Invoke();
    EXPECT_FALSE(W.Get<bool>(u"success"));
    auto S = FileCall(u"writeStringToFile", EDir::E_ad, Full).Arg<FString>(u"data", u"text").Invoke();
    EXPECT_FALSE(S.Get<bool>(u"success"));
}

TEST_F(FileFunctions, WritersFailOnADirectoryOrAReadOnlyFile)
{
    fs::create_directories(Project / "d");
    // The target is an existing directory, which cannot be opened as a file to write.
    auto W = FileCall(u"writeBytesToFile", EDir::E_gd, u"d").Arg(u"bytes", ToBytes("x")).Invoke();
    EXPECT_FALSE(W.Get<bool>(u"success"));

    WriteRaw(Project / "ro.txt", "keep");
    auto Set = FileCall(u"setReadOnly", EDir::E_gd, u"ro.txt").Arg(u"bNewReadOnlyValue", true).Invoke();
    EXPECT_TRUE(Set.Return<bool>());
    EXPECT_TRUE(FileCall(u"isReadOnly", EDir::E_gd, u"ro.txt").Invoke().Return<bool>());
    // Refused alike for every user, the super-user included.
    W = FileCall(u"writeStringToFile", EDir::E_gd, u"ro.txt").Arg<FString>(u"data", u"new").Invoke();
    EXPECT_FALSE(W.Get<bool>(u"success"));
    auto A = FileCall(u"addBytesToFile", EDir::E_gd, u"ro.txt").Arg(u"bytes", ToBytes("x")).Invoke();
    EXPECT_FALSE(A.Get<bool>(u"success"));
    // Neither refused writer may touch the content: a file truncated before the refusal would read
    // as empty here.
    EXPECT_EQ(ReadRaw(Project / "ro.txt"), "keep");

    // Clearing the flag has to make the same write succeed, which shows that the flag alone was
    // the reason for the refusals.
    Set = FileCall(u"setReadOnly", EDir::E_gd, u"ro.txt").Arg(u"bNewReadOnlyValue", false).Invoke();
    EXPECT_TRUE(Set.Return<bool>());
    EXPECT_FALSE(FileCall(u"isReadOnly", EDir::E_gd, u"ro.txt").Invoke().Return<bool>());
    W = FileCall(u"writeStringToFile", EDir::E_gd, u"ro.txt").Arg<FString>(u"data", u"new").Invoke();
    EXPECT_TRUE(W.Get<bool>(u"success"));
    EXPECT_EQ(ReadRaw(Project / "ro.txt"), "new");

    // A missing file counts as not read-only, so false from isReadOnly does not mean that the file
    // exists.
    EXPECT_FALSE(FileCall(u"isReadOnly", EDir::E_gd, u"gone.txt").Invoke().Return<bool>());
    EXPECT_FALSE(FileCall(u"setReadOnly", EDir::E_gd, u"gone.txt")
                     .Arg(u"bNewReadOnlyValue", true)
                     .Invoke()
                     .Return<bool>());
}

// --- Reads of what is not a regular file -----------------------------------------------

TEST_F(FileFunctions, WholeFileReadsRefuseFifosAndDevicesWithoutBlocking)
{
    const fs::path Fifo = Project / "pipe";
    // Opening a FIFO for reading normally waits until a writer opens it, so a reader that does not
    // look at the file type first would hang here.
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);

    // Should a call block on the FIFO, a peer opens it after a while so the
    // test ends, and the test fails.
    std::atomic<bool> Done{false}, Unblocked{false};
    // Uses the locals by reference and must be joined before they go out of scope. Destroying a
    // thread that is still joinable ends the process, so the checks until the join are EXPECT, not
    // ASSERT, which would return early.
    std::thread Watchdog(
        [&]
        {
            // Waits in short steps, so a run in which nothing blocks ends the thread within about
            // 10 ms of Done being set.
            const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!Done && std::chrono::steady_clock::now() < Deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Repeats until the test is done, because several of the calls below could block one
            // after the other.
            while (!Done)
            {
                Unblocked = true;
                // Opening with O_RDWR supplies both a reader and a writer, which releases an open
                // that waits for either. On Linux this open does not wait itself.
                const int Fd = open(Fifo.c_str(), O_RDWR | O_NONBLOCK);
                if (Fd >= 0)
                    close(Fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });

    // The three paths are a FIFO without a writer, a device that never reaches its end, and a
    // directory. Reading any of them as a whole file would hang, never finish or fail late.
    for (const FString& Path : {Str(Fifo), FString(u"/dev/zero"), Str(Project)})
    {
        SCOPED_TRACE(Path.ToUtf8());
        auto B = FileCall(u"readBytesFromFile", EDir::E_ad, Path).Invoke();
        EXPECT_FALSE(B.Get<bool>(u"success"));
        EXPECT_TRUE(B.Return<Bytes>().IsEmpty());
        auto S = FileCall(u"readStringFromFile", EDir::E_ad, Path).Invoke();
        EXPECT_FALSE(S.Get<bool>(u"success"));
        auto F = FileCall(u"fileToBase64String", EDir::E_ad, Path).Invoke();
        EXPECT_FALSE(F.Get<bool>(u"success"));
        auto M = FileCall(u"getMD5FromFile", EDir::E_ad, Path).Invoke();
        EXPECT_FALSE(M.Get<bool>(u"success"));
    }
    // Writing into a FIFO that nobody reads fails at once too.
    auto W = FileCall(u"writeBytesToFile", EDir::E_ad, Str(Fifo)).Arg(u"bytes", ToBytes("x")).Invoke();
    EXPECT_FALSE(W.Get<bool>(u"success"));

    // Must come before the join: the watchdog's second loop leaves only when this is set.
    Done = true;
    Watchdog.join();
    // Read after the join, so the watchdog can no longer change it.
    EXPECT_FALSE(Unblocked) << "a call blocked on the FIFO";
}

// A sparse file larger than an array can hold is refused before anything is read.
TEST_F(FileFunctions, WholeFileReadsFailCleanlyOnFilesTooLarge)
{
    const fs::path Big = Project / "big.bin";
    {
        // Only creates the empty file; the scope closes it before it is resized.
        std::ofstream Out(Big, std::ios::binary);
    }
    std::error_code Error;
    // The size is 2147483648 bytes, one more than an int32 array length can express. The cast
    // comes before the addition, which would overflow in int. The file is extended without data,
    // so it takes almost no disk space.
    fs::resize_file(Big, uintmax_t(INT32_MAX) + 1, Error);
    if (Error)
        GTEST_SKIP() << "no sparse files here";
    // The size query returns int64 and is not bound by the array limit, so it still reports the
    // exact value.
    EXPECT_EQ(FileCall(u"fileSize", EDir::E_gd, u"big.bin").Invoke().Return<int64>(), int64(INT32_MAX) + 1);
    auto B = FileCall(u"readBytesFromFile", EDir::E_gd, u"big.bin").Invoke();
    EXPECT_FALSE(B.Get<bool>(u"success"));
    EXPECT_TRUE(B.Return<Bytes>().IsEmpty());
    auto S = FileCall(u"readStringFromFile", EDir::E_gd, u"big.bin").Invoke();
    EXPECT_FALSE(S.Get<bool>(u"success"));
    EXPECT_TRUE(S.Get<FString>(u"data").IsEmpty());
    auto F = FileCall(u"fileToBase64String", EDir::E_gd, u"big.bin").Invoke();
    EXPECT_FALSE(F.Get<bool>(u"success"));
}

// --- Files and directories -------------------------------------------------------------

TEST_F(FileFunctions, QueriesOfFilesAndDirectories)
{
    WriteRaw(Project / "five.txt", "12345");
    fs::create_directories(Project / "dir");
    struct FCase
    {
        const char16_t* Path;
        bool FileExists;
        bool DirectoryExists;
        int64 Size;
    };
    // fileExists is true for files only and directoryExists for directories only. fileSize gives
    // -1 for a directory as for a missing path, so -1 cannot be mistaken for the size of an empty
    // file.
    for (const FCase& C : {FCase{u"five.txt", true, false, 5}, FCase{u"dir", false, true, -1},
                           FCase{u"missing", false, false, -1}})
    {
        SCOPED_TRACE(FString(C.Path).ToUtf8());
        EXPECT_EQ(FileCall(u"fileExists", EDir::E_gd, C.Path).Invoke().Return<bool>(), C.FileExists);
        EXPECT_EQ(Call(u"directoryExists")
                      .Arg(u"directoryType", EDir::E_gd)
                      .Arg<FString>(u"path", C.Path)
                      .Invoke()
                      .Return<bool>(),
                  C.DirectoryExists);
        EXPECT_EQ(FileCall(u"fileSize", EDir::E_gd, C.Path).Invoke().Return<int64>(), C.Size);
    }

    // The name on disk is the final path: a link leads to its file.
    fs::create_symlink(Project / "five.txt", Project / "link.txt");
    EXPECT_EQ(FileCall(u"getFilenameOnDisk", EDir::E_gd, u"link.txt").Invoke().Return<FString>(),
              Str(Project / "five.txt"));

    // deleteFile refuses a directory, even an empty one.
    EXPECT_FALSE(FileCall(u"deleteFile", EDir::E_gd, u"dir").Invoke().Return<bool>());
    EXPECT_TRUE(FileCall(u"deleteFile", EDir::E_gd, u"five.txt").Invoke().Return<bool>());
    EXPECT_FALSE(fs::exists(Project / "five.txt"));
    // Deleting a file that is already gone reports false, unlike deleteDirectory, which reports
    // true when nothing is there.
    EXPECT_FALSE(FileCall(u"deleteFile", EDir::E_gd, u"five.txt").Invoke().Return<bool>());
}

TEST_F(FileFunctions, CreatesAndDeletesSingleDirectories)
{
    WriteRaw(Project / "plain", "file");
    fs::create_directories(Project / "full");
    WriteRaw(Project / "full" / "f", "x");
    struct FCase
    {
        const char* Op;
        const char16_t* Path;
        bool Result;
        bool DirectoryAfter;
    };
    // The rows run in order and build on each other: "new" is made by the first, found by the
    // second, removed by the sixth and already missing in the seventh. Both functions report
    // whether the wanted state holds afterwards, not whether they changed anything.
    const std::vector<FCase> Cases = {
        {"createDirectory", u"new", true, true},
        {"createDirectory", u"new", true, true},         // already there
        {"createDirectory", u"no/parent", false, false}, // one level only
        {"createDirectory", u"plain", false, false},     // a file is in the way
        {"deleteDirectory", u"full", false, true},       // not empty
        {"deleteDirectory", u"new", true, false},
        {"deleteDirectory", u"new", true, false}, // none there
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(std::string(C.Op) + " " + FString(C.Path).ToUtf8());
        // The two functions name their path parameter differently, and arguments are matched by
        // name.
        const char16_t* Param = std::string_view(C.Op) == "createDirectory" ? u"path" : u"filePath";
        auto R = ZvTest::FCall(Library(), FString(C.Op))
                     .Arg(u"directoryType", EDir::E_gd)
                     .Arg<FString>(Param, C.Path)
                     .Invoke();
        EXPECT_EQ(R.Return<bool>(), C.Result);
        EXPECT_EQ(fs::is_directory(Project / FString(C.Path).ToUtf8()), C.DirectoryAfter);
    }
    // The failed createDirectory on this path must not have replaced or emptied the file.
    EXPECT_EQ(ReadRaw(Project / "plain"), "file");
}

TEST_F(FileFunctions, MoveNeverReplacesAnExistingTarget)
{
    struct FCase
    {
        const char* Name;
        const char16_t* From;
        const char16_t* To;
        bool Result;
    };
    // Unlike the writers, a move creates no folders, so "no/such/new.txt" fails while
    // "sub/moved.txt" works in a folder made beforehand.
    const std::vector<FCase> Cases = {
        {"onto an existing file", u"src.txt", u"dst.txt", false},
        {"onto itself", u"src.txt", u"src.txt", false},
        {"onto an existing directory", u"src.txt", u"dir", false},
        {"missing source", u"none.txt", u"new.txt", false},
        {"into a missing folder", u"src.txt", u"no/such/new.txt", false},
        {"to a free name", u"src.txt", u"sub/moved.txt", true},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        // Set up anew for each case, so that a row does not depend on what the one before it moved
        // or changed.
        WriteRaw(Project / "src.txt", "source");
        WriteRaw(Project / "dst.txt", "target");
        fs::create_directories(Project / "dir");
        fs::create_directories(Project / "sub");
        auto R = Call(u"moveFile")
                     .Arg(u"directoryTypeTo", EDir::E_gd)
                     .Arg<FString>(u"filePathTo", C.To)
                     .Arg(u"directoryTypeFrom", EDir::E_gd)
                     .Arg<FString>(u"filePathFrom", C.From)
                     .Invoke();
        EXPECT_EQ(R.Return<bool>(), C.Result);
        EXPECT_EQ(ReadRaw(Project / "dst.txt"), "target");
        EXPECT_TRUE(fs::is_directory(Project / "dir"));
        // The shell's mv would put the file into an existing directory; here the move is refused
        // and the directory stays empty.
        EXPECT_TRUE(fs::is_empty(Project / "dir"));
        if (C.Result)
        {
            EXPECT_FALSE(fs::exists(Project / "src.txt"));
            EXPECT_EQ(ReadRaw(Project / FString(C.To).ToUtf8()), "source");
        }
        else
            EXPECT_EQ(ReadRaw(Project / "src.txt"), "source");
    }
}

TEST_F(FileFunctions, MoveResolvesEachPathWithItsOwnDirectoryType)
{
    WriteRaw(Project / "from.txt", "payload");
    // Source and target get different types on purpose. Resolved as E_gd, the absolute target
    // would land below the project directory instead of in Root.
    auto R = Call(u"moveFile")
                 .Arg(u"directoryTypeTo", EDir::E_ad)
                 .Arg(u"filePathTo", Str(Root / "to.txt"))
                 .Arg(u"directoryTypeFrom", EDir::E_gd)
                 .Arg<FString>(u"filePathFrom", u"from.txt")
                 .Invoke();
    EXPECT_TRUE(R.Return<bool>());
    EXPECT_EQ(ReadRaw(Root / "to.txt"), "payload");
    EXPECT_FALSE(fs::exists(Project / "from.txt"));
}

// Between two file systems the file is copied and the source removed, still
// without replacing a target.
TEST_F(FileFunctions, MoveAcrossFileSystems)
{
    std::string Template = "/dev/shm/zv-files-XXXXXX";
    // mkdtemp is reached only when the directory exists and is writable; if either step fails,
    // there is nothing to clean up yet.
    if (access("/dev/shm", W_OK) != 0 || !mkdtemp(Template.data()))
        GTEST_SKIP() << "no second file system";
    const fs::path Other = Template;
    struct stat A, B;
    // Different st_dev values prove that a plain rename cannot work, which is the case to be
    // tested. The folder is removed before skipping because it lies outside Root, where TearDown
    // does not look.
    if (stat(Other.c_str(), &A) != 0 || stat(Project.c_str(), &B) != 0 || A.st_dev == B.st_dev)
    {
        fs::remove_all(Other);
        GTEST_SKIP() << "the temporary directories share one file system";
    }
    WriteRaw(Project / "far.txt", "far away");
    // 0640 differs from the 0644 that a new file gets under the common umask 022, so the later
    // check shows that the mode was copied from the source.
    chmod((Project / "far.txt").c_str(), 0640);
    WriteRaw(Other / "taken.txt", "taken");
    auto Move = [&](const fs::path& To)
    {
        return Call(u"moveFile")
            .Arg(u"directoryTypeTo", EDir::E_ad)
            .Arg(u"filePathTo", Str(To))
            .Arg(u"directoryTypeFrom", EDir::E_gd)
            .Arg<FString>(u"filePathFrom", u"far.txt")
            .Invoke()
            .Return<bool>();
    };
    // The copying route has no rename to refuse the target, so the rule against replacing one is
    // checked here separately, with both files left as they were.
    EXPECT_FALSE(Move(Other / "taken.txt"));
    EXPECT_EQ(ReadRaw(Other / "taken.txt"), "taken");
    EXPECT_EQ(ReadRaw(Project / "far.txt"), "far away");

    EXPECT_TRUE(Move(Other / "arrived.txt"));
    EXPECT_EQ(ReadRaw(Other / "arrived.txt"), "far away");
    EXPECT_EQ(fs::status(Other / "arrived.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(fs::exists(Project / "far.txt"));
    // Reached on each path from here on, since the checks above are all non-fatal.
    fs::remove_all(Other);
}

// --- Time stamps ------------------------------------------------------------------------

TEST_F(FileFunctions, TimeStampsRoundTripInWholeSecondsAndKeepTheAccessTime)
{
    const fs::path File = Project / "t.txt";
    WriteRaw(File, "time");
    const FDateTime Access = Utc(2001, 2, 3, 4, 5, 6);
    // The first entry is the access time and the second the modification time. UTIME_OMIT leaves
    // the latter alone, so only the access time gets a known value.
    const timespec Times[2] = {{time_t(Access.ToUnixTimestamp()), 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, File.c_str(), Times, 0), 0);

    struct FCase
    {
        FDateTime Given;
        FDateTime Expected;
    };
    // Fractions are dropped towards the earlier second, not towards zero. Half a second before
    // 1970 must be stored as -1, which is 23:59:59; cutting towards zero would give 0, which is
    // 1970-01-01. The year 2100 lies beyond a signed 32-bit count of seconds.
    const std::vector<FCase> Cases = {
        {Utc(2020, 1, 2, 3, 4, 5), Utc(2020, 1, 2, 3, 4, 5)},
        {Utc(2020, 1, 2, 3, 4, 5, 6'789'000), Utc(2020, 1, 2, 3, 4, 5)}, // fraction dropped
        {Utc(1969, 12, 31, 23, 59, 59, 5'000'000), Utc(1969, 12, 31, 23, 59, 59)},
        {Utc(2100, 6, 30, 12, 0, 0), Utc(2100, 6, 30, 12, 0, 0)},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Given.Ticks);
        // The call returns nothing, so its effect can be seen only through the two queries that
        // follow.
        FileCall(u"setTimeStamp", EDir::E_gd, u"t.txt").Arg(u"DateTime", C.Given).Invoke();
        auto M = FileCall(u"getTimeStamp", EDir::E_gd, u"t.txt").Invoke();
        EXPECT_EQ(M.Return<FDateTime>().Ticks, C.Expected.Ticks);
        auto A = FileCall(u"getAccessTimeStamp", EDir::E_gd, u"t.txt").Invoke();
        // The system call sets both times together, so the setter has to keep the access time
        // deliberately; the value from 2001 would show it being overwritten.
        EXPECT_EQ(A.Return<FDateTime>().Ticks, Access.Ticks);
    }

    // A missing file: zero date-times, and setting creates nothing.
    FileCall(u"setTimeStamp", EDir::E_gd, u"none.txt").Arg(u"DateTime", Utc(2020, 1, 1, 0, 0, 0)).Invoke();
    EXPECT_FALSE(fs::exists(Project / "none.txt"));
    // Zero ticks is the answer for a missing file, so callers can tell it from a real time stamp
    // without a success output.
    EXPECT_EQ(FileCall(u"getTimeStamp", EDir::E_gd, u"none.txt").Invoke().Return<FDateTime>().Ticks, 0);
    EXPECT_EQ(FileCall(u"getAccessTimeStamp", EDir::E_gd, u"none.txt").Invoke().Return<FDateTime>().Ticks, 0);
}
} // namespace
