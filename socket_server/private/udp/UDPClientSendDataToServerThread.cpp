#include "udp/UDPClientSendDataToServerThread.h"

#include "SocketServerBPLibrary.h"
#include "USocketServerPluginUDPServer.h"
#include "core/Guid.h"
#include "tasks/GameThread.h"
#include "threads/SpinThenPark.h"
#include "udp/UDPSendBatch.h"
#include "udp/UDPUndeliveredEvents.h"

#include <algorithm>

int64 FUDPSendItem::CountedSize() const
{
    return int64(message.Len()) * int64(sizeof(TCHAR)) + byteArray.Num() +
           FUDPUndeliveredEvents::EventOverheadBytes;
}

std::shared_ptr<FUDPClientSendDataToServerThread_>
FUDPClientSendDataToServerThread_::start(USocketServerPluginUDPServer* server)
{
    auto Sender = std::make_shared<FUDPClientSendDataToServerThread_>(server);
    Sender->thread = FRunnableThread::Create(Sender.get(), u"FUDPClientSendDataToServerThread_" +
                                                               FGuid::NewGuid().ToString());
    if (!Sender->thread)
        return nullptr;
    return Sender;
}

FUDPClientSendDataToServerThread_::FUDPClientSendDataToServerThread_(USocketServerPluginUDPServer* InServer)
    : server(InServer), backlog(InServer->undeliveredEvents())
{
}

FUDPClientSendDataToServerThread_::~FUDPClientSendDataToServerThread_()
{
    if (thread && !thread->IsFinished())
    {
        run.store(false);
        wakeUp.Trigger();
    }
    if (thread)
        thread->WaitForCompletion();
}

void FUDPClientSendDataToServerThread_::queueMessage(FString IP, int32 port, FString message,
                                                     TArray<uint8> byteArray, FSocketRef socket)
{
    pendingItems.fetch_add(1);
    FUDPSendItem Item{std::move(IP), port, std::move(message), std::move(byteArray), std::move(socket)};
    backlog.Queued(Item.CountedSize());
    sendQueue.Enqueue(std::move(Item));
    wakeUp.Trigger();
}

void FUDPClientSendDataToServerThread_::stop(std::shared_ptr<FUDPClientSendDataToServerThread_> sendThread,
                                             FUDPServerRemains remains)
{
    FUDPClientSendDataToServerThread_& Sender = *sendThread;
    Sender.remains = std::move(remains);
    Sender.self = std::move(sendThread);
    Sender.run.store(false);
    Sender.wakeUp.Trigger();
}

uint32 FUDPClientSendDataToServerThread_::sendLoop()
{
    ISocketSubsystem* Subsystem = USocketServerBPLibrary::getSocketSubsystem();
    FInternetAddrRef Address = Subsystem ? Subsystem->CreateInternetAddr() : nullptr;
    FSpinThenPark Waiter; // may catch the next queueMessage awake while traffic flows
    // Up to a batch of what is queued goes out together, in queue order.
    const auto Batch = std::make_unique<FUDPSendBatch>(
        std::clamp(server->maxPacketSize, 1, USocketServerPluginUDPServer::MaxDatagramSize));
    const auto Handled = [this](const FUDPSendItem& Item)
    {
        backlog.Sent(Item.CountedSize());
        pendingItems.fetch_sub(1);
    };

    while (true)
    {
        // Read before the drain: once run is seen cleared, the drain that
        // follows sees every item queued before the stop.
        const bool bKeepRunning = run.load();
        FUDPSendItem Item;
        while (sendQueue.Dequeue(Item))
        {
            if (Address)
                Batch->Add(std::move(Item), *Address);
            else
                Handled(Item); // nothing can be sent without an address
            Item = FUDPSendItem{};
            if (Batch->IsFull())
                Batch->Send(Handled);
        }
        Batch->Send(Handled);
        if (!bKeepRunning)
            break;
        Waiter.Wait(wakeUp);
    }

    Address.reset();
    remains.release();
    if (std::shared_ptr<FUDPClientSendDataToServerThread_> Keep = std::move(self))
    {
        // Released on the game thread once this thread has ended.
        AsyncTask(ENamedThreads::GameThread,
                  [Keep = std::move(Keep)]() mutable
                  {
                      Keep->thread->WaitForCompletion();
                      Keep.reset();
                  });
    }
    return 0;
}
