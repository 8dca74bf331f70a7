#pragma once

#include "threads/Event.h"

#include <chrono>

// How one thread waits for its wake-up: right after a burst of work it may
// spin for a short, adaptive time, while its wake-ups keep coming quickly and
// a place under the process-wide spin limit is free; then it parks on the
// event, so an idle thread costs nothing. Used by the waiting thread only.
class FSpinThenPark
{
public:
    // Returns once Event was triggered (the trigger is consumed).
    void Wait(FEvent& Event);

    static constexpr std::chrono::nanoseconds MaxSpin{50'000};
    static constexpr std::chrono::nanoseconds MinSpin{5'000};

private:
    // Spins up to twice the last quick gap, within the bounds above.
    void Learn(std::chrono::nanoseconds Gap);

    bool bFlowing = false; // the last wake-up came within MaxSpin
    std::chrono::nanoseconds Budget{MaxSpin};
};
