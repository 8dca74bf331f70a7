/*
 * Runs the server side of one file connection on its own thread. The loop in receiveFileRequest
 * waits for data and passes it to requestStep or, once an upload is accepted, to receiveStep, with
 * requestState choosing between them. A step ends the connection by clearing run; the loop then
 * falls through to endSteps, which closes the writer, posts the end event and closes the socket.
 * An accepted download leaves that path, because another thread takes over the socket.
 */
#include "transfer/TCPClientReceiveFilesFromServerThread.h"

#include "SocketServerBPLibrary.h"
#include "USocketServerPluginTCPServer.h"
#include "core/Utf8.h"
#include "files/FileManager.h"
#include "tasks/GameThread.h"
#include "tcp/TCPClientSendDataToServerThread.h"
#include "transfer/TCPClientSendFileToClientThread.h"
#include "transfer/TCPFileConnectionClose.h"
#include "transfer/TCPFileRequest.h"
#include "transfer/TCPFileTransferEvents.h"

using namespace TCPFileTransferEvents;

namespace
{
// Upper bound on how long a quiet connection goes without a new look at whether its session still
// exists.
constexpr double RequestWaitSeconds = 5.0;
constexpr int64 ProgressIntervalTicks = FTimespan::TicksPerSecond;

// Sends all of Text unless the connection fails.
void SendText(FSocket& Socket, const std::string& Text)
{
    const uint8* Data = reinterpret_cast<const uint8*>(Text.data());
    int32 Offset = 0;
    const int32 Count = int32(Text.size());
    // Send may take fewer bytes than offered, so the loop continues from Offset; zero bytes sent
    // counts as failure, which keeps it from spinning.
    while (Offset < Count)
    {
        int32 Sent = 0;
        if (!Socket.Send(Data + Offset, Count - Offset, Sent) || Sent <= 0)
            return;
        Offset += Sent;
    }
}
} // namespace

FTCPClientReceiveFilesFromServerThread::FTCPClientReceiveFilesFromServerThread(
    USocketServerPluginTCPServer* InServer, FClientSocketSession InSession, FString InFileDirectory,
    std::shared_ptr<FTCPClientSendDataToServerThread_> InSendThread)
    : server(InServer), session(std::move(InSession)), fileDirectory(std::move(InFileDirectory)),
      sendThread(std::move(InSendThread))
{
}

FTCPClientReceiveFilesFromServerThread::~FTCPClientReceiveFilesFromServerThread() = default;

bool FTCPClientReceiveFilesFromServerThread::Start()
{
    return StartThread(u"FTCPClientReceiveFilesFromServerThread" +
                       USocketServerBPLibrary::generateUniqueID());
}

void FTCPClientReceiveFilesFromServerThread::receiveFileRequest()
{
    serverID = server->serverID;
    PostDownloadStatus(1, u"Client connected", session.sessionID, serverID, FString());
    fileDirectory = TCPFileRequest::WithTrailingSeparator(fileDirectory);
    lastProgressTicks = FDateTime::UtcNow().GetTicks();
    record.serverID = serverID;

    const FSocketRef& socket = session.socket;
    while (run && socket)
    {
        if (!server->findSession(session.sessionID))
            break; // removed, for instance by stopTCPServer or removeSessionAndCloseConnection
        if (!socket->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(RequestWaitSeconds)))
        {
            if (socket->IsClosed() ||
                socket->GetConnectionState() == ESocketConnectionState::SCS_ConnectionError)
                break;
            continue; // no deadline for the request or the next bytes of a file
        }
        uint32 Pending = 0;
        if (!socket->HasPendingData(Pending) || Pending == 0)
            break; // readable with nothing to read: the client has closed the connection
        if (requestState == 0)
        {
            requestStep(Pending);
            // endSteps must not run after the handover: it would post an end event, have the
            // session removed and close the socket that the other thread is sending on.
            if (requestState == 2)
                return; // handed over: the file-send thread owns the connection now
        }
        else
        {
            receiveStep(Pending);
        }
    }
    endSteps();
}

