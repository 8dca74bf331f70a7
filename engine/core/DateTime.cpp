/*
 * Builds tick counts from the system clock or Unix seconds by scaling to 100 ns ticks and shifting
 * by UnixEpochTicks.
 */
#include "core/DateTime.h"

#include <chrono>
#include <ctime>

namespace
{
// Ticks from 0001-01-01 to 1970-01-01.
constexpr int64 UnixEpochTicks = 621355968000000000LL;

int64 MillisecondsSinceEpoch()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
} // namespace

FDateTime FDateTime::UtcNow()
{
    return FDateTime{UnixEpochTicks + MillisecondsSinceEpoch() * FTimespan::TicksPerMillisecond};
}

FDateTime FDateTime::Now()
{
    const int64 Ms = MillisecondsSinceEpoch();
    const std::time_t Seconds = static_cast<std::time_t>(Ms / 1000);
    std::tm Local{};
    localtime_r(&Seconds, &Local);
    // The offset is in seconds and includes daylight saving in force at that moment: +3600 adds
    // 3,600,000 ms. Adding it to Ms, not Seconds, keeps the milliseconds.
    const int64 LocalMs = Ms + int64(Local.tm_gmtoff) * 1000;
    return FDateTime{UnixEpochTicks + LocalMs * FTimespan::TicksPerMillisecond};
}

FDateTime FDateTime::FromUnixTimestamp(int64 Seconds)
{
    return FDateTime{UnixEpochTicks + Seconds * FTimespan::TicksPerSecond};
}

int64 FDateTime::ToUnixTimestamp() const
{
    return (Ticks - UnixEpochTicks) / FTimespan::TicksPerSecond;
}
