#include "threads/RunnableThread.h"

#include "threads/Runnable.h"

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

std::unique_ptr<FRunnableThread> FRunnableThread::Create(FRunnable* Runnable, const FString& ThreadName, uint32,
                                                         EThreadPriority)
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
    try
    {
        Thread->Thread = std::thread([Raw = Thread.get()] { Raw->Main(); });
    }
    catch (const std::system_error&)
    {
        return nullptr;
    }
    return Thread;
}

FRunnableThread::FRunnableThread(FRunnable* InRunnable, FString InName)
    : Runnable(InRunnable), ThreadName(std::move(InName))
{
}

FRunnableThread::~FRunnableThread()
{
    std::lock_guard Lock(JoinMutex);
    if (!Thread.joinable())
        return;
    if (Thread.get_id() == std::this_thread::get_id())
        Thread.detach();
    else
        Thread.join();
}

void FRunnableThread::Main()
{
    CurrentThread = this;
    ThreadId = static_cast<uint32>(::syscall(SYS_gettid));
    const std::string Name = ThreadName.ToUtf8().substr(0, 15);
    pthread_setname_np(pthread_self(), Name.c_str());
    if (Runnable->Init())
    {
        Runnable->Run();
        Runnable->Exit();
    }
    Finished = true;
    CurrentThread = nullptr;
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

bool FRunnableThread::IsCurrentThread() const { return CurrentThread == this; }

FString FRunnableThread::GetCurrentThreadName() { return CurrentThread ? CurrentThread->ThreadName : FString(); }

void FRunnableThread::FailNextCreationsForTesting(int Count) { FailuresToInject = Count; }

namespace FPlatformProcess
{
void Sleep(float Seconds)
{
    if (Seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<float>(Seconds));
    else
        std::this_thread::yield();
}
} // namespace FPlatformProcess