void FTCPClientReceiveFilesFromServerThread::requestStep(uint32 Pending)
{
    buffer.SetNum(int32(Pending));
    int32 Read = 0;
    if (!session.socket->Recv(buffer.GetData(), buffer.Num(), Read) || Read <= 0)
        return;
    const FString Request(Utf8::Decode(buffer.GetData(), size_t(Read)));
    buffer.Reset();
    // What one read delivers is taken as the whole request. "SEND_FILE_TO_SERVER|a.bin|5000\r\n"
    // gives three fields, and the line end left in the third does no harm because ParseNumber
    // stops at the first character after the digits.
    const TArray<FString> Fields = TCPFileRequest::SplitFields(Request);
    if (Fields.Num() != 3)
    {
        PostDownloadStatus(-2, u"Client file download request rejected. " + Request, session.sessionID,
                           serverID, FString());
        run = false;
        return;
    }
    if (Fields[0] == TCPFileRequest::SendFileToServer)
    {
        uploadRequest(Fields[1], Fields[2]);
    }
    else if (Fields[0] == TCPFileRequest::ReceiveFileFromServer)
    {
        if (downloadRequest(Fields[1], Fields[2]))
            requestState = 2;
    }
    else
    {
        PostDownloadStatus(-3, u"Client file upload/download request rejected. " + Request, session.sessionID,
                           serverID, FString());
        run = false;
    }
}

// Opens the target file before it answers, so the client gets an OK only when there is a writer.
// An unusable name, a read-only file and a failed open all leave writer null and meet in the one
// -4 status.
void FTCPClientReceiveFilesFromServerThread::uploadRequest(const FString& NameField,
                                                           const FString& NumberField)
{
    IFileManager& Files = IFileManager::Get();
    const FString Name = TCPFileRequest::ReduceFileName(NameField);
    record.fileName = Name;
    uploadPath = fileDirectory + Name;
    const EHTTPSocketServerFileDownloadResumeType ResumeType = server->fileDownloadResumeType;

    // A name that is not a plain file name ("", ".", "..") never opens a path outside one file of the
    // directory.
    if (TCPFileRequest::IsPlainFileName(Name))
    {
        if (Files.FileExists(uploadPath))
        {
            if (!Files.IsReadOnly(uploadPath))
            {
                switch (ResumeType)
                {
                case EHTTPSocketServerFileDownloadResumeType::E_NOT_OVERWRITE:
                    PostDownloadStatus(
                        -5,
                        u"Download aborted because the file exists and the server has been started "
                        u"with 'Cancel Download' ",
                        session.sessionID, serverID, uploadPath);
                    run = false;
                    return;
                case EHTTPSocketServerFileDownloadResumeType::E_RESUME:
                    // Appending keeps createdFile false, so endSteps does not delete a resumed
                    // file, even when it is empty.
                    writer = Files.CreateFileWriter(uploadPath, FILEWRITE_Append);
                    break;
                default:
                    Files.Delete(uploadPath);
                    writer = Files.CreateFileWriter(uploadPath);
                    // The replacement counts as made by this request, so endSteps removes it again
                    // if no byte arrives.
                    createdFile = writer != nullptr;
                    break;
                }
            }
        }
        else
        {
            writer = Files.CreateFileWriter(uploadPath);
            createdFile = writer != nullptr;
        }
    }
    fileSize = TCPFileRequest::ParseNumber(NumberField);
    if (!writer)
    {
        PostDownloadStatus(-4, u"Client can't write into file", session.sessionID, serverID, uploadPath);
        run = false;
        return;
    }
    // With 3000 bytes on disk and 5000 announced, the reply is "OK|3000\r\n" and 2000 bytes remain
    // to be received. Counting starts at 3000, so the percentage covers the whole file.
    if (ResumeType == EHTTPSocketServerFileDownloadResumeType::E_RESUME)
        bytesReceived = writer->Tell(); // an appending writer starts at the file's end
    requestState = 1;
    SendText(*session.socket, TCPFileRequest::MakeReply(bytesReceived));
    record.size = float(fileSize) * BytesToMegaBytes;
    // A resumed file that already holds the announced size is complete: the client sends nothing more.
    if (fileSize > 0 && bytesReceived >= fileSize)
        run = false;
}

