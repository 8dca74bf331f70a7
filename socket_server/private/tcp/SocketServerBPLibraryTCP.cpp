// TCP server control and sending on the facade.
#include "SocketServerBPLibrary.h"
#include "USocketServerPluginTCPServer.h"
#include "tcp/ServerTCPThread.h"
#include "tcp/TCPOutgoingText.h"
#include "tcp/TCPServerEvents.h"

namespace
{
// The entry of the server a call names (optionalServerID, or else the last one
// started) and its ID; null when there is none.
USocketServerPluginTCPServer** NamedServer(TMap<FString, USocketServerPluginTCPServer*>& Servers,
                                           const FString& LastID, const FString& OptionalID, FString& ID)
{
    // ID is filled in even when no entry is found, and stopTCPServer needs it to remove the right
    // entry. With no ID given and no server started yet it stays empty, and the map is not
    // searched at all.
    ID = OptionalID.IsEmpty() ? LastID : OptionalID;
    return ID.IsEmpty() ? nullptr : Servers.Find(ID);
}

// The server object a send goes through; null when there is nothing to send or
// no server object is named.
USocketServerPluginTCPServer* SendingServer(TMap<FString, USocketServerPluginTCPServer*>& Servers,
                                            const FString& LastID, const FString& OptionalID,
                                            bool bNothingToSend)
{
    FString ID;
    // Nothing to send skips the lookup altogether. An entry may also hold a null pointer, which
    // the caller sees the same way as a missing entry.
    USocketServerPluginTCPServer** Found =
        bNothingToSend ? nullptr : NamedServer(Servers, LastID, OptionalID, ID);
    return Found ? *Found : nullptr;
}

// The message as it goes on the wire, or empty when there is nothing to send.
// The message itself is taken, not copied.
FTCPOutgoingText FrameOutgoing(const FTCPFramingSettings& Framing, FString message, bool addLineBreak)
{
    FTCPOutgoingText Wire;
    // Returns before the wrapping is added, so a send that carries only bytes does not put an
    // empty header and footer on the wire.
    if (message.IsEmpty())
        return Wire;
    if (Framing.tcpMessageWrapping)
    {
        Wire.Prefix = Framing.tcpMessageHeader;
        Wire.Suffix = Framing.tcpMessageFooter;
    }
    // The line break follows the footer. With header "<", footer ">" and message "hi", the parts
    // are "<", "hi" and ">\r\n", so the client receives "<hi>\r\n".
    if (addLineBreak)
        Wire.Suffix += u"\r\n";
    Wire.Body = std::move(message);
    return Wire;
}
} // namespace

void USocketServerBPLibrary::startTCPServer(FString& serverID, FString IP, int32 port,
                                            EReceiveFilterServer receiveFilter, FString customServerID)
{
    // Set before the first check, so that each failure event below carries the ID the caller gets
    // back.
    serverID = customServerID.IsEmpty() ? generateUniqueID() : customServerID;
    if (tcpServers.Contains(serverID))
    {
        TCPServerEvents::postServer(false, u"An server with this serverID is already started.", serverID);
        return;
    }
    IPAndPortValidation Valid = validateIPAndPort(IP, port);
    if (!Valid.success)
    {
        TCPServerEvents::postServer(false, u"Can't start server on: " + IP + u":" + FString::FromInt(port),
                                    serverID);
        return;
    }
    // Compares the address text and port with the servers registered here. A port held by some
    // other socket only shows up later, when the listener thread fails to bind and reports it.
    for (const auto& Entry : tcpServers)
    {
        const USocketServerPluginTCPServer* Other = Entry.Value;
        if (Other && Other->IP == IP && Other->port == port)
        {
            TCPServerEvents::postServer(
                false, u"Can't start server. Address is already used by: " + Other->serverID, serverID);
            return;
        }
    }

    // The entry and all fields must be in place before Start: the listener thread reads ipParts,
    // port and serverID from this object as soon as it runs, and a failed listener looks for this
    // very pointer in tcpServers before it removes the entry.
    USocketServerPluginTCPServer* Server = NewObject<USocketServerPluginTCPServer>();
    tcpServers.Add(serverID, Server);
    Server->ipParts = std::move(Valid.ipParts);
    Server->IP = IP;
    Server->receiveFilter = receiveFilter;
    Server->port = port;
    Server->serverID = serverID;
    Server->listenerThread = std::make_shared<FServerTCPThread_>(Server, Server->receiveFilter);
    if (!Server->listenerThread->Start())
    {
        // Reported as a listener that could not start.
        PostListenerNotStarted(Server, serverID);
        // The listener's body normally posts this closing event. It never ran here, so the event
        // is posted in its place, after the failure event whose callback drops and stops the
        // server.
        TCPServerEvents::postServer(
            false,
            u"TCP Server stopped. Depending on the operating system it can take some time until the "
            u"port is free again.",
            serverID);
    }
    // Calls without a server ID go to this server from now on. The early returns above leave the
    // previous default unchanged.
    lastTCPServerID = serverID;
}

void USocketServerBPLibrary::stopTCPServer(FString optionalServerID)
{
    FString ID;
    USocketServerPluginTCPServer** Found = NamedServer(tcpServers, lastTCPServerID, optionalServerID, ID);
    if (!Found)
        return;
    // The server is stopped while its entry still exists, then the entry goes, which frees the ID
    // and the address for another startTCPServer.
    if (*Found)
        (*Found)->stopServer();
    tcpServers.Remove(ID);
}

void USocketServerBPLibrary::stopAllTCPServers()
{
    // Works on a copy of the keys, because stopTCPServer removes entries from the map that would
    // otherwise be iterated.
    TArray<FString> IDs;
    tcpServers.GetKeys(IDs);
    for (const FString& ID : IDs)
        stopTCPServer(ID);
}

void USocketServerBPLibrary::socketServerSendTCPMessage(TArray<FString> clientSessionIDs, FString message,
                                                        TArray<uint8> byteArray, bool addLineBreak,
                                                        FString optionalServerID)
{
    // Emptiness is tested in the condition, before message and byteArray are moved from. Only the
    // text is framed; the bytes are passed on as they came.
    if (USocketServerPluginTCPServer* Server = SendingServer(tcpServers, lastTCPServerID, optionalServerID,
                                                             message.IsEmpty() && byteArray.IsEmpty()))
        Server->sendToSessions(clientSessionIDs,
                               FrameOutgoing(getFramingSettings(), std::move(message), addLineBreak),
                               std::move(byteArray));
}

void USocketServerBPLibrary::socketServerSendTCPMessageToClient(FString clientSessionID, FString message,
                                                                TArray<uint8> byteArray, bool addLineBreak,
                                                                FString optionalServerID)
{
    if (USocketServerPluginTCPServer* Server = SendingServer(tcpServers, lastTCPServerID, optionalServerID,
                                                             message.IsEmpty() && byteArray.IsEmpty()))
        Server->sendToSession(clientSessionID,
                              FrameOutgoing(getFramingSettings(), std::move(message), addLineBreak),
                              std::move(byteArray));
}
