// The engine's file services underneath the file library and the file transfer.

#include "files/ArchiveFileReader.h"
#include "files/ArchiveFileWriter.h"
#include "files/FileManager.h"
#include "files/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
// Each row joins a base and a path and compares the whole text, so separators count too: "a/b/.."
// ends as "/base/a", while "a/b/../" keeps its final slash and gives "/base/a/".
TEST(Paths, ConvertsRelativePathsToFullOnes)
{
    struct FCase
    {
        const char16_t* Base;
        const char16_t* Path;
        const char16_t* Expected;
    };
    // Taking "a/../../up" on "/base/": the first ".." cancels "a", the second cancels "base", and
    // "/up" is left. Two leading backslashes make a path absolute, so the base is dropped. A
    // single one only turns into a slash after the base, and the doubled slash in "/base//single"
    // is not collapsed.
    const FCase Cases[] = {
        {u"/base/", u"a/b.txt", u"/base/a/b.txt"},
        {u"/base", u"a/b.txt", u"/base/a/b.txt"}, // one separator is added
        {u"/base/", u"", u"/base/"},
        {u"/base/", u"a\\b\\c", u"/base/a/b/c"},
        {u"/base/", u"./a/./b", u"/base/a/b"},
        {u"/base/", u"a/../../up", u"/up"},
        {u"/base/", u"../../../../x", u"/x"}, // nothing above the root
        {u"/base/", u"a/b/..", u"/base/a"},
        {u"/base/", u"a/b/../", u"/base/a/"},
        {u"/base/", u"/abs/./p", u"/abs/p"},
        {u"/base/", u"/..", u"/"},
        {u"/base/", u"\\\\srv\\share\\..\\x", u"//srv/x"},
        {u"/base/", u"C:\\dir\\..\\f", u"/base/C:/f"}, // no drive letters on this host
        {u"/base/", u"c:/x", u"/base/c:/x"},
        {u"/base/", u"\\single", u"/base//single"}, // one backslash does not make a path absolute
        {u"", u"a/..", u"/"},                       // an empty result becomes "/"
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(FString(C.Path).ToUtf8());
        EXPECT_EQ(FPaths::ConvertRelativePathToFull(C.Base, C.Path), FString(C.Expected));
    }
    // The base directory has the form the rows above use as a base: absolute and closed by a
    // slash.
    EXPECT_TRUE(FPaths::BaseDir().EndsWith(u"/"));
    EXPECT_FALSE(FPaths::IsRelative(FPaths::BaseDir()));
}

TEST(Paths, TheProjectDirectoryIsASettingEndingWithASlash)
{
    // The project directory outlives this test, so the old value is kept here and put back at the
    // end. The checks in between are EXPECTs, which let the test run on to that restore even when
    // one fails.
    const FString Previous = FPaths::ProjectDir();
    FPaths::SetProjectDir(u"/some/where");
    EXPECT_EQ(FPaths::ProjectDir(), FString(u"/some/where/"));
    // An empty setting stays empty. Were the slash added here as well, the project directory would
    // become the root.
    FPaths::SetProjectDir(u"");
    EXPECT_TRUE(FPaths::ProjectDir().IsEmpty());
    FPaths::SetProjectDir(Previous);
    EXPECT_EQ(FPaths::ProjectDir(), Previous);
}

// A handle whose reads, writes or close fail on demand.
class FFaultyHandle : public IFileHandle
{
public:
    bool FailRead = false, FailWrite = false, FailClose = false;
    // Holds the bytes of successful writes in order; a failing write adds nothing.
    std::string Written;

    int64 Tell() override { return 0; }
    bool Seek(int64) override { return true; }
    bool SeekFromEnd(int64) override { return true; }
    bool Read(uint8* Destination, int64 Length) override
    {
        // The destination is filled even when the read is about to report failure, so a reader
        // that passed the buffer on untouched would show 0xAB instead of zeros.
        std::fill(Destination, Destination + Length, uint8(0xAB));
        return !FailRead;
    }
    bool Write(const uint8* Source, int64 Length) override
    {
        if (FailWrite)
            return false;
        Written.append(reinterpret_cast<const char*>(Source), size_t(Length));
        return true;
    }
    bool Flush() override { return true; }
    // A fixed size that does not depend on Written. The reader cases choose their lengths around
    // it.
    int64 Size() override { return 8; }
    bool Close() override { return !FailClose; }
};

// Serialize hands back no result here, so a failure has to be remembered by the reader and shows
// up in what Close returns.
TEST(FileArchives, ReaderReportsFailedAndShortReads)
{
    struct FCase
    {
        const char* Name;
        bool FailRead;
        bool FailClose;
        int64 Length;
        bool Ok;
    };
    // The failed read asks for 4 of the 8 bytes, so its length is not the cause. For 9 bytes the
    // handle itself would report success, which means the reader must notice the overrun from the
    // size.
    const FCase Cases[] = {
        {"whole file", false, false, 8, true},
        {"failed read", true, false, 4, false},
        {"past the end", false, false, 9, false},
        {"failed close", false, true, 8, false},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        auto Handle = std::make_unique<FFaultyHandle>();
        Handle->FailRead = C.FailRead;
        Handle->FailClose = C.FailClose;
        FArchiveFileReader Reader(std::move(Handle));
        EXPECT_EQ(Reader.TotalSize(), 8);
        uint8 Buffer[16];
        // A third value, distinct from the handle's 0xAB and from zero, tells a buffer nobody
        // wrote to from one that was cleared.
        std::fill(std::begin(Buffer), std::end(Buffer), uint8(0x55));
        Reader.Serialize(Buffer, C.Length);
        EXPECT_EQ(Reader.Close(), C.Ok);
        if (!C.Ok && C.FailRead)
        {
            EXPECT_EQ(Buffer[0], 0); // a failed read gives zeros, not leftovers
        }
    }
}

