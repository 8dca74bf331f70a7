#include "tasks/TaskQueue.h"

#include "core/String.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
// Counts live copies, so a test sees every task destroyed exactly once.
struct FTracked
{
    static inline std::atomic<int> Live{0};
    FTracked() { ++Live; }
    FTracked(const FTracked&) { ++Live; }
    FTracked(FTracked&&) noexcept { ++Live; }
    ~FTracked() { --Live; }
};
} // namespace

// Far more tasks than slots, posted without draining: posting returns at once,
// nothing is lost, and they run in order, including those that spilled and
// those that are too large for a slot. Then rounds that wrap the ring many times.
TEST(TaskQueue, FullStorageSpillsInOrderAndTheRingWraps)
{
    FTaskQueue Queue(4);
    ASSERT_EQ(Queue.GetCapacity(), 4u);
    std::vector<FString> Ran;
    for (int I = 0; I < 11; ++I)
    {
        if (I % 5 == 4)
        {
            std::array<char, FTaskRecord::InlineSize + 1> Large{};
            Queue.Push([&Ran, I, Large] { Ran.push_back(FString::FromInt(I + Large[0])); });
        }
        else
            Queue.Push([&Ran, Text = FString::FromInt(I), Held = FTracked()] { Ran.push_back(Text); });
    }
    EXPECT_GT(FTracked::Live.load(), 0);
    EXPECT_TRUE(Queue.HasPending());
    EXPECT_EQ(Queue.Drain(), 11);
    ASSERT_EQ(Ran.size(), 11u);
    for (int I = 0; I < 11; ++I)
        EXPECT_EQ(Ran[size_t(I)], FString::FromInt(I));
    EXPECT_EQ(FTracked::Live.load(), 0);
    EXPECT_FALSE(Queue.HasPending());
    EXPECT_EQ(Queue.Drain(), 0);

    Ran.clear();
    int Next = 0;
    for (int Round = 0; Round < 50; ++Round)
    {
        const int Count = 1 + Round % 4;
        for (int I = 0; I < Count; ++I)
            Queue.Push([&Ran, Text = FString::FromInt(Next++)] { Ran.push_back(Text); });
        EXPECT_EQ(Queue.Drain(), Count);
    }
    ASSERT_EQ(Ran.size(), size_t(Next));
    for (int I = 0; I < Next; ++I)
        ASSERT_EQ(Ran[size_t(I)], FString::FromInt(I));
}

// Many threads post into a small ring while the consumer drains: every task
// runs once, each thread's tasks in the order posted, across spills and wraps.
TEST(TaskQueue, ManyProducersKeepTheirOrderThroughSpills)
{
    constexpr int Producers = 16;
    constexpr int PerProducer = 20000;
    FTaskQueue Queue(8);
    std::vector<int> NextOf(Producers, 0); // consumer only
    std::atomic<int> OutOfOrder{0};
    int64 Total = 0;

    std::vector<std::thread> Threads;
    for (int P = 0; P < Producers; ++P)
        Threads.emplace_back(
            [&, P]
            {
                for (int I = 0; I < PerProducer; ++I)
                    Queue.Push(
                        [&, P, I, Held = FTracked()]
                        {
                            if (NextOf[size_t(P)]++ != I)
                                ++OutOfOrder;
                        });
            });
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Total < int64(Producers) * PerProducer && std::chrono::steady_clock::now() < Deadline)
        Total += Queue.Drain();
    for (auto& T : Threads)
        T.join();
    Total += Queue.Drain();

    EXPECT_EQ(Total, int64(Producers) * PerProducer);
    EXPECT_EQ(OutOfOrder.load(), 0);
    for (int P = 0; P < Producers; ++P)
        EXPECT_EQ(NextOf[size_t(P)], PerProducer) << "producer " << P;
    EXPECT_EQ(FTracked::Live.load(), 0);
}

// A task that throws is destroyed and its slot freed; the tasks after it run on the next drain.
TEST(TaskQueue, AThrowingTaskLeavesTheQueueUsable)
{
    FTaskQueue Queue(2);
    std::vector<int> Ran;
    Queue.Push([] { throw std::runtime_error("task failed"); });
    for (int I = 0; I < 3; ++I)
        Queue.Push([&Ran, I, Held = FTracked()] { Ran.push_back(I); });
    EXPECT_THROW(Queue.Drain(), std::runtime_error);
    int Ran2 = 0;
    for (int Attempt = 0; Attempt < 3 && Ran.size() < 3; ++Attempt)
        Ran2 += Queue.Drain();
    EXPECT_EQ(Ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Ran2, 3);
    EXPECT_EQ(FTracked::Live.load(), 0);
}
