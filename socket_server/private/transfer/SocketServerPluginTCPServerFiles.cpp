// File-server mode of a TCP server: the thread that serves an accepted client.
#include "USocketServerPluginTCPServer.h"

#include "transfer/TCPClientReceiveFilesFromServerThread.h"

std::function<bool()> USocketServerPluginTCPServer::makeFileRequestThread(
    const FClientSocketSession& session, const std::shared_ptr<FTCPClientSendDataToServerThread_>& send)
{
    // The file-request thread takes the place of the receive thread; the send
    // thread still carries what content sends to the client.
    auto Files = std::make_shared<FTCPClientReceiveFilesFromServerThread>(this, session, fileDirectory, send);
    return [Files] { return Files->Start(); };
}
