#include "threads/SpinGate.h"

#include "core/CoreTypes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace
{
int Cores()
{
    static const int Value = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    return Value;
}

// Half the cores, so that spinning never starves the threads doing the work.
int ComputeLimit()
{
    return std::max(1, Cores() / 2);
}

// Threads runnable on the machine right now (the fourth field of
// /proc/loadavg, "running/total"); -1 when it cannot be read.
int ReadRunnable()
{
    const int Fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return -1;
    char Text[128];
    const ssize_t Read = ::read(Fd, Text, sizeof(Text) - 1);
    ::close(Fd);
    if (Read <= 0)
        return -1;
    Text[Read] = '\0';
    double Loads[3];
    int Running = 0, Total = 0;
    if (std::sscanf(Text, "%lf %lf %lf %d/%d", &Loads[0], &Loads[1], &Loads[2], &Running, &Total) != 5)
        return -1;
    return Running;
}

constexpr int64 SampleEveryNanos = 10'000'000;

std::atomic<int> Spinning{0}; // places taken
std::atomic<int (*)()> Runnable{&ReadRunnable};
std::atomic<int64> NextSample{0};     // steady-clock nanoseconds of the next look at the machine
std::atomic<bool> MachineBusy{false}; // no core was idle at the last look

// Looks again at most every SampleEveryNanos, by whichever thread comes first.
bool IsMachineBusy()
{
    const int64 Now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
    int64 Due = NextSample.load(std::memory_order_relaxed);
    if (Now >= Due &&
        NextSample.compare_exchange_strong(Due, Now + SampleEveryNanos, std::memory_order_relaxed))
    {
        const int Running = Runnable.load(std::memory_order_relaxed)();
        MachineBusy.store(Running >= Cores(), std::memory_order_relaxed);
    }
    return MachineBusy.load(std::memory_order_relaxed);
}
} // namespace

int FSpinGate::Limit()
{
    static const int Value = ComputeLimit();
    return Value;
}

bool FSpinGate::TryEnter()
{
    if (IsMachineBusy())
        return false;
    const int Max = Limit();
    int Taken = Spinning.load(std::memory_order_relaxed);
    while (Taken < Max)
    {
        if (Spinning.compare_exchange_weak(Taken, Taken + 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void FSpinGate::Leave()
{
    Spinning.fetch_sub(1, std::memory_order_relaxed);
}

void FSpinGate::SetRunnableSourceForTesting(int (*Source)())
{
    Runnable.store(Source ? Source : &ReadRunnable);
    NextSample.store(0);
    MachineBusy.store(false);
}
