#pragma once

#include "core/Queue.h"
#include "core/String.h"
#include "sockets/Sockets.h"
#include "threads/Event.h"
#include "threads/Runnable.h"
#include "threads/RunnableThread.h"
#include "udp/UDPServerRemains.h"

#include <atomic>
#include <memory>

class USocketServerPluginUDPServer;
class FUDPUndeliveredEvents;

// One queued asynchronous send. It keeps its socket referenced, so the
// socket's descriptor cannot be reused before the item has been handled.
struct FUDPSendItem
{
    FString IP;
    int32 port = 0;
    FString message;
    TArray<uint8> byteArray;
    FSocketRef socket;

    // What the item is counted as while it waits.
    int64 CountedSize() const;
};

// The asynchronous sender of one UDP server. It sleeps on an event while its
// queue is empty and sends the queued items in order. Stopped, it still sends
// everything queued before the stop, then releases what the server left it
// and has itself released on the game thread.
class FUDPClientSendDataToServerThread_ : public FRunnable
{
public:
    // Starts the thread; null when it cannot be created.
    static std::shared_ptr<FUDPClientSendDataToServerThread_> start(USocketServerPluginUDPServer* server);

    explicit FUDPClientSendDataToServerThread_(USocketServerPluginUDPServer* InServer);
    // Ends and waits for the thread if it still runs; queued items are released unsent.
    ~FUDPClientSendDataToServerThread_() override;

    // Game thread: queues one item and wakes the thread.
    void queueMessage(FString IP, int32 port, FString message, TArray<uint8> byteArray, FSocketRef socket);

    // Game thread: whether a queued item may still be unsent. Only the game
    // thread queues, so false means no item can still use a socket.
    bool hasPendingItems() const { return pendingItems.load() > 0; }

    // Game thread: ends the thread once it has sent what is queued; the
    // thread then releases remains.
    static void stop(std::shared_ptr<FUDPClientSendDataToServerThread_> sendThread,
                     FUDPServerRemains remains);

    uint32 Run() override { return sendLoop(); }

private:
    uint32 sendLoop();

    USocketServerPluginUDPServer* const server; // rooted; maxPacketSize is constant
    FUDPUndeliveredEvents& backlog;             // the server's; counts the queued items
    TQueue<FUDPSendItem> sendQueue;             // producer: game thread; consumer: send thread
    std::atomic<int32> pendingItems{0};         // queued and not yet handled
    FEvent wakeUp;                              // triggered after each queued item and by stop
    std::atomic<bool> run{true};                // cleared by stop

    // Written by stop before it clears run; read by the send thread after it saw run cleared.
    FUDPServerRemains remains;
    std::shared_ptr<FUDPClientSendDataToServerThread_> self;

    std::unique_ptr<FRunnableThread> thread; // written by start before anyone else reads it
};
