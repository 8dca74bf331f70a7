#pragma once

// Client-side load generators and measurements, on loopback. Every thread of
// theirs is a client thread (see ServerCost.h).

#include <cstdint>
#include <functional>
#include <vector>

struct FLatencyResult
{
    std::vector<double> Microseconds; // one per round trip
    bool Complete = false;
};
// One client, Count sequential request/reply round trips of Size bytes. Mark,
// if set, runs once before round trip MarkAt.
FLatencyResult MeasureTcpRoundTrips(int Port, int Count, int Size, int MarkAt = 0,
                                    const std::function<void()>& Mark = {});

struct FThroughputResult
{
    double Seconds = 0;
    int64_t MessagesSent = 0;
    int64_t BytesEchoed = 0;
    bool Complete = false; // every byte came back
};
// Clients streams of Messages messages of Size bytes each, echoed back; timed
// from when every client has had one first message echoed.
FThroughputResult MeasureTcpThroughput(int Port, int Clients, int Messages, int Size);

struct FConnectionsResult
{
    double ConnectSeconds = 0; // until all connections were accepted and answered
    int Answered = 0;
    std::vector<double> SessionSeconds; // per connection, from connect to its echo
};
// Opens Count connections at once, each sends one message and reads its echo;
// Hold runs while all are still open.
FConnectionsResult MeasureManyConnections(int Port, int Count, const std::function<void()>& Hold);

struct FUdpResult
{
    double Seconds = 0;
    int Sent = 0;
    int Received = 0;
};
// Sends Count datagrams of Size bytes, RatePerSecond (0: unpaced), counting echoes.
FUdpResult MeasureUdpEcho(int Port, int Count, int Size, double RatePerSecond);
