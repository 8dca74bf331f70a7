/*
 * Packs the status, progress and end reports of file transfers into events and posts them to the
 * game thread. The receive thread reports through the download functions, including its refusals
 * of a client's download request, and the file-send thread through the upload ones. The end row
 * also carries the follow-up that removes the session, so a transfer that posts none would leave
 * its session stored.
 */
#include "transfer/TCPFileTransferEvents.h"

#include "USocketServerPluginTCPServer.h"

namespace TCPFileTransferEvents
{
namespace
{
using EKind = FSocketServerEvent::EKind;

// Fills the fields that status and end rows share; PostEnd passes 0 and an empty message as
// placeholders and sets both afterwards.
FSocketServerEvent StatusEvent(EKind Kind, int32 StatusCode, const FString& StatusMessage,
                               const FString& SessionID, const FString& ServerID, const FString& FullPath)
{
    FSocketServerEvent Event;
    Event.Kind = Kind;
    Event.statusCode = StatusCode;
    Event.message = StatusMessage;
    Event.sessionID = SessionID;
    Event.serverID = ServerID;
    Event.fullPath = FullPath;
    return Event;
}

// The end row is chosen when the task runs, from the percentage it carries.
void PostEnd(EKind Kind, float Percent, bool bSound, const TCHAR* SuccessText, const TCHAR* FailureText,
             const FString& SessionID, const FString& ServerID, const FString& FullPath,
             USocketServerPluginTCPServer* Server)
{
    FSocketServerEvent Event = StatusEvent(Kind, 0, FString(), SessionID, ServerID, FullPath);
    // The comparison is exact: 5000 of 5000 bytes gives 100 and status 2, while 4999 gives about
    // 99.98 and status -10. A false bSound forces -10 even at 100 percent, as after a failed file
    // write.
    const bool bComplete = bSound && Percent == 100.0f;
    Event.statusCode = bComplete ? 2 : -10;
    Event.message = bComplete ? SuccessText : FailureText;
    // ID is a copy because the caller's string may be gone when the task runs. As a follow-up, the
    // removal comes after the event has been delivered.
    Event.FollowUp = [Server, ID = SessionID] { Server->removeSession(ID); };
    USocketServerBPLibrary::postGameThreadEvent(std::move(Event));
}
} // namespace

void PostDownloadStatus(int32 StatusCode, const FString& StatusMessage, const FString& SessionID,
                        const FString& ServerID, const FString& FullPath)
{
    USocketServerBPLibrary::postGameThreadEvent(
        StatusEvent(EKind::FileDownload, StatusCode, StatusMessage, SessionID, ServerID, FullPath));
}

void PostUploadStatus(int32 StatusCode, const FString& StatusMessage, const FString& SessionID,
                      const FString& ServerID, const FString& FullPath)
{
    USocketServerBPLibrary::postGameThreadEvent(
        StatusEvent(EKind::FileUpload, StatusCode, StatusMessage, SessionID, ServerID, FullPath));
}

// No session ID is set on a progress event; the server ID and file name inside Info are what tie
// it to a transfer.
void PostDownloadProgress(const FSocketServerDownloadFileInfo& Info)
{
    FSocketServerEvent Event;
    Event.Kind = EKind::FileDownloadProgress;
    Event.fileDownloadInfo = Info;
    USocketServerBPLibrary::postGameThreadEvent(std::move(Event));
}

void PostUploadProgress(const FSocketServerUploadFileInfo& Info)
{
    FSocketServerEvent Event;
    Event.Kind = EKind::FileUploadProgress;
    Event.fileUploadInfo = Info;
    USocketServerBPLibrary::postGameThreadEvent(std::move(Event));
}

void PostDownloadEnd(const FSocketServerDownloadFileInfo& FinalInfo, bool bSound, const FString& SessionID,
                     const FString& ServerID, const FString& FullPath, USocketServerPluginTCPServer* Server)
{
    PostEnd(EKind::FileDownload, FinalInfo.percentDownload, bSound, u"File successfully received",
            u"File Client disconnected", SessionID, ServerID, FullPath, Server);
}

void PostUploadEnd(const FSocketServerUploadFileInfo& FinalInfo, bool bSound, const FString& SessionID,
                   const FString& ServerID, const FString& FullPath, USocketServerPluginTCPServer* Server)
{
    PostEnd(EKind::FileUpload, FinalInfo.percentUpload, bSound, u"File successfully sent",
            u"File Upload Client disconnected", SessionID, ServerID, FullPath, Server);
}
} // namespace TCPFileTransferEvents
