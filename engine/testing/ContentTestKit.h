#pragma once

// Helpers for tests that act as content: calling reflected functions by name,
// binding handlers to reflected events, and pumping the game thread.

#include "launch/EngineLoop.h"
#include "objects/ObjectPtr.h"
#include "reflection/Delegate.h"
#include "reflection/ReflectedCall.h"
#include "reflection/Reflection.h"
#include "tasks/GameThread.h"

#include <chrono>
#include <functional>
#include <stdexcept>

// A content object whose handlers are lambdas, bound by name to reflected events.
class UContentListener : public UObject
{
    ZV_DECLARE_CLASS(UContentListener, UObject)
public:
    // Binds a new handler of this listener to the event property Property of
    // Source; Handler receives each broadcast's parameter block.
    void Bind(UObject* Source, const FString& Property, std::function<void(const FParamBlock&)> Handler);

    static UContentListener* Create() { return NewObject<UContentListener>(); }
};

namespace ZvTest
{
// Runs game-thread ticks until Condition holds or TimeoutSeconds pass, sleeping
// only until the next posted task. Returns the final value of Condition.
bool PumpUntil(const std::function<bool()>& Condition, double TimeoutSeconds = 20.0);
// Runs game-thread ticks for Seconds.
void PumpFor(double Seconds);

// A reflected call, built like content builds one.
using FCall = FReflectedCall;

// Counts bindings of an event property of an object.
int32 NumBindings(UObject* Source, const FString& Property);
} // namespace ZvTest
