#include "testing/ProcessCounts.h"
#include "threads/Event.h"
#include "threads/Runnable.h"
#include "threads/RunnableThread.h"
#include "threads/SpinThenPark.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr uint32 LongWaitMs = 10000; // bound of every wait that is expected to succeed

// A runnable whose steps are given as functions; it records the hooks called.
class FScriptedRunnable : public FRunnable
{
public:
    std::function<bool()> OnInit = [] { return true; };
    std::function<void()> OnRun = [] {};
    std::function<void()> OnStop = [] {};
    std::function<void()> OnExit = [] {};

    bool Init() override
    {
        Record("Init");
        return OnInit();
    }
    uint32 Run() override
    {
        Record("Run");
        OnRun();
        return 0;
    }
    void Stop() override
    {
        Record("Stop");
        OnStop();
    }
    void Exit() override
    {
        Record("Exit");
        OnExit();
        Exited.Trigger();
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard Lock(Mutex);
        return Steps;
    }

    FEvent Exited;

private:
    void Record(const char* Step)
    {
        std::lock_guard Lock(Mutex);
        Steps.push_back(Step);
    }
    std::mutex Mutex; // guards Steps
    std::vector<std::string> Steps;
};
} // namespace

TEST(Event, RemembersATriggerGivenBeforeTheWait)
{
    FEvent Event;
    EXPECT_FALSE(Event.Wait(0));
    Event.Trigger();
    Event.Trigger(); // not counted twice
    EXPECT_TRUE(Event.Wait(0));
    EXPECT_FALSE(Event.Wait(0)); // a successful wait consumes the signal
    Event.Trigger();
    Event.Reset();
    EXPECT_FALSE(Event.Wait(10));
}

TEST(Event, WakesAWaiterOnAnotherThread)
{
    FEvent Ready, Go;
    std::atomic<bool> Woken{false};
    std::thread Waiter(
        [&]
        {
            Ready.Trigger();
            Woken = Go.Wait(LongWaitMs);
        });
    ASSERT_TRUE(Ready.Wait(LongWaitMs));
    Go.Trigger(); // before or during the wait: either way the waiter wakes
    Waiter.join();
    EXPECT_TRUE(Woken);
}

// Many hand-offs each way, some caught parked and some awake: none is lost.
TEST(Event, LosesNoWakeUpInAPingPong)
{
    constexpr int Rounds = 20000;
    FEvent Ping, Pong;
    std::atomic<int> Failures{0};
    std::thread Partner(
        [&]
        {
            FSpinThenPark Waiter;
            for (int I = 0; I < Rounds; ++I)
            {
                if (I % 2)
                    Waiter.Wait(Ping);
                else if (!Ping.Wait(LongWaitMs))
                    ++Failures;
                Pong.Trigger();
            }
        });
    for (int I = 0; I < Rounds; ++I)
    {
        Ping.Trigger();
        if (!Pong.Wait(LongWaitMs))
        {
            ++Failures;
            break;
        }
    }
    Partner.join();
    EXPECT_EQ(Failures.load(), 0);
}

// Several waiters on one event: each trigger is consumed by one of them, and
// a waiter that timed out leaves the event working.
TEST(Event, EachTriggerWakesOneOfSeveralWaiters)
{
    FEvent Event;
    EXPECT_FALSE(Event.Wait(5));
    constexpr int Waiters = 4;
    std::atomic<int> Woken{0};
    std::vector<std::thread> Threads;
    for (int I = 0; I < Waiters; ++I)
        Threads.emplace_back(
            [&]
            {
                if (Event.Wait(LongWaitMs))
                    ++Woken;
            });
    for (int I = 0; I < Waiters; ++I)
    {
        Event.Trigger();
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LongWaitMs);
        while (Woken.load() <= I && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::yield();
    }
    for (auto& Thread : Threads)
        Thread.join();
    EXPECT_EQ(Woken.load(), Waiters);
    EXPECT_FALSE(Event.Wait(0));
}

