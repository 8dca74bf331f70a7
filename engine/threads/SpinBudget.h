#pragma once

#include "core/CoreTypes.h"
#include "threads/CpuRelax.h"
#include "threads/SpinGate.h"

#include <algorithm>
#include <chrono>

// How long a thread that has just gone idle spins before it parks, predicted
// from the gaps it saw between going idle and its next work. Every gap is
// learned, whether a spin caught the work or the thread had parked, so a gap
// longer than the last budget raises the next one (a miss does not make the
// next spin shorter). After a gap longer than the cap, or a wait that ended
// without work, it does not spin until a gap within the cap is seen again: an
// idle thread spins at most once after its last work. Spins hold a place
// under the process-wide limit (FSpinGate). Used by one thread only.
class FSpinBudget
{
public:
    using Clock = std::chrono::steady_clock;
    using Nanos = std::chrono::nanoseconds;

    static constexpr Nanos Cap{100'000}; // never spins longer than this
    static constexpr Nanos Slack{2'000}; // spun beyond the predicted gap

    // How long the next spin may last; zero: park at once.
    Nanos Next() const
    {
        if (!bFlowing)
            return Nanos::zero();
        return std::min(Cap, Estimate + Estimate / 4 + Slack);
    }

    // The thread goes idle: spins until Ready() holds or the budget is spent.
    // True when Ready() held (the gap is learned); false: park, then call AfterPark.
    template <typename FReady> bool SpinUntil(FReady&& Ready)
    {
        IdleSince = Clock::now();
        const Nanos Spin = Next();
        if (Spin == Nanos::zero())
            return false;
        FSpinGate::FScope Gate;
        if (!Gate)
            return false;
        const Clock::time_point End = IdleSince + Spin;
        for (uint32 I = 1;; ++I)
        {
            if (Ready())
            {
                Learn(Clock::now() - IdleSince);
                return true;
            }
            ZvCpuRelax();
            if (I % 16 == 0 && Clock::now() >= End)
                return false;
        }
    }

    // After a park that followed SpinUntil: whether work came, or the wait ended without it.
    void AfterPark(bool bWorkCame)
    {
        if (bWorkCame)
            Learn(Clock::now() - IdleSince);
        else
            bFlowing = false;
    }

    // The time from going idle to the next work.
    void Learn(Nanos Gap)
    {
        bFlowing = Gap <= Cap;
        if (!bFlowing)
            return;
        // Rises at once to a longer gap, falls slowly after shorter ones.
        Estimate = Gap >= Estimate ? Gap : Estimate - (Estimate - Gap) / 8;
    }

private:
    bool bFlowing = false;
    Nanos Estimate{0};
    Clock::time_point IdleSince;
};
