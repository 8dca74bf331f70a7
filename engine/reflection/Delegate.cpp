#include "reflection/Delegate.h"

#include <algorithm>

void FMulticastScriptDelegate::AddDynamic(UObject* Object, const FString& FunctionName)
{
    Bindings.erase(std::remove_if(Bindings.begin(), Bindings.end(),
                                  [](const FScriptDelegate& B) { return B.Object.IsGone(); }),
                   Bindings.end());
    Bindings.push_back(FScriptDelegate{TWeakObjectPtr<UObject>(Object), FunctionName});
}

void FMulticastScriptDelegate::Remove(const UObject* Object, const FString& FunctionName)
{
    auto It = std::find_if(Bindings.begin(), Bindings.end(),
                           [&](const FScriptDelegate& B)
                           { return B.Object.HasSameObject(Object) && B.FunctionName == FunctionName; });
    if (It != Bindings.end())
        Bindings.erase(It);
}

void FMulticastScriptDelegate::RemoveAll(const UObject* Object)
{
    Bindings.erase(std::remove_if(Bindings.begin(), Bindings.end(),
                                  [&](const FScriptDelegate& B) { return B.Object.HasSameObject(Object); }),
                   Bindings.end());
}

bool FMulticastScriptDelegate::IsBound() const
{
    return std::any_of(Bindings.begin(), Bindings.end(),
                       [](const FScriptDelegate& B) { return B.IsBound(); });
}

void FMulticastScriptDelegate::ProcessMulticastDelegate(const FParamBlock& Params) const
{
    // A handler may change the bindings; invoke the list as it was.
    const std::vector<FScriptDelegate> Snapshot = Bindings;
    for (const FScriptDelegate& Binding : Snapshot)
    {
        TStrongObjectPtr<UObject> Target = Binding.Object.Pin();
        if (!Target || Target->IsPendingKill())
            continue;
        UFunction* Function =
            Target->GetClass() ? Target->GetClass()->FindFunctionByName(Binding.FunctionName) : nullptr;
        if (!Function)
            continue;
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
