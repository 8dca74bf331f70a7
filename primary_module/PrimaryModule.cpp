// The primary module: the project's name and the registration of a module
// implementation without behaviour of its own.

#include "modules/ModuleManager.h"

#include <cstddef>

#define ZV_PROJECT_NAME TEXT("Zorvitane")

// The engine's project-name buffer holds the project name from the start
// (this definition replaces the engine's placeholder).
TCHAR GInternalProjectName[64] = ZV_PROJECT_NAME;

namespace
{
constexpr TCHAR ProjectName[] = ZV_PROJECT_NAME;
constexpr std::size_t ProjectNameUnits = sizeof(ProjectName) / sizeof(TCHAR); // terminator included
static_assert(ProjectNameUnits <= sizeof(GInternalProjectName) / sizeof(TCHAR));
static_assert(ProjectNameUnits <= sizeof(GSecondaryProjectName) / sizeof(TCHAR));

// The two static initialisers below run in declaration order, as both live in
// this translation unit.

// 1. Copies the name, terminator included, over the start of the second name
//    buffer; the rest of the buffer is left as it is.
const bool SecondaryNameCopied = []
{
    for (std::size_t I = 0; I < ProjectNameUnits; ++I)
        GSecondaryProjectName[I] = ProjectName[I];
    return true;
}();
} // namespace

// 2. Enters the module in the engine's list of statically linked modules; its
//    creation function returns a new FDefaultModuleImpl.
IMPLEMENT_MODULE(FDefaultModuleImpl, Zorvitane)
