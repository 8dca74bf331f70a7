#include "tasks/GameThread.h"

#include <algorithm>
#include <chrono>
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

#if defined(__SANITIZE_THREAD__)
#define ZV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZV_THREAD_SANITIZER 1
#endif
#endif

// A full barrier between a post and the game thread's check before it sleeps.
// ThreadSanitizer does not model fences, so there both sides meet on one
// read-modify-write instead, which orders them the same way.
void FullBarrier()
{
#if defined(ZV_THREAD_SANITIZER)
    static std::atomic<uint32> Meeting{0};
    Meeting.fetch_add(0, std::memory_order_acq_rel);
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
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
    FullBarrier();
    if (Sleeping.load(std::memory_order_relaxed) && Sleeping.exchange(false, std::memory_order_seq_cst))
    {
        WakeSequence.fetch_add(1, std::memory_order_release);
        FutexWakeAll(&WakeSequence);
    }
}

int FGameThread::RunPendingTasks(double BudgetSeconds)
{
    using Clock = std::chrono::steady_clock;
    return BudgetSeconds < 3600.0
               ? Queue.Drain(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(BudgetSeconds)))
               : Queue.Drain();
}

void FGameThread::WaitForTasks(double MaxWaitSeconds)
{
    if (!(MaxWaitSeconds > 0) || Queue.HasPending() ||
        SpinBudget.SpinUntil([this] { return Queue.HasPending(); }))
        return;
    const uint32 Seen = WakeSequence.load(std::memory_order_acquire);
    Sleeping.store(true, std::memory_order_seq_cst);
    FullBarrier();
    if (!Queue.HasPending())
    {
        // A spurious early return is harmless: callers wait in a loop.
        FutexWait(&WakeSequence, Seen, std::min(MaxWaitSeconds, 3600.0));
    }
    Sleeping.store(false, std::memory_order_relaxed);
    SpinBudget.AfterPark(Queue.HasPending());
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
