#include "tasks/TaskQueue.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

FTaskQueue::FTaskQueue(uint32 InSegmentBytes, uint32 Prepared, uint32 InMaxSpares)
    : SegmentBytes(std::bit_ceil(std::max(InSegmentBytes, MinSegmentBytes))), MaxSpares(InMaxSpares)
{
    std::lock_guard Lock(Mutex);
    FSegment* First = NewSegmentLocked();
    First->Data = AllocateData();
    Head = First;
    Tail.store(First, std::memory_order_release);
    for (uint32 I = 1; I < Prepared; ++I)
    {
        FSegment* Spare = NewSegmentLocked();
        Spare->Data = AllocateData();
        Spare->Claimed.store(SegmentBytes, std::memory_order_relaxed);
        KeepSpare(Spare);
    }
}

FTaskQueue::~FTaskQueue()
{
    // Tasks never run are destroyed; no post may be under way.
    for (FSegment* Seg = Head; Seg; Seg = Seg->Next.load(std::memory_order_acquire))
    {
        for (uint64 Off = Seg == Head ? HeadOff : 0; Off < SegmentBytes;)
        {
            unsigned char* Line = Seg->Data + Off;
            if (TaskRecord::StateOf(Line).load(std::memory_order_acquire) != TaskRecord::Ready)
                break;
            const auto* Header = reinterpret_cast<const TaskRecord::FHeader*>(Line);
            Off += uint64(Header->Lines) * TaskRecord::LineBytes;
            if (Header->Ops)
                Header->Ops(Line + TaskRecord::HeaderBytes, false);
        }
    }
    for (auto& Seg : Segments)
        FreeData(Seg->Data);
}

unsigned char* FTaskQueue::AllocateData()
{
    void* Data = std::aligned_alloc(TaskRecord::LineBytes, SegmentBytes);
    if (!Data)
        throw std::bad_alloc();
    std::memset(Data, 0, SegmentBytes);
    AllocatedSegments.fetch_add(1, std::memory_order_relaxed);
    return static_cast<unsigned char*>(Data);
}

void FTaskQueue::FreeData(unsigned char* Data)
{
    if (!Data)
        return;
    AllocatedSegments.fetch_sub(1, std::memory_order_relaxed);
    std::free(Data);
}

FTaskQueue::FSegment* FTaskQueue::NewSegmentLocked()
{
    Segments.push_back(std::make_unique<FSegment>());
    return Segments.back().get();
}

void FTaskQueue::LinkNext(FSegment* Seg)
{
    std::unique_lock Lock(Mutex);
    const auto StillFull = [&]
    {
        return Tail.load(std::memory_order_relaxed) == Seg &&
               Seg->Claimed.load(std::memory_order_relaxed) >= SegmentBytes;
    };
    if (!StillFull())
        return; // another post linked it, or Seg was reused and is the tail with room
    FSegment* New = PopFreeLocked(Spares);
    if (New)
        SpareCount.fetch_sub(1, std::memory_order_relaxed);
    else
    {
        // Storage is allocated without the lock held.
        Lock.unlock();
        unsigned char* Data = AllocateData();
        Lock.lock();
        New = PopFreeLocked(Bare);
        if (!New)
            New = NewSegmentLocked();
        New->Data = Data;
        if (!StillFull())
        {
            // Not needed after all: kept as a spare, over the bound for a while.
            New->Claimed.store(SegmentBytes, std::memory_order_relaxed);
            KeepSpare(New);
            return;
        }
    }
    New->NextFree = nullptr;
    New->Next.store(nullptr, std::memory_order_relaxed);
    New->Claimed.store(0, std::memory_order_release);
    Seg->Next.store(New, std::memory_order_release);
    Tail.store(New, std::memory_order_release);
}

void FTaskQueue::PushFree(std::atomic<FSegment*>& List, FSegment* Seg)
{
    FSegment* Top = List.load(std::memory_order_relaxed);
    do
        Seg->NextFree = Top;
    while (!List.compare_exchange_weak(Top, Seg, std::memory_order_release, std::memory_order_relaxed));
}

FTaskQueue::FSegment* FTaskQueue::PopFreeLocked(std::atomic<FSegment*>& List)
{
    FSegment* Top = List.load(std::memory_order_acquire);
    while (Top && !List.compare_exchange_weak(Top, Top->NextFree, std::memory_order_acquire,
                                              std::memory_order_acquire))
    {
    }
    return Top;
}

void FTaskQueue::KeepSpare(FSegment* Seg)
{
    SpareCount.fetch_add(1, std::memory_order_relaxed);
    PushFree(Spares, Seg);
}

void FTaskQueue::Retire(FSegment* Seg)
{
    // Its Claimed stays at or past the end, so a post that still holds it finds it full.
    if (SpareCount.load(std::memory_order_relaxed) < MaxSpares)
    {
        KeepSpare(Seg);
        return;
    }
    FreeData(std::exchange(Seg->Data, nullptr));
    PushFree(Bare, Seg);
}

bool FTaskQueue::HasPending() const
{
    // The next record's state word rather than the claim count: a waiting
    // consumer then leaves the count's line to the posts, which change it.
    if (HeadOff < SegmentBytes)
        return TaskRecord::StateOf(Head->Data + HeadOff).load(std::memory_order_seq_cst) != TaskRecord::Empty;
    return Head->Next.load(std::memory_order_seq_cst) != nullptr;
}

int32 FTaskQueue::Drain(std::chrono::steady_clock::time_point Deadline)
{
    using namespace TaskRecord;
    // Tasks posted from here on wait for the next call.
    FSegment* const EndSeg = Tail.load(std::memory_order_acquire);
    const uint64 EndOff = std::min<uint64>(EndSeg->Claimed.load(std::memory_order_acquire), SegmentBytes);

    int32 Ran = 0;
    const bool bTimed = Deadline != std::chrono::steady_clock::time_point::max();
    for (;;)
    {
        if (Head == EndSeg && HeadOff >= EndOff)
            break;
        if (HeadOff >= SegmentBytes)
        {
            FSegment* Next = Head->Next.load(std::memory_order_acquire);
            if (!Next)
                break;
            FSegment* Drained = std::exchange(Head, Next);
            HeadOff = 0;
            Retire(Drained);
            continue;
        }
        unsigned char* Line = Head->Data + HeadOff;
        const uint32 State = StateOf(Line).load(std::memory_order_acquire);
        if (State == Empty)
            break; // a post is still building it: the next call runs it
        if (State == End)
        {
            StateOf(Line).store(Empty, std::memory_order_relaxed);
            HeadOff = SegmentBytes;
            continue;
        }
        const auto* Header = reinterpret_cast<const FHeader*>(Line);
        const uint32 Lines = Header->Lines;
        HeadOff += uint64(Lines) * LineBytes;
        // Every line goes back to Empty (also when the task throws), so the
        // segment is clean for its next use.
        struct FClear
        {
            unsigned char* Line;
            uint32 Lines;
            ~FClear()
            {
                for (uint32 I = 0; I < Lines; ++I)
                    StateOf(Line + I * LineBytes).store(Empty, std::memory_order_relaxed);
            }
        } Clear{Line, Lines};
        if (Header->Ops)
        {
            ++Ran;
            Header->Ops(Line + HeaderBytes, true);
        }
        if (bTimed && (Ran & 15) == 0 && std::chrono::steady_clock::now() >= Deadline)
            break;
    }
    return Ran;
}
