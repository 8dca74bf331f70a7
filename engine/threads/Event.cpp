#include "threads/Event.h"

#include <chrono>

void FEvent::Trigger()
{
    // Notified under the lock, so that a waiter that returns may destroy the
    // event at once.
    std::lock_guard Lock(Mutex);
    Signalled = true;
    Cv.notify_all();
}

bool FEvent::Wait(uint32 WaitMs)
{
    std::unique_lock Lock(Mutex);
    const auto Ready = [this] { return Signalled; };
    if (WaitMs == std::numeric_limits<uint32>::max())
        Cv.wait(Lock, Ready);
    else if (!Cv.wait_for(Lock, std::chrono::milliseconds(WaitMs), Ready))
        return false;
    Signalled = false;
    return true;
}

void FEvent::Reset()
{
    std::lock_guard Lock(Mutex);
    Signalled = false;
}
