#pragma once

#include "core/String.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class FRunnable;

enum class EThreadPriority
{
    TPri_Normal,
};

// A named engine thread running one FRunnable. It starts at once, possibly
// before Create returns. The full name is kept here; the operating system's
// copy is cut to 15 characters and set when the thread starts.
//
// An engine thread is backed by an operating-system thread that may have
// served an earlier engine thread: a thread whose body has ended parks for a
// short while, nameless to the system, and is reused by the next Create or
// else ends.
class FRunnableThread
{
public:
    // Returns null when the thread cannot be created.
    static std::unique_ptr<FRunnableThread> Create(FRunnable* Runnable, const FString& ThreadName,
                                                   uint32 StackSize = 0,
                                                   EThreadPriority Priority = EThreadPriority::TPri_Normal);

    // Waits for the body to end unless called on the thread itself (a
    // runnable may release its own thread object).
    ~FRunnableThread();
    FRunnableThread(const FRunnableThread&) = delete;
    FRunnableThread& operator=(const FRunnableThread&) = delete;

    const FString& GetThreadName() const { return ThreadName; }
    uint32 GetThreadID() const { return ThreadId.load(); }

    // Suspend(true) must be called by the thread itself and blocks until a
    // later Suspend(false) from another thread. A resume given while the
    // thread is not suspended is not remembered.
    void Suspend(bool bShouldPause = true);

    // Asks the runnable to stop, and waits for the thread when bShouldWait.
    void Kill(bool bShouldWait = true);
    // Waits until the body (Init, Run, Exit) has ended. Not on the thread itself.
    void WaitForCompletion();
    bool IsFinished() const { return Shared->Finished.load(); }
    bool IsCurrentThread() const;

    // The name of the engine thread running the caller, or empty.
    static FString GetCurrentThreadName();

    // On an engine thread: keeps Item until that thread's body has ended,
    // then releases it on the same thread.
    static void KeepUntilBodyEnds(std::shared_ptr<void> Item);

    // How many operating-system threads are parked, waiting for reuse.
    static int ParkedThreadCount();

    // Test hook: the next Count creations fail.
    static void FailNextCreationsForTesting(int Count);

private:
    // What the running thread still touches once its body has returned; it
    // outlives this object when the runnable releases its own thread object.
    struct FShared
    {
        std::atomic<bool> Finished{false};
        std::mutex Mutex; // guards the wait for Finished
        std::condition_variable Done;
    };
    friend class FThreadPool;

    FRunnableThread(FRunnable* InRunnable, FString InName);
    // The body, on the thread backing this engine thread.
    static void RunBody(FRunnableThread* Self, const std::shared_ptr<FShared>& Shared);

    FRunnable* Runnable;
    const FString ThreadName;
    std::atomic<uint32> ThreadId{0};
    const std::shared_ptr<FShared> Shared;

    std::mutex SuspendMutex; // guards Suspended and ResumeSignalled
    std::condition_variable SuspendCv;
    bool Suspended = false;
    bool ResumeSignalled = false;
};

namespace FPlatformProcess
{
void Sleep(float Seconds);
}
