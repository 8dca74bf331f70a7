#include "threads/Event.h"
#include "threads/SpinBudget.h"
#include "threads/SpinGate.h"
#include "threads/SpinThenPark.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using Nanos = FSpinBudget::Nanos;

double ThreadCpuSeconds()
{
    timespec T{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
    return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}
} // namespace

// A gap longer than the last spin (a miss) makes the next spin cover it; a
// shorter one lowers it only step by step; the cap holds throughout.
TEST(SpinBudget, AMissedGapRaisesTheNextSpinToCoverIt)
{
    FSpinBudget Budget;
    for (int I = 0; I < 20; ++I)
        Budget.Learn(10us);
    EXPECT_GE(Budget.Next(), Nanos(10us));
    EXPECT_LT(Budget.Next(), Nanos(20us));

    Budget.Learn(60us);
    EXPECT_GE(Budget.Next(), Nanos(60us));
    Budget.Learn(10us);
    EXPECT_GE(Budget.Next(), Nanos(50us)) << "one short gap barely lowers it";
    for (int I = 0; I < 100; ++I)
        Budget.Learn(10us);
    EXPECT_LT(Budget.Next(), Nanos(20us));

    Budget.Learn(FSpinBudget::Cap);
    EXPECT_EQ(Budget.Next(), FSpinBudget::Cap);
}

// No spin before any work, after a wait that ended without work, or after a
// gap beyond the cap; a gap within the cap makes it spin again.
TEST(SpinBudget, SpinsOnlyWhileWorkKeepsComingWithinTheCap)
{
    FSpinBudget Budget;
    EXPECT_EQ(Budget.Next(), Nanos::zero());
    Budget.Learn(20us);
    EXPECT_GT(Budget.Next(), Nanos::zero());
    Budget.AfterPark(false);
    EXPECT_EQ(Budget.Next(), Nanos::zero());
    Budget.Learn(20us);
    Budget.Learn(FSpinBudget::Cap + 1us);
    EXPECT_EQ(Budget.Next(), Nanos::zero());
    Budget.Learn(20us);
    EXPECT_GT(Budget.Next(), Nanos::zero());
}

TEST(SpinBudget, SpinUntilLooksOnlyWhenItMaySpin)
{
    int Looks = 0;
    const auto Never = [&Looks]
    {
        ++Looks;
        return false;
    };
    // However busy the machine running the test is.
    FSpinGate::SetRunnableSourceForTesting([] { return 0; });
    FSpinBudget Budget;
    EXPECT_FALSE(Budget.SpinUntil(Never));
    EXPECT_EQ(Looks, 0) << "no spin without recent work";

    // Work that is there is caught.
    Budget.Learn(50us);
    int Calls = 0;
    EXPECT_TRUE(Budget.SpinUntil([&Calls] { return ++Calls == 3; }));
    EXPECT_EQ(Calls, 3);

    // A spin that catches nothing lasts its budget.
    Budget.Learn(50us); // whatever gap the spin above measured on a slow machine
    const Nanos Planned = Budget.Next();
    const auto Start = FSpinBudget::Clock::now();
    EXPECT_FALSE(Budget.SpinUntil(Never));
    EXPECT_GE(FSpinBudget::Clock::now() - Start, Planned);
    EXPECT_GT(Looks, 0);

    // No place under the process-wide limit: no spin.
    const int Limit = FSpinGate::Limit();
    for (int I = 0; I < Limit; ++I)
        ASSERT_TRUE(FSpinGate::TryEnter());
    Looks = 0;
    Budget.Learn(50us);
    EXPECT_FALSE(Budget.SpinUntil(Never));
    EXPECT_EQ(Looks, 0);
    for (int I = 0; I < Limit; ++I)
        FSpinGate::Leave();
    FSpinGate::SetRunnableSourceForTesting(nullptr);
}

// After a quick ping-pong the waiter spins at most once, then sleeps: a long
// idle wait costs next to no processor time.
TEST(SpinThenPark, AnIdleWaiterUsesNoProcessorTime)
{
    FEvent Ping, Pong;
    constexpr int Rounds = 500;
    std::atomic<double> IdleCpu{-1};
    std::thread Waiter(
        [&]
        {
            FSpinThenPark Park;
            for (int I = 0; I < Rounds; ++I)
            {
                Park.Wait(Ping);
                Pong.Trigger();
            }
            const double Before = ThreadCpuSeconds();
            Park.Wait(Ping); // nothing comes for a while
            IdleCpu = ThreadCpuSeconds() - Before;
        });
    for (int I = 0; I < Rounds; ++I)
    {
        Ping.Trigger();
        ASSERT_TRUE(Pong.Wait(10000));
    }
    std::this_thread::sleep_for(300ms); // the idle time measured
    Ping.Trigger();
    Waiter.join();
    EXPECT_GE(IdleCpu.load(), 0.0);
    EXPECT_LT(IdleCpu.load(), 0.05);
}
