#pragma once

#include "core/CoreTypes.h"
#include "tasks/TaskRecord.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

// Tasks from any number of threads for one consuming thread. Records live in a
// ring allocated once; a post claims the next slot with one compare-and-swap
// and builds the task in it. Posting never blocks: when the ring is full the
// task spills to a list under a lock (one allocation unless a spare record is kept), and later posts follow
// it there until the consumer has taken the list, so each thread's tasks still run in the order it posted
// them. Nothing is ever dropped. Spilled records are kept for reuse (up to a bound), so a steady overload
// allocates nothing.
class FTaskQueue
{
public:
    static constexpr uint32 DefaultCapacity = 1024;

    // Capacity is rounded up to a power of two.
    explicit FTaskQueue(uint32 Capacity = DefaultCapacity);
    ~FTaskQueue();
    FTaskQueue(const FTaskQueue&) = delete;
    FTaskQueue& operator=(const FTaskQueue&) = delete;

    // Any thread.
    template <typename F> void Push(F&& Fn)
    {
        if (!Spilling.load(std::memory_order_acquire))
        {
            uint64 Pos = Tail.load(std::memory_order_relaxed);
            for (;;)
            {
                FSlot& Slot = Slots[Pos & Mask];
                const uint64 Seq = Slot.Sequence.load(std::memory_order_acquire);
                const int64 Diff = int64(Seq - Pos);
                if (Diff == 0)
                {
                    if (Tail.compare_exchange_weak(Pos, Pos + 1, std::memory_order_relaxed))
                    {
                        Publish(Slot, Pos, std::forward<F>(Fn));
                        return;
                    }
                }
                else if (Diff < 0)
                    break; // full
                else
                    Pos = Tail.load(std::memory_order_relaxed);
            }
        }
        Spill(std::forward<F>(Fn));
    }

    // Consumer (not from inside a task): runs every task posted before the call,
    // in order, until Deadline has passed (read every few tasks); the rest run
    // first at the next call; tasks they post wait for the next call. Returns
    // how many ran.
    int32
    Drain(std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max());

    // Consumer: whether tasks are waiting (or being posted).
    bool HasPending() const
    {
        return Tail.load(std::memory_order_seq_cst) != Head || Spilling.load(std::memory_order_seq_cst) ||
               TakenNext < Taken.size();
    }

    uint32 GetCapacity() const { return uint32(Mask + 1); }

private:
    struct alignas(64) FSlot
    {
        // Pos: free for the post at Pos; Pos + 1: holds that post's task.
        std::atomic<uint64> Sequence{0};
        FTaskRecord Record;
    };

    template <typename F> void Publish(FSlot& Slot, uint64 Pos, F&& Fn)
    {
        struct FRelease
        {
            FSlot& Slot;
            uint64 Pos;
            // Published even when building the task threw: the consumer skips an empty record.
            ~FRelease() { Slot.Sequence.store(Pos + 1, std::memory_order_release); }
        } Release{Slot, Pos};
        Slot.Record.Emplace(std::forward<F>(Fn));
    }
    template <typename F> void Spill(F&& Fn)
    {
        std::lock_guard Lock(SpillMutex);
        std::unique_ptr<FTaskRecord> Record;
        if (!Spares.empty())
        {
            Record = std::move(Spares.back());
            Spares.pop_back();
        }
        else
            Record = std::make_unique<FTaskRecord>();
        Record->Emplace(std::forward<F>(Fn));
        SpillList.push_back(std::move(Record));
        Spilling.store(true, std::memory_order_release);
    }

    std::unique_ptr<FSlot[]> Slots;
    uint64 Mask;
    alignas(64) std::atomic<uint64> Tail{0}; // next position to claim
    alignas(64) uint64 Head = 0;             // consumer only: next position to run
    std::atomic<bool> Spilling{false};       // SpillList is not empty (set under SpillMutex)
    std::mutex SpillMutex;                   // guards SpillList and Spares
    std::vector<std::unique_ptr<FTaskRecord>> SpillList;
    // Empty records kept for the next spills, up to MaxSpares.
    static constexpr size_t MaxSpares = 4096;
    std::vector<std::unique_ptr<FTaskRecord>> Spares;
    // Consumer only: spilled tasks taken from SpillList, to run after the ring up to TakenAfter.
    std::vector<std::unique_ptr<FTaskRecord>> Taken;
    size_t TakenNext = 0;
    uint64 TakenAfter = 0;
};
