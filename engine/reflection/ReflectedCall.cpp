#include "reflection/ReflectedCall.h"

FReflectedCall::FReflectedCall(UObject* InTarget, const FString& FunctionName) : Target(InTarget)
{
    if (!Target || !Target->GetClass())
        throw std::invalid_argument("call without a target object");
    Func = Target->GetClass()->FindFunctionByName(FunctionName);
    if (!Func || Func->IsSignature())
        throw std::invalid_argument("no reflected function " + FunctionName.ToUtf8());
    Params = FParamBlock(Func);
}

FReflectedCall::FReflectedCall(UClass* Class, const FString& FunctionName)
{
    Func = Class ? Class->FindFunctionByName(FunctionName) : nullptr;
    if (!Func || Func->IsSignature())
        throw std::invalid_argument("no reflected function " + FunctionName.ToUtf8());
    if (!Func->HasAnyFunctionFlags(FUNC_Static))
        throw std::invalid_argument(FunctionName.ToUtf8() + " is not static");
    Params = FParamBlock(Func);
}

FReflectedCall& FReflectedCall::Invoke()
{
    // One call: by-value inputs move into the function rather than being copied.
    Params.SetHandsOverInputs(true);
    Func->Invoke(Target, Params);
    return *this;
}
