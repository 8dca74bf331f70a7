// Time stamps that a date-time cannot hold: file times before the year 1 or
// after the year 9999 read as the missing time stamp, and date-times outside
// that range change nothing, without arithmetic overflow either way.

#include "SocketServerTypes.h"
#include "core/DateTime.h"
#include "testing/ContentTestKit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using EDir = EFileFunctionsSocketServerDirectoryType;

namespace
{
constexpr int64 FirstSecond = -62135596800LL; // 0001-01-01 00:00:00 UTC
constexpr int64 LastSecond = 253402300799LL;  // 9999-12-31 23:59:59 UTC

ZvTest::FCall FileCall(const char16_t* Function, const fs::path& Path)
{
    ZvTest::FCall C(FReflection::FindClass(u"/Script/SocketServer.FileFunctionsSocketServer"), Function);
    C.Arg(u"directoryType", EDir::E_ad).Arg(u"filePath", FString(Path.string()));
    return C;
}

bool SetTimes(const fs::path& Path, int64 AccessSeconds, int64 ModifySeconds)
{
    const timespec Times[2] = {{time_t(AccessSeconds), 0}, {time_t(ModifySeconds), 0}};
    return utimensat(AT_FDCWD, Path.c_str(), Times, 0) == 0;
}

// A file in a temporary directory, on tmpfs where there is one: it keeps
// 64-bit time stamps that most disk file systems clamp.
class FileTimeStampRange : public testing::Test
{
protected:
    void SetUp() override
    {
        const fs::path Base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string Template = (Base / "zv-times-XXXXXX").string();
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        Root = Template;
        File = Root / "t.txt";
        std::ofstream(File) << "x";
    }
    void TearDown() override
    {
        std::error_code Ignored;
        fs::remove_all(Root, Ignored);
    }
    // Whether the file system kept exactly these times.
    bool Kept(int64 AccessSeconds, int64 ModifySeconds) const
    {
        struct stat Info;
        return stat(File.c_str(), &Info) == 0 && Info.st_atim.tv_sec == AccessSeconds &&
               Info.st_mtim.tv_sec == ModifySeconds;
    }
    int64 Ticks(const char16_t* Function) const
    {
        return FileCall(Function, File).Invoke().Return<FDateTime>().Ticks;
    }

    fs::path Root;
    fs::path File;
};
} // namespace

TEST_F(FileTimeStampRange, TimesADateTimeCannotHoldReadAsMissing)
{
    struct FCase
    {
        const char* Name;
        int64 Seconds;
        int64 ExpectedTicks;
    };
    const FCase Cases[] = {
        {"first second of the year 1", FirstSecond + 1, FTimespan::TicksPerSecond},
        {"last second of the year 9999", LastSecond, FDateTime::FromUnixTimestamp(LastSecond).Ticks},
        {"year 10000", LastSecond + 1, 0},
        {"far future", 9'000'000'000'000LL, 0},
        {"before the year 1", FirstSecond - 1, 0},
        {"far past", -9'000'000'000'000LL, 0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        ASSERT_TRUE(SetTimes(File, Case.Seconds, Case.Seconds));
        if (!Kept(Case.Seconds, Case.Seconds))
            GTEST_SKIP() << "the file system clamps time stamps like " << Case.Seconds;
        EXPECT_EQ(Ticks(u"getTimeStamp"), Case.ExpectedTicks);
        EXPECT_EQ(Ticks(u"getAccessTimeStamp"), Case.ExpectedTicks);
    }
}

TEST_F(FileTimeStampRange, DateTimesOutsideTheRangeChangeNothing)
{
    ASSERT_TRUE(SetTimes(File, 1'600'000'000, 1'700'000'000));
    const FDateTime Outside[] = {FDateTime{INT64_MIN}, FDateTime{-1}, FDateTime{INT64_MAX},
                                 FDateTime{FDateTime::FromUnixTimestamp(LastSecond + 1).Ticks}};
    for (const FDateTime& Given : Outside)
    {
        SCOPED_TRACE(Given.Ticks);
        FileCall(u"setTimeStamp", File).Arg(u"DateTime", Given).Invoke();
        EXPECT_TRUE(Kept(1'600'000'000, 1'700'000'000));
    }
    // The ends of the range are taken.
    FileCall(u"setTimeStamp", File).Arg(u"DateTime", FDateTime::FromUnixTimestamp(LastSecond)).Invoke();
    EXPECT_TRUE(Kept(1'600'000'000, LastSecond) || Kept(1'600'000'000, 15032385535LL)); // ext4 clamps to 2446
    FileCall(u"setTimeStamp", File).Arg(u"DateTime", FDateTime{0}).Invoke();
    struct stat Info;
    ASSERT_EQ(stat(File.c_str(), &Info), 0);
    EXPECT_LT(Info.st_mtim.tv_sec, 0);
}
