#include "tcp/ServerTCPThread.h"

#include "SocketServerBPLibrary.h"
#include "USocketServerPluginTCPServer.h"
#include "tcp/TCPClientReceiveDataFromServerThread.h"
#include "tcp/TCPKeepAlive.h"
#include "tcp/TCPServerEvents.h"

namespace
{
constexpr double AcceptWaitSeconds = 1.0;
constexpr int32 ListenBacklog = 8;
// Pause after a failed wait, accept or thread creation (for instance when
// descriptors run out), so that the listener does not spin.
constexpr float FailureBackOffSeconds = 0.1f;
// Connections taken from the accept queue before their threads are started.
constexpr size_t MaxAcceptsPerWake = 64;
} // namespace

void PostListenerNotStarted(USocketServerPluginTCPServer* Server, const FString& ServerID)
{
    TCPServerEvents::postServer(
        false, u"TCP Server not started. Please check IP,Port or your firewall.", ServerID,
        [Server, ID = ServerID]
        {
            if (USocketServerBPLibrary* Facade = USocketServerBPLibrary::getSocketServerTarget())
            {
                USocketServerPluginTCPServer** Registered = Facade->tcpServers.Find(ID);
                if (Registered && *Registered == Server)
                    Facade->tcpServers.Remove(ID);
            }
            Server->stopServer();
        });
}

FServerTCPThread_::FServerTCPThread_(USocketServerPluginTCPServer* InServer,
                                     EReceiveFilterServer InReceiveFilter)
    : server(InServer), receiveFilter(InReceiveFilter)
{
    accepted.reserve(MaxAcceptsPerWake);
}

FServerTCPThread_::~FServerTCPThread_()
{
    run = false;
    Join();
}

bool FServerTCPThread_::Start()
{
    self = shared_from_this();
    thread = FRunnableThread::Create(this, u"FServerTCPThread_" + USocketServerBPLibrary::generateUniqueID());
    if (!thread)
    {
        self.reset(); // the body never ran
        return false;
    }
    return true;
}

void FServerTCPThread_::Join()
{
    if (thread)
        thread->WaitForCompletion();
}

uint32 FServerTCPThread_::Run()
{
    listenAndAccept();
    return 0;
}

void FServerTCPThread_::listenAndAccept()
{
    const TArray<int32> ipParts = server->ipParts;
    const FString serverID = server->serverID;
    const int32 port = server->port;

    ISocketSubsystem* subsystem = USocketServerBPLibrary::getSocketSubsystem();
    FSocketRef listener;
    if (subsystem)
    {
        const FIPv4Address Address(static_cast<uint8>(ipParts[0]), static_cast<uint8>(ipParts[1]),
                                   static_cast<uint8>(ipParts[2]), static_cast<uint8>(ipParts[3]));
        const FInternetAddrRef Endpoint =
            FIPv4Endpoint(Address, static_cast<uint16>(port & 0xFFFF)).ToInternetAddr();
        listener =
            subsystem->CreateSocket(ESocketType::SOCKTYPE_Streaming, u"USocketServerBPLibraryListenerSocket",
                                    Endpoint->GetProtocolType());
        if (listener)
        {
            listener->SetLinger(false, 0);
            // Lets a restarted server bind while connections of the previous
            // one are still in TIME_WAIT; a port that another socket listens
            // on stays refused.
            listener->SetReuseAddr(true);
            if (!listener->Bind(*Endpoint) || !listener->Listen(ListenBacklog))
            {
                listener->Close();
                subsystem->DestroySocket(std::move(listener));
                listener.reset();
            }
        }
    }

    if (!listener)
    {
        PostListenerNotStarted(server, serverID);
    }
    else
    {
        TCPServerEvents::postServer(true, u"TCP Server started.", serverID);
        while (run)
        {
            bool bPending = false;
            const bool bWaited =
                listener->WaitForPendingConnection(bPending, FTimespan::FromSeconds(AcceptWaitSeconds));
            ReapFinishedConnections(false);
            if (!run)
                break;
            if (!bWaited)
            {
                FPlatformProcess::Sleep(FailureBackOffSeconds);
                continue;
            }
            if (!bPending)
                continue;

            // Every connection waiting is taken before their threads start, so
            // that the short accept queue is free again at once.
            const bool bAcceptFailed = AcceptPending(*listener, subsystem);
            for (FPendingConnection& Pending : accepted)
                StartSession(Pending, serverID, subsystem);
            accepted.clear();
            if (bAcceptFailed)
                FPlatformProcess::Sleep(FailureBackOffSeconds); // no session, no event, no threads
        }
        listener->Close();
        FPlatformProcess::Sleep(1.0f);
        subsystem->DestroySocket(std::move(listener));
    }

    // Every connection thread started here has ended before the stopped row.
    ReapFinishedConnections(true);
    TCPServerEvents::postServer(
        false,
        u"TCP Server stopped. Depending on the operating system it can take some time until the port "
        u"is free again.",
        serverID, [Self = std::move(self)] { Self->Join(); });
}

void FServerTCPThread_::ReapFinishedConnections(bool bWaitForAll)
{
    std::erase_if(connections,
                  [bWaitForAll](const std::shared_ptr<FTCPClientReceiveDataFromServerThread>& Thread)
                  {
                      if (!bWaitForAll && !Thread->IsFinished())
                          return false;
                      Thread->Join();
                      return true;
                  });
}

bool FServerTCPThread_::AcceptPending(FSocket& Listener, ISocketSubsystem* Subsystem)
{
    bool bPending = true; // the listener's wait said so
    while (bPending && accepted.size() < MaxAcceptsPerWake)
    {
        FPendingConnection Pending;
        Pending.sessionID = USocketServerBPLibrary::generateUniqueID();
        ISocketSubsystem* Current = USocketServerBPLibrary::getSocketSubsystem();
        Pending.peer = (Current ? Current : Subsystem)->CreateInternetAddr();
        Pending.socket = Listener.Accept(*Pending.peer, Pending.sessionID);
        if (!Pending.socket)
            return true;
        TCPKeepAlive::Apply(*Pending.socket); // a peer that vanishes ends as a lost connection
        // Each send pass goes out at once: held back behind a delayed
        // acknowledgement, the last pieces of a burst waited tens of ms.
        Pending.socket->SetNoDelay(true);
        accepted.push_back(std::move(Pending));
        if (!Listener.WaitForPendingConnection(bPending, FTimespan::FromSeconds(0)))
            break;
    }
    return false;
}

void FServerTCPThread_::StartSession(FPendingConnection& Pending, const FString& serverID,
                                     ISocketSubsystem* subsystem)
{
    FClientSocketSession session;
    session.IP = Pending.peer->ToString(false);
    session.port = Pending.peer->GetPort();
    session.sessionID = Pending.sessionID;
    session.serverID = serverID;
    session.socket = Pending.socket;
    session.connectionProtocol = EServerSocketConnectionProtocol::E_TCP;
    if (server->startClientThreads(session, receiveFilter))
    {
        if (session.receiveThread) // none in file-server mode
            connections.push_back(session.receiveThread);
        return;
    }
    // Not served (server stopping, or no thread could be made): the client
    // only sees the connection closed.
    session = FClientSocketSession();
    Pending.socket->Close();
    subsystem->DestroySocket(std::move(Pending.socket));
    if (server->running)
        FPlatformProcess::Sleep(FailureBackOffSeconds);
}
