// File-server mode of a TCP server: how an accepted client is served.
#include "TCPClientReceiveFilesFromServerThread.h"
#include "TCPClientSendDataToServerThread.h"
#include "USocketServerPluginTCPServer.h"

bool USocketServerPluginTCPServer::startFileClientThreads(FClientSocketSession& session)
{
    // The file-request thread takes the place of the receive thread; the send
    // thread still carries what content sends to the client.
    const FClientSocketSession Copy = session;
    auto Send = std::make_shared<FTCPClientSendDataToServerThread_>(this, Copy);
    auto Files = std::make_shared<FTCPClientReceiveFilesFromServerThread>(this, Copy, fileDirectory, Send);
    session.sendThread = Send;
    {
        std::lock_guard Lock(sessionsMutex);
        if (!running)
            return false;
        // Entered before the file-request thread runs, so its first lookup finds it.
        sessions.Add(session.sessionID, session);
    }
    const auto Abandon = [this, &session]
    {
        std::lock_guard Lock(sessionsMutex);
        sessions.Remove(session.sessionID);
    };
    if (!Send->Start())
    {
        Abandon();
        return false;
    }
    if (!Files->Start())
    {
        Send->Stop();
        Send->Join();
        Abandon();
        return false;
    }
    return true;
}
