// Sending from a UDP server: to sessions and to any endpoint, at once or
// through the send thread, split by maxPacketSize.
#include "SocketServerBPLibrary.h"
#include "USocketServerPluginUDPServer.h"
#include "sockets/UdpSocketBuilder.h"
#include "udp/UDPClientSendDataToServerThread.h"
#include "udp/UDPServerEvents.h"

#include <algorithm>

void USocketServerPluginUDPServer::sendChunked(const FSocketRef& sendSocket, TArray<uint8>& payload,
                                               const FInternetAddr& address) const
{
    const int32 Length = payload.Num();
    const int32 Piece = std::clamp(maxPacketSize, 1, MaxDatagramSize);
    // One datagram per piece; a refused or short send is not retried and the rest still go out.
    int32 Sent = 0;
    if (Length <= Piece)
        sendSocket->SendTo(payload.GetData(), Length, Sent, address);
    else
        for (int32 Offset = 0; Offset < Length; Offset += Piece)
            sendSocket->SendTo(payload.GetData() + Offset, std::min(Piece, Length - Offset), Sent, address);
    payload.Empty();
}

void USocketServerPluginUDPServer::deliver(const FSocketRef& sendSocket, FInternetAddr& address,
                                           const FString& ip, int32 destinationPort, const FString& message,
                                           TArray<uint8> byteArray) const
{
    bool bIpAccepted = true;
    address.SetIp(ip, bIpAccepted);
    address.SetPort(destinationPort);
    if (!bIpAccepted || !sendSocket)
        return;
    if (!byteArray.IsEmpty())
        sendChunked(sendSocket, byteArray, address);
    if (!message.IsEmpty())
    {
        const std::string Utf8 = message.ToUtf8();
        TArray<uint8> Text(reinterpret_cast<const uint8*>(Utf8.data()), static_cast<int32>(Utf8.size()));
        sendChunked(sendSocket, Text, address);
    }
}

bool USocketServerPluginUDPServer::sessionTarget(const FString& sessionID,
                                                 ESocketServerUDPSocketType socketType, FString& ip,
                                                 int32& destinationPort, FSocketRef& sendSocket)
{
    FSocketRef ServerSocket;
    FSocketRef SessionSocket;
    {
        std::lock_guard Lock(mutex);
        const FClientSocketSession* Session = sessions.Find(sessionID);
        if (!Session)
            return false;
        ip = Session->IP;
        destinationPort = Session->port;
        ServerSocket = socket;
        SessionSocket = Session->socket;
    }
    if (ServerSocket && socketType != ESocketServerUDPSocketType::E_SSS_CLIENT)
    {
        sendSocket = std::move(ServerSocket);
        return true;
    }
    if (!SessionSocket)
    {
        // First use of the session's own socket. Only the game thread sets it
        // or removes sessions, so the session found above is still there.
        SessionSocket = FUdpSocketBuilder(FString()).Build();
        std::lock_guard Lock(mutex);
        if (FClientSocketSession* Session = sessions.Find(sessionID))
        {
            if (Session->socket)
                SessionSocket = Session->socket;
            else
                Session->socket = SessionSocket;
        }
    }
    sendSocket = std::move(SessionSocket);
    return true;
}

void USocketServerPluginUDPServer::sendToSession(FString sessionID, FString message, TArray<uint8> byteArray,
                                                 bool asynchronous, ESocketServerUDPSocketType socketType)
{
    FString SessionIP;
    int32 SessionPort = 0;
    FSocketRef SendSocket;
    if (!sessionTarget(sessionID, socketType, SessionIP, SessionPort, SendSocket))
    {
        UDPServerEvents::postConnection(
            false, u"Can't send message. SessionID not found on this server: " + sessionID, serverID);
        return;
    }
    if (asynchronous)
    {
        if (sendThread)
            sendThread->queueMessage(std::move(SessionIP), SessionPort, std::move(message),
                                     std::move(byteArray), std::move(SendSocket));
        return;
    }
    ISocketSubsystem* Subsystem = USocketServerBPLibrary::getSocketSubsystem();
    FInternetAddrRef Address = Subsystem ? Subsystem->CreateInternetAddr() : nullptr;
    if (Address)
        deliver(SendSocket, *Address, SessionIP, SessionPort, message, std::move(byteArray));
}

void USocketServerPluginUDPServer::sendToSessions(TArray<FString> sessionIDs, FString message,
                                                  TArray<uint8> byteArray, bool asynchronous,
                                                  ESocketServerUDPSocketType socketType)
{
    for (const FString& SessionID : sessionIDs)
        sendToSession(SessionID, message, byteArray, asynchronous, socketType);
}

void USocketServerPluginUDPServer::sendTo(FString ip, int32 destinationPort, FString message,
                                          TArray<uint8> byteArray, bool asynchronous)
{
    FSocketRef ServerSocket = getSocket();
    if (!ServerSocket)
        return;
    if (asynchronous)
    {
        if (sendThread)
            sendThread->queueMessage(std::move(ip), destinationPort, std::move(message), std::move(byteArray),
                                     std::move(ServerSocket));
        return;
    }
    ISocketSubsystem* Subsystem = USocketServerBPLibrary::getSocketSubsystem();
    FInternetAddrRef Address = Subsystem ? Subsystem->CreateInternetAddr() : nullptr;
    if (Address)
        deliver(ServerSocket, *Address, ip, destinationPort, message, std::move(byteArray));
}
