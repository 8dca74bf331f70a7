#include "core/Guid.h"

#include <cstdio>
#include <mutex>
#include <random>

FGuid FGuid::NewGuid()
{
    static std::mutex Mutex;
    static std::mt19937_64 Engine{std::random_device{}()};
    std::lock_guard Lock(Mutex);
    FGuid G;
    do
    {
        const uint64 X = Engine(), Y = Engine();
        G = FGuid{uint32(X >> 32), uint32(X), uint32(Y >> 32), uint32(Y)};
    } while (!G.IsValid());
    return G;
}

FString FGuid::ToString() const
{
    char Buf[33];
    std::snprintf(Buf, sizeof(Buf), "%08X%08X%08X%08X", A, B, C, D);
    return FString(Buf);
}
