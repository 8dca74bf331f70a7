#include "tasks/GameThread.h"
#include "testing/ContentTestKit.h"
#include "threads/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace
{
// Set by a thread while it is inside its posting call.
thread_local bool InsidePost = false;

void PostMarked(std::function<void()> Task)
{
    InsidePost = true;
    AsyncTask(ENamedThreads::GameThread, std::move(Task));
    InsidePost = false;
}
} // namespace

TEST(GameThread, TheTestThreadIsTheGameThread)
{
    EXPECT_TRUE(IsInGameThread());
    bool OtherIsGame = true;
    std::thread Other([&] { OtherIsGame = IsInGameThread(); });
    Other.join();
    EXPECT_FALSE(OtherIsGame);
}

TEST(GameThread, ManyProducersKeepTheirOrderAndNeverRunTheTaskInThePostingCall)
{
    constexpr int Producers = 8;
    constexpr int PerProducer = 3000;
    std::vector<std::vector<int>> Seen(Producers); // game thread only
    std::atomic<int> Misplaced{0};

    std::vector<std::thread> Threads;
    for (int P = 0; P < Producers; ++P)
        Threads.emplace_back(
            [&, P]
            {
                for (int I = 0; I < PerProducer; ++I)
                    PostMarked(
                        [&, P, I]
                        {
                            if (!IsInGameThread() || InsidePost)
                                ++Misplaced;
                            Seen[size_t(P)].push_back(I);
                        });
            });

    // The game thread ticks while the producers post.
    const bool AllRan = ZvTest::PumpUntil(
        [&]
        {
            size_t Total = 0;
            for (const auto& S : Seen)
                Total += S.size();
            return Total == size_t(Producers) * PerProducer;
        },
        60.0);
    for (auto& T : Threads)
        T.join();
    EXPECT_TRUE(AllRan);
    EXPECT_EQ(Misplaced.load(), 0);
    for (int P = 0; P < Producers; ++P)
    {
        ASSERT_EQ(Seen[size_t(P)].size(), size_t(PerProducer)) << "producer " << P;
        for (int I = 0; I < PerProducer; ++I)
            ASSERT_EQ(Seen[size_t(P)][size_t(I)], I) << "producer " << P;
    }
}

TEST(GameThread, ATaskPostedOnTheGameThreadRunsAfterThePostingCall)
{
    std::vector<std::string> Log;
    PostMarked([&] { Log.push_back(InsidePost ? "inside" : "first"); });
    Log.push_back("posted");
    EXPECT_EQ(FEngineLoop::Tick(), 1);
    EXPECT_EQ(Log, (std::vector<std::string>{"posted", "first"}));

    // A task posted by a running task waits for the next tick.
    PostMarked(
        [&]
        {
            PostMarked([&] { Log.push_back(InsidePost ? "inside" : "nested"); });
            Log.push_back("outer");
        });
    EXPECT_EQ(FEngineLoop::Tick(), 1);
    EXPECT_EQ(Log.back(), "outer");
    EXPECT_EQ(FEngineLoop::Tick(), 1);
    EXPECT_EQ(Log.back(), "nested");
    EXPECT_EQ(FEngineLoop::Tick(), 0);

    AsyncTask(ENamedThreads::GameThread, nullptr); // an empty task is not queued
    EXPECT_EQ(FEngineLoop::Tick(), 0);
}

TEST(GameThread, PostingNeverWaitsForTheGameThread)
{
    // The game thread is busy inside a task; other threads post everything
    // they have meanwhile and finish before it returns.
    constexpr int Producers = 4;
    constexpr int PerProducer = 2000;
    std::atomic<int> Ran{0};
    FEvent ProducersDone;
    bool FinishedWhileBusy = false;
    AsyncTask(ENamedThreads::GameThread,
              [&]
              {
                  std::vector<std::thread> Threads;
                  std::atomic<int> Finished{0};
                  for (int P = 0; P < Producers; ++P)
                      Threads.emplace_back(
                          [&]
                          {
                              for (int I = 0; I < PerProducer; ++I)
                                  AsyncTask(ENamedThreads::GameThread, [&] { ++Ran; });
                              if (++Finished == Producers)
                                  ProducersDone.Trigger();
                          });
                  FinishedWhileBusy = ProducersDone.Wait(30000);
                  for (auto& T : Threads)
                      T.join();
              });
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return Ran.load() == Producers * PerProducer; }, 60.0));
    EXPECT_TRUE(FinishedWhileBusy);
}

TEST(GameThread, WaitingReturnsWhenATaskIsPosted)
{
    FEvent Posted;
    bool Ran = false;
    std::thread Producer(
        [&]
        {
            Posted.Wait(10000);
            AsyncTask(ENamedThreads::GameThread, [&] { Ran = true; });
        });
    Posted.Trigger();
    // Sleeps until the post rather than for the whole bound.
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return Ran; }, 30.0));
    Producer.join();
    FGameThread::Get().WaitForTasks(0); // no wait, nothing pending
    EXPECT_FALSE(FGameThread::Get().HasPendingTasks());
}

// While tasks come in a quick ping-pong the game thread may spin between them;
// once they stop it spins at most once and then sleeps, so a long idle wait
// costs next to no processor time.
TEST(GameThread, AnIdleGameThreadUsesNoProcessorTime)
{
    FEvent Ran;
    constexpr int Rounds = 500;
    int Done = 0; // game thread only
    std::thread Producer(
        [&]
        {
            for (int I = 0; I < Rounds; ++I)
            {
                AsyncTask(ENamedThreads::GameThread,
                          [&]
                          {
                              ++Done;
                              Ran.Trigger();
                          });
                if (!Ran.Wait(10000))
                    return;
            }
        });
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return Done >= Rounds; }, 60.0));
    Producer.join();

    timespec Before{}, After{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Before);
    const auto Start = std::chrono::steady_clock::now();
    FGameThread::Get().WaitForTasks(0.3); // nothing comes
    const double Waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &After);
    const double Cpu = double(After.tv_sec - Before.tv_sec) + double(After.tv_nsec - Before.tv_nsec) * 1e-9;
    EXPECT_GE(Waited, 0.25);
    EXPECT_LT(Cpu, 0.05);
}
