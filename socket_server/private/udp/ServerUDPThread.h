#pragma once

#include "threads/Runnable.h"
#include "threads/RunnableThread.h"

#include <memory>

class USocketServerPluginUDPServer;

// The one-shot set-up of a UDP server: opens its socket (unicast on its
// address, or multicast on its group), starts the engine receiver on it and
// reports the outcome.
class FServerUDPThread_ : public FRunnable
{
public:
    // Starts the set-up at once; null when its thread cannot be created.
    static std::shared_ptr<FServerUDPThread_> start(USocketServerPluginUDPServer* server, bool multicast);

    FServerUDPThread_(USocketServerPluginUDPServer* InServer, bool InMulticast);
    // Waits for the set-up to end.
    ~FServerUDPThread_() override;

    uint32 Run() override { return openUDPServer(); }
    // Blocks until the body has returned.
    void waitForEnd();

private:
    uint32 openUDPServer();

    USocketServerPluginUDPServer* const server; // rooted
    const bool multicast;
    std::unique_ptr<FRunnableThread> thread; // written by start before anyone else reads it
};
