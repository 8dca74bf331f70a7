#include "tcp/TCPClientReceiveDataFromServerThread.h"

#include "SocketServerBPLibrary.h"
#include "USocketServerPluginTCPServer.h"
#include "core/Utf8.h"
#include "tcp/TCPClientSendDataToServerThread.h"
#include "tcp/TCPMessageFraming.h"
#include "tcp/TCPServerEvents.h"
#include "threads/Event.h"

#include <algorithm>
#include <memory>

namespace
{
constexpr double ReadWaitSeconds = 1.0;
constexpr int32 IdleBufferBytes = 64 << 10; // a read buffer larger than this is released when idle
constexpr uint32 MaxReadBytes = 1 << 20;
// While the messages of one connection that wait for the game thread hold
// more than this, its thread reads nothing more: TCP then holds the peer back.
constexpr int64 MaxUndeliveredBytes = 4 << 20;
constexpr int64 MessageOverheadBytes = 256; // counted for each message, so that tiny ones add up too

// The receive thread's read buffer. Each read overwrites it, so growing keeps
// nothing and clears nothing; it grows in powers of two up to MaxReadBytes.
class FReadBuffer
{
public:
    int32 Num() const { return Size; }
    uint8* GetData() { return Bytes.get(); }
    // Room for at least Count bytes (at most MaxReadBytes); what it held is gone.
    void MakeRoom(uint32 Count)
    {
        if (Count <= uint32(Size))
            return;
        uint32 Grown = 256;
        while (Grown < Count)
            Grown *= 2;
        Grown = std::min(Grown, std::max(Count, MaxReadBytes));
        Bytes.reset(); // the old block goes first
        Bytes.reset(new uint8[Grown]);
        Size = int32(Grown);
    }

    // A buffer larger than IdleBufferBytes is given back (idle or held back meanwhile).
    void GiveBackIfLarge()
    {
        if (Size > IdleBufferBytes)
            *this = FReadBuffer();
    }

private:
    std::unique_ptr<uint8[]> Bytes;
    int32 Size = 0;
};

// Messages posted by one receive thread and not yet delivered on the game thread.
struct FUndelivered
{
    std::atomic<int64> Bytes{0}; // added by the receive thread, taken off by the game thread
    FEvent Drained;              // triggered when Bytes falls back to MaxUndeliveredBytes
};

void PostMessage(FString Message, TArray<uint8> Bytes, const FString& SessionID, const FString& ServerID,
                 const std::shared_ptr<FUndelivered>& Undelivered)
{
    const int64 Size = int64(Message.Len()) * int64(sizeof(TCHAR)) + Bytes.Num() + MessageOverheadBytes;
    Undelivered->Bytes += Size;
    FSocketServerEvent Event;
    Event.Kind = FSocketServerEvent::EKind::TCPMessage;
    Event.message = std::move(Message);
    Event.byteArray = std::move(Bytes);
    Event.sessionID = SessionID;
    Event.serverID = ServerID;
    Event.Delivered.Call = [](void* Context, int64 Delivered)
    {
        auto& Held = *static_cast<FUndelivered*>(Context);
        const int64 Before = Held.Bytes.fetch_sub(Delivered);
        if (Before > MaxUndeliveredBytes && Before - Delivered <= MaxUndeliveredBytes)
            Held.Drained.Trigger();
    };
    Event.Delivered.Context = Undelivered;
    Event.Delivered.Amount = Size;
    USocketServerBPLibrary::postGameThreadEvent(std::move(Event));
}

// The framed read as text: the bytes up to the first zero byte, from UTF-8. A
// character split between two reads is decoded whole with the second one.
FString DecodeRead(Utf8::FStreamDecoder& Decoder, const uint8* Bytes, int32 Count)
{
    size_t Length = 0;
    while (Length < static_cast<size_t>(Count) && Bytes[Length] != 0)
        ++Length;
    FString Text; // decoded in place
    Decoder.Feed(Bytes, Length, Text);
    if (Length < static_cast<size_t>(Count))
        Decoder.Flush(Text); // the text of this read ends at the zero byte
    return Text;
}
} // namespace

FTCPClientReceiveDataFromServerThread::FTCPClientReceiveDataFromServerThread(
    USocketServerPluginTCPServer* InServer, FClientSocketSession InSession,
    EReceiveFilterServer InReceiveFilter, std::shared_ptr<FTCPClientSendDataToServerThread_> InSendThread)
    : server(InServer), session(std::move(InSession)), receiveFilter(InReceiveFilter),
      sendThread(std::move(InSendThread))
{
}

FTCPClientReceiveDataFromServerThread::~FTCPClientReceiveDataFromServerThread()
{
    run = false;
    Join();
}

bool FTCPClientReceiveDataFromServerThread::Start()
{
    thread = FRunnableThread::Create(this, u"FTCPClientReceiveDataFromServerThread" +
                                               USocketServerBPLibrary::generateUniqueID());
    return thread != nullptr;
}

