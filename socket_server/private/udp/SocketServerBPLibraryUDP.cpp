// UDP server control and sending on the facade.
#include "SocketServerBPLibrary.h"

#include "USocketServerPluginUDPServer.h"
#include "udp/ServerUDPThread.h"
#include "udp/UDPClientSendDataToServerThread.h"
#include "udp/UDPServerEvents.h"

void USocketServerBPLibrary::startUDPServer(FString& serverID, FString IP, int32 port, bool multicast,
                                            EReceiveFilterServer receiveFilter, FString customServerID,
                                            int32 maxPacketSize)
{
    serverID = customServerID.IsEmpty() ? generateUniqueID() : customServerID;

    if (udpServers.Contains(serverID))
    {
        UDPServerEvents::postConnection(false, u"An server with this serverID is already started.", serverID);
        return;
    }
    IPAndPortValidation Validation = validateIPAndPort(IP, port);
    if (!Validation.success || Validation.ipParts.Num() != 4)
    {
        UDPServerEvents::postConnection(
            false, u"Can't start server on: " + IP + u":" + FString::FromInt(port), serverID);
        return;
    }
    for (const auto& Entry : udpServers)
    {
        const USocketServerPluginUDPServer* Other = Entry.Value;
        if (Other->IP == IP && Other->port == port)
        {
            UDPServerEvents::postConnection(
                false, u"Can't start server. Address is already used by: " + Other->serverID, serverID);
            return;
        }
    }

    USocketServerPluginUDPServer* Server = NewObject<USocketServerPluginUDPServer>();
    udpServers.Add(serverID, Server);
    Server->ipParts = Validation.ipParts;
    Server->IP = IP;
    Server->receiveFilter = receiveFilter;
    Server->port = port;
    Server->serverID = serverID;
    Server->maxPacketSize =
        (maxPacketSize >= 1 && maxPacketSize <= USocketServerPluginUDPServer::MaxDatagramSize)
            ? maxPacketSize
            : USocketServerPluginUDPServer::MaxDatagramSize;

    Server->setupThread = FServerUDPThread_::start(Server, multicast);
    if (!Server->setupThread)
        UDPServerEvents::postConnection(false,
                                        u"Unable to open UDP Server: " +
                                            FString::Printf("%d.%d.%d.%d:%d", Server->ipParts[0],
                                                            Server->ipParts[1], Server->ipParts[2],
                                                            Server->ipParts[3], port) +
                                            u" | Can't start the set-up thread.",
                                        serverID);
    Server->sendThread = FUDPClientSendDataToServerThread_::start(Server);
    lastUDPServerID = serverID;
}

void USocketServerBPLibrary::stopUDPServer(FString optionalServerID)
{
    const FString ServerID = optionalServerID.IsEmpty() ? lastUDPServerID : optionalServerID;
    if (ServerID.IsEmpty())
        return;
    USocketServerPluginUDPServer* Server = udpServers.FindRef(ServerID);
    if (!Server)
        return;
    Server->stopServer();
    udpServers.Remove(ServerID);
    UDPServerEvents::postConnection(false, u"UDP Server stopped.", ServerID);
}

void USocketServerBPLibrary::stopAllUDPServers()
{
    TArray<FString> ServerIDs;
    udpServers.GetKeys(ServerIDs);
    for (const FString& ServerID : ServerIDs)
        stopUDPServer(ServerID);
}

namespace
{
// The server a send goes to, with the line break applied; null when nothing is to be sent.
USocketServerPluginUDPServer* sendTarget(const TMap<FString, USocketServerPluginUDPServer*>& udpServers,
                                         const FString& lastUDPServerID, const FString& optionalServerID,
                                         FString& message, const TArray<uint8>& byteArray, bool addLineBreak)
{
    if (message.IsEmpty() && byteArray.IsEmpty())
        return nullptr;
    const FString ServerID = optionalServerID.IsEmpty() ? lastUDPServerID : optionalServerID;
    if (ServerID.IsEmpty())
        return nullptr;
    USocketServerPluginUDPServer* Server = udpServers.FindRef(ServerID);
    if (Server && !message.IsEmpty() && addLineBreak)
        message += u"\r\n";
    return Server;
}
} // namespace

void USocketServerBPLibrary::socketServerSendUDPMessage(TArray<FString> clientSessionIDs, FString message,
                                                        TArray<uint8> byteArray, bool addLineBreak,
                                                        bool asynchronous,
                                                        ESocketServerUDPSocketType socketType,
                                                        FString optionalServerID)
{
    if (USocketServerPluginUDPServer* Server =
            sendTarget(udpServers, lastUDPServerID, optionalServerID, message, byteArray, addLineBreak))
        Server->sendToSessions(std::move(clientSessionIDs), std::move(message), std::move(byteArray),
                               asynchronous, socketType);
}

void USocketServerBPLibrary::socketServerSendUDPMessageTo(FString ip, int32 port, FString message,
                                                          TArray<uint8> byteArray, bool addLineBreak,
                                                          bool asynchronous, FString optionalServerID)
{
    if (USocketServerPluginUDPServer* Server =
            sendTarget(udpServers, lastUDPServerID, optionalServerID, message, byteArray, addLineBreak))
        Server->sendTo(std::move(ip), port, std::move(message), std::move(byteArray), asynchronous);
}

void USocketServerBPLibrary::socketServerSendUDPMessageToClient(FString clientSessionID, FString message,
                                                                TArray<uint8> byteArray, bool addLineBreak,
                                                                bool asynchronous,
                                                                ESocketServerUDPSocketType socketType,
                                                                FString optionalServerID)
{
    if (USocketServerPluginUDPServer* Server =
            sendTarget(udpServers, lastUDPServerID, optionalServerID, message, byteArray, addLineBreak))
        Server->sendToSession(std::move(clientSessionID), std::move(message), std::move(byteArray),
                              asynchronous, socketType);
}
