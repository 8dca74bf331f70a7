#include "udp/UDPUndeliveredEvents.h"

namespace
{
constexpr uint32 WaitSliceMs = 100; // as the receiver's own wait: a stop is seen within it

void RaiseTo(std::atomic<int64>& Most, int64 Value)
{
    int64 Seen = Most.load(std::memory_order_relaxed);
    while (Value > Seen && !Most.compare_exchange_weak(Seen, Value, std::memory_order_relaxed))
    {
    }
}
} // namespace

std::atomic<int64> FUDPUndeliveredEvents::MaxBytes{16 << 20};
std::atomic<int64> FUDPUndeliveredEvents::MaxEvents{16384};

void FUDPUndeliveredEvents::Posted(int64 Size)
{
    Read.fetch_add(1, std::memory_order_relaxed);
    RaiseTo(MostBytes, Bytes.fetch_add(Size) + Size);
    RaiseTo(MostEvents, Events.fetch_add(1) + 1);
}

void FUDPUndeliveredEvents::Delivered(int64 Size)
{
    Bytes.fetch_sub(Size);
    Events.fetch_sub(1);
    WakeIfRoom();
}

void FUDPUndeliveredEvents::Queued(int64 Size)
{
    SendBytes.fetch_add(Size);
    RaiseTo(MostSends, Sends.fetch_add(1) + 1);
}

void FUDPUndeliveredEvents::Sent(int64 Size)
{
    SendBytes.fetch_sub(Size);
    Sends.fetch_sub(1);
    WakeIfRoom();
}

void FUDPUndeliveredEvents::WakeIfRoom()
{
    // Sequentially consistent with WaitWhileFull: either the receiver sees the
    // room before it waits, or this sees it waiting and wakes it.
    if (bWaiting.load() && HasRoomToResume())
        Drained.Trigger();
}

void FUDPUndeliveredEvents::WaitWhileFull()
{
    if (!IsFull())
        return;
    // Once held back, the receiver waits until a quarter of the caps is free
    // again, so that it reads a run of datagrams per wake-up rather than one.
    while (!bReleased.load() && !HasRoomToResume())
    {
        bWaiting.store(true);
        if (!HasRoomToResume() && !bReleased.load())
            Drained.Wait(WaitSliceMs);
        bWaiting.store(false);
    }
}

void FUDPUndeliveredEvents::Release()
{
    bReleased.store(true);
    Drained.Trigger();
}

bool FUDPUndeliveredEvents::HasRoomToResume() const
{
    const int64 CapBytes = MaxBytes.load(std::memory_order_relaxed);
    const int64 CapEvents = MaxEvents.load(std::memory_order_relaxed);
    const int64 ResumeBytes = CapBytes - CapBytes / 4 - 1;
    const int64 ResumeCount = CapEvents - CapEvents / 4 - 1;
    return Bytes.load() <= ResumeBytes && Events.load() <= ResumeCount && SendBytes.load() <= ResumeBytes &&
           Sends.load() <= ResumeCount;
}

bool FUDPUndeliveredEvents::IsFull() const
{
    const int64 CapBytes = MaxBytes.load(std::memory_order_relaxed);
    const int64 CapCount = MaxEvents.load(std::memory_order_relaxed);
    return Bytes.load() >= CapBytes || Events.load() >= CapCount || SendBytes.load() >= CapBytes ||
           Sends.load() >= CapCount;
}
