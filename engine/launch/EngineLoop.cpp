#include "launch/EngineLoop.h"

#include "modules/ModuleManager.h"
#include "reflection/Reflection.h"
#include "tasks/GameThread.h"

#include <atomic>

namespace
{
std::atomic<bool> Initialized{false};
}

namespace FEngineLoop
{
void PreInit()
{
    if (Initialized.exchange(true))
        return;
    FGameThread::Get().BindToCurrentThread();
    FReflection::ProcessDeferredRegistrations();
    FModuleManager::Get().LoadStaticallyLinkedModules();
    for (UClass* Class : FReflection::GetAllClasses())
    {
        if (Class->GetDefaultObject() || !Class->GetPackage() || Class == UObject::StaticClass())
            continue;
        UObject* Default = Class->CreateObject(RF_ClassDefaultObject);
        if (Default)
        {
            Default->AddToRoot();
            Class->SetDefaultObject(Default);
        }
    }
}

bool IsInitialized()
{
    return Initialized.load();
}

int Tick()
{
    return FGameThread::Get().RunPendingTasks();
}

int TickWaiting(double MaxWaitSeconds)
{
    FGameThread::Get().WaitForTasks(MaxWaitSeconds);
    return Tick();
}

void Exit()
{
    Tick();
    FModuleManager::Get().UnloadModules();
}
} // namespace FEngineLoop
