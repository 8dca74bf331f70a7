#include "reflection/Delegate.h"

#include <algorithm>

std::vector<FScriptDelegate>& FMulticastScriptDelegate::Edit()
{
    if (!Bindings)
        Bindings = std::make_shared<std::vector<FScriptDelegate>>();
    else if (Bindings.use_count() > 1)
        Bindings = std::make_shared<std::vector<FScriptDelegate>>(*Bindings);
    return *Bindings;
}

const std::vector<FScriptDelegate>& FMulticastScriptDelegate::GetBindings() const
{
    static const std::vector<FScriptDelegate> None;
    return Bindings ? *Bindings : None;
}

void FMulticastScriptDelegate::AddDynamic(UObject* Object, const FString& FunctionName)
{
    std::vector<FScriptDelegate>& List = Edit();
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
    if (std::none_of(Bindings->begin(), Bindings->end(), Matches))
        return;
    std::vector<FScriptDelegate>& List = Edit();
    List.erase(std::find_if(List.begin(), List.end(), Matches));
}

void FMulticastScriptDelegate::RemoveAll(const UObject* Object)
{
    if (!Bindings)
        return;
    const auto Matches = [&](const FScriptDelegate& B) { return B.Object.HasSameObject(Object); };
    if (std::none_of(Bindings->begin(), Bindings->end(), Matches))
        return;
    std::vector<FScriptDelegate>& List = Edit();
    List.erase(std::remove_if(List.begin(), List.end(), Matches), List.end());
}

bool FMulticastScriptDelegate::IsBound() const
{
    return Bindings && std::any_of(Bindings->begin(), Bindings->end(),
                                   [](const FScriptDelegate& B) { return B.IsBound(); });
}

void FMulticastScriptDelegate::ProcessMulticastDelegate(const FParamBlock& Params) const
{
    if (!Bindings)
        return;
    // Held for the broadcast: a change by a handler edits a copy.
    const std::shared_ptr<const std::vector<FScriptDelegate>> List = Bindings;
    for (const FScriptDelegate& Binding : *List)
    {
        TStrongObjectPtr<UObject> Target = Binding.Object.Pin();
        if (!Target || Target->IsPendingKill())
            continue;
        if (!Binding.Function)
            Binding.Function =
                Target->GetClass() ? Target->GetClass()->FindFunctionByName(Binding.FunctionName) : nullptr;
        UFunction* Function = Binding.Function;
        if (!Function)
            continue;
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
        FParamBlock Call(Function);
        const int32 Count = std::min(Call.Num(), Params.Num());
        for (int32 I = 0; I < Count; ++I)
            Call.Value(I) = Params.Value(I);
        Function->Invoke(Target.Get(), Call);
    }
}
