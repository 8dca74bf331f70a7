#pragma once

#include "objects/ObjectPtr.h"
#include "reflection/Reflection.h"

#include <utility>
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
    FMulticastScriptDelegate() = default;
    // Copies share the bindings until one of them changes.
    FMulticastScriptDelegate(const FMulticastScriptDelegate& Other);
    FMulticastScriptDelegate(FMulticastScriptDelegate&& Other) noexcept
        : Bindings(std::exchange(Other.Bindings, nullptr))
    {
    }
    FMulticastScriptDelegate& operator=(const FMulticastScriptDelegate& Other);
    FMulticastScriptDelegate& operator=(FMulticastScriptDelegate&& Other) noexcept;
    ~FMulticastScriptDelegate() { Release(Bindings); }

    // Drops the bindings whose object no longer exists, then appends; no duplicate test.
    void AddDynamic(UObject* Object, const FString& FunctionName);
    void Remove(const UObject* Object, const FString& FunctionName);
    void RemoveAll(const UObject* Object);
    void Clear() { Release(std::exchange(Bindings, nullptr)); }
    bool IsBound() const;
    int32 NumBindings() const { return Bindings ? static_cast<int32>(Bindings->Items.size()) : 0; }
    const std::vector<FScriptDelegate>& GetBindings() const;

    // Invokes every binding whose object still exists with Params (laid out for
    // the event's signature): by reference when the function's parameters are
    // the signature's inputs, else with a block of its own. A handler that
    // changes the bindings leaves this broadcast's list as it was.
    void ProcessMulticastDelegate(const FParamBlock& Params) const;

private:
    // A list of bindings, shared by copies of an event and by the broadcasts
    // under way; a change edits a list of its own. Game thread only, so the
    // count of holders is a plain one.
    struct FList
    {
        std::vector<FScriptDelegate> Items;
        uint32 Holders = 1;
    };
    static void Release(FList* List)
    {
        if (List && --List->Holders == 0)
            delete List;
    }
    // The list to change: a copy first while another holds it.
    std::vector<FScriptDelegate>& Edit();

    FList* Bindings = nullptr; // game thread only
};

// A native event type: F + the signature's base name.
#define ZV_DECLARE_DYNAMIC_MULTICAST_DELEGATE(DelegateName)                                                  \
    class DelegateName : public FMulticastScriptDelegate                                                     \
    {                                                                                                        \
    };
