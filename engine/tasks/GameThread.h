#pragma once

#include "core/DateTime.h"

#include <atomic>
#include <functional>
#include <vector>

namespace ENamedThreads
{
enum Type
{
    GameThread,
};
}

// The game thread's task queue. Any thread may post; posting never blocks or
// waits for the game thread; tasks from one thread run in the order posted and
// never inside the posting call. Tasks run when the game thread ticks.
class FGameThread
{
public:
    static FGameThread& Get();

    void Post(std::function<void()> Task);

    // Game thread: runs every task posted so far, in order. Returns how many ran.
    int RunPendingTasks();

    // Game thread: sleeps until a task has been posted or MaxWaitSeconds passed.
    // Returns at once when tasks are waiting.
    void WaitForTasks(double MaxWaitSeconds);

    // Game thread: whether tasks are waiting to run.
    bool HasPendingTasks() const { return Head.load(std::memory_order_acquire) != nullptr || !Ready.empty(); }

    // Makes the calling thread the game thread.
    void BindToCurrentThread();
    bool IsCurrentThread() const;

private:
    struct FNode
    {
        std::function<void()> Task;
        FNode* Next = nullptr;
    };

    FGameThread() = default;
    ~FGameThread();
    void TakePosted();

    std::atomic<FNode*> Head{nullptr};        // lock-free stack of posted tasks, newest first
    std::atomic<uint32> WakeSequence{0};      // bumped on every post; the game thread sleeps on it
    std::atomic<bool> Sleeping{false};        // the game thread is (about to be) asleep on WakeSequence
    std::vector<std::function<void()>> Ready; // game thread only: taken, in post order
    std::atomic<uint64> GameThreadId{0};
};

inline void AsyncTask(ENamedThreads::Type, std::function<void()> Task)
{
    FGameThread::Get().Post(std::move(Task));
}

bool IsInGameThread();
