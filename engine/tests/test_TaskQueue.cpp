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

// Far more tasks than one segment holds, posted without draining: posting
// returns at once, nothing is lost, and they run in order, including those too
// large to be built in place. Then rounds that cross segments many times.
TEST(TaskQueue, ABacklogSpansSegmentsInOrder)
{
    FTaskQueue Queue(FTaskQueue::MinSegmentBytes, 1, 2);
    ASSERT_EQ(Queue.GetSegmentBytes(), FTaskQueue::MinSegmentBytes);
    std::vector<FString> Ran;
    constexpr int Backlog = 400;
    for (int I = 0; I < Backlog; ++I)
    {
        if (I % 50 == 49)
        {
            std::array<char, TaskRecord::InlineSize + 1> Large{};
            auto Task = [&Ran, I, Large] { Ran.push_back(FString::FromInt(I + Large[0])); };
            static_assert(!FTaskQueue::FitsInline<decltype(Task)>());
            Queue.Push(std::move(Task));
        }
        else
            Queue.Push([&Ran, Text = FString::FromInt(I), Held = FTracked()] { Ran.push_back(Text); });
    }
    EXPECT_GT(FTracked::Live.load(), 0);
    EXPECT_GT(Queue.GetAllocatedSegments(), 4);
    EXPECT_TRUE(Queue.HasPending());
    EXPECT_EQ(Queue.Drain(), Backlog);
    ASSERT_EQ(Ran.size(), size_t(Backlog));
    for (int I = 0; I < Backlog; ++I)
        EXPECT_EQ(Ran[size_t(I)], FString::FromInt(I));
    EXPECT_EQ(FTracked::Live.load(), 0);
    EXPECT_FALSE(Queue.HasPending());
    EXPECT_EQ(Queue.Drain(), 0);
    // Drained storage beyond the kept spares is given back.
    EXPECT_LE(Queue.GetAllocatedSegments(), 1 + 2);

    Ran.clear();
    int Next = 0;
    for (int Round = 0; Round < 300; ++Round)
    {
        const int Count = 1 + Round % 7;
        for (int I = 0; I < Count; ++I)
            Queue.Push([&Ran, Text = FString::FromInt(Next++)] { Ran.push_back(Text); });
        EXPECT_EQ(Queue.Drain(), Count);
    }
    ASSERT_EQ(Ran.size(), size_t(Next));
    for (int I = 0; I < Next; ++I)
        ASSERT_EQ(Ran[size_t(I)], FString::FromInt(I));
    EXPECT_LE(Queue.GetAllocatedSegments(), 1 + 2);
}

// A backlog that the kept spares cover is posted and drained again and again
// without allocating storage.
TEST(TaskQueue, ASteadyBacklogReusesItsSegments)
{
    FTaskQueue Queue(FTaskQueue::MinSegmentBytes, 1, 8);
    int64 Sum = 0;
    constexpr int PerBurst = 160;
    const auto Burst = [&]
    {
        for (int I = 0; I < PerBurst; ++I)
        {
            auto Task = [&Sum, I, Text = FString(u"0123456789")] { Sum += I + Text.Len(); };
            static_assert(TaskRecord::BytesFor<decltype(Task)>() == 128); // five segments a burst
            Queue.Push(std::move(Task));
        }
        return Queue.Drain();
    };
    // The second burst starts at a full segment, so it is the first to need every spare.
    ASSERT_EQ(Burst(), PerBurst);
    ASSERT_EQ(Burst(), PerBurst);
    const int32 Allocated = Queue.GetAllocatedSegments();
    EXPECT_GE(Allocated, 5);
    for (int Round = 0; Round < 20; ++Round)
        ASSERT_EQ(Burst(), PerBurst);
    EXPECT_EQ(Queue.GetAllocatedSegments(), Allocated);
    EXPECT_EQ(Sum, 22 * (PerBurst * (PerBurst - 1) / 2 + PerBurst * 10));
}

// Many threads post into small segments while the consumer drains: every task
// runs once, each thread's tasks in the order posted, across segment ends and reuse.
TEST(TaskQueue, ManyProducersKeepTheirOrderThroughSpills)
{
    constexpr int Producers = 16;
    constexpr int PerProducer = 20000;
    FTaskQueue Queue(FTaskQueue::MinSegmentBytes, 1, 4);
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

// A task that throws is destroyed and its storage freed; the tasks after it
// run on the next drain. A task whose construction throws is not queued and
// the post reports it.
TEST(TaskQueue, AThrowingTaskLeavesTheQueueUsable)
{
    FTaskQueue Queue(FTaskQueue::MinSegmentBytes, 1, 1);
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

    struct FThrowsOnCopy
    {
        FThrowsOnCopy() = default;
        FThrowsOnCopy(const FThrowsOnCopy&) { throw std::runtime_error("copy failed"); }
        void operator()() const {}
    };
    const FThrowsOnCopy Failing;
    Queue.Push([&Ran] { Ran.push_back(3); });
    EXPECT_THROW(Queue.Push(Failing), std::runtime_error);
    Queue.Push([&Ran] { Ran.push_back(4); });
    EXPECT_EQ(Queue.Drain(), 2);
    EXPECT_EQ(Ran, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(Queue.HasPending());
}
