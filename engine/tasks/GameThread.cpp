#include "tasks/GameThread.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
uint64 CurrentThreadKey()
{
    return static_cast<uint64>(::syscall(SYS_gettid));
}

void FutexWait(std::atomic<uint32>* Word, uint32 Expected, double Seconds)
{
    timespec Timeout{};
    Timeout.tv_sec = static_cast<time_t>(Seconds);
    Timeout.tv_nsec = static_cast<long>((Seconds - double(Timeout.tv_sec)) * 1e9);
    ::syscall(SYS_futex, reinterpret_cast<uint32*>(Word), FUTEX_WAIT_PRIVATE, Expected, &Timeout, nullptr, 0);
}

void FutexWakeAll(std::atomic<uint32>* Word)
{
    ::syscall(SYS_futex, reinterpret_cast<uint32*>(Word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
} // namespace

FGameThread& FGameThread::Get()
{
    // Never destroyed: worker threads may still post while the process exits.
    static FGameThread* Instance = new FGameThread;
    return *Instance;
}

void FGameThread::WakeIfSleeping()
{
    // Pairs with WaitForTasks: either the game thread sees the task before it
    // sleeps, or this sees it asleep and wakes it; one post wakes it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (Sleeping.load(std::memory_order_relaxed) && Sleeping.exchange(false, std::memory_order_seq_cst))
    {
        WakeSequence.fetch_add(1, std::memory_order_release);
        FutexWakeAll(&WakeSequence);
    }
}

int FGameThread::RunPendingTasks()
{
    return Queue.Drain();
}

void FGameThread::WaitForTasks(double MaxWaitSeconds)
{
    if (!(MaxWaitSeconds > 0))
        return;
    const uint32 Seen = WakeSequence.load(std::memory_order_acquire);
    Sleeping.store(true, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!Queue.HasPending())
    {
        // A spurious early return is harmless: callers wait in a loop.
        FutexWait(&WakeSequence, Seen, std::min(MaxWaitSeconds, 3600.0));
    }
    Sleeping.store(false, std::memory_order_relaxed);
}

void FGameThread::BindToCurrentThread()
{
    GameThreadId = CurrentThreadKey();
}

bool FGameThread::IsCurrentThread() const
{
    return GameThreadId.load() == CurrentThreadKey();
}

bool IsInGameThread()
{
    return FGameThread::Get().IsCurrentThread();
}
