/*
 * Splits the cost of one process between load clients and the serving side. A thread-local flag
 * marks client threads; the replaced operator new looks at it and at a global switch before it
 * adds to a shared counter. The outermost client scope of a thread adds that thread's CPU time to
 * a shared total when it ends, and FServerCpuMeter takes this total off the process's time. The
 * result is exact only if client scopes begin and end within the measured span.
 */
#include "ServerCost.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>
#include <pthread.h>

namespace
{
// These atomics are constant-initialized, so operator new may use them even when static
// initialization calls it before main.
std::atomic<bool> Counting{false};
std::atomic<uint64_t> Allocations{0};
std::atomic<int64_t> ClientNanoseconds{0};
// Starts false in each new thread, whoever creates it, so every load thread has to open its own
// scope.
thread_local bool IsClient = false;

double ClockSeconds(clockid_t Clock)
{
    timespec T{};
    clock_gettime(Clock, &T);
    return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

// Runs inside operator new and must not allocate, or it would call itself again.
void NoteAllocation()
{
    if (Counting.load(std::memory_order_relaxed) && !IsClient)
        Allocations.fetch_add(1, std::memory_order_relaxed);
}

void* Allocate(std::size_t Size)
{
    NoteAllocation();
    // malloc(0) may return null, which OrThrow would take for a lack of memory.
    return std::malloc(Size ? Size : 1);
}

void* AllocateAligned(std::size_t Size, std::align_val_t Align)
{
    NoteAllocation();
    const std::size_t A = static_cast<std::size_t>(Align);
    // Rounds up to a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
    return std::aligned_alloc(A, (Size + A - 1) / A * A);
}

void* OrThrow(void* P)
{
    if (!P)
        throw std::bad_alloc();
    return P;
}
} // namespace

// Scopes may nest on a thread: WasClient keeps the earlier mark, and only the outermost scope
// renames the thread and adds its time, so none is counted twice.
FClientThreadScope::FClientThreadScope() : Start(ClockSeconds(CLOCK_THREAD_CPUTIME_ID)), WasClient(IsClient)
{
    IsClient = true;
    if (!WasClient)
    {
        pthread_getname_np(pthread_self(), OldName, sizeof(OldName));
        pthread_setname_np(pthread_self(), "bench-client");
    }
}

FClientThreadScope::~FClientThreadScope()
{
    IsClient = WasClient;
    if (WasClient)
        return;
    // This clock belongs to the calling thread, so a scope must end on the thread that opened it.
    ClientNanoseconds += int64_t((ClockSeconds(CLOCK_THREAD_CPUTIME_ID) - Start) * 1e9);
    pthread_setname_np(pthread_self(), OldName);
}

FServerCpuMeter::FServerCpuMeter()
    : ProcessStart(ClockSeconds(CLOCK_PROCESS_CPUTIME_ID)),
      ClientsStart(double(ClientNanoseconds.load()) * 1e-9)
{
}

// If the process used 3.0 s and the client scopes that ended meanwhile 1.2 s, this gives 1.8 s. A
// scope still open counts as server time.
double FServerCpuMeter::Seconds() const
{
    const double Process = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - ProcessStart;
    return Process - (double(ClientNanoseconds.load()) * 1e-9 - ClientsStart);
}

FAllocationCount::FAllocationCount()
{
    // Reset before the switch goes on, so that no counted allocation is wiped.
    Allocations = 0;
    Counting = true;
}

FAllocationCount::~FAllocationCount()
{
    Counting = false;
}

uint64_t FAllocationCount::Count() const
{
    return Allocations.load();
}

// The replaceable allocation functions, counted; all memory comes from malloc.
void* operator new(std::size_t Size)
{
    return OrThrow(Allocate(Size));
}
void* operator new[](std::size_t Size)
{
    return OrThrow(Allocate(Size));
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
{
    return Allocate(Size);
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept
{
    return Allocate(Size);
}
void* operator new(std::size_t Size, std::align_val_t Align)
{
    return OrThrow(AllocateAligned(Size, Align));
}
void* operator new[](std::size_t Size, std::align_val_t Align)
{
    return OrThrow(AllocateAligned(Size, Align));
}
void* operator new(std::size_t Size, std::align_val_t Align, const std::nothrow_t&) noexcept
{
    return AllocateAligned(Size, Align);
}
void* operator new[](std::size_t Size, std::align_val_t Align, const std::nothrow_t&) noexcept
{
    return AllocateAligned(Size, Align);
}
// free takes memory from malloc and aligned_alloc alike, so the sized and aligned forms below can
// ignore their extra arguments.
void operator delete(void* P) noexcept
{
    std::free(P);
}
void operator delete[](void* P) noexcept
{
    std::free(P);
}
void operator delete(void* P, std::size_t) noexcept
{
    std::free(P);
}
void operator delete[](void* P, std::size_t) noexcept
{
    std::free(P);
}
void operator delete(void* P, const std::nothrow_t&) noexcept
{
    std::free(P);
}
void operator delete[](void* P, const std::nothrow_t&) noexcept
{
    std::free(P);
}
void operator delete(void* P, std::align_val_t) noexcept
{
    std::free(P);
}
void operator delete[](void* P, std::align_val_t) noexcept
{
    std::free(P);
}
void operator delete(void* P, std::size_t, std::align_val_t) noexcept
{
    std::free(P);
}
void operator delete[](void* P, std::size_t, std::align_val_t) noexcept
{
    std::free(P);
}
void operator delete(void* P, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(P);
}
void operator delete[](void* P, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(P);
}
