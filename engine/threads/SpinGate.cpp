#include "threads/SpinGate.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace
{
// Half the cores, so that spinning never starves the threads doing the work.
int ComputeLimit()
{
    const int Cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, Cores / 2);
}

std::atomic<int> Spinning{0}; // places taken
} // namespace

int FSpinGate::Limit()
{
    static const int Value = ComputeLimit();
    return Value;
}

bool FSpinGate::TryEnter()
{
    const int Max = Limit();
    int Taken = Spinning.load(std::memory_order_relaxed);
    while (Taken < Max)
    {
        if (Spinning.compare_exchange_weak(Taken, Taken + 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void FSpinGate::Leave()
{
    Spinning.fetch_sub(1, std::memory_order_relaxed);
}
