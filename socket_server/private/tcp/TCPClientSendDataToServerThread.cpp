#include "tcp/TCPClientSendDataToServerThread.h"

#include "SocketServerBPLibrary.h"
#include "USocketServerPluginTCPServer.h"
#include "tcp/TCPServerEvents.h"
#include "threads/SpinThenPark.h"

FTCPClientSendDataToServerThread_::FTCPClientSendDataToServerThread_(USocketServerPluginTCPServer* InServer,
                                                                     FClientSocketSession InSession)
    : server(InServer), session(std::move(InSession))
{
}

FTCPClientSendDataToServerThread_::~FTCPClientSendDataToServerThread_()
{
    Stop();
    Join();
}

bool FTCPClientSendDataToServerThread_::Start()
{
    thread = FRunnableThread::Create(this, u"FTCPClientSendDataToServerThread_" +
                                               USocketServerBPLibrary::generateUniqueID());
    return thread != nullptr;
}

void FTCPClientSendDataToServerThread_::Stop()
{
    run = false;
    paused = false;
    WakeUp.Trigger();
}

void FTCPClientSendDataToServerThread_::Join()
{
    if (thread)
        thread->WaitForCompletion();
}

namespace
{
int64 HeldBytes(const FString& Text)
{
    return int64(Text.Len()) * int64(sizeof(TCHAR));
}
} // namespace

void FTCPClientSendDataToServerThread_::queueMessage(const FString& message, const TArray<uint8>& byteArray)
{
    // Past the hard cap the receive thread ends the session as lost.
    if (!backlog.Queue(HeldBytes(message) + byteArray.Num()))
        return;
    if (!message.IsEmpty())
        messageQueue.Enqueue(message);
    if (!byteArray.IsEmpty())
        byteArrayQueue.Enqueue(byteArray);
    paused = false;
    WakeUp.Trigger();
}

uint32 FTCPClientSendDataToServerThread_::Run()
{
    sendLoop();
    return 0;
}

void FTCPClientSendDataToServerThread_::sendLoop()
{
    const FString serverID = server->serverID;
    const FString sessionID = session.sessionID;
    FSocketRef socket = session.socket;
    if (!socket)
        return;
    FSpinThenPark Waiter; // may catch the next queueMessage awake while traffic flows

    // A pass runs only once something was queued (or the thread is stopped):
    // a pass at the start, with nothing to send, could report "Connection
    // lost" for a client that has gone before content heard "Client connected".
    paused = true;
    WakeUp.Wait();
    while (run)
    {
        if (socket->GetConnectionState() == ESocketConnectionState::SCS_Connected)
        {
            // Texts first, then byte arrays, each in the order queued. After a
            // failed send the rest of this pass is dropped.
            bool bConnectionOk = true;
            FString Text;
            while (run && messageQueue.Dequeue(Text))
            {
                if (bConnectionOk)
                {
                    const std::string Bytes = Text.ToUtf8();
                    bConnectionOk = SendAll(reinterpret_cast<const uint8*>(Bytes.data()),
                                            static_cast<int32>(Bytes.size()));
                }
                backlog.Sent(HeldBytes(Text));
            }
            TArray<uint8> Payload;
            while (run && byteArrayQueue.Dequeue(Payload))
            {
                if (bConnectionOk)
                    bConnectionOk = SendAll(Payload.GetData(), Payload.Num());
                backlog.Sent(Payload.Num());
            }
        }
        else
        {
            TCPServerEvents::postClient(false, u"Connection lost", sessionID, serverID);
        }
        if (!run)
            break;
        paused = true;
        Waiter.Wait(WakeUp);
    }
    // Items still queued are not sent; the socket is released with the last reference.
    socket.reset();
    session.socket.reset();
}

bool FTCPClientSendDataToServerThread_::SendAll(const uint8* Data, int32 Count)
{
    int32 Offset = 0;
    while (Offset < Count)
    {
        int32 Sent = 0;
        if (!session.socket->Send(Data + Offset, Count - Offset, Sent) || Sent <= 0)
            return false;
        Offset += Sent;
    }
    return true;
}
