#pragma once

#include "objects/Object.h"
#include "reflection/Reflection.h"

// Base of classes that only offer static Blueprint-callable functions.
class UBlueprintFunctionLibrary : public UObject
{
    ZV_DECLARE_CLASS(UBlueprintFunctionLibrary, UObject)
};
