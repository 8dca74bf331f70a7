#pragma once

#include "threads/Event.h"
#include "threads/SpinBudget.h"

// How one thread waits for its wake-up: while its wake-ups keep coming within
// the spin cap it first spins for a little more than its recent gap between
// going idle and the next wake-up (when a place under the process-wide spin
// limit is free); then it parks on the event, so an idle thread costs nothing.
// Used by the waiting thread only.
class FSpinThenPark
{
public:
    // Returns once Event was triggered (the trigger is consumed).
    void Wait(FEvent& Event);

private:
    FSpinBudget Budget;
};
