#pragma once

// Descriptor and thread counts of this process, and a baseline of them taken
// once they have settled (a set-up's threads and descriptors may still be
// going away when a test starts counting).

#include "testing/ContentTestKit.h"

#include <chrono>
#include <dirent.h>
#include <ostream>
#include <thread>

namespace ZvTest
{
// Entries of a directory, without "." and "..".
inline int CountEntries(const char* Dir)
{
    int N = 0;
    if (DIR* D = ::opendir(Dir))
    {
        while (const dirent* E = ::readdir(D))
            N += E->d_name[0] != '.';
        ::closedir(D);
    }
    return N;
}
inline int ThreadCount()
{
    return CountEntries("/proc/self/task");
}
// Open descriptors, without the one that lists them.
inline int DescriptorCount()
{
    return CountEntries("/proc/self/fd") - 1;
}

struct FProcessCounts
{
    int Descriptors = 0;
    int Threads = 0;
    bool operator==(const FProcessCounts&) const = default;
};
inline FProcessCounts CountsNow()
{
    return {DescriptorCount(), ThreadCount()};
}
inline std::ostream& operator<<(std::ostream& Out, const FProcessCounts& Counts)
{
    return Out << "descriptors " << Counts.Descriptors << ", threads " << Counts.Threads;
}

// The counts once they have stayed the same for QuietSeconds while the game
// thread runs (at most TimeoutSeconds, then the last counts).
inline FProcessCounts SettledCounts(double QuietSeconds = 0.3, double TimeoutSeconds = 20)
{
    using Clock = std::chrono::steady_clock;
    // ThreadSanitizer starts a thread of its own with the process's first further thread.
    std::thread([] {}).join();
    const auto Deadline = Clock::now() + std::chrono::duration<double>(TimeoutSeconds);
    FProcessCounts Last = CountsNow();
    auto Since = Clock::now();
    while (Clock::now() < Deadline)
    {
        PumpFor(0.02);
        const FProcessCounts Now = CountsNow();
        if (!(Now == Last))
        {
            Last = Now;
            Since = Clock::now();
        }
        else if (Clock::now() - Since >= std::chrono::duration<double>(QuietSeconds))
            break;
    }
    return Last;
}

// Waits (running the game thread) until the counts are Expected again.
inline bool CountsReturnTo(const FProcessCounts& Expected, double TimeoutSeconds = 20)
{
    return PumpUntil([&] { return CountsNow() == Expected; }, TimeoutSeconds);
}
} // namespace ZvTest
