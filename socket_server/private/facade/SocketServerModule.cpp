#include "modules/ModuleManager.h"

// The SocketServer module has no behaviour of its own.
class FSocketServerModule : public IModuleInterface
{
};

IMPLEMENT_MODULE(FSocketServerModule, SocketServer)
