// The per-session event object.
#include "UEventBean.h"

// Event function: exists to be bound by name; does nothing.
void UEventBean::registeredEventDelegate(const FString, const TArray<uint8>&) {}
