// The primary module: the project's name and the registration of a module
// implementation without behaviour of its own.

#include "PrimaryModuleName.h"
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

} // namespace

void CopyProjectNameToSecondaryBuffer()
{
    for (std::size_t I = 0; I < ProjectNameUnits; ++I)
        GSecondaryProjectName[I] = ProjectName[I];
}

namespace
{
// The two static initialisers below run in declaration order, as both live in
// this translation unit.

// 1. The project name into the second name buffer.
const bool SecondaryNameCopied = (CopyProjectNameToSecondaryBuffer(), true);
} // namespace

// 2. Enters the module in the engine's list of statically linked modules; its
//    creation function returns a new FDefaultModuleImpl.
IMPLEMENT_MODULE(FDefaultModuleImpl, Zorvitane)
