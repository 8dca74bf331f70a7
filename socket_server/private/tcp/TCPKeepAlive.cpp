#include "tcp/TCPKeepAlive.h"

#include "sockets/Sockets.h"

#include <mutex>

namespace
{
std::mutex TimesMutex;
TCPKeepAlive::FTimes CurrentTimes; // guarded by TimesMutex
} // namespace

namespace TCPKeepAlive
{
void SetTimes(const FTimes& Times)
{
    std::lock_guard Lock(TimesMutex);
    CurrentTimes = Times;
}

FTimes GetTimes()
{
    std::lock_guard Lock(TimesMutex);
    return CurrentTimes;
}

bool Apply(FSocket& Connection)
{
    const FTimes Times = GetTimes();
    return Connection.SetKeepAlive(Times.idleSeconds, Times.intervalSeconds, Times.probes);
}
} // namespace TCPKeepAlive
