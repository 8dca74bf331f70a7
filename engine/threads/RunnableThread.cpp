#include "threads/RunnableThread.h"

#include "threads/Event.h"
#include "threads/Runnable.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// How long a thread whose body has ended waits to be reused before it ends.
constexpr uint32 ParkedLifetimeMs = 200;
// The system's name of a parked thread.
constexpr const char* ParkedName = "parked";

std::atomic<int> FailuresToInject{0};
thread_local FRunnableThread* CurrentThread = nullptr; // during Init, Run and Exit
thread_local const void* CurrentBody = nullptr;        // until the body has ended
thread_local std::vector<std::shared_ptr<void>> KeptUntilBodyEnds;
} // namespace

// Operating-system threads that back engine threads, parked between bodies.
class FThreadPool
{
public:
    // Never destroyed: parked threads may outlive the exit of main.
    static FThreadPool& Get()
    {
        static FThreadPool* const Pool = new FThreadPool;
        return *Pool;
    }

    // Runs Self's body on a parked thread, or on a new one; false when no
    // thread can be made.
    bool Start(FRunnableThread* Self)
    {
        FWorker* Worker = nullptr;
        {
            std::lock_guard Lock(Mutex);
            if (!Parked.empty())
            {
                Worker = Parked.back();
                Parked.pop_back();
            }
        }
        if (Worker)
        {
            Worker->Self = Self;
            Worker->Shared = Self->Shared;
            Worker->Wake.Trigger(); // the hand-off
            return true;
        }
        auto New = std::make_unique<FWorker>();
        New->Self = Self;
        New->Shared = Self->Shared;
        try
        {
            std::thread(&FThreadPool::Main, this, New.get()).detach();
        }
        catch (const std::system_error&)
        {
            return false;
        }
        New.release(); // owned by its thread
        return true;
    }

    int ParkedCount()
    {
        std::lock_guard Lock(Mutex);
        return static_cast<int>(Parked.size());
    }

private:
    struct FWorker
    {
        FEvent Wake;
        // Written by whoever hands a body over, before Wake; read by the worker after it.
        FRunnableThread* Self = nullptr;
        std::shared_ptr<FRunnableThread::FShared> Shared;
    };

    void Main(FWorker* Raw)
    {
        const std::unique_ptr<FWorker> Worker(Raw);
        for (;;)
        {
            FRunnableThread::RunBody(Worker->Self, Worker->Shared);
            Worker->Self = nullptr;
            Worker->Shared.reset();
            {
                std::lock_guard Lock(Mutex);
                Parked.push_back(Worker.get());
            }
            if (Worker->Wake.Wait(ParkedLifetimeMs))
                continue;
            {
                std::lock_guard Lock(Mutex);
                const auto It = std::find(Parked.begin(), Parked.end(), Worker.get());
                if (It != Parked.end())
                {
                    Parked.erase(It);
                    return; // not reused in time
                }
            }
            Worker->Wake.Wait(); // taken meanwhile: its body is being handed over
        }
    }

    std::mutex Mutex;             // guards Parked
    std::vector<FWorker*> Parked; // each waits on its Wake
};

std::unique_ptr<FRunnableThread> FRunnableThread::Create(FRunnable* Runnable, const FString& ThreadName,
                                                         uint32, EThreadPriority)
{
    if (!Runnable)
        return nullptr;
    int Pending = FailuresToInject.load();
    while (Pending > 0)
    {
        if (FailuresToInject.compare_exchange_weak(Pending, Pending - 1))
            return nullptr;
    }
    std::unique_ptr<FRunnableThread> Thread(new FRunnableThread(Runnable, ThreadName));
    if (!FThreadPool::Get().Start(Thread.get()))
    {
        Thread->Shared->Finished = true; // no body to wait for
        return nullptr;
    }
    return Thread;
}

FRunnableThread::FRunnableThread(FRunnable* InRunnable, FString InName)
    : Runnable(InRunnable), ThreadName(std::move(InName)), Shared(std::make_shared<FShared>())
{
}

FRunnableThread::~FRunnableThread()
{
    if (CurrentThread == this)
        CurrentThread = nullptr; // released by its own runnable
    WaitForCompletion();
}

void FRunnableThread::RunBody(FRunnableThread* Self, const std::shared_ptr<FShared>& Shared)
{
    CurrentThread = Self;
    CurrentBody = Shared.get();
    Self->ThreadId = static_cast<uint32>(::syscall(SYS_gettid));
    const std::string Name = Self->ThreadName.ToUtf8().substr(0, 15);
    pthread_setname_np(pthread_self(), Name.c_str());
    FRunnable* Work = Self->Runnable;
    if (Work->Init())
    {
        Work->Run();
        // Self may be gone from here on: the runnable may have released its
        // thread object.
        Work->Exit();
    }
    CurrentThread = nullptr;
    KeptUntilBodyEnds.clear();
    CurrentBody = nullptr;
    // Before the end is reported: whoever waited for it sees the name gone.
    pthread_setname_np(pthread_self(), ParkedName);
    {
        std::lock_guard Lock(Shared->Mutex);
        Shared->Finished = true;
    }
    Shared->Done.notify_all();
}

void FRunnableThread::Suspend(bool bShouldPause)
{
    std::unique_lock Lock(SuspendMutex);
    if (bShouldPause)
    {
        Suspended = true;
        ResumeSignalled = false;
        SuspendCv.wait(Lock, [this] { return ResumeSignalled; });
        Suspended = false;
    }
    else if (Suspended)
    {
        ResumeSignalled = true;
        SuspendCv.notify_all();
    }
}

void FRunnableThread::Kill(bool bShouldWait)
{
    if (Runnable)
        Runnable->Stop();
    if (bShouldWait)
        WaitForCompletion();
}

void FRunnableThread::WaitForCompletion()
{
    if (CurrentBody == Shared.get())
        return; // on the thread itself
    std::unique_lock Lock(Shared->Mutex);
    Shared->Done.wait(Lock, [this] { return Shared->Finished.load(); });
}

bool FRunnableThread::IsCurrentThread() const
{
    return CurrentThread == this;
}

FString FRunnableThread::GetCurrentThreadName()
{
    return CurrentThread ? CurrentThread->ThreadName : FString();
}

void FRunnableThread::KeepUntilBodyEnds(std::shared_ptr<void> Item)
{
    KeptUntilBodyEnds.push_back(std::move(Item));
}

int FRunnableThread::ParkedThreadCount()
{
    return FThreadPool::Get().ParkedCount();
}

void FRunnableThread::FailNextCreationsForTesting(int Count)
{
    FailuresToInject = Count;
}

namespace FPlatformProcess
{
void Sleep(float Seconds)
{
    if (Seconds > 0)
    {
        // At most a day per call, so that the conversion cannot overflow.
        const double Clamped = std::min(double(Seconds), 86400.0);
        std::this_thread::sleep_for(std::chrono::duration<double>(Clamped));
    }
    else
    {
        std::this_thread::yield();
    }
}
} // namespace FPlatformProcess
