#pragma once

#include "SocketServerBPLibrary.h"

#include <functional>

class USocketServerPluginTCPServer;

// Events of the file-transfer mode, posted to the game thread.
namespace TCPFileTransferEvents
{
// 2^-20: bytes to units of 2^20 bytes.
constexpr float BytesToMegaBytes = 1.0f / 1048576.0f;
// Bytes to megabits.
constexpr float BytesToMegaBit = 8e-6f;

// A status row of a file the server receives (download) or sends (upload).
void PostDownloadStatus(int32 StatusCode, const FString& StatusMessage, const FString& SessionID,
                        const FString& ServerID, const FString& FullPath);
void PostUploadStatus(int32 StatusCode, const FString& StatusMessage, const FString& SessionID,
                      const FString& ServerID, const FString& FullPath);

void PostDownloadProgress(const FSocketServerDownloadFileInfo& Info);
void PostUploadProgress(const FSocketServerUploadFileInfo& Info);

// The end of a transfer: on the game thread the success row when the final
// percentage is exactly 100 (and bSound holds), else the failure row; then the
// session is removed from Server.
void PostDownloadEnd(const FSocketServerDownloadFileInfo& FinalInfo, bool bSound, const FString& SessionID,
                     const FString& ServerID, const FString& FullPath, USocketServerPluginTCPServer* Server);
void PostUploadEnd(const FSocketServerUploadFileInfo& FinalInfo, bool bSound, const FString& SessionID,
                   const FString& ServerID, const FString& FullPath, USocketServerPluginTCPServer* Server);
} // namespace TCPFileTransferEvents
