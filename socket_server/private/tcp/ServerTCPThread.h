#pragma once

#include "SocketServerTypes.h"
#include "sockets/Sockets.h"
#include "threads/Runnable.h"
#include "threads/RunnableThread.h"

#include <atomic>
#include <memory>
#include <vector>

class USocketServerPluginTCPServer;
class FTCPClientReceiveDataFromServerThread;

// Reports that a server's listener could not start. On the game thread the
// server is then dropped from the facade (unless another one has been
// registered under its ID since) and stopped. Any thread.
void PostListenerNotStarted(USocketServerPluginTCPServer* Server, const FString& ServerID);

// The listener of one TCP server: binds, listens and turns accepted
// connections into sessions. When it ends it waits for the connection threads
// it started, and its last event carries the reference that keeps it alive
// until the game thread has reaped it.
class FServerTCPThread_ : public FRunnable, public std::enable_shared_from_this<FServerTCPThread_>
{
public:
    FServerTCPThread_(USocketServerPluginTCPServer* InServer, EReceiveFilterServer InReceiveFilter);
    ~FServerTCPThread_() override;

    // Game thread: creates and starts the engine thread; false when it cannot
    // be created (nothing runs then).
    bool Start();
    // Any thread: asks the accept loop to end (within its current 1 s wait).
    void Stop() override { run = false; }
    // Waits until the body has returned. Not on this thread.
    void Join();

    uint32 Run() override;

    std::atomic<bool> run{true};

private:
    // A connection taken from the accept queue whose threads are not started yet.
    struct FPendingConnection
    {
        FString sessionID;
        FInternetAddrRef peer;
        FSocketRef socket;
    };

    void listenAndAccept();
    // Accepts into accepted while connections wait; true when an accept failed.
    bool AcceptPending(FSocket& Listener, ISocketSubsystem* Subsystem);
    // Enters the session and starts its threads, or closes the connection.
    void StartSession(FPendingConnection& Pending, const FString& serverID, ISocketSubsystem* subsystem);
    void ReapFinishedConnections(bool bWaitForAll);

    USocketServerPluginTCPServer* const server;
    const EReceiveFilterServer receiveFilter;
    std::unique_ptr<FRunnableThread> thread; // set by Start; joined by Join
    std::shared_ptr<FServerTCPThread_> self; // held by the body while it runs
    // This thread only: receive threads started here, until they have ended.
    std::vector<std::shared_ptr<FTCPClientReceiveDataFromServerThread>> connections;
    std::vector<FPendingConnection> accepted; // this thread only, in accept order
};