TEST(RunnableThread, StartsAtOnceAndRunsTheHooksInOrder)
{
    FScriptedRunnable Runnable;
    FEvent Running;
    Runnable.OnRun = [&] { Running.Trigger(); };
    auto Thread = FRunnableThread::Create(&Runnable, u"ZvTestStart");
    ASSERT_TRUE(Thread);
    // No further call is needed for the thread to run.
    ASSERT_TRUE(Running.Wait(LongWaitMs));
    Thread->WaitForCompletion();
    EXPECT_TRUE(Thread->IsFinished());
    EXPECT_EQ(Runnable.Calls(), (std::vector<std::string>{"Init", "Run", "Exit"}));
    EXPECT_NE(Thread->GetThreadID(), 0u);
}

TEST(RunnableThread, FailedInitialisationSkipsTheBodyAndExit)
{
    FScriptedRunnable Runnable;
    Runnable.OnInit = [] { return false; };
    auto Thread = FRunnableThread::Create(&Runnable, u"ZvTestNoInit");
    ASSERT_TRUE(Thread);
    Thread->WaitForCompletion();
    EXPECT_TRUE(Thread->IsFinished());
    EXPECT_EQ(Runnable.Calls(), (std::vector<std::string>{"Init"}));
}

TEST(RunnableThread, KeepsTheFullNameBeyondFifteenCharacters)
{
    const FString Name = u"FServerTCPThread_0123456789ABCDEF0123456789ABCDEF";
    FScriptedRunnable Runnable;
    FString SeenInside;
    std::string OsName;
    Runnable.OnRun = [&]
    {
        SeenInside = FRunnableThread::GetCurrentThreadName();
        char Buffer[64] = {};
        pthread_getname_np(pthread_self(), Buffer, sizeof(Buffer));
        OsName = Buffer;
    };
    auto Thread = FRunnableThread::Create(&Runnable, Name);
    ASSERT_TRUE(Thread);
    Thread->WaitForCompletion();
    EXPECT_EQ(Thread->GetThreadName(), Name);
    EXPECT_EQ(SeenInside, Name);
    EXPECT_EQ(OsName, "FServerTCPThrea");                          // the system keeps 15 characters
    EXPECT_EQ(FRunnableThread::GetCurrentThreadName(), FString()); // not an engine thread
    EXPECT_FALSE(Thread->IsCurrentThread());
}

// A thread whose body has ended is reused by the next engine thread, under
// that thread's name; unused, it ends after a short while.
TEST(RunnableThread, ReusesAParkedThreadUnderTheNewNameAndEndsItWhenIdle)
{
    const int Baseline = ZvTest::SettledCounts().Threads;
    ASSERT_TRUE(ZvTest::PumpUntil([] { return FRunnableThread::ParkedThreadCount() == 0; }, 10));
    const auto SystemName = [](uint32 Tid)
    {
        std::ifstream Comm("/proc/self/task/" + std::to_string(Tid) + "/comm");
        std::string Name;
        std::getline(Comm, Name);
        return Name;
    };
    FScriptedRunnable First, Second;
    std::string NameInside;
    Second.OnRun = [&]
    {
        char Buffer[64] = {};
        pthread_getname_np(pthread_self(), Buffer, sizeof(Buffer));
        NameInside = Buffer;
    };
    auto A = FRunnableThread::Create(&First, u"first thread");
    ASSERT_TRUE(A);
    A->WaitForCompletion();
    ASSERT_TRUE(ZvTest::PumpUntil([] { return FRunnableThread::ParkedThreadCount() == 1; }, 10));
    EXPECT_EQ(SystemName(A->GetThreadID()), "parked");
    auto B = FRunnableThread::Create(&Second, u"second thread");
    ASSERT_TRUE(B);
    B->WaitForCompletion();
    EXPECT_EQ(B->GetThreadID(), A->GetThreadID()); // the parked thread was taken
    EXPECT_EQ(NameInside, "second thread");
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return ZvTest::ThreadCount() == Baseline; }, 10))
        << ZvTest::ThreadCount();
    EXPECT_EQ(FRunnableThread::ParkedThreadCount(), 0);
}

