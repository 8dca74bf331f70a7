#pragma once

#include "sockets/Sockets.h"

#include <memory>

class FTCPClientSendDataToServerThread_;

// The end of a file-transfer connection, on the file thread that owns it:
// waits up to 6 s so that the client can take the last bytes (less when the
// client closes first; what it still sends is discarded), closes the socket,
// stops the session's send thread and waits for it, and only then destroys
// the socket through the socket subsystem.
void CloseFileConnection(FSocketRef Socket,
                         const std::shared_ptr<FTCPClientSendDataToServerThread_>& SendThread);
