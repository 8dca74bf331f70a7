/*
 * Checks the text form of GUIDs and the tick arithmetic of the date and time types. Fixed words
 * pin the exact 32 digits, and a run of fresh GUIDs is watched for repeats. The time tests tie
 * ticks to seconds and milliseconds, then hold the engine's clock readings against the C library's
 * time and zone offset.
 */
#include "core/DateTime.h"
#include "core/Guid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <set>

TEST(Guid, TextIsFourPartsOfEightUpperCaseHexDigits)
{
    const FGuid G{0x0000ABCD, 0x12345678, 0xFFFFFFFF, 0x00000001};
    EXPECT_EQ(G.ToString(), FString(u"0000ABCD12345678FFFFFFFF00000001"));
    EXPECT_EQ(FGuid{}.ToString(), FString(u"00000000000000000000000000000000"));
    EXPECT_FALSE(FGuid{}.IsValid());
}

TEST(Guid, NewValuePerCall)
{
    std::set<std::u16string> Seen;
    for (int I = 0; I < 2000; ++I)
    {
        const FGuid G = FGuid::NewGuid();
        EXPECT_TRUE(G.IsValid());
        const FString Text = G.ToString();
        ASSERT_EQ(Text.Len(), 32);
        for (TCHAR C : Text.Str())
            ASSERT_TRUE((C >= u'0' && C <= u'9') || (C >= u'A' && C <= u'F')) << Text;
        EXPECT_TRUE(Seen.insert(Text.Str()).second) << "repeated " << Text;
    }
}

TEST(DateTime, TicksOf100NanosecondsFromAMillisecondClock)
{
    EXPECT_EQ(FTimespan::TicksPerSecond, 10'000'000);
    EXPECT_EQ(FTimespan::TicksPerMillisecond, 10'000);
    EXPECT_EQ(FTimespan::FromSeconds(1.5).GetTicks(), 15'000'000);
    EXPECT_EQ(FTimespan::FromMilliseconds(3).GetTicks(), 30'000);
    EXPECT_DOUBLE_EQ(FTimespan(25'000).GetTotalMilliseconds(), 2.5);

    // Every reading is a whole millisecond, so two readings within one
    // millisecond are equal.
    FDateTime Previous = FDateTime::Now();
    // A neighbouring pair can straddle a millisecond boundary, so one pair proves nothing. With
    // 20000 readings in a row, at least one equal pair is as good as certain.
    bool SawEqualPair = false;
    for (int I = 0; I < 20000; ++I)
    {
        const FDateTime Reading = FDateTime::Now();
        EXPECT_EQ(Reading.GetTicks() % FTimespan::TicksPerMillisecond, 0);
        SawEqualPair = SawEqualPair || Reading == Previous;
        Previous = Reading;
    }
    EXPECT_TRUE(SawEqualPair);
}

TEST(DateTime, LocalAndUniversalTime)
{
    const FDateTime Utc = FDateTime::UtcNow();
    const FDateTime Local = FDateTime::Now();
    const std::time_t Seconds = std::time(nullptr);
    std::tm LocalTm{};
    localtime_r(&Seconds, &LocalTm);
    // Local is read just after Utc, so the difference is the zone offset plus a small gap. For an
    // offset of -18000 s and a gap of 1 ms, -17999.999 truncates to -17999, which the tolerance of
    // 2 absorbs.
    const int64 OffsetSeconds = (Local - Utc).GetTicks() / FTimespan::TicksPerSecond;
    EXPECT_NEAR(double(OffsetSeconds), double(LocalTm.tm_gmtoff), 2.0);
    EXPECT_NEAR(double(Utc.ToUnixTimestamp()), double(Seconds), 2.0);

    // Ticks count from 1 January of year 1: 719162 days up to 1970, times 864000000000 ticks a
    // day.
    EXPECT_EQ(FDateTime::FromUnixTimestamp(0).GetTicks(), 621355968000000000LL);
    EXPECT_EQ(FDateTime::FromUnixTimestamp(1'000'000'000).ToUnixTimestamp(), 1'000'000'000);
    const FDateTime Later = Utc + FTimespan::FromSeconds(2);
    EXPECT_EQ((Later - Utc).GetTotalSeconds(), 2.0);
    EXPECT_LT(Utc, Later);
}
