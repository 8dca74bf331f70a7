/*
 * Checks that FSpinGate admits at most Limit() holders at once and none while the machine is busy.
 * A successful TryEnter must be paired with Leave, while FScope does both through its lifetime and
 * converts to false when refused. The places and the source of the runnable count are shared, so
 * each test sets the source it needs and gives back every place it took.
 */
#include "threads/SpinGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
int IdleMachine()
{
    return 0;
}
int BusyMachine()
{
    return 1 << 20;
}
} // namespace

TEST(SpinGate, AdmitsUpToTheLimitAndFreesAPlaceOnLeave)
{
    FSpinGate::SetRunnableSourceForTesting(&IdleMachine);
    const int Limit = FSpinGate::Limit();
    ASSERT_GE(Limit, 1);
    for (int I = 0; I < Limit; ++I)
        ASSERT_TRUE(FSpinGate::TryEnter()) << I;
    EXPECT_FALSE(FSpinGate::TryEnter());
    {
        FSpinGate::Leave();
        FSpinGate::FScope Scope;
        EXPECT_TRUE(static_cast<bool>(Scope));
        FSpinGate::FScope Refused;
        EXPECT_FALSE(static_cast<bool>(Refused));
    }
    EXPECT_TRUE(FSpinGate::TryEnter()); // the scope gave its place back
    for (int I = 0; I < Limit; ++I)
        FSpinGate::Leave();
    EXPECT_TRUE(FSpinGate::TryEnter());
    FSpinGate::Leave();
}

TEST(SpinGate, NeverAdmitsMoreThanTheLimitAcrossThreads)
{
    FSpinGate::SetRunnableSourceForTesting(&IdleMachine);
    const int Limit = FSpinGate::Limit();
    std::atomic<int> Inside{0};
    std::atomic<int> MostInside{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < Limit + 4; ++T)
        Threads.emplace_back(
            [&]
            {
                for (int I = 0; I < 2000; ++I)
                {
                    FSpinGate::FScope Scope;
                    if (!Scope)
                        continue;
                    const int Now = Inside.fetch_add(1) + 1;
                    int Seen = MostInside.load();
                    // A failed exchange reloads Seen, so the loop ends once the stored maximum is
                    // at least Now.
                    while (Now > Seen && !MostInside.compare_exchange_weak(Seen, Now))
                    {
                    }
                    // Must come before Scope gives up its place; otherwise a newcomer could push
                    // Inside above the limit although the gate had kept to it.
                    Inside.fetch_sub(1);
                }
            });
    for (auto& Thread : Threads)
        Thread.join();
    EXPECT_LE(MostInside.load(), Limit);
    for (int I = 0; I < Limit; ++I)
        ASSERT_TRUE(FSpinGate::TryEnter());
    for (int I = 0; I < Limit; ++I)
        FSpinGate::Leave();
}

// No spin while every core has a runnable thread; the machine is looked at
// again after a while, not at every request.
TEST(SpinGate, AdmitsNoneWhileTheMachineIsBusy)
{
    FSpinGate::SetRunnableSourceForTesting(&BusyMachine);
    EXPECT_FALSE(FSpinGate::TryEnter());
    // Setting a source must also drop the remembered reading, or the next request would still be
    // refused.
    FSpinGate::SetRunnableSourceForTesting(&IdleMachine);
    ASSERT_TRUE(FSpinGate::TryEnter());
    FSpinGate::Leave();
    FSpinGate::SetRunnableSourceForTesting(nullptr); // the system's count again
}
