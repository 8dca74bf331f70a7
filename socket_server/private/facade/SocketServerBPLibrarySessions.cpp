// Session queries and closing. Every look-up works on a copy of a session or
// of a session map taken under that server's lock.
#include "SocketServerBPLibrary.h"
#include "USocketServerPluginTCPServer.h"
#include "USocketServerPluginUDPServer.h"

namespace
{
template <typename TServer> TServer* Registered(const TMap<FString, TServer*>& Servers, const FString& ID)
{
    if (ID.IsEmpty())
        return nullptr;
    TServer* const* Found = Servers.Find(ID);
    return Found ? *Found : nullptr;
}
} // namespace

void USocketServerBPLibrary::removeSessionAndCloseConnection(FString sessionId, FString optionalServerID)
{
    const FString UdpID = optionalServerID.IsEmpty() ? lastUDPServerID : optionalServerID;
    const FString TcpID = optionalServerID.IsEmpty() ? lastTCPServerID : optionalServerID;
    if (USocketServerPluginUDPServer* Udp = Registered(udpServers, UdpID))
        Udp->removeSession(sessionId);
    if (USocketServerPluginTCPServer* Tcp = Registered(tcpServers, TcpID))
        Tcp->removeSession(sessionId);
}

void USocketServerBPLibrary::serverPluginGetSocketSessionIds(const FString optionalServerID,
                                                             TArray<FString>& sessionIDs)
{
    const FString UdpID = optionalServerID.IsEmpty() ? lastUDPServerID : optionalServerID;
    const FString TcpID = optionalServerID.IsEmpty() ? lastTCPServerID : optionalServerID;
    if (USocketServerPluginUDPServer* Udp = Registered(udpServers, UdpID))
    {
        for (const auto& Entry : Udp->copySessions())
            sessionIDs.Add(Entry.Key);
    }
    else if (USocketServerPluginTCPServer* Tcp = Registered(tcpServers, TcpID))
    {
        sessionIDs.Append(Tcp->getSessionIDs());
    }
}

void USocketServerBPLibrary::serverPluginGetSocketSessionInfoByServerID(
    const FString serverID, const FString sessionID, bool& sessionFound, FString& IP, int32& port,
    EServerSocketConnectionProtocol& connectionProtocol)
{
    sessionFound = false;
    if (sessionID.IsEmpty())
        return;
    // The UDP registry decides first: a TCP server under the same ID is not searched.
    std::optional<FClientSocketSession> Session;
    if (USocketServerPluginUDPServer* Udp = Registered(udpServers, serverID))
        Session = Udp->findSession(sessionID);
    else if (USocketServerPluginTCPServer* Tcp = Registered(tcpServers, serverID))
        Session = Tcp->findSession(sessionID);
    if (Session)
    {
        sessionFound = true;
        IP = Session->IP;
        port = Session->port;
        connectionProtocol = Session->connectionProtocol;
        return;
    }
    IP.Empty();
    port = -1;
    connectionProtocol = EServerSocketConnectionProtocol::E_NotSet;
}

void USocketServerBPLibrary::serverPluginGetSocketSessionInfo(
    const FString sessionID, bool& sessionFound, FString& IP, int32& port,
    EServerSocketConnectionProtocol& connectionProtocol, FString& serverID)
{
    sessionFound = false;
    if (sessionID.IsEmpty())
        return;
    IP.Empty();
    port = -1;
    connectionProtocol = EServerSocketConnectionProtocol::E_NotSet;
    TArray<FString> ServerIDs;
    udpServers.GetKeys(ServerIDs);
    TArray<FString> TcpIDs;
    tcpServers.GetKeys(TcpIDs);
    ServerIDs.Append(TcpIDs);
    for (const FString& ID : ServerIDs)
    {
        serverPluginGetSocketSessionInfoByServerID(ID, sessionID, sessionFound, IP, port, connectionProtocol);
        if (sessionFound)
        {
            serverID = ID;
            return;
        }
    }
}
