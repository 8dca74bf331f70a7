#include "threads/SpinThenPark.h"

#include "threads/SpinGate.h"

#include <algorithm>

namespace
{
inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
} // namespace

void FSpinThenPark::Wait(FEvent& Event)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point Start = Clock::now();
    if (bFlowing)
    {
        FSpinGate::FScope Gate;
        if (Gate)
        {
            const Clock::time_point End = Start + Budget;
            for (;;)
            {
                if (Event.Wait(0))
                {
                    Learn(Clock::now() - Start);
                    return;
                }
                if (Clock::now() >= End)
                    break;
                for (int I = 0; I < 16; ++I)
                    CpuRelax();
            }
        }
    }
    Event.Wait();
    const auto Gap = Clock::now() - Start;
    bFlowing = Gap < MaxSpin;
    if (bFlowing)
        Learn(std::chrono::duration_cast<std::chrono::nanoseconds>(Gap));
}

void FSpinThenPark::Learn(std::chrono::nanoseconds Gap)
{
    bFlowing = true;
    Budget = std::clamp(2 * Gap, MinSpin, MaxSpin);
}