bool FTCPClientReceiveFilesFromServerThread::downloadRequest(const FString& NameField,
                                                             const FString& NumberField)
{
    const FString Name = TCPFileRequest::ReduceFileName(NameField);
    const FString Path = fileDirectory + Name;
    fileSize = TCPFileRequest::ParseNumber(NumberField);
    if (!TCPFileRequest::IsPlainFileName(Name) || !IFileManager::Get().FileExists(Path))
    {
        PostDownloadStatus(-14, u"File not found", session.sessionID, serverID, Path);
        run = false;
        return false;
    }
    // The reply goes out before the other thread starts, so that it precedes the first byte of the
    // file.
    SendText(*session.socket, TCPFileRequest::MakeReply(fileSize));
    // Removed meanwhile, or no thread could be made: this thread ends the connection.
    const std::optional<FClientSocketSession> Stored = server->findSession(session.sessionID);
    // The stored session is passed on because this thread's copy lacks the send thread, which the
    // new thread has to stop at the end.
    if (Stored && Stored->socket &&
        std::make_shared<FTCPClientSendFileToClientThread>(server, *Stored, Path, fileSize)->Start())
        return true;
    run = false;
    return false;
}

// Writes what one read delivers to the file; the upload is over once bytesReceived reaches
// fileSize. A failed read adds nothing, and the loop looks at the connection again.
void FTCPClientReceiveFilesFromServerThread::receiveStep(uint32 Pending)
{
    buffer.SetNum(int32(Pending));
    int32 Read = 0;
    if (session.socket->Recv(buffer.GetData(), buffer.Num(), Read) && Read > 0)
    {
        writer->Serialize(buffer.GetData(), Read);
        checkWriter();
        const int64 Now = FDateTime::UtcNow().GetTicks();
        if (Now - lastProgressTicks >= ProgressIntervalTicks)
        {
            // Flushing first can bring out a write error that buffering would hide, before
            // progress is reported.
            writer->Flush();
            checkWriter();
            PostDownloadProgress(progress());
            lastProgressTicks = Now;
            bytesAtLastProgress = bytesReceived;
        }
        bytesReceived += Read;
    }
    buffer.Reset();
    if (bytesReceived >= fileSize)
        run = false;
}

// Works on a copy, so record keeps only the fixed fields: name, server and size. 2500 of 10000
// bytes gives 25 percent, and equal counts give exactly 100, which the end event tests for. A size
// of 0 skips the division.
FSocketServerDownloadFileInfo FTCPClientReceiveFilesFromServerThread::progress() const
{
    FSocketServerDownloadFileInfo Info = record;
    Info.megaBytesReceived = float(bytesReceived) * BytesToMegaBytes;
    if (fileSize > 0)
    {
        Info.megaBytesLeft = float(fileSize - bytesReceived) * BytesToMegaBytes;
        Info.percentDownload = float(bytesReceived) / float(fileSize) * 100.0f;
    }
    Info.megaBit = float(bytesReceived - bytesAtLastProgress) * BytesToMegaBit;
    return Info;
}

void FTCPClientReceiveFilesFromServerThread::checkWriter()
{
    if (writerFailed || !writer || !writer->IsError())
        return;
    // The flag also reaches the end event, where it rules out success even at 100 percent.
    writerFailed = true;
    PostDownloadStatus(-4, u"Client can't write into file", session.sessionID, serverID, uploadPath);
    run = false;
}

// The order matters here. Closing can surface a last write error, so the check follows it, yet
// comes before the reset because checkWriter ignores a null writer. The file is closed before its
// size is read, and the events are posted before CloseFileConnection, which can block for seconds.
void FTCPClientReceiveFilesFromServerThread::endSteps()
{
    if (writer)
    {
        writer->Close();
        checkWriter();
        writer.reset();
    }
    // Only a file that this request made and that received no byte is removed.
    if (createdFile && IFileManager::Get().FileSize(uploadPath) == 0)
        IFileManager::Get().Delete(uploadPath);

    const FSocketServerDownloadFileInfo Final = progress();
    PostDownloadProgress(Final);
    PostDownloadEnd(Final, !writerFailed, session.sessionID, serverID, uploadPath, server);
    CloseFileConnection(std::move(session.socket), sendThread);
}
