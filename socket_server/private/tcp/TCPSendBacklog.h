#pragma once

#include "core/CoreTypes.h"
#include "threads/Event.h"

#include <atomic>

// The bytes that content has queued for one TCP connection and its send
// thread has not sent yet. Above the soft cap the connection's receive thread
// reads nothing more, so TCP holds the peer back; past the hard cap (content
// keeps sending to a peer that does not read) the connection counts as lost:
// nothing more is queued and the receive thread ends the session.
class FTCPSendBacklog
{
public:
    // The caps of every connection, read at each use (tests set small ones).
    static std::atomic<int64> SoftCapBytes;
    static std::atomic<int64> HardCapBytes;

    // Game thread: Size bytes are about to be queued. False once past the
    // hard cap: they are not queued and the connection is to end.
    bool Queue(int64 Size);
    // Send thread: Size bytes left the queue (sent or dropped).
    void Sent(int64 Size);

    // Receive thread: whether to read nothing more for now.
    bool IsAboveSoftCap() const;
    bool IsOverflowed() const { return bOverflowed.load(); }
    // Receive thread: waits up to WaitMs until the backlog is below the soft
    // cap or has overflowed.
    void WaitForRoom(uint32 WaitMs);

    // Any thread: what waits now and the most that ever waited.
    int64 Bytes() const { return Queued.load(std::memory_order_relaxed); }
    int64 PeakBytes() const { return Most.load(std::memory_order_relaxed); }

private:
    std::atomic<int64> Queued{0}; // added by the game thread, taken off by the send thread
    std::atomic<int64> Most{0};   // game thread only writes
    std::atomic<bool> bOverflowed{false};
    std::atomic<bool> bWaiting{false}; // the receive thread is (about to be) waiting on Room
    FEvent Room;                       // triggered when the backlog falls below the soft cap or overflows
};
