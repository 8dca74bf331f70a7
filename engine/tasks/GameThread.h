#pragma once

#include "core/DateTime.h"
#include "tasks/TaskQueue.h"
#include "threads/SpinBudget.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <limits>
#include <type_traits>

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

    // Any callable; an empty std::function, null pointer or nullptr is not queued.
    template <typename F> void Post(F&& Task)
    {
        using T = std::decay_t<F>;
        if constexpr (std::is_same_v<T, std::nullptr_t>)
            return;
        else
        {
            if constexpr (std::is_pointer_v<T> || std::is_same_v<T, std::function<void()>>)
                if (!Task)
                    return;
            Queue.Push(std::forward<F>(Task));
            WakeIfSleeping();
        }
    }

    // Any thread: a task of type T built in the queue from Args, as Post.
    template <typename T, typename... A> void Emplace(A&&... Args)
    {
        Queue.Emplace<T>(std::forward<A>(Args)...);
        WakeIfSleeping();
    }

    // Game thread: runs the tasks posted so far, in order, until BudgetSeconds
    // have passed; those left run first at the next call. Returns how many ran.
    int RunPendingTasks(double BudgetSeconds = std::numeric_limits<double>::infinity());

    // Game thread: sleeps until a task has been posted or MaxWaitSeconds passed.
    // Returns at once when tasks are waiting. While tasks keep coming within
    // the spin cap it first spins for a little more than its recent gap between
    // going idle and the next task, when the process-wide spin limit allows.
    void WaitForTasks(double MaxWaitSeconds);

    // Game thread: whether tasks are waiting to run.
    bool HasPendingTasks() const { return Queue.HasPending(); }

    // Makes the calling thread the game thread.
    void BindToCurrentThread();
    bool IsCurrentThread() const;

private:
    FGameThread() = default;
    ~FGameThread() = default;
    void WakeIfSleeping();

    FTaskQueue Queue;
    // Read by every post: on a line of their own, which the game thread writes only to sleep.
    // WakeSequence: bumped by the post that wakes the game thread, which sleeps on it.
    alignas(64) std::atomic<uint32> WakeSequence{0};
    std::atomic<bool> Sleeping{false}; // the game thread is (about to be) asleep on WakeSequence
    std::atomic<uint64> GameThreadId{0};
    alignas(64) FSpinBudget SpinBudget; // game thread only
};

template <typename F> void AsyncTask(ENamedThreads::Type, F&& Task)
{
    FGameThread::Get().Post(std::forward<F>(Task));
}

bool IsInGameThread();
