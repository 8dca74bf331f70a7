/*
 * Streams one file to a client in chunks of at most 1024 bytes on a thread of its own. sendFile
 * opens the reader, applies the start position, pushes full chunks through sendAll and then sends
 * the shorter rest. Progress goes out at most once a second while chunks flow, and the percentage
 * in the last record decides between success and failure in the end event. A failed transfer also
 * runs through PostUploadEnd and CloseFileConnection, so its session and socket are released too.
 */
#include "transfer/TCPClientSendFileToClientThread.h"

#include "SocketServerBPLibrary.h"
#include "USocketServerPluginTCPServer.h"
#include "files/FileManager.h"
#include "tasks/GameThread.h"
#include "transfer/TCPFileConnectionClose.h"
#include "transfer/TCPFileRequest.h"
#include "transfer/TCPFileTransferEvents.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace TCPFileTransferEvents;

namespace
{
constexpr int64 ChunkBytes = 1024;
constexpr int64 ProgressIntervalTicks = FTimespan::TicksPerSecond;
constexpr double SendWaitSeconds = 1.0;
} // namespace

FTCPClientSendFileToClientThread::FTCPClientSendFileToClientThread(USocketServerPluginTCPServer* InServer,
                                                                   FClientSocketSession InSession,
                                                                   FString InFilePath, int64 InStartPosition)
    : server(InServer), session(std::move(InSession)), filePath(std::move(InFilePath)),
      startPosition(InStartPosition)
{
}

FTCPClientSendFileToClientThread::~FTCPClientSendFileToClientThread() = default;

bool FTCPClientSendFileToClientThread::Start()
{
    return StartThread(u"FTCPClientSendFileToClientThread" + USocketServerBPLibrary::generateUniqueID());
}

bool FTCPClientSendFileToClientThread::sendAll(const uint8* Data, int32 Count)
{
    FSocket& Socket = *session.socket;
    int32 Offset = 0;
    while (Offset < Count)
    {
        if (!Socket.Wait(ESocketWaitConditions::WaitForWrite, FTimespan::FromSeconds(SendWaitSeconds)))
        {
            // A client that reads nothing must not hold the thread once its session is gone.
            if (Socket.IsClosed() || !server->findSession(session.sessionID))
                return false;
            continue;
        }
        int32 Sent = 0;
        // Writable does not mean room for everything, so Offset moves by what was taken; zero
        // bytes counts as a failed connection.
        if (!Socket.Send(Data + Offset, Count - Offset, Sent) || Sent <= 0)
            return false;
        Offset += Sent;
    }
    return true;
}

