#pragma once

// What the serving side costs, apart from the load clients that share the
// process: CPU time and operator new calls of every thread not marked as a client.

#include <cstdint>

// Marks the calling thread as a load client while alive: its allocations are
// not counted, its CPU time is taken off the server's, and it is named
// "bench-client" (for profiles).
class FClientThreadScope
{
public:
    FClientThreadScope();
    ~FClientThreadScope();
    FClientThreadScope(const FClientThreadScope&) = delete;
    FClientThreadScope& operator=(const FClientThreadScope&) = delete;

private:
    double Start;
    bool WasClient;
    char OldName[16] = {};
};

// Server CPU seconds since construction: process CPU time less the time of the
// client scopes that ended meanwhile.
class FServerCpuMeter
{
public:
    FServerCpuMeter();
    double Seconds() const;

private:
    double ProcessStart;
    double ClientsStart;
};

// Counts operator new calls of non-client threads while alive (one at a time).
class FAllocationCount
{
public:
    FAllocationCount();
    ~FAllocationCount();
    FAllocationCount(const FAllocationCount&) = delete;
    FAllocationCount& operator=(const FAllocationCount&) = delete;
    uint64_t Count() const;
};
