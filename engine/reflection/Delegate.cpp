/*
 * Keeps an event's bindings in a counted list that copies of the event and running broadcasts
 * share. AddDynamic, Remove and RemoveAll change it through Edit, which first splits off a private
 * list if there is another holder. A broadcast walks the list it started with, finds each
 * handler's function by name and passes the parameters in one of three ways.
 */
#include "reflection/Delegate.h"

#include <algorithm>

FMulticastScriptDelegate::FMulticastScriptDelegate(const FMulticastScriptDelegate& Other)
    : Bindings(Other.Bindings)
{
    if (Bindings)
        ++Bindings->Holders;
}

FMulticastScriptDelegate& FMulticastScriptDelegate::operator=(const FMulticastScriptDelegate& Other)
{
    // Counted before the old list is released: on self-assignment a sole holder goes 1, 2, 1,
    // where releasing first would delete the list.
    if (Other.Bindings)
        ++Other.Bindings->Holders;
    Release(std::exchange(Bindings, Other.Bindings));
    return *this;
}

FMulticastScriptDelegate& FMulticastScriptDelegate::operator=(FMulticastScriptDelegate&& Other) noexcept
{
    if (this != &Other)
        Release(std::exchange(Bindings, std::exchange(Other.Bindings, nullptr)));
    return *this;
}

std::vector<FScriptDelegate>& FMulticastScriptDelegate::Edit()
{
    if (!Bindings)
        Bindings = new FList;
    else if (Bindings->Holders > 1)
    {
        // The copy starts with one holder, this event. The old list had at least two, so the
        // release leaves it to the others.
        FList* Own = new FList{Bindings->Items};
        Release(std::exchange(Bindings, Own));
    }
    return Bindings->Items;
}

const std::vector<FScriptDelegate>& FMulticastScriptDelegate::GetBindings() const
{
    static const std::vector<FScriptDelegate> None;
    return Bindings ? Bindings->Items : None;
}

void FMulticastScriptDelegate::AddDynamic(UObject* Object, const FString& FunctionName)
{
    std::vector<FScriptDelegate>& List = Edit();
    // IsGone, not a null Get, is the test: an object that binds itself in its constructor is not
    // alive yet, but its binding must stay.
    List.erase(
        std::remove_if(List.begin(), List.end(), [](const FScriptDelegate& B) { return B.Object.IsGone(); }),
        List.end());
    List.push_back(FScriptDelegate{TWeakObjectPtr<UObject>(Object), FunctionName});
}

void FMulticastScriptDelegate::Remove(const UObject* Object, const FString& FunctionName)
{
    if (!Bindings)
        return;
    const auto Matches = [&](const FScriptDelegate& B)
    { return B.Object.HasSameObject(Object) && B.FunctionName == FunctionName; };
    // Looked up before Edit, so that a miss does not copy a shared list.
    if (std::none_of(Bindings->Items.begin(), Bindings->Items.end(), Matches))
        return;
    std::vector<FScriptDelegate>& List = Edit();
    // Searched again because Edit may have switched to a copy. Only the first match goes: a
    // binding added twice needs two calls.
    List.erase(std::find_if(List.begin(), List.end(), Matches));
}

void FMulticastScriptDelegate::RemoveAll(const UObject* Object)
{
    if (!Bindings)
        return;
    const auto Matches = [&](const FScriptDelegate& B) { return B.Object.HasSameObject(Object); };
    if (std::none_of(Bindings->Items.begin(), Bindings->Items.end(), Matches))
        return;
    std::vector<FScriptDelegate>& List = Edit();
    List.erase(std::remove_if(List.begin(), List.end(), Matches), List.end());
}

bool FMulticastScriptDelegate::IsBound() const
{
    return Bindings && std::any_of(Bindings->Items.begin(), Bindings->Items.end(),
                                   [](const FScriptDelegate& B) { return B.IsBound(); });
}

void FMulticastScriptDelegate::ProcessMulticastDelegate(const FParamBlock& Params) const
{
    if (!Bindings)
        return;
    // Held for the broadcast: a change by a handler edits a copy, and the list
    // outlives this event should a handler collect the event's owner.
    struct FHold
    {
        FList* List;
        ~FHold() { Release(List); }
    } const Hold{Bindings};
    // With the event as the only other holder the count is now 2, so a handler's AddDynamic edits
    // a copy and the new binding first runs at the next broadcast.
    ++Hold.List->Holders;
    for (const FScriptDelegate& Binding : Hold.List->Items)
    {
        UObject* Object = Binding.Object.Get();
        if (!Object || Object->IsPendingKill())
            continue;
        // A handler may collect garbage: the object it runs on stays until it returns.
        const TGameThreadPin<UObject> Target(Object);
        // A name that finds no function leaves this null and is looked up again at the next
        // broadcast.
        if (!Binding.Function)
            Binding.Function =
                Target->GetClass() ? Target->GetClass()->FindFunctionByName(Binding.FunctionName) : nullptr;
        UFunction* Function = Binding.Function;
        if (!Function)
            continue;
        // The answer holds for one signature, so it is worked out again when the block belongs to
        // another function.
        if (Binding.CheckedFor != Params.GetFunction())
        {
            Binding.bTakesBlock = Function->TakesBlockOf(Params);
            Binding.CheckedFor = Params.GetFunction();
        }
        if (Binding.bTakesBlock)
        {
            // Only read: the function has no outputs and leaves its inputs in place.
            Function->Invoke(Target.Get(), const_cast<FParamBlock&>(Params));
            continue;
        }
        if (int32(Function->GetParams().size()) == Params.Num())
        {
            FParamBlock Call(Function, Params.GetValues());
            Function->Invoke(Target.Get(), Call);
            continue;
        }
        // The counts differ, so only the leading values both sides have are copied. From an event
        // with 3 values, a handler with 2 parameters gets the first two; one with 5 gets all
        // three, and its last two stay as the new block made them.
        FParamBlock Call(Function);
        const int32 Count = std::min(Call.Num(), Params.Num());
        for (int32 I = 0; I < Count; ++I)
            Call.Value(I) = Params.Value(I);
        Function->Invoke(Target.Get(), Call);
    }
}
