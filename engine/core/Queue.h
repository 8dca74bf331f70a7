#pragma once

#include <atomic>
#include <utility>

// Lock-free FIFO for one producer thread and one consumer thread. An item is
// fully constructed before the consumer can see it.
template <typename T> class TQueue
{
public:
    TQueue() : Head(new FNode), Tail(Head.load(std::memory_order_relaxed)) {}
    ~TQueue()
    {
        FNode* Node = Tail;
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
        FNode* Node = new FNode(std::move(Item));
        FNode* Prev = Head.load(std::memory_order_relaxed);
        Prev->Next.store(Node, std::memory_order_release);
        Head.store(Node, std::memory_order_relaxed);
        return true;
    }

    // Consumer side.
    bool Dequeue(T& Out)
    {
        FNode* Next = Tail->Next.load(std::memory_order_acquire);
        if (!Next)
            return false;
        Out = std::move(Next->Item);
        delete Tail;
        Tail = Next;
        return true;
    }
    bool IsEmpty() const { return Tail->Next.load(std::memory_order_acquire) == nullptr; }
    void Empty()
    {
        T Discard;
        while (Dequeue(Discard))
        {
        }
    }

private:
    struct FNode
    {
        FNode() = default;
        explicit FNode(T&& In) : Item(std::move(In)) {}
        std::atomic<FNode*> Next{nullptr};
        T Item{};
    };
    std::atomic<FNode*> Head; // producer's end
    FNode* Tail;              // consumer's end (a consumed sentinel)
};
