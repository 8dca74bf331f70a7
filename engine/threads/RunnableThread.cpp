#include "threads/RunnableThread.h"

#include "threads/Runnable.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace
{
std::atomic<int> FailuresToInject{0};
thread_local FRunnableThread* CurrentThread = nullptr;
} // namespace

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
    try
    {
        return std::unique_ptr<FRunnableThread>(new FRunnableThread(Runnable, ThreadName));
    }
    catch (const std::system_error&)
    {
        return nullptr;
    }
}

// The thread starts as the last member is constructed, when everything it
// reads is in place.
FRunnableThread::FRunnableThread(FRunnable* InRunnable, FString InName)
    : Runnable(InRunnable), ThreadName(std::move(InName)), Shared(std::make_shared<FShared>()),
      Thread(&FRunnableThread::Main, this, Shared)
{
}

FRunnableThread::~FRunnableThread()
{
    if (CurrentThread == this)
        CurrentThread = nullptr; // released by its own runnable
    std::lock_guard Lock(JoinMutex);
    if (!Thread.joinable())
        return;
    if (Thread.get_id() == std::this_thread::get_id())
        Thread.detach();
    else
        Thread.join();
}

void FRunnableThread::Main(FRunnableThread* Self, std::shared_ptr<FShared> Shared)
{
    CurrentThread = Self;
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
    Shared->Finished = true;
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
    std::lock_guard Lock(JoinMutex);
    if (Thread.joinable() && Thread.get_id() != std::this_thread::get_id())
        Thread.join();
}

bool FRunnableThread::IsCurrentThread() const
{
    return CurrentThread == this;
}

FString FRunnableThread::GetCurrentThreadName()
{
    return CurrentThread ? CurrentThread->ThreadName : FString();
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
