#pragma once

#include "core/String.h"

#include <functional>
#include <memory>
#include <vector>

// Interface of an engine module.
class IModuleInterface
{
public:
    virtual ~IModuleInterface() = default;
    virtual void StartupModule() {}
    virtual void ShutdownModule() {}
    virtual bool SupportsDynamicReloading() { return true; }
    virtual bool SupportsAutomaticShutdown() { return true; }
    virtual bool IsGameModule() const { return false; }
};

// The module implementation with no behaviour of its own.
class FDefaultModuleImpl : public IModuleInterface
{
};

using FModuleCreateFunction = std::function<std::unique_ptr<IModuleInterface>()>;

struct FStaticallyLinkedModule
{
    FString Name;
    FModuleCreateFunction Create;
};

// Modules linked into the executable, entered by static initialisers, and the
// modules the engine has created from them.
class FModuleManager
{
public:
    static FModuleManager& Get();

    // Static initialisers: appends to the list of modules waiting for initialisation.
    static void RegisterStaticallyLinkedModule(const FString& Name, FModuleCreateFunction Create);
    static const std::vector<FStaticallyLinkedModule>& GetStaticallyLinkedModules();

    // Creates and starts every listed module not yet loaded.
    void LoadStaticallyLinkedModules();
    IModuleInterface* GetModule(const FString& Name) const;
    bool IsModuleLoaded(const FString& Name) const { return GetModule(Name) != nullptr; }
    // Shuts down and releases loaded modules, the latest first.
    void UnloadModules();

private:
    struct FLoaded
    {
        FString Name;
        std::unique_ptr<IModuleInterface> Module;
    };
    std::vector<FLoaded> Loaded; // game thread only
};

// Registers a module from a static initialiser.
template <typename ModuleType> struct FStaticallyLinkedModuleRegistrant
{
    explicit FStaticallyLinkedModuleRegistrant(const TCHAR* Name)
    {
        FModuleManager::RegisterStaticallyLinkedModule(Name, [] { return std::make_unique<ModuleType>(); });
    }
};

#define IMPLEMENT_MODULE(ModuleImplClass, ModuleName)                                                        \
    namespace                                                                                                \
    {                                                                                                        \
    FStaticallyLinkedModuleRegistrant<ModuleImplClass> ModuleRegistrant_##ModuleName(TEXT(#ModuleName));     \
    }

// The engine's project-name buffer (the primary module gives its initial text)
// and the second name buffer, initially "UE4Game".
extern TCHAR GInternalProjectName[64];
extern TCHAR GSecondaryProjectName[128];
