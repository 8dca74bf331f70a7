// Datagram reception of a UDP server: one session per sender endpoint, one
// message event per datagram.
#include "USocketServerPluginUDPServer.h"
#include "core/Utf8.h"
#include "udp/UDPServerEvents.h"
#include "udp/UDPUndeliveredEvents.h"

void USocketServerPluginUDPServer::onUDPDatagram(const FArrayReaderPtr& data, const FIPv4Endpoint& sender)
{
    static const TArray<uint8> NoBytes;
    const TArray<uint8>& Bytes = data ? *data : NoBytes;
    const FString SessionID = sender.ToString();

    TArray<uint8> ByteArray;
    if (receiveFilter == EReceiveFilterServer::E_SAB || receiveFilter == EReceiveFilterServer::E_B)
        ByteArray = Bytes;
    FString Message;
    if (receiveFilter == EReceiveFilterServer::E_SAB || receiveFilter == EReceiveFilterServer::E_S)
        // Bounded by the datagram's length; stops at the first zero byte; bad sequences become U+FFFD.
        Message = FString(Utf8::Decode(Bytes.GetData(), static_cast<size_t>(Bytes.Num())));

    const int64 Size = int64(Message.Len()) * int64(sizeof(TCHAR)) + ByteArray.Num() +
                       FUDPUndeliveredEvents::EventOverheadBytes;
    {
        std::lock_guard Lock(mutex);
        // A datagram that arrives while the server stops is dropped.
        if (stopped)
            return;
        if (!sessions.Contains(SessionID))
        {
            FClientSocketSession Session;
            Session.IP = sender.Address.ToString();
            Session.port = sender.Port;
            Session.sessionID = SessionID;
            Session.serverID = serverID;
            Session.connectionProtocol = EServerSocketConnectionProtocol::E_UDP;
            // The session's own socket is made when a send first needs it.
            sessions.Add(SessionID, std::move(Session));
        }
        undelivered->Posted(Size);
        // Posted under the lock, so it reaches the game thread before the event of a stop that follows.
        UDPServerEvents::postMessage(SessionID, std::move(Message), std::move(ByteArray), serverID,
                                     [Events = undelivered.get(), Size] { Events->Delivered(Size); });
    }
    // While too much waits for the game thread, this thread reads nothing more.
    undelivered->WaitWhileFull();
}
