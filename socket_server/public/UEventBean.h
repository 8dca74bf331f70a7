#pragma once

#include "objects/Object.h"
#include "reflection/Delegate.h"

ZV_DECLARE_DYNAMIC_MULTICAST_DELEGATE(FregisteredEventDelegate)

// Carries the messages of one session to the content that registered it.
class UEventBean : public UObject
{
    ZV_DECLARE_CLASS(UEventBean, UObject)
public:
    UEventBean() = default;
    ~UEventBean() override = default;

    FregisteredEventDelegate onregisteredEventDelegate;

    // Event function: does nothing; exists to be bound by name.
    void registeredEventDelegate(const FString message, const TArray<uint8>& byteArray);
};

void FregisteredEventDelegate_DelegateWrapper(const FMulticastScriptDelegate& Delegate,
                                              const FString& message, const TArray<uint8>& byteArray);
