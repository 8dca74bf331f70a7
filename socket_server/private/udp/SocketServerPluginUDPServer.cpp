// The UDP server object: registration, construction and the hand-over of the
// socket that its set-up thread opened.
#include "USocketServerPluginUDPServer.h"

#include "reflection/Registration.h"
#include "udp/ServerUDPThread.h"
#include "udp/UDPClientSendDataToServerThread.h"
#include "udp/UDPServerEvents.h"
#include "udp/UDPUndeliveredEvents.h"

ZV_IMPLEMENT_CLASS(USocketServerPluginUDPServer, "/Script/SocketServer", [](auto&) {})

USocketServerPluginUDPServer::USocketServerPluginUDPServer()
    : undelivered(std::make_unique<FUDPUndeliveredEvents>())
{
    AddToRoot();
}

USocketServerPluginUDPServer::~USocketServerPluginUDPServer() = default;

USocketServerPluginUDPServer::EInstallResult
USocketServerPluginUDPServer::installSocket(const FSocketRef& openedSocket,
                                            std::unique_ptr<FUdpSocketReceiver>& receiver,
                                            const FString& startedMessage)
{
    std::lock_guard Lock(mutex);
    if (stopped)
        return EInstallResult::Stopped;
    // Started under the lock, so a stop sees either no receiver or a running one.
    if (!receiver->Start())
        return EInstallResult::ReceiverFailed;
    socket = openedSocket;
    udpReceiver = std::move(receiver);
    // Posted under the lock, so it reaches content before the event of a stop that follows.
    UDPServerEvents::postConnection(true, startedMessage, serverID);
    return EInstallResult::Installed;
}

FSocketRef USocketServerPluginUDPServer::getSocket() const
{
    std::lock_guard Lock(mutex);
    return socket;
}
