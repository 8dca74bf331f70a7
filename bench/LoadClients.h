#pragma once

// Client-side load generators and measurements, on loopback.

#include <cstdint>
#include <functional>
#include <vector>

struct FLatencyResult
{
    std::vector<double> Microseconds; // one per round trip
    bool Complete = false;
};
// One client, Count sequential request/reply round trips of Size bytes.
FLatencyResult MeasureTcpRoundTrips(int Port, int Count, int Size);

struct FThroughputResult
{
    double Seconds = 0;
    int64_t MessagesSent = 0;
    int64_t BytesEchoed = 0;
    bool Complete = false; // every byte came back
};
// Clients streams of Messages messages of Size bytes each, echoed back.
FThroughputResult MeasureTcpThroughput(int Port, int Clients, int Messages, int Size);

struct FConnectionsResult
{
    double ConnectSeconds = 0; // until all connections were accepted and answered
    int Answered = 0;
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
