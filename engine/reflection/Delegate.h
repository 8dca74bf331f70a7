#pragma once

#include "objects/ObjectPtr.h"
#include "reflection/Reflection.h"

// One binding of a dynamic event: an object, held weakly, and the name of one
// of its reflected functions.
struct FScriptDelegate
{
    TWeakObjectPtr<UObject> Object;
    FString FunctionName;

    bool IsBound() const { return Object.Get() != nullptr; }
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
    void Clear() { Bindings.clear(); }
    bool IsBound() const;
    int32 NumBindings() const { return static_cast<int32>(Bindings.size()); }
    const std::vector<FScriptDelegate>& GetBindings() const { return Bindings; }

    // Invokes every binding whose object still exists, each with its own copy
    // of Params (laid out for the event's signature).
    void ProcessMulticastDelegate(const FParamBlock& Params) const;

private:
    std::vector<FScriptDelegate> Bindings;
};

// A native event type: F + the signature's base name.
#define ZV_DECLARE_DYNAMIC_MULTICAST_DELEGATE(DelegateName)                                                  \
    class DelegateName : public FMulticastScriptDelegate                                                     \
    {                                                                                                        \
    };
