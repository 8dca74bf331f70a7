#pragma once

// Events per second from producer threads to content on the game thread (the
// caller), through the socket server's event delivery and, beside it, through
// a plain mutex and condition-variable queue of closures. Each side warms up
// with an untimed tenth of Events; then the two sides' timed passes of Events
// each take turns (system, baseline, system, ...), so that both meet the same
// machine, and each rate is the median of its Passes; last, the allocations
// of another tenth are counted.

struct FDeliveryResult
{
    double EventsPerSecond = 0;
    double AllocationsPerEvent = 0; // operator new calls, producers and consumer together
};

struct FDeliveryComparison
{
    FDeliveryResult System;
    FDeliveryResult Baseline; // measured only when asked for
};

FDeliveryComparison MeasureDelivery(int Producers, int Events, int Passes, bool bWithBaseline);
