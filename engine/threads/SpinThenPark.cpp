#include "threads/SpinThenPark.h"

#include "threads/CpuRelax.h"
#include "threads/SpinGate.h"

void FSpinThenPark::Wait(FEvent& Event)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point Start = Clock::now();
    if (const FSpinBudget::Nanos Spin = Budget.Next(); Spin > FSpinBudget::Nanos::zero())
    {
        FSpinGate::FScope Gate;
        if (Gate)
        {
            const Clock::time_point End = Start + Spin;
            for (uint32 I = 1;; ++I)
            {
                // A plain read while spinning; the trigger is taken only once it is there.
                if (Event.IsSignalled() && Event.Wait(0))
                {
                    Budget.Learn(Clock::now() - Start);
                    return;
                }
                ZvCpuRelax();
                if (I % 16 == 0 && Clock::now() >= End)
                    break;
            }
        }
    }
    Event.Wait();
    Budget.Learn(Clock::now() - Start);
}