TEST(FileArchives, WriterReportsFailedWritesAndCloses)
{
    struct FCase
    {
        const char* Name;
        bool FailWrite;
        bool FailClose;
        size_t Length;
        bool Ok;
    };
    const FCase Cases[] = {
        {"buffered", false, false, 10, true},
        {"larger than the buffer", false, false, 200 * 1024, true},
        {"failed write at close", true, false, 10, false},
        {"failed write of a large block", true, false, 200 * 1024, false},
        {"failed close", false, true, 10, false},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        auto Handle = std::make_unique<FFaultyHandle>();
        Handle->FailWrite = C.FailWrite;
        Handle->FailClose = C.FailClose;
        // Ownership moves into the writer below, so this pointer may be used only while the writer
        // holds the handle. Seen is declared outside that scope to outlive both.
        FFaultyHandle* Raw = Handle.get();
        std::string Data(C.Length, 'x');
        std::string Seen;
        {
            FArchiveFileWriter Writer(std::move(Handle));
            Writer.Serialize(Data.data(), int64(Data.size()));
            // The handle's own Tell stays at 0, so the writer must count the position itself. It
            // counts bytes taken in, even those whose write failed: 204800 for the large failing
            // block.
            EXPECT_EQ(Writer.Tell(), int64(Data.size()));
            // Without the flush the 10 byte case could still sit in the writer's buffer and Seen
            // would be empty.
            Writer.Flush();
            Seen = Raw->Written;
            EXPECT_EQ(Writer.Close(), C.Ok);
            EXPECT_EQ(Writer.Close(), C.Ok); // an error stays reported
        }
        // What reached the handle is compared only for the successful cases.
        if (C.Ok)
        {
            EXPECT_EQ(Seen, Data);
        }
    }
}

// Gives each test a fresh directory of its own and deletes it with everything inside afterwards.
class FileManager : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, which is why the template is a
        // modifiable string and holds the real name afterwards.
        std::string Template = (fs::temp_directory_path() / "zv-engine-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        // Resolves symbolic links in the temporary path. It has to follow mkdtemp, as canonical
        // fails on a path that does not exist.
        Dir = fs::canonical(Template);
    }
    void TearDown() override { fs::remove_all(Dir); }
    FString Path(const char* Name) const { return FString((Dir / Name).string()); }
    fs::path Dir;
};

TEST_F(FileManager, AppendWriterKeepsTheFileAndStartsAtItsEnd)
{
    {
        // The inner scope closes the stream, so all 300 bytes are in the file before the writer
        // opens it.
        std::ofstream Out(Dir / "resume.bin", std::ios::binary);
        Out << std::string(300, 'a');
    }
    auto Writer = IFileManager::Get().CreateFileWriter(Path("resume.bin"), FILEWRITE_Append);
    ASSERT_TRUE(Writer);
    EXPECT_EQ(Writer->Tell(), 300);
    char More[] = "bb";
    Writer->Serialize(More, 2);
    // The total covers the old content too: 300 bytes plus the 2 just serialized.
    EXPECT_EQ(Writer->TotalSize(), 302);
    EXPECT_TRUE(Writer->Close());
    EXPECT_EQ(fs::file_size(Dir / "resume.bin"), 302u);

    // A new writer replaces the file; missing folders are made first.
    auto Fresh = IFileManager::Get().CreateFileWriter(Path("x/y/resume.bin"));
    ASSERT_TRUE(Fresh);
    EXPECT_TRUE(Fresh->Close());
    // Nothing was serialized, yet the file exists with size 0: creating the writer and closing it
    // is enough.
    EXPECT_EQ(fs::file_size(Dir / "x/y/resume.bin"), 0u);
    auto Replace = IFileManager::Get().CreateFileWriter(Path("resume.bin"));
    ASSERT_TRUE(Replace);
    EXPECT_TRUE(Replace->Close());
    // Without the append flag the 302 bytes from above are gone, although nothing new was written.
    EXPECT_EQ(fs::file_size(Dir / "resume.bin"), 0u);
}

TEST_F(FileManager, ReaderSeeksAndReadsInChunks)
{
    {
        std::ofstream Out(Dir / "r.bin", std::ios::binary);
        Out << "0123456789";
    }
    auto Reader = IFileManager::Get().CreateFileReader(Path("r.bin"));
    ASSERT_TRUE(Reader);
    EXPECT_EQ(Reader->TotalSize(), 10);
    // From offset 4, three bytes cover offsets 4 to 6, giving "456" and leaving the position at 7.
    Reader->Seek(4);
    char Buffer[4] = {};
    Reader->Serialize(Buffer, 3);
    EXPECT_EQ(std::string(Buffer, 3), "456");
    EXPECT_EQ(Reader->Tell(), 7);
    EXPECT_TRUE(Reader->Close());
    EXPECT_FALSE(IFileManager::Get().CreateFileReader(Path("missing.bin")));
    // A directory yields no reader either, just like a missing file, so callers can test the
    // returned pointer for both.
    EXPECT_FALSE(IFileManager::Get().CreateFileReader(FString(Dir.string())));
}
} // namespace
