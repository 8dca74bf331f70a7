#include "launch/EngineLoop.h"

#include "modules/ModuleManager.h"
#include "reflection/Reflection.h"
#include "tasks/GameThread.h"

#include <atomic>

#include <algorithm>
#include <chrono>
#include <thread>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{
using Clock = std::chrono::steady_clock;

std::atomic<bool> Initialized{false};

// Game thread only: whether tasks ran since memory last went back, and when the last ran.
bool bRanSinceTrim = false;
Clock::time_point LastRan;
std::atomic<int> Trims{0};

void GiveMemoryBack()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    Trims.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

namespace FEngineLoop
{
void PreInit()
{
    if (Initialized.exchange(true))
        return;
    FGameThread::Get().BindToCurrentThread();
#if defined(__GLIBC__)
    // The allocator's per-thread arenas give memory back only from their top,
    // at a free that leaves more than the trim threshold there (a trim does
    // not reach it): fixed thresholds keep that top small, and big blocks
    // (long messages) get mappings of their own, returned when freed.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
    // One arena per core rather than up to eight: blocks freed on one thread
    // (an event's text, on the game or send thread) are found again by the
    // next thread on that arena, instead of each new connection thread
    // growing an arena of its own into fresh pages.
    mallopt(M_ARENA_MAX, std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
#endif
    FReflection::ProcessDeferredRegistrations();
    FModuleManager::Get().LoadStaticallyLinkedModules();
    for (UClass* Class : FReflection::GetAllClasses())
    {
        if (Class->GetDefaultObject() || !Class->GetPackage() || Class == UObject::StaticClass())
            continue;
        UObject* Default = Class->CreateObject(RF_ClassDefaultObject);
        if (Default)
        {
            Default->AddToRoot();
            Class->SetDefaultObject(Default);
        }
    }
}

bool IsInitialized()
{
    return Initialized.load();
}

int Tick()
{
    const int Ran = FGameThread::Get().RunPendingTasks(TickBudgetSeconds);
    if (Ran > 0)
    {
        bRanSinceTrim = true;
        LastRan = Clock::now();
    }
    return Ran;
}

int TickWaiting(double MaxWaitSeconds)
{
    FGameThread& GameThread = FGameThread::Get();
    if (bRanSinceTrim && !GameThread.HasPendingTasks())
    {
        // Sleeps first until the trim is due, then the rest.
        const double Idle = std::chrono::duration<double>(Clock::now() - LastRan).count();
        const double UntilTrim = IdleSecondsBeforeTrim - Idle;
        if (UntilTrim > 0)
            GameThread.WaitForTasks(std::min(UntilTrim, MaxWaitSeconds));
        if (GameThread.HasPendingTasks())
            return Tick();
        if (std::chrono::duration<double>(Clock::now() - LastRan).count() < IdleSecondsBeforeTrim)
            return Tick(); // the caller's wait ended first
        bRanSinceTrim = false;
        GiveMemoryBack();
        MaxWaitSeconds -= std::max(0.0, UntilTrim);
    }
    GameThread.WaitForTasks(MaxWaitSeconds);
    return Tick();
}

int TrimCount()
{
    return Trims.load(std::memory_order_relaxed);
}

void Exit()
{
    Tick();
    FModuleManager::Get().UnloadModules();
}
} // namespace FEngineLoop
