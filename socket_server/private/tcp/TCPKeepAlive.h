#pragma once

#include "core/CoreTypes.h"

class FSocket;

// Keep-alive of accepted TCP connections: a peer that vanishes without a FIN
// or a reset (crash, cable, NAT time-out) fails its connection after about
// idle + interval * probes seconds, which then ends as "Client disconnected".
// A live peer answers the probes and is not affected.
namespace TCPKeepAlive
{
struct FTimes
{
    int32 idleSeconds = 60;
    int32 intervalSeconds = 10;
    int32 probes = 6;
};

// The times given to connections accepted from now on (tests set shorter ones).
void SetTimes(const FTimes& Times);
FTimes GetTimes();

// Turns keep-alive on for an accepted connection, with the current times.
bool Apply(FSocket& Connection);
} // namespace TCPKeepAlive