void FTCPClientReceiveDataFromServerThread::Join()
{
    if (thread)
        thread->WaitForCompletion();
}

bool FTCPClientReceiveDataFromServerThread::IsFinished() const
{
    return !thread || thread->IsFinished();
}

uint32 FTCPClientReceiveDataFromServerThread::Run()
{
    receiveLoop();
    return 0;
}

void FTCPClientReceiveDataFromServerThread::receiveLoop()
{
    const FString serverID = server->serverID;
    const FString sessionID = session.sessionID;
    FSocketRef socket = session.socket;
    const FTCPFramingSettings Framing = USocketServerBPLibrary::getCurrentFramingSettings();
    FTCPMessageFramer Framer(Framing.tcpMessageHeader, Framing.tcpMessageFooter);
    Utf8::FStreamDecoder Decoder;
    FReadBuffer Storage;
    const auto Undelivered = std::make_shared<FUndelivered>();

    TCPServerEvents::postClient(true, u"Client connected", sessionID, serverID);

    while (run && socket && server->running)
    {
        if (sendThread)
        {
            FTCPSendBacklog& Backlog = sendThread->sendBacklog();
            // Content queued past the hard cap for a peer that does not read: the connection is lost.
            if (Backlog.IsOverflowed())
                break;
            // The peer does not take what content sends it: read nothing more, TCP holds it back.
            if (Backlog.IsAboveSoftCap())
            {
                Storage.GiveBackIfLarge(); // held back meanwhile
                Backlog.WaitForRoom(uint32(ReadWaitSeconds * 1000));
                // A connection that failed meanwhile keeps its backlog for good.
                if (Backlog.IsAboveSoftCap() &&
                    socket->GetConnectionState() != ESocketConnectionState::SCS_Connected)
                    break;
                continue;
            }
        }
        if (Undelivered->Bytes.load() > MaxUndeliveredBytes)
        {
            Storage.GiveBackIfLarge(); // held back meanwhile
            // Content is behind: wait for it (the flags are tested at least once a second).
            Undelivered->Drained.Wait(uint32(ReadWaitSeconds * 1000));
            continue;
        }
        // The wait and the pending count, in one call where the socket can.
        uint32 Pending = 0;
        const bool bReadable = socket->WaitForPendingData(Pending, FTimespan::FromSeconds(ReadWaitSeconds));
        if (!server->running)
            break;
        if (!bReadable)
        {
            if (socket->IsClosed() ||
                socket->GetConnectionState() == ESocketConnectionState::SCS_ConnectionError)
                break;
            Storage.GiveBackIfLarge(); // idle for a while
            continue;                  // the wait timed out
        }
        // Readable with nothing to read: the peer closed the connection or it failed.
        if (Pending == 0)
            break;

        // At most MaxReadBytes a read: the rest waits in the kernel for the
        // next pass, so that neither the buffer nor the text of one read grows
        // with the peer's window. The buffer keeps its largest size, so that
        // it is neither mapped nor cleared afresh for each read.
        Pending = std::min(Pending, MaxReadBytes);
        Storage.MakeRoom(Pending);
        int32 Read = 0;
        if (!socket->Recv(Storage.GetData(), static_cast<int32>(Pending), Read) || Read <= 0)
        {
            Framer.DropPendingText();
            Decoder.Reset();
            continue;
        }
        const uint8* const Data = Storage.GetData();

        if (!Framing.tcpMessageWrapping)
        {
            FString Message;
            TArray<uint8> Bytes;
            // Each read on its own: a character split from the next read is not carried.
            if (receiveFilter != EReceiveFilterServer::E_B)
                Message = FString::FromUtf8(Data, size_t(Read));
            if (receiveFilter != EReceiveFilterServer::E_S)
                Bytes = TArray<uint8>(Data, Read);
            PostMessage(std::move(Message), std::move(Bytes), sessionID, serverID, Undelivered);
        }
        else if (receiveFilter == EReceiveFilterServer::E_B)
        {
            PostMessage(FString(), TArray<uint8>(), sessionID, serverID, Undelivered); // only text is framed
        }
        else
        {
            TArray<FString> Messages;
            Framer.parseFramedMessages(DecodeRead(Decoder, Data, Read), Messages);
            for (FString& Message : Messages)
                PostMessage(std::move(Message), TArray<uint8>(), sessionID, serverID, Undelivered);
        }
    }

    TCPServerEvents::postClient(false, u"Client disconnected", sessionID, serverID,
                                [Server = server, ID = sessionID] { Server->removeSession(ID); });
    if (socket)
    {
        socket->Close(); // also ends a send blocked on this connection
        if (ISocketSubsystem* Subsystem = USocketServerBPLibrary::getSocketSubsystem())
            Subsystem->DestroySocket(socket);
    }
    if (sendThread)
    {
        sendThread->Stop();
        sendThread->Join();
    }
    socket.reset();
    session.socket.reset();
}
