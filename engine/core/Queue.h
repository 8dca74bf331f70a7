#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

// Lock-free FIFO for one producer thread and one consumer thread. An item is
// fully constructed before the consumer can see it. Nodes the consumer has
// passed are reused by the producer (while at most MaxSpareNodes exist), so a
// steady flow allocates nothing and no node is freed on the consumer side.
template <typename T> class TQueue
{
public:
    TQueue()
    {
        FNode* Sentinel = new FNode;
        Head = First = TailCopy = Sentinel;
        Tail.store(Sentinel, std::memory_order_relaxed);
        Nodes = 1;
    }
    ~TQueue()
    {
        // Every node, spare or queued, is linked from First.
        FNode* Node = First;
        while (Node)
        {
            FNode* Next = Node->Next.load(std::memory_order_relaxed);
            delete Node;
            Node = Next;
        }
    }
    TQueue(const TQueue&) = delete;
    TQueue& operator=(const TQueue&) = delete;

    // Producer side.
    bool Enqueue(T Item)
    {
        FNode* Node = TakeNode();
        Node->Item = std::move(Item);
        Node->Next.store(nullptr, std::memory_order_relaxed);
        Head->Next.store(Node, std::memory_order_release);
        Head = Node;
        return true;
    }

    // Consumer side.
    bool Dequeue(T& Out)
    {
        FNode* Current = Tail.load(std::memory_order_relaxed);
        FNode* Next = Current->Next.load(std::memory_order_acquire);
        if (!Next)
            return false;
        Out = std::move(Next->Item);
        Next->Item = T{}; // the node keeps nothing of the item while it waits for reuse
        // Publishes that Current may be reused: the consumer no longer touches it.
        Tail.store(Next, std::memory_order_release);
        return true;
    }
    bool IsEmpty() const
    {
        return Tail.load(std::memory_order_acquire)->Next.load(std::memory_order_acquire) == nullptr;
    }
    void Empty()
    {
        T Discard;
        while (Dequeue(Discard))
        {
        }
    }

    // While more nodes than this exist (queued or spare), the producer frees spares instead of reusing them.
    static constexpr size_t MaxSpareNodes = 256;

private:
    struct FNode
    {
        std::atomic<FNode*> Next{nullptr};
        T Item{};
    };

    // A node the consumer has passed, or a new one. Producer only.
    FNode* TakeNode()
    {
        if (First == TailCopy)
            TailCopy = Tail.load(std::memory_order_acquire);
        // Past the bound (a burst, or a long queue), spares are freed rather than kept.
        while (First != TailCopy && Nodes > MaxSpareNodes)
        {
            FNode* Spare = First;
            First = First->Next.load(std::memory_order_relaxed);
            delete Spare;
            --Nodes;
        }
        if (First != TailCopy)
        {
            FNode* Node = First;
            First = First->Next.load(std::memory_order_relaxed);
            return Node;
        }
        ++Nodes;
        return new FNode;
    }

    std::atomic<FNode*> Tail; // consumer's end: the consumed sentinel; written by the consumer
    // Producer only:
    FNode* Head;     // the last node queued
    FNode* First;    // the oldest node, spare while it is before TailCopy
    FNode* TailCopy; // the consumer's Tail as the producer last read it
    size_t Nodes;    // nodes allocated and not freed
};
