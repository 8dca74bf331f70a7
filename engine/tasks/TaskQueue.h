#pragma once

#include "core/CoreTypes.h"
#include "tasks/TaskRecord.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

// Tasks from any number of threads for one consuming thread. Tasks are built in
// place, each in as many 64-byte lines as it needs, in segments of storage
// linked in posting order. A post claims its lines in the tail segment with one
// fetch-and-add and publishes them with one store; the post that finds the tail
// full links the next segment, under a lock taken once per segment. So posting
// never blocks and never waits for the consumer, nothing is dropped, and each
// thread's tasks run in the order it posted them. The consumer hands drained
// segments back for reuse (up to a bound) without taking the lock, so a steady
// load allocates nothing, the consumer never waits for a post, and memory
// follows the backlog.
class FTaskQueue
{
public:
    static constexpr uint32 DefaultSegmentBytes = 64 * 1024;
    static constexpr uint32 MinSegmentBytes = 2 * 2048;
    // Segments whose storage is allocated up front, and kept for reuse at most.
    static constexpr uint32 DefaultPrepared = 4;
    static constexpr uint32 DefaultMaxSpares = 64;

    // SegmentBytes is rounded up to a power of two of at least MinSegmentBytes.
    explicit FTaskQueue(uint32 SegmentBytes = DefaultSegmentBytes, uint32 Prepared = DefaultPrepared,
                        uint32 MaxSpares = DefaultMaxSpares);
    ~FTaskQueue();
    FTaskQueue(const FTaskQueue&) = delete;
    FTaskQueue& operator=(const FTaskQueue&) = delete;

    // Whether a callable is built in the queue's own storage (else it is boxed on the heap).
    template <typename F> static constexpr bool FitsInline() { return TaskRecord::FitsInline<F>(); }

    // Any thread.
    template <typename F> void Push(F&& Fn) { Emplace<std::decay_t<F>>(std::forward<F>(Fn)); }

    // Any thread: a task of type T built in the queue's storage from Args.
    template <typename T, typename... A> void Emplace(A&&... Args)
    {
        constexpr uint32 Bytes = TaskRecord::BytesFor<T>();
        for (;;)
        {
            // A segment read here may since have been drained and reused: a
            // claim in it is then a claim at the current tail, or finds it full.
            FSegment* Seg = Tail.load(std::memory_order_acquire);
            const uint64 Off = Seg->Claimed.fetch_add(Bytes, std::memory_order_acquire);
            if (Off + Bytes <= SegmentBytes)
            {
                TaskRecord::Build<T>(Seg->Data + Off, Bytes / TaskRecord::LineBytes,
                                     std::forward<A>(Args)...);
                return;
            }
            // The claim that crosses the end tells the consumer where the segment ends.
            if (Off < SegmentBytes)
                TaskRecord::StateOf(Seg->Data + Off).store(TaskRecord::End, std::memory_order_release);
            LinkNext(Seg);
        }
    }

    // Consumer (not from inside a task): runs every task posted before the call,
    // in order, until Deadline has passed (read every few tasks); the rest run
    // first at the next call; tasks they post wait for the next call. Returns
    // how many ran.
    int32
    Drain(std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max());

    // Consumer: whether a task is waiting (a post under way shows once it is built).
    bool HasPending() const;

    uint32 GetSegmentBytes() const { return SegmentBytes; }
    // Segments whose storage is allocated: in use or kept for reuse.
    int32 GetAllocatedSegments() const { return AllocatedSegments.load(std::memory_order_relaxed); }

private:
    struct FSegment
    {
        // Bytes claimed by posts; at or past SegmentBytes once full. Reset only
        // when the segment is linked again.
        alignas(64) std::atomic<uint64> Claimed{0};
        alignas(64) std::atomic<FSegment*> Next{nullptr}; // written under Mutex
        unsigned char* Data = nullptr; // SegmentBytes; every line's state word Empty when linked
        // While in a free list: written before the push, read by the pop.
        FSegment* NextFree = nullptr;
    };

    // Any thread: links a new tail after Seg, if Seg is still the tail and full.
    void LinkNext(FSegment* Seg);
    // Consumer: hands a drained segment back.
    void Retire(FSegment* Seg);
    // Free lists: pushed by any thread without the lock, popped only under
    // Mutex, so no segment leaves a list and comes back during a pop (no ABA).
    static void PushFree(std::atomic<FSegment*>& List, FSegment* Seg);
    static FSegment* PopFreeLocked(std::atomic<FSegment*>& List);
    // Any thread: Seg, with its storage, goes to the spares.
    void KeepSpare(FSegment* Seg);
    unsigned char* AllocateData();
    void FreeData(unsigned char* Data);
    FSegment* NewSegmentLocked();

    const uint32 SegmentBytes;
    const uint32 MaxSpares;
    alignas(64) std::atomic<FSegment*> Tail{nullptr}; // written under Mutex
    // Consumer only.
    alignas(64) FSegment* Head = nullptr;
    uint64 HeadOff = 0;

    std::mutex Mutex; // guards Tail's and Next's writes, the free lists' pops and Segments
    alignas(64) std::atomic<FSegment*> Spares{nullptr}; // drained, with storage
    std::atomic<uint32> SpareCount{0};                  // about how many Spares holds
    std::atomic<FSegment*> Bare{nullptr};               // drained, storage released
    // Every segment ever made: a post may still read one it saw as the tail, so
    // none is freed before the queue itself.
    std::vector<std::unique_ptr<FSegment>> Segments;
    std::atomic<int32> AllocatedSegments{0};
};
