#pragma once

#include "core/String.h"

struct FGuid
{
    uint32 A = 0, B = 0, C = 0, D = 0;

    // A new random value per call.
    static FGuid NewGuid();
    bool IsValid() const { return (A | B | C | D) != 0; }
    // "%08X%08X%08X%08X"
    FString ToString() const;
    friend bool operator==(const FGuid&, const FGuid&) = default;
};
