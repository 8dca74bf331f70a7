/*
 * Turns the modules that static initialisers enter in a list into running ones, in list order, and
 * shuts them down in reverse. A name that is already loaded is skipped, so a second load or a
 * duplicate entry starts nothing.
 */
#include "modules/ModuleManager.h"

// A build without a primary module keeps the engine's placeholder name.
__attribute__((weak)) TCHAR GInternalProjectName[64] = u"UE4Game";
TCHAR GSecondaryProjectName[128] = u"UE4Game";

namespace
{
std::vector<FStaticallyLinkedModule>& PendingModules()
{
    // Built at the first call, so a registrant in another source file may run before this file's
    // statics are initialised.
    static auto* List = new std::vector<FStaticallyLinkedModule>; // filled before main, lives for the process
    return *List;
}
} // namespace

FModuleManager& FModuleManager::Get()
{
    static FModuleManager Instance;
    return Instance;
}

void FModuleManager::RegisterStaticallyLinkedModule(const FString& Name, FModuleCreateFunction Create)
{
    PendingModules().push_back({Name, std::move(Create)});
}

const std::vector<FStaticallyLinkedModule>& FModuleManager::GetStaticallyLinkedModules()
{
    return PendingModules();
}

void FModuleManager::LoadStaticallyLinkedModules()
{
    for (const auto& Entry : PendingModules())
    {
        if (IsModuleLoaded(Entry.Name))
            continue;
        std::unique_ptr<IModuleInterface> Module = Entry.Create();
        if (!Module)
            continue;
        Module->StartupModule();
        // Listed only once StartupModule has returned: until then GetModule gives null for this
        // name.
        Loaded.push_back({Entry.Name, std::move(Module)});
    }
}

IModuleInterface* FModuleManager::GetModule(const FString& Name) const
{
    for (const auto& L : Loaded)
        if (L.Name == Name)
            return L.Module.get();
    return nullptr;
}

void FModuleManager::UnloadModules()
{
    while (!Loaded.empty())
    {
        Loaded.back().Module->ShutdownModule();
        Loaded.pop_back();
    }
}
