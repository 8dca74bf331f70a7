#include "tcp/TCPClientReceiveDataFromServerThread.h"

#include "SocketServerBPLibrary.h"
#include "USocketServerPluginTCPServer.h"
#include "core/Utf8.h"
#include "tcp/TCPClientSendDataToServerThread.h"
#include "tcp/TCPMessageFraming.h"
#include "tcp/TCPServerEvents.h"
#include "threads/Event.h"

namespace
{
constexpr double ReadWaitSeconds = 1.0;
// While the messages of one connection that wait for the game thread hold
// more than this, its thread reads nothing more: TCP then holds the peer back.
constexpr int64 MaxUndeliveredBytes = 16 << 20;
constexpr int64 MessageOverheadBytes = 256; // counted for each message, so that tiny ones add up too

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
    Event.FollowUp = [Undelivered, Size]
    {
        const int64 Before = Undelivered->Bytes.fetch_sub(Size);
        if (Before > MaxUndeliveredBytes && Before - Size <= MaxUndeliveredBytes)
            Undelivered->Drained.Trigger();
    };
    USocketServerBPLibrary::postGameThreadEvent(std::move(Event));
}

// The framed read as text: the bytes up to the first zero byte, from UTF-8. A
// character split between two reads is decoded whole with the second one.
FString DecodeRead(Utf8::FStreamDecoder& Decoder, const TArray<uint8>& Bytes)
{
    size_t Length = 0;
    while (Length < static_cast<size_t>(Bytes.Num()) && Bytes[static_cast<int32>(Length)] != 0)
        ++Length;
    std::u16string Text;
    Decoder.Feed(Bytes.GetData(), Length, Text);
    if (Length < static_cast<size_t>(Bytes.Num()))
        Decoder.Flush(Text); // the text of this read ends at the zero byte
    return FString(std::move(Text));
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
    TArray<uint8> Buffer;
    const auto Undelivered = std::make_shared<FUndelivered>();

    TCPServerEvents::postClient(true, u"Client connected", sessionID, serverID);

    while (run && socket && server->running)
    {
        if (Undelivered->Bytes.load() > MaxUndeliveredBytes)
        {
            // Content is behind: wait for it (the flags are tested at least once a second).
            Undelivered->Drained.Wait(uint32(ReadWaitSeconds * 1000));
            continue;
        }
        const bool bReadable =
            socket->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(ReadWaitSeconds));
        if (!server->running)
            break;
        if (!bReadable)
        {
            if (socket->IsClosed() ||
                socket->GetConnectionState() == ESocketConnectionState::SCS_ConnectionError)
                break;
            continue; // the wait timed out
        }
        // Readable with nothing to read: the peer closed the connection or it failed.
        uint32 Pending = 0;
        if (!socket->HasPendingData(Pending) || Pending == 0)
            break;

        Buffer.SetNum(static_cast<int32>(Pending));
        int32 Read = 0;
        if (!socket->Recv(Buffer.GetData(), Buffer.Num(), Read) || Read <= 0)
        {
            Buffer.Reset();
            Framer.DropPendingText();
            Decoder.Reset();
            continue;
        }
        Buffer.SetNum(Read);

        if (!Framing.tcpMessageWrapping)
        {
            FString Message;
            TArray<uint8> Bytes;
            // Each read on its own: a character split from the next read is not carried.
            if (receiveFilter != EReceiveFilterServer::E_B)
                Message = FString(Utf8::Decode(Buffer.GetData(), size_t(Buffer.Num())));
            if (receiveFilter != EReceiveFilterServer::E_S)
                Bytes = Buffer;
            PostMessage(std::move(Message), std::move(Bytes), sessionID, serverID, Undelivered);
        }
        else if (receiveFilter == EReceiveFilterServer::E_B)
        {
            PostMessage(FString(), TArray<uint8>(), sessionID, serverID, Undelivered); // only text is framed
        }
        else
        {
            TArray<FString> Messages;
            Framer.parseFramedMessages(DecodeRead(Decoder, Buffer), Messages);
            for (FString& Message : Messages)
                PostMessage(std::move(Message), TArray<uint8>(), sessionID, serverID, Undelivered);
        }
        Buffer.Reset();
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
