// Sending from a UDP server: to sessions and to any endpoint, at once or
// through the send thread, split by maxPacketSize.
#include "SocketServerBPLibrary.h"
#include "USocketServerPluginUDPServer.h"
#include "sockets/UdpSocketBuilder.h"
#include "udp/UDPClientSendDataToServerThread.h"
#include "udp/UDPSendBatch.h"
#include "udp/UDPServerEvents.h"

#include <algorithm>

void USocketServerPluginUDPServer::sendChunked(const FSocketRef& sendSocket, TArray<uint8>& payload,
                                               const FInternetAddr& address) const
{
    sendPieces(sendSocket, payload.GetData(), payload.Num(), address);
    payload.Empty();
}

void USocketServerPluginUDPServer::sendPieces(const FSocketRef& sendSocket, const uint8* bytes, int32 length,
                                              const FInternetAddr& address) const
{
    // One datagram per piece; a refused or short send is not retried and the rest still go out.
    int32 Sent = 0;
    ForEachUDPPiece(length, std::clamp(maxPacketSize, 1, MaxDatagramSize),
                    [&](int32 Offset, int32 Count)
                    { sendSocket->SendTo(bytes + Offset, Count, Sent, address); });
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
        sendPieces(sendSocket, reinterpret_cast<const uint8*>(Utf8.data()), static_cast<int32>(Utf8.size()),
                   address);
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
    // A fresh address per delivery, from the subsystem of the current platform (a plain value: no heap).
    FInternetAddr Address;
    if (USocketServerBPLibrary::getSocketSubsystem())
        deliver(SendSocket, Address, SessionIP, SessionPort, message, std::move(byteArray));
}

void USocketServerPluginUDPServer::sendToSessions(TArray<FString> sessionIDs, FString message,
                                                  TArray<uint8> byteArray, bool asynchronous,
                                                  ESocketServerUDPSocketType socketType)
{
    // Each session gets its own copy of the payload; the last one takes it.
    const int32 Count = sessionIDs.Num();
    for (int32 Index = 0; Index < Count; ++Index)
    {
        if (Index + 1 < Count)
            sendToSession(sessionIDs[Index], message, byteArray, asynchronous, socketType);
        else
            sendToSession(std::move(sessionIDs[Index]), std::move(message), std::move(byteArray),
                          asynchronous, socketType);
    }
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
    FInternetAddr Address; // as above
    if (USocketServerBPLibrary::getSocketSubsystem())
        deliver(ServerSocket, Address, ip, destinationPort, message, std::move(byteArray));
}
