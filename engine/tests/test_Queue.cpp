/*
 * Checks order, ownership and hand-over between threads in TQueue. The single-threaded tests
 * follow items through enqueue, dequeue and emptying, and use the count of a shared pointer to see
 * whether the queue still holds a copy. The threaded test runs one producer against one consumer
 * and verifies every item as it arrives.
 */
#include "core/Queue.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
// Sequence shows the order, while Text and Payload own memory of their own, so an item seen before
// it was completely written would show a mismatch.
struct FItem
{
    int32 Sequence = 0;
    FString Text;
    std::shared_ptr<int32> Payload;
};
} // namespace

TEST(Queue, FirstInFirstOutOnOneThread)
{
    TQueue<FString> Queue;
    FString Out;
    EXPECT_TRUE(Queue.IsEmpty());
    EXPECT_FALSE(Queue.Dequeue(Out));
    Queue.Enqueue(u"a");
    Queue.Enqueue(u"b");
    EXPECT_FALSE(Queue.IsEmpty());
    ASSERT_TRUE(Queue.Dequeue(Out));
    EXPECT_EQ(Out, FString(u"a"));
    Queue.Enqueue(u"c");
    ASSERT_TRUE(Queue.Dequeue(Out));
    EXPECT_EQ(Out, FString(u"b"));
    Queue.Empty();
    EXPECT_TRUE(Queue.IsEmpty());
    EXPECT_FALSE(Queue.Dequeue(Out));
}

TEST(Queue, ItemsLeftInTheQueueAreReleased)
{
    auto Payload = std::make_shared<int32>(7);
    {
        TQueue<FItem> Queue;
        Queue.Enqueue(FItem{1, u"x", Payload});
        Queue.Enqueue(FItem{2, u"y", Payload});
        // One reference is the local variable and two are the queued items.
        EXPECT_EQ(Payload.use_count(), 3);
    }
    EXPECT_EQ(Payload.use_count(), 1);
}

TEST(Queue, OneProducerAndOneConsumerThread)
{
    constexpr int32 Count = 100000;
    TQueue<FItem> Queue;
    std::thread Producer(
        [&]
        {
            for (int32 I = 0; I < Count; ++I)
                Queue.Enqueue(FItem{I, FString::FromInt(I), std::make_shared<int32>(I * 3)});
        });

    // The deadline ends the loop if an item is lost; otherwise the consumer would wait for it for
    // ever.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int32 Next = 0;
    FItem Item;
    while (Next < Count && std::chrono::steady_clock::now() < Deadline)
    {
        if (!Queue.Dequeue(Item))
        {
            std::this_thread::yield();
            continue;
        }
        // Each item is whole and in order when the consumer sees it.
        const bool Whole = Item.Sequence == Next && Item.Text == FString::FromInt(Next) && Item.Payload &&
                           *Item.Payload == Next * 3;
        EXPECT_TRUE(Whole) << "item " << Next << " arrived as " << Item.Sequence;
        if (!Whole)
            break;
        ++Next;
    }
    Producer.join();
    EXPECT_EQ(Next, Count);
    if (Next == Count)
    {
        EXPECT_FALSE(Queue.Dequeue(Item));
    }
}

TEST(Queue, ATakenItemLeavesNothingBehindAndOrderHoldsAcrossBursts)
{
    auto Payload = std::make_shared<int32>(1);
    TQueue<FItem> Queue;
    // Both counters run on across the bursts, 1309 items in all, so an item left over from one
    // burst would be noticed in the next.
    int32 Sequence = 0, Expected = 0;
    // Bursts below and above the number of nodes kept for reuse, each drained.
    for (const int32 Burst : {3, 1000, 5, 300, 1})
    {
        SCOPED_TRACE(Burst);
        for (int32 I = 0; I < Burst; ++I)
            Queue.Enqueue(FItem{Sequence++, u"item", Payload});
        EXPECT_EQ(Payload.use_count(), 1 + Burst);
        FItem Out;
        for (int32 I = 0; I < Burst; ++I)
        {
            ASSERT_TRUE(Queue.Dequeue(Out));
            EXPECT_EQ(Out.Sequence, Expected++);
        }
        // Out still shares the payload of the last item taken, so it is cleared before the
        // references are counted.
        Out = FItem{};
        // The nodes that held them are spare now and hold no part of them.
        EXPECT_EQ(Payload.use_count(), 1);
        EXPECT_TRUE(Queue.IsEmpty());
    }
}
