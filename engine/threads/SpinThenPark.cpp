#include "threads/SpinThenPark.h"

void FSpinThenPark::Wait(FEvent& Event)
{
    // A plain read while spinning; the trigger is taken only once it is there.
    if (Budget.SpinUntil([&Event] { return Event.IsSignalled() && Event.Wait(0); }))
        return;
    Event.Wait();
    Budget.AfterPark(true);
}
