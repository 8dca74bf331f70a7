#pragma once

#include "objects/Object.h"
#include "reflection/Reflection.h"
#include "sockets/Sockets.h"

// One TCP connection of the socket client. Made only by
// USocketClientBPLibrary::Connect; used on the game thread only.
class USocketClientSocket : public UObject
{
    ZV_DECLARE_CLASS(USocketClientSocket, UObject)
public:
    // Set once by Connect and never replaced. Closing leaves it in place; the
    // descriptor is released when the object is collected.
    FSocketRef Socket;
};
