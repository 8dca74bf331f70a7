#pragma once

#include "reflection/Reflection.h"

// A call of a reflected function by name, built the way content builds one:
// inputs set by parameter name, then Invoke, then outputs and ReturnValue read
// by name. Unknown names and wrong types throw std::invalid_argument. Invoke
// hands the by-value inputs over to the function: read outputs, not inputs, after it.
class FReflectedCall
{
public:
    // Instance function of Target's class.
    FReflectedCall(UObject* Target, const FString& FunctionName);
    // Static function of a class.
    FReflectedCall(UClass* Class, const FString& FunctionName);

    template <typename T> FReflectedCall& Arg(const FString& Name, const T& Value)
    {
        Params.Set(Name, Value);
        return *this;
    }
    FReflectedCall& Invoke();
    template <typename T> T Get(const FString& Name) const { return Params.Get<T>(Name); }
    template <typename T> T Return() const { return Params.Get<T>(u"ReturnValue"); }
    const FParamBlock& Block() const { return Params; }
    FParamBlock& Block() { return Params; }
    UFunction* Function() const { return Func; }

private:
    UObject* Target = nullptr;
    UFunction* Func = nullptr;
    FParamBlock Params;
};
