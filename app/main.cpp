#include "launch/EngineLoop.h"
#include "modules/ModuleManager.h"

#include <cstdio>

int main()
{
    FEngineLoop::PreInit();
    for (const auto& M : FModuleManager::GetStaticallyLinkedModules())
        std::printf("module %s\n", M.Name.ToUtf8().c_str());
    FEngineLoop::Tick();
    FEngineLoop::Exit();
    return 0;
}
