#pragma once

#include "core/CoreTypes.h"

// Engine start-up, per-frame tick and shut-down, on the calling thread, which
// becomes the game thread.
namespace FEngineLoop
{
// Registers the queued reflected types, creates and starts the statically
// linked modules and constructs each class's default object once.
void PreInit();
bool IsInitialized();
// One frame: runs the tasks posted to the game thread for at most
// TickBudgetSeconds, so that the loop around it is never starved; what is left
// runs at the next tick. Returns how many ran.
constexpr double TickBudgetSeconds = 0.005;
int Tick();
// Sleeps until a task is posted or MaxWaitSeconds pass, then ticks. Once the
// game thread has been idle for IdleSecondsBeforeTrim after running tasks, the
// memory the allocator keeps free goes back to the system (once per burst).
constexpr double IdleSecondsBeforeTrim = 0.5;
int TickWaiting(double MaxWaitSeconds);
// How often memory went back to the system after a burst.
int TrimCount();
// Shuts the modules down.
void Exit();
} // namespace FEngineLoop
