#pragma once

// Events per second from producer threads to content on the game thread
// (the caller), through the socket server's event delivery.
double MeasureGameThreadDelivery(int Producers, int Events);
// The same hand-over through a plain mutex and condition-variable queue.
double MeasureMutexQueueDelivery(int Producers, int Events);
