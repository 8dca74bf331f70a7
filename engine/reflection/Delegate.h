#pragma once

#include "objects/ObjectPtr.h"
#include "reflection/Reflection.h"

#include <memory>
#include <vector>

// One binding of a dynamic event: an object, held weakly, and the name of one
// of its reflected functions.
struct FScriptDelegate
{
    TWeakObjectPtr<UObject> Object;
    FString FunctionName;

    bool IsBound() const { return Object.Get() != nullptr; }

    // Game thread: the function, found once; whether it takes the event's block as it is.
    mutable UFunction* Function = nullptr;
    mutable const UFunction* CheckedFor = nullptr;
    mutable bool bTakesBlock = false;
};

// A dynamic multicast event. Bindings are invoked in turn through reflection,
// on the calling thread (the game thread).
class FMulticastScriptDelegate
{
public:
    // Drops the bindings whose object no longer exists, then appends; no duplicate test.
    void AddDynamic(UObject* Object, const FString& FunctionName);
    void Remove(const UObject* Object, const FString& FunctionName);
    void RemoveAll(const UObject* Object);
    void Clear() { Bindings.reset(); }
    bool IsBound() const;
    int32 NumBindings() const { return Bindings ? static_cast<int32>(Bindings->size()) : 0; }
    const std::vector<FScriptDelegate>& GetBindings() const;

    // Invokes every binding whose object still exists with Params (laid out for
    // the event's signature): by reference when the function's parameters are
    // the signature's inputs, else with a block of its own. A handler that
    // changes the bindings leaves this broadcast's list as it was.
    void ProcessMulticastDelegate(const FParamBlock& Params) const;

private:
    // The list to change: a copy first while a broadcast holds it.
    std::vector<FScriptDelegate>& Edit();

    std::shared_ptr<std::vector<FScriptDelegate>> Bindings; // game thread only
};

// A native event type: F + the signature's base name.
#define ZV_DECLARE_DYNAMIC_MULTICAST_DELEGATE(DelegateName)                                                  \
    class DelegateName : public FMulticastScriptDelegate                                                     \
    {                                                                                                        \
    };