void FTCPClientSendFileToClientThread::sendFile()
{
    const FString serverID = server->serverID;
    const FString sessionID = session.sessionID;
    PostUploadStatus(1, u"Client connected", sessionID, serverID, filePath);

    FSocketServerUploadFileInfo Record; // as last set; the end event tests its percentage
    std::unique_ptr<FArchive> Reader = IFileManager::Get().CreateFileReader(filePath);
    if (!Reader)
    {
        PostUploadStatus(-5, u"Upload aborted because the file cannot be read", sessionID, serverID,
                         filePath);
    }
    else
    {
        const int64 Size = Reader->TotalSize();
        // A file shorter than 1024 bytes makes its own size the chunk, and an empty file gives 0,
        // which the loop below refuses.
        const int64 Chunk = std::min(ChunkBytes, Size);
        int64 Position = 0;
        int64 LastProgressTicks = FDateTime::UtcNow().GetTicks();
        int64 SinceLastProgress = 0;
        // A start position of 0 or less on a non-empty file matches neither branch, so sending
        // begins at the first byte.
        if (startPosition > 0 && startPosition < Size)
        {
            Reader->Seek(startPosition);
            Position = startPosition;
        }
        else if (startPosition >= Size)
        {
            PostUploadStatus(
                -3, u"Upload aborted because the start position is equal or higher than the file size ",
                sessionID, serverID, filePath);
            Position = Size;
            run = false;
        }

        FSocketServerUploadFileInfo Progress;
        Progress.fileName = TCPFileRequest::FileNameOf(filePath);
        Progress.serverID = serverID;
        Progress.size = float(Size) * BytesToMegaBytes;
        Record = Progress;

        // A chunk that cannot be sent whole, or a failed read, ends the
        // transfer at once: bytes after a gap would land at the wrong place.
        bool bAbandoned = false;
        std::vector<uint8> Bytes(size_t(std::max<int64>(Chunk, 0)));
        while (run && session.socket)
        {
            // Only full chunks are sent here. With Size 2500, two chunks bring Position to 2048; a
            // third would end at 3072, so the loop stops and 452 bytes are left for the code
            // below.
            if (Chunk <= 0 || Position + Chunk > Size)
                break;
            if (!server->findSession(sessionID))
                break;
            Reader->Serialize(Bytes.data(), Chunk);
            if (Reader->IsError())
            {
                bAbandoned = true;
                break;
            }
            // Position runs ahead of the send here, which works only because a failed send sets
            // bAbandoned and Position is then not used again.
            Position += Chunk;
            SinceLastProgress += Chunk;
            if (!sendAll(Bytes.data(), int32(Chunk)))
            {
                bAbandoned = true;
                break;
            }
            const int64 Now = FDateTime::UtcNow().GetTicks();
            if (Now - LastProgressTicks >= ProgressIntervalTicks)
            {
                Progress.megaBytesSend = float(Position) * BytesToMegaBytes;
                Progress.megaBytesLeft = float(Size - Position) * BytesToMegaBytes;
                Progress.percentUpload = float(Position) / float(Size) * 100.0f;
                Progress.megaBit = float(SinceLastProgress) * BytesToMegaBit;
                PostUploadProgress(Progress);
                Record = Progress;
                LastProgressTicks = Now;
                SinceLastProgress = 0;
            }
        }

        // An abandoned transfer posts no final progress, and Record stays at the last report made
        // before the failure.
        if (!bAbandoned)
        {
            const int64 Remainder = Size - Position;
            bool bRemainderSent = false;
            // The upper limit tells the normal short rest from a loop that stopped early because
            // the session was removed, where much more can be left.
            if (run && Remainder > 0 && Remainder <= ChunkBytes && server->findSession(sessionID))
            {
                Bytes.resize(size_t(Remainder));
                Reader->Serialize(Bytes.data(), Remainder);
                bRemainderSent = !Reader->IsError() && sendAll(Bytes.data(), int32(Remainder));
            }
            if (bRemainderSent)
            {
                Progress.megaBytesSend = Progress.size;
                Progress.megaBytesLeft = 0;
                // Set as a constant because the end event compares with exactly 100.
                Progress.percentUpload = 100.0f;
                Progress.megaBit = float(SinceLastProgress + Remainder) * BytesToMegaBit;
            }
            else
            {
                Progress.megaBytesSend = float(Position) * BytesToMegaBytes;
                Progress.megaBytesLeft = float(Remainder) * BytesToMegaBytes;
                // Truncation rounds an incomplete transfer down: 999 of 1000 bytes gives 99. A
                // file sent entirely in full chunks has Remainder 0, so it comes here too and gets
                // exactly 100.
                Progress.percentUpload = Size > 0 ? std::trunc(float(Position) / float(Size) * 100.0f) : 0.0f;
                Progress.megaBit = float(SinceLastProgress) * BytesToMegaBit;
            }
            PostUploadProgress(Progress);
            Record = Progress;
        }
        Reader->Close();
    }

    // The flag is fixed at true because a failure shows through a percentage other than 100.
    PostUploadEnd(Record, true, sessionID, serverID, filePath, server);
    CloseFileConnection(std::move(session.socket), session.sendThread);
}
