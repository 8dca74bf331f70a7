#pragma once

#include "core/CoreTypes.h"

#include <compare>

// Time span in ticks of 100 ns.
struct FTimespan
{
    static constexpr int64 TicksPerMillisecond = 10'000;
    static constexpr int64 TicksPerSecond = 10'000'000;

    int64 Ticks = 0;

    constexpr FTimespan() = default;
    constexpr explicit FTimespan(int64 InTicks) : Ticks(InTicks) {}
    static constexpr FTimespan FromSeconds(double S) { return FTimespan(int64(S * TicksPerSecond)); }
    static constexpr FTimespan FromMilliseconds(double Ms)
    {
        return FTimespan(int64(Ms * TicksPerMillisecond));
    }
    constexpr int64 GetTicks() const { return Ticks; }
    constexpr double GetTotalSeconds() const { return double(Ticks) / TicksPerSecond; }
    constexpr double GetTotalMilliseconds() const { return double(Ticks) / TicksPerMillisecond; }
    friend constexpr auto operator<=>(const FTimespan&, const FTimespan&) = default;
};

// Local date and time in ticks of 100 ns since 0001-01-01, read from a clock
// with whole-millisecond resolution (two readings in one millisecond are equal).
struct FDateTime
{
    int64 Ticks = 0;

    static FDateTime Now();
    static FDateTime UtcNow();
    static FDateTime FromUnixTimestamp(int64 Seconds);
    int64 ToUnixTimestamp() const;
    int64 GetTicks() const { return Ticks; }
    friend FTimespan operator-(const FDateTime& A, const FDateTime& B)
    {
        return FTimespan(A.Ticks - B.Ticks);
    }
    friend FDateTime operator+(const FDateTime& A, const FTimespan& B)
    {
        return FDateTime{A.Ticks + B.Ticks};
    }
    friend auto operator<=>(const FDateTime&, const FDateTime&) = default;
};
