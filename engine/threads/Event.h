#pragma once

#include "core/CoreTypes.h"

#include <condition_variable>
#include <limits>
#include <mutex>

// A wake-up signal that is remembered: a Trigger given before Wait makes the
// next Wait return at once. Auto-reset: a successful Wait consumes it.
class FEvent
{
public:
    void Trigger();
    // Waits up to WaitMs milliseconds (forever by default). True when triggered.
    bool Wait(uint32 WaitMs = std::numeric_limits<uint32>::max());
    void Reset();

private:
    std::mutex Mutex; // guards Signalled
    std::condition_variable Cv;
    bool Signalled = false;
};
