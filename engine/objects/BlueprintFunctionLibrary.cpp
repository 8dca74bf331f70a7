/*
 * Implements the base class's reflection under /Script/Engine, with an empty callback.
 */
#include "objects/BlueprintFunctionLibrary.h"

ZV_IMPLEMENT_CLASS(UBlueprintFunctionLibrary, "/Script/Engine", [](auto&) {})
