#pragma once

#include "core/CoreTypes.h"
#include "threads/Event.h"

#include <atomic>

// The message events of one UDP server that wait for the game thread, and the
// sends that wait on its send thread. While either is above a cap (bytes or
// count), the receiver thread waits here and reads nothing more, so the kernel
// drops what does not fit; every datagram that was read is still delivered,
// and a peer that is answered asynchronously cannot grow the send queue
// without bound either.
class FUDPUndeliveredEvents
{
public:
    // The caps of every UDP server, read at each datagram (tests set small ones).
    static std::atomic<int64> MaxBytes;
    static std::atomic<int64> MaxEvents;
    // What one event is counted as besides its text and bytes, so that tiny ones add up too.
    static constexpr int64 EventOverheadBytes = 256;

    // Receiver thread: an event of Size bytes is about to be posted.
    void Posted(int64 Size);
    // Game thread: an event of Size bytes has been delivered.
    void Delivered(int64 Size);
    // Receiver thread: once the events are above a cap, waits until they are
    // well below it again, or until Release.
    void WaitWhileFull();
    // Game thread: a send of Size bytes was queued on the send thread.
    void Queued(int64 Size);
    // Send thread: a queued send of Size bytes has been handled.
    void Sent(int64 Size);
    // Any thread: ends every wait, now and later (the server stops).
    void Release();

    // Any thread: datagrams read so far, what waits now, the most that ever waited.
    int64 DatagramsRead() const { return Read.load(std::memory_order_relaxed); }
    int64 WaitingEvents() const { return Events.load(std::memory_order_relaxed); }
    int64 WaitingBytes() const { return Bytes.load(std::memory_order_relaxed); }
    int64 PeakEvents() const { return MostEvents.load(std::memory_order_relaxed); }
    int64 PeakBytes() const { return MostBytes.load(std::memory_order_relaxed); }
    int64 WaitingSends() const { return Sends.load(std::memory_order_relaxed); }
    int64 PeakSends() const { return MostSends.load(std::memory_order_relaxed); }

private:
    bool IsFull() const;
    // Events and sends below three quarters of both caps (and below each cap at all).
    bool HasRoomToResume() const;
    // Wakes a waiting receiver once there is room again.
    void WakeIfRoom();

    std::atomic<int64> Bytes{0};  // added by the receiver thread, taken off by the game thread
    std::atomic<int64> Events{0}; // likewise
    std::atomic<int64> Read{0};   // receiver thread only writes
    std::atomic<int64> MostBytes{0};
    std::atomic<int64> MostEvents{0};
    std::atomic<int64> SendBytes{0}; // added by the game thread, taken off by the send thread
    std::atomic<int64> Sends{0};     // likewise
    std::atomic<int64> MostSends{0};
    std::atomic<bool> bWaiting{false}; // the receiver thread is (about to be) waiting on Drained
    std::atomic<bool> bReleased{false};
    FEvent Drained; // triggered when the events and sends fall below the caps
};
