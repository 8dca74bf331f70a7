#pragma once

// Events per second from producer threads to content on the game thread
// (the caller). Each measurement warms up with a tenth of Events, times
// Events, then counts the allocations of another tenth.

struct FDeliveryResult
{
    double EventsPerSecond = 0;
    double AllocationsPerEvent = 0; // operator new calls, producers and consumer together
};

// Through the socket server's event delivery.
FDeliveryResult MeasureGameThreadDelivery(int Producers, int Events);
// The same hand-over through a plain mutex and condition-variable queue.
FDeliveryResult MeasureMutexQueueDelivery(int Producers, int Events);
