#pragma once

#include <algorithm>
#include <chrono>

// How long a thread that has just gone idle should spin before it parks,
// predicted from the gaps it saw between going idle and its next work. Every
// gap is learned, whether a spin caught the work or the thread had parked, so
// a gap longer than the last budget raises the next one (a miss does not make
// the next spin shorter). After a gap longer than the cap, or a wait that ended
// without work, it does not spin at all until a gap within the cap is seen
// again: an idle thread spins at most once after its last work. Used by one
// thread only.
class FSpinBudget
{
public:
    using Nanos = std::chrono::nanoseconds;

    static constexpr Nanos Cap{100'000}; // never spins longer than this
    static constexpr Nanos Slack{2'000}; // spun beyond the predicted gap

    // How long to spin now; zero: park at once.
    Nanos Next() const
    {
        if (!bFlowing)
            return Nanos::zero();
        return std::min(Cap, Estimate + Estimate / 4 + Slack);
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

    // A wait that ended without work (a timeout): the next one parks at once.
    void LearnNoWork() { bFlowing = false; }

private:
    bool bFlowing = false;
    Nanos Estimate{0};
};
