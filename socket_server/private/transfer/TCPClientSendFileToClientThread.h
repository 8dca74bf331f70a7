#pragma once

#include "ClientSocketSession.h"
#include "facade/SelfReleasingThread.h"

#include <memory>

class USocketServerPluginTCPServer;

// Sends one file of a file server to the client that asked for it, from a
// start position to its end, then ends the transfer: posts the end event
// (whose task removes the session), closes the connection and stops the
// session's send thread. Keeps itself alive while its body runs and is
// released on the game thread once its thread has ended.
class FTCPClientSendFileToClientThread : public FSelfReleasingThread
{
public:
    // InSession is the session as stored, with its send thread.
    FTCPClientSendFileToClientThread(USocketServerPluginTCPServer* InServer, FClientSocketSession InSession,
                                     FString InFilePath, int64 InStartPosition);
    ~FTCPClientSendFileToClientThread() override;

    // Creates and starts the engine thread; false when it cannot be created (nothing runs then).
    bool Start();

private:
    void Body() override { sendFile(); }
    void sendFile();
    // Sends all Count bytes, waiting for room in 1 s steps while the session
    // exists; false when the connection failed or the session was removed.
    bool sendAll(const uint8* Data, int32 Count);

    USocketServerPluginTCPServer* const server;
    FClientSocketSession session;
    const FString filePath;
    bool run = true; // this thread only
    const int64 startPosition;
};
