// Datagram reception of a UDP server: one session per sender endpoint, one
// message event per datagram.
#include "USocketServerPluginUDPServer.h"
#include "udp/UDPServerEvents.h"
#include "udp/UDPUndeliveredEvents.h"

namespace
{
// The datagram's text: its bytes up to the first zero byte (bounded by its
// length), from UTF-8; bad sequences become U+FFFD.
FString DatagramText(const uint8* Bytes, int32 Length)
{
    return Length > 0 ? FString::FromUtf8(Bytes, size_t(Length)) : FString();
}
// What an event of Size bytes does once delivered: takes itself off Events.
// Events is not owned: it lives as long as its rooted server object.
FSocketServerDeliveredHook DeliveredHook(FUDPUndeliveredEvents* Events, int64 Size)
{
    FSocketServerDeliveredHook Hook;
    Hook.Call = [](void* Context, int64 Amount)
    { static_cast<FUDPUndeliveredEvents*>(Context)->Delivered(Amount); };
    Hook.Context = std::shared_ptr<void>(std::shared_ptr<void>(), Events);
    Hook.Amount = Size;
    return Hook;
}
} // namespace

void USocketServerPluginUDPServer::onUDPDatagram(const FArrayReaderPtr& data, const FIPv4Endpoint& sender)
{
    static const TArray<uint8> NoBytes;
    const TArray<uint8>& Bytes = data ? *data : NoBytes;
    if (lastSessionID.IsEmpty() || !(sender == lastSender))
    {
        lastSender = sender;
        lastSessionID = sender.ToString();
    }
    const FString& SessionID = lastSessionID;

    FString Message;
    if (receiveFilter == EReceiveFilterServer::E_SAB || receiveFilter == EReceiveFilterServer::E_S)
        Message = DatagramText(Bytes.GetData(), Bytes.Num());
    TArray<uint8> ByteArray;
    if (receiveFilter == EReceiveFilterServer::E_SAB || receiveFilter == EReceiveFilterServer::E_B)
    {
        // The receiver's buffer holds this datagram only: when nothing else
        // refers to it, its bytes are taken rather than copied.
        if (data && data.use_count() == 1)
            ByteArray = std::move(*data);
        else
            ByteArray = Bytes;
    }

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
                                     DeliveredHook(undelivered.get(), Size));
    }
    // While too much waits for the game thread, this thread reads nothing more.
    undelivered->WaitWhileFull();
}
