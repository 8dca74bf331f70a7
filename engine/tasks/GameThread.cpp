#include "tasks/GameThread.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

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

FGameThread::~FGameThread()
{
    FNode* List = Head.exchange(nullptr);
    while (List)
    {
        FNode* Next = List->Next;
        delete List;
        List = Next;
    }
}

void FGameThread::Post(std::function<void()> Task)
{
    if (!Task)
        return; // nothing to run
    FNode* Node = new FNode{std::move(Task), nullptr};
    FNode* Old = Head.load(std::memory_order_relaxed);
    do
    {
        Node->Next = Old;
    } while (!Head.compare_exchange_weak(Old, Node, std::memory_order_seq_cst, std::memory_order_relaxed));
    WakeSequence.fetch_add(1, std::memory_order_release);
    // Sequentially consistent with WaitForTasks: either the game thread sees
    // this task before it sleeps, or this sees it asleep and wakes it.
    if (Sleeping.load(std::memory_order_seq_cst))
        FutexWakeAll(&WakeSequence);
}

void FGameThread::TakePosted()
{
    FNode* List = Head.exchange(nullptr, std::memory_order_acquire);
    // The stack is newest first: reverse it into post order.
    std::vector<FNode*> Nodes;
    for (; List; List = List->Next)
        Nodes.push_back(List);
    for (auto It = Nodes.rbegin(); It != Nodes.rend(); ++It)
    {
        Ready.push_back(std::move((*It)->Task));
        delete *It;
    }
}

int FGameThread::RunPendingTasks()
{
    TakePosted();
    // Tasks posted by these tasks wait for the next call.
    std::vector<std::function<void()>> Batch;
    Batch.swap(Ready);
    for (auto& Task : Batch)
        Task();
    return static_cast<int>(Batch.size());
}

void FGameThread::WaitForTasks(double MaxWaitSeconds)
{
    if (!(MaxWaitSeconds > 0))
        return;
    const uint32 Seen = WakeSequence.load(std::memory_order_acquire);
    Sleeping.store(true, std::memory_order_seq_cst);
    if (Head.load(std::memory_order_seq_cst) == nullptr && Ready.empty())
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
