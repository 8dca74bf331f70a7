#include "tasks/TaskQueue.h"

#include <bit>
#include <thread>

FTaskQueue::FTaskQueue(uint32 Capacity)
    : Slots(new FSlot[std::bit_ceil(std::max<uint32>(Capacity, 2))]),
      Mask(std::bit_ceil(std::max<uint32>(Capacity, 2)) - 1)
{
    for (uint64 I = 0; I <= Mask; ++I)
        Slots[I].Sequence.store(I, std::memory_order_relaxed);
}

FTaskQueue::~FTaskQueue() = default;

int32 FTaskQueue::Drain(std::chrono::steady_clock::time_point Deadline)
{
    // Spilled tasks run after every ring task claimed before they were taken and
    // before every ring task claimed after that. Taken tasks left over by a task
    // that threw, or by the deadline, are finished first.
    if (Taken.empty() && Spilling.load(std::memory_order_acquire))
    {
        std::lock_guard Lock(SpillMutex);
        Taken.swap(SpillList);
        TakenAfter = Tail.load(std::memory_order_acquire);
        Spilling.store(false, std::memory_order_release);
    }
    const uint64 End = Taken.empty() ? Tail.load(std::memory_order_acquire) : TakenAfter;

    int32 Ran = 0;
    const bool bTimed = Deadline != std::chrono::steady_clock::time_point::max();
    const auto OutOfTime = [&]
    { return bTimed && (Ran & 7) == 0 && std::chrono::steady_clock::now() >= Deadline; };
    while (Head < End)
    {
        FSlot& Slot = Slots[Head & Mask];
        if (Slot.Sequence.load(std::memory_order_acquire) != Head + 1)
        {
            // A post is still building this task. Without taken tasks behind it,
            // the next call runs it; with them, it must run first.
            if (Taken.empty())
                break;
            std::this_thread::yield();
            continue;
        }
        const uint64 Pos = Head++;
        struct FFree
        {
            FSlot& Slot;
            uint64 Next;
            ~FFree() { Slot.Sequence.store(Next, std::memory_order_release); }
        } Free{Slot, Pos + Mask + 1};
        ++Ran;
        Slot.Record.Run();
        if (OutOfTime())
            return Ran;
    }
    while (TakenNext < Taken.size())
    {
        FTaskRecord& Record = *Taken[TakenNext++];
        ++Ran;
        Record.Run();
        if (OutOfTime())
            return Ran; // the rest of Taken goes first next time
    }
    if (!Taken.empty())
    {
        // The run records become spares for later spills.
        std::lock_guard Lock(SpillMutex);
        for (auto& Record : Taken)
            if (Spares.size() < MaxSpares)
                Spares.push_back(std::move(Record));
        if (Spares.capacity() < MaxSpares)
            Spares.reserve(MaxSpares);
    }
    Taken.clear();
    TakenNext = 0;
    return Ran;
}
