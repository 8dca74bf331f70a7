#include "core/Guid.h"

#include <cstdio>
#include <mutex>
#include <random>

namespace
{
// Seeded with 256 bits from the system's entropy source, so that values from
// different runs do not repeat.
std::mt19937_64 MakeEngine()
{
    std::random_device Device;
    std::seed_seq Seed{Device(), Device(), Device(), Device(), Device(), Device(), Device(), Device()};
    return std::mt19937_64(Seed);
}
} // namespace

FGuid FGuid::NewGuid()
{
    static std::mutex Mutex; // guards Engine
    static std::mt19937_64 Engine = MakeEngine();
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
