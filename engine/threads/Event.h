#pragma once

#include "core/CoreTypes.h"

#include <atomic>
#include <limits>

// A wake-up signal that is remembered: a Trigger given before Wait makes the
// next Wait return at once. Auto-reset: a successful Wait consumes it.
// Trigger makes a system call only when a waiter may be asleep; Wait(0) never
// makes one.
class FEvent
{
public:
    void Trigger();
    // Waits up to WaitMs milliseconds (forever by default). True when triggered.
    bool Wait(uint32 WaitMs = std::numeric_limits<uint32>::max());
    void Reset();
    // Whether a trigger waits to be consumed; a plain read, for spinning on.
    bool IsSignalled() const { return State.load(std::memory_order_relaxed) == Signalled; }

private:
    enum : uint32
    {
        Clear = 0,
        Signalled = 1,
        ClearWithSleepers = 2, // not signalled, and a waiter may be asleep on the word
    };
    bool TryConsume();

    std::atomic<uint32> State{Clear};
};
