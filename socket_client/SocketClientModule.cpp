#include "modules/ModuleManager.h"

// The SocketClient module has no behaviour of its own.
class FSocketClientModule : public IModuleInterface
{
};

IMPLEMENT_MODULE(FSocketClientModule, SocketClient)
