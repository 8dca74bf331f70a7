#include "tcp/TCPClientSendDataToServerThread.h"

#include "SocketServerBPLibrary.h"
#include "USocketServerPluginTCPServer.h"
#include "core/Utf8.h"
#include "tcp/TCPServerEvents.h"
#include "threads/SpinThenPark.h"

#include <algorithm>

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
// A text is encoded this many code units at a time (at most three bytes each)
// and sent once the buffer holds SendChunkBytes.
constexpr size_t EncodeSliceUnits = 8 << 10;
constexpr size_t SendChunkBytes = 32 << 10;
// A buffer larger than this is given back after the pass that grew it.
constexpr size_t KeptBufferBytes = 16 << 10;
} // namespace

void FTCPClientSendDataToServerThread_::queueMessage(FTCPOutgoingText message, TArray<uint8> byteArray)
{
    // Counted as it is held while it waits: the send thread takes off the same.
    message.Compact();
    // Past the hard cap the receive thread ends the session as lost.
    if (!backlog.Queue(message.HeldBytes() + byteArray.Num()))
        return;
    if (!message.IsEmpty())
        messageQueue.Enqueue(std::move(message));
    if (!byteArray.IsEmpty())
        byteArrayQueue.Enqueue(std::move(byteArray));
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
            FTCPOutgoingText Text;
            while (run && messageQueue.Dequeue(Text))
            {
                if (bConnectionOk)
                    bConnectionOk = SendText(Text);
                backlog.Sent(Text.HeldBytes());
                Text = FTCPOutgoingText(); // the text's memory goes now, not at the next one
            }
            TArray<uint8> Payload;
            while (run && byteArrayQueue.Dequeue(Payload))
            {
                if (bConnectionOk)
                    bConnectionOk = SendAll(Payload.GetData(), Payload.Num());
                backlog.Sent(Payload.Num());
                Payload = TArray<uint8>();
            }
            if (SendBuffer.capacity() > KeptBufferBytes)
                std::string().swap(SendBuffer);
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

bool FTCPClientSendDataToServerThread_::SendText(const FTCPOutgoingText& Text)
{
    // The peer gets the bytes of the whole text, in order, as if it had been
    // encoded in one go; a short text is one send.
    Utf8::FStreamEncoder Encoder;
    SendBuffer.clear();
    const auto Send = [this, &Encoder](std::u16string_view Units)
    {
        Encoder.Feed(Units, SendBuffer);
        if (SendBuffer.size() < SendChunkBytes)
            return true;
        const bool bOk = SendAll(reinterpret_cast<const uint8*>(SendBuffer.data()), int32(SendBuffer.size()));
        SendBuffer.clear();
        return bOk;
    };
    for (const FString* Piece : {&Text.Prefix, &Text.Body, &Text.Suffix})
    {
        const std::u16string_view Units = Piece->View();
        for (size_t At = 0; At < Units.size(); At += EncodeSliceUnits)
            if (!Send(Units.substr(At, EncodeSliceUnits)))
                return false;
        if (Piece != &Text.Body)
            continue;
        TCHAR Wide[EncodeSliceUnits];
        for (size_t At = 0; At < Text.NarrowBody.size(); At += EncodeSliceUnits)
        {
            const size_t Count = std::min(EncodeSliceUnits, Text.NarrowBody.size() - At);
            for (size_t I = 0; I < Count; ++I)
                Wide[I] = static_cast<uint8>(Text.NarrowBody[At + I]);
            if (!Send(std::u16string_view(Wide, Count)))
                return false;
        }
    }
    Encoder.Flush(SendBuffer);
    return SendBuffer.empty() ||
           SendAll(reinterpret_cast<const uint8*>(SendBuffer.data()), int32(SendBuffer.size()));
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
