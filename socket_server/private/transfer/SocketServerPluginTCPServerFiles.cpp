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
    return enterSessionAndStart(session, *Send, [&Files] { return Files->Start(); });
}
