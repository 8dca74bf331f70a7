#include "threads/Event.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// Sleeps while Word holds Expected, up to Timeout (forever when null).
void FutexWait(std::atomic<uint32>& Word, uint32 Expected, const timespec* Timeout)
{
    ::syscall(SYS_futex, reinterpret_cast<uint32*>(&Word), FUTEX_WAIT_PRIVATE, Expected, Timeout, nullptr, 0);
}

// Wakes every waiter on Word. The word may already be gone when a waiter has
// returned and destroyed the event; the kernel then finds no one to wake.
void FutexWakeAll(std::atomic<uint32>& Word)
{
    ::syscall(SYS_futex, reinterpret_cast<uint32*>(&Word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
} // namespace

void FEvent::Trigger()
{
    if (State.exchange(Signalled, std::memory_order_acq_rel) == ClearWithSleepers)
        FutexWakeAll(State);
}

bool FEvent::TryConsume()
{
    uint32 Expected = Signalled;
    return State.compare_exchange_strong(Expected, Clear, std::memory_order_acquire,
                                         std::memory_order_relaxed);
}

bool FEvent::Wait(uint32 WaitMs)
{
    if (TryConsume())
        return true;
    if (WaitMs == 0)
        return false;
    const bool bForever = WaitMs == std::numeric_limits<uint32>::max();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point Deadline =
        bForever ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(WaitMs);
    for (;;)
    {
        uint32 Seen = State.load(std::memory_order_acquire);
        if (Seen == Signalled)
        {
            if (TryConsume())
                return true;
            continue;
        }
        // Mark that a waiter sleeps, so that the next Trigger wakes it.
        if (Seen == Clear && !State.compare_exchange_weak(Seen, ClearWithSleepers, std::memory_order_acq_rel,
                                                          std::memory_order_acquire))
            continue;
        if (bForever)
        {
            FutexWait(State, ClearWithSleepers, nullptr);
            continue;
        }
        const auto Left = Deadline - Clock::now();
        if (Left <= Clock::duration::zero())
            return TryConsume();
        const auto LeftNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Left).count();
        const timespec Timeout{static_cast<time_t>(LeftNs / 1000000000),
                               static_cast<long>(LeftNs % 1000000000)};
        FutexWait(State, ClearWithSleepers, &Timeout);
    }
}

void FEvent::Reset()
{
    TryConsume();
}
