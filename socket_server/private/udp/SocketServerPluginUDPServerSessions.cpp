// Session look-up, removal and the stop of a UDP server.
#include "SocketServerBPLibrary.h"
#include "USocketServerPluginUDPServer.h"
#include "udp/ServerUDPThread.h"
#include "udp/UDPClientSendDataToServerThread.h"
#include "udp/UDPUndeliveredEvents.h"

std::optional<FClientSocketSession> USocketServerPluginUDPServer::findSession(const FString& sessionID) const
{
    std::lock_guard Lock(mutex);
    if (const FClientSocketSession* Session = sessions.Find(sessionID))
        return *Session;
    return std::nullopt;
}

TMap<FString, FClientSocketSession> USocketServerPluginUDPServer::copySessions() const
{
    std::lock_guard Lock(mutex);
    return sessions;
}

void USocketServerPluginUDPServer::removeSession(const FString& sessionID)
{
    int32 Removed = 0;
    {
        std::lock_guard Lock(mutex);
        // The session's own socket goes with its last reference (a queued send may still hold it).
        Removed = sessions.Remove(sessionID);
    }
    if (Removed > 0)
        if (USocketServerBPLibrary* Target = USocketServerBPLibrary::getSocketServerTarget())
            Target->unregisterClientEvent(sessionID);
}

void USocketServerPluginUDPServer::stopServer()
{
    TArray<FString> SessionIDs;
    FUDPServerRemains Remains;
    {
        std::lock_guard Lock(mutex);
        // From here on no session is added and no socket installed.
        stopped = true;
        sessions.GetKeys(SessionIDs);
        Remains.socket = std::move(socket);
        Remains.udpReceiver = std::move(udpReceiver);
    }
    undelivered->Release(); // a receiver held back by content goes on to see its stop
    for (const FString& SessionID : SessionIDs)
        removeSession(SessionID);

    if (Remains.udpReceiver)
        Remains.udpReceiver->Stop();
    Remains.setupThread = std::move(setupThread);
    std::shared_ptr<FUDPClientSendDataToServerThread_> Sender = std::move(sendThread);

    // Unless a queued send may still need the socket, it is released here: closed, the receiver's
    // wait ends at once, so the port is free again when the stop returns.
    if (!Sender || !Sender->hasPendingItems())
        Remains.release();
    // The send thread sends what is queued, then releases what is left.
    if (Sender)
        FUDPClientSendDataToServerThread_::stop(std::move(Sender), std::move(Remains));
}