TEST(RunnableThread, SuspendsItselfUntilResumedAndForgetsAnEarlyResume)
{
    FScriptedRunnable Runnable;
    FEvent Go, AboutToSuspend, Resumed;
    std::atomic<FRunnableThread*> Self{nullptr};
    Runnable.OnRun = [&]
    {
        Go.Wait(LongWaitMs);
        AboutToSuspend.Trigger();
        Self.load()->Suspend(true);
        Resumed.Trigger();
    };
    auto Thread = FRunnableThread::Create(&Runnable, u"ZvTestSuspend");
    ASSERT_TRUE(Thread);
    Self = Thread.get();

    Thread->Suspend(false); // given before the suspension: not remembered
    Go.Trigger();
    ASSERT_TRUE(AboutToSuspend.Wait(LongWaitMs));
    EXPECT_FALSE(Resumed.Wait(200)); // still suspended

    // Once it is suspended, a resume wakes it. Resumes given while it is still
    // on its way into the suspension are lost, so repeat until it is awake.
    bool Awake = false;
    for (int Try = 0; Try < 1000 && !Awake; ++Try)
    {
        Thread->Suspend(false);
        Awake = Resumed.Wait(10);
    }
    EXPECT_TRUE(Awake);
    Thread->WaitForCompletion();
    EXPECT_TRUE(Thread->IsFinished());
}

TEST(RunnableThread, KillStopsTheRunnableAndWaits)
{
    FScriptedRunnable Runnable;
    FEvent StopRequested, Running;
    Runnable.OnRun = [&]
    {
        Running.Trigger();
        StopRequested.Wait(LongWaitMs);
    };
    Runnable.OnStop = [&] { StopRequested.Trigger(); };
    auto Thread = FRunnableThread::Create(&Runnable, u"ZvTestKill");
    ASSERT_TRUE(Thread);
    ASSERT_TRUE(Running.Wait(LongWaitMs));
    Thread->Kill(true);
    EXPECT_TRUE(Thread->IsFinished());
    EXPECT_EQ(Runnable.Calls(), (std::vector<std::string>{"Init", "Run", "Stop", "Exit"}));
}

TEST(RunnableThread, CreationFailureHook)
{
    FScriptedRunnable Runnable;
    EXPECT_FALSE(FRunnableThread::Create(nullptr, u"ZvTestNull"));
    FRunnableThread::FailNextCreationsForTesting(2);
    EXPECT_FALSE(FRunnableThread::Create(&Runnable, u"ZvTestFail1"));
    EXPECT_FALSE(FRunnableThread::Create(&Runnable, u"ZvTestFail2"));
    EXPECT_TRUE(Runnable.Calls().empty()); // nothing ran
    auto Thread = FRunnableThread::Create(&Runnable, u"ZvTestFail3");
    ASSERT_TRUE(Thread);
    Thread->WaitForCompletion();
    EXPECT_EQ(Runnable.Calls(), (std::vector<std::string>{"Init", "Run", "Exit"}));
}

TEST(RunnableThread, ARunnableMayReleaseItsOwnThreadObject)
{
    // The body waits until its creator has stored the thread, then drops it on
    // its own thread, as the system's threads do when they end.
    struct FSelfReleasing : FScriptedRunnable
    {
        std::mutex Mutex; // guards Thread
        std::unique_ptr<FRunnableThread> Thread;
    };
    FSelfReleasing Runnable;
    FEvent Stored, Released;
    FString NameInExit = u"unset";
    Runnable.OnRun = [&]
    {
        Stored.Wait(LongWaitMs);
        std::lock_guard Lock(Runnable.Mutex);
        Runnable.Thread.reset();
        Released.Trigger();
    };
    Runnable.OnExit = [&] { NameInExit = FRunnableThread::GetCurrentThreadName(); };
    {
        auto Thread = FRunnableThread::Create(&Runnable, u"ZvTestSelfRelease");
        ASSERT_TRUE(Thread);
        std::lock_guard Lock(Runnable.Mutex);
        Runnable.Thread = std::move(Thread);
    }
    Stored.Trigger();
    ASSERT_TRUE(Released.Wait(LongWaitMs));
    ASSERT_TRUE(Runnable.Exited.Wait(LongWaitMs));
    EXPECT_EQ(NameInExit, FString()); // its thread object is gone
}

TEST(RunnableThread, SleepTakesSeconds)
{
    const auto Start = std::chrono::steady_clock::now();
    FPlatformProcess::Sleep(0.02f);
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(19));
    FPlatformProcess::Sleep(0.0f);
    FPlatformProcess::Sleep(-1.0f);
}
