#pragma once

#include "ClientSocketSession.h"
#include "core/Queue.h"
#include "tcp/TCPOutgoingText.h"
#include "tcp/TCPSendBacklog.h"
#include "threads/Event.h"
#include "threads/Runnable.h"
#include "threads/RunnableThread.h"

#include <atomic>
#include <memory>
#include <string>

class USocketServerPluginTCPServer;

// Writes what content queues for one TCP connection. Sleeps on a remembered
// wake-up, so a queueMessage is never lost and an idle thread costs nothing;
// right after a pass, while traffic flows, it may spin briefly first.
class FTCPClientSendDataToServerThread_ : public FRunnable
{
public:
    FTCPClientSendDataToServerThread_(USocketServerPluginTCPServer* InServer, FClientSocketSession InSession);
    ~FTCPClientSendDataToServerThread_() override;

    // Creates and starts the engine thread; false when it cannot be created.
    bool Start();
    // Game thread (or the connection's receive thread): asks the thread to end.
    void Stop() override;
    // Waits until the body has returned. Not on the game thread.
    void Join();

    // Game thread only (the queues' one producer). Takes what it queues; past
    // the backlog's hard cap nothing more is queued.
    void queueMessage(FTCPOutgoingText message, TArray<uint8> byteArray);
    // What is queued and not sent yet; the receive thread reads it.
    FTCPSendBacklog& sendBacklog() { return backlog; }

    uint32 Run() override;

    std::atomic<bool> run{true};
    std::atomic<bool> paused{false}; // set while the thread sleeps; cleared by whoever wakes it

private:
    void sendLoop();
    // Sends every byte unless the connection fails; false when it failed.
    bool SendAll(const uint8* Data, int32 Count);
    // Sends the text as UTF-8, encoded a bounded piece at a time into
    // SendBuffer; false when the connection failed.
    bool SendText(const FTCPOutgoingText& Text);

    USocketServerPluginTCPServer* const server;
    FClientSocketSession session; // this thread's copy; the socket is released when the body ends
    FEvent WakeUp;
    FTCPSendBacklog backlog;
    TQueue<FTCPOutgoingText> messageQueue;   // producer: game thread; consumer: this thread
    TQueue<TArray<uint8>> byteArrayQueue;    // producer: game thread; consumer: this thread
    std::string SendBuffer;                  // this thread only
    std::unique_ptr<FRunnableThread> thread; // set by Start before anyone else reads it
};
