// The engine's tick: a time budget for posted tasks, and memory given back
// once the game thread is idle after a burst.
#include "launch/EngineLoop.h"
#include "tasks/GameThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point Start)
{
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

// Free memory that the C library's allocator holds, or 0 where another allocator serves.
long HeldFreeKiB()
{
#if defined(__GLIBC__)
    return long(mallinfo2().fordblks / 1024);
#else
    return 0;
#endif
}

long ResidentKiB()
{
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind("VmRSS:", 0) == 0)
            return std::stol(Line.substr(6));
    return -1;
}

// Ticks, sleeping until tasks come, until Done holds or Seconds pass.
template <typename Pred> bool TickWaitingUntil(Pred Done, double Seconds)
{
    const auto Start = Clock::now();
    while (!Done() && SecondsSince(Start) < Seconds)
        FEngineLoop::TickWaiting(0.05);
    return Done();
}
} // namespace

TEST(EngineLoop, ATickStopsAfterItsBudgetAndTheRestRunInOrderLater)
{
    // More tasks than one segment of the queue holds, so they span segments;
    // each keeps the game thread busy for 0.2 ms.
    const int Tasks = int(FTaskQueue::DefaultSegmentBytes / TaskRecord::LineBytes) * 2;
    std::vector<int> Ran;
    for (int I = 0; I < Tasks; ++I)
        AsyncTask(ENamedThreads::GameThread,
                  [&Ran, I]
                  {
                      const auto Start = Clock::now();
                      while (SecondsSince(Start) < 0.0002)
                      {
                      }
                      Ran.push_back(I);
                  });
    const int First = FEngineLoop::Tick();
    EXPECT_GE(First, 1);
    EXPECT_LT(First, Tasks) << "one tick ran the whole batch";
    int Ticks = 1;
    while (FGameThread::Get().HasPendingTasks() && Ticks < 10 * Tasks)
    {
        FEngineLoop::Tick();
        ++Ticks;
    }
    EXPECT_GT(Ticks, 2);
    ASSERT_EQ(Ran.size(), size_t(Tasks));
    for (int I = 0; I < Tasks; ++I)
        EXPECT_EQ(Ran[size_t(I)], I);
}

TEST(EngineLoop, MemoryGoesBackOnceWhenTheGameThreadIdlesAfterABurst)
{
    // A burst of tasks that leaves about 128 MiB free inside the heap (a block
    // allocated after them keeps the allocator from giving it back on its own).
    constexpr int Blocks = 256 * 1024;
    std::vector<void*> Burst(Blocks);
    void* Sentinel = nullptr;
    for (int I = 0; I < Blocks; I += 1024)
        AsyncTask(ENamedThreads::GameThread,
                  [&Burst, I]
                  {
                      for (int J = I; J < I + 1024; ++J)
                      {
                          Burst[size_t(J)] = std::malloc(512);
                          std::memset(Burst[size_t(J)], 1, 512);
                      }
                  });
    AsyncTask(ENamedThreads::GameThread,
              [&]
              {
                  Sentinel = std::malloc(512);
                  for (void* Block : Burst)
                      std::free(Block);
              });
    const int TrimsBefore = FEngineLoop::TrimCount();
    ASSERT_TRUE(TickWaitingUntil([&] { return Sentinel != nullptr; }, 30));
    const long Held = ResidentKiB();
    const bool bAllocatorHoldsIt = HeldFreeKiB() > 100 * 1024;

    EXPECT_TRUE(TickWaitingUntil([&] { return FEngineLoop::TrimCount() > TrimsBefore; }, 30));
    const long After = ResidentKiB();
    // Idle from here on: no further trim.
    const auto Start = Clock::now();
    while (SecondsSince(Start) < 3 * FEngineLoop::IdleSecondsBeforeTrim)
        FEngineLoop::TickWaiting(0.05);
    EXPECT_EQ(FEngineLoop::TrimCount(), TrimsBefore + 1);
    std::free(Sentinel);
    // Sanitizers and other allocators keep their own books.
    if (bAllocatorHoldsIt)
    {
        EXPECT_LT(After, Held - 64 * 1024) << "resident " << Held << " KiB before, " << After << " KiB after";
    }
}
