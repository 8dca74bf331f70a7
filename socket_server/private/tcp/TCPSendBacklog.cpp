#include "tcp/TCPSendBacklog.h"

std::atomic<int64> FTCPSendBacklog::SoftCapBytes{4 << 20};
std::atomic<int64> FTCPSendBacklog::HardCapBytes{64 << 20};

bool FTCPSendBacklog::Queue(int64 Size)
{
    if (bOverflowed.load())
        return false;
    const int64 Now = Queued.load() + Size;
    if (Now > HardCapBytes.load(std::memory_order_relaxed))
    {
        bOverflowed.store(true);
        Room.Trigger();
        return false;
    }
    Queued.fetch_add(Size);
    if (Now > Most.load(std::memory_order_relaxed))
        Most.store(Now, std::memory_order_relaxed);
    return true;
}

void FTCPSendBacklog::Sent(int64 Size)
{
    Queued.fetch_sub(Size);
    // Sequentially consistent with WaitForRoom: either the receive thread sees
    // the room before it waits, or this sees it waiting and wakes it.
    if (bWaiting.load() && !IsAboveSoftCap())
        Room.Trigger();
}

bool FTCPSendBacklog::IsAboveSoftCap() const
{
    return Queued.load() > SoftCapBytes.load(std::memory_order_relaxed);
}

void FTCPSendBacklog::WaitForRoom(uint32 WaitMs)
{
    bWaiting.store(true);
    if (IsAboveSoftCap() && !IsOverflowed())
        Room.Wait(WaitMs);
    bWaiting.store(false);
}
