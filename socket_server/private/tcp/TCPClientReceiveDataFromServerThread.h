#pragma once

#include "ClientSocketSession.h"
#include "threads/Runnable.h"
#include "threads/RunnableThread.h"

#include <atomic>
#include <memory>

class USocketServerPluginTCPServer;

// Reads what one TCP client sends and posts its messages; while too much of
// them waits for the game thread it reads nothing more. When it leaves its
// loop it posts "Client disconnected", closes the connection's socket, stops
// the connection's send thread and waits for it.
class FTCPClientReceiveDataFromServerThread : public FRunnable
{
public:
    FTCPClientReceiveDataFromServerThread(USocketServerPluginTCPServer* InServer,
                                          FClientSocketSession InSession,
                                          EReceiveFilterServer InReceiveFilter,
                                          std::shared_ptr<FTCPClientSendDataToServerThread_> InSendThread);
    ~FTCPClientReceiveDataFromServerThread() override;

    // Creates and starts the engine thread; false when it cannot be created.
    bool Start();
    // Any thread: asks the loop to end (within its current 1 s wait).
    void Stop() override { run = false; }
    // Waits until the body has returned. Not on the game thread.
    void Join();
    bool IsFinished() const;

    uint32 Run() override;

    std::atomic<bool> run{true};

private:
    void receiveLoop();

    USocketServerPluginTCPServer* const server;
    FClientSocketSession session; // this thread's copy, without thread references
    const EReceiveFilterServer receiveFilter;
    const std::shared_ptr<FTCPClientSendDataToServerThread_> sendThread;
    std::unique_ptr<FRunnableThread> thread; // set by Start; used by the starting thread only
};
