#pragma once

#include "ClientSocketSession.h"
#include "facade/SelfReleasingThread.h"
#include "files/Archive.h"

#include <memory>

class USocketServerPluginTCPServer;

// Serves one client of a file server: reads its one request, then receives
// the uploaded file into fileDirectory or hands a download over to an
// FTCPClientSendFileToClientThread. Every transfer it ends, it ends by posting
// the end event (whose task removes the session), closing the connection and
// stopping the session's send thread. The object keeps itself alive while its
// body runs and is released on the game thread once its thread has ended.
class FTCPClientReceiveFilesFromServerThread : public FSelfReleasingThread
{
public:
    FTCPClientReceiveFilesFromServerThread(USocketServerPluginTCPServer* InServer,
                                           FClientSocketSession InSession, FString InFileDirectory,
                                           std::shared_ptr<FTCPClientSendDataToServerThread_> InSendThread);
    ~FTCPClientReceiveFilesFromServerThread() override;

    // Creates and starts the engine thread; false when it cannot be created (nothing runs then).
    bool Start();

private:
    void Body() override { receiveFileRequest(); }
    void receiveFileRequest();
    void requestStep(uint32 Pending);
    void uploadRequest(const FString& NameField, const FString& NumberField);
    // True when the download was handed over to a file-send thread.
    bool downloadRequest(const FString& NameField, const FString& NumberField);
    void receiveStep(uint32 Pending);
    FSocketServerDownloadFileInfo progress() const;
    // Records a failure of the file writer: the -4 row once, and the transfer ends.
    void checkWriter();
    void endSteps();

    USocketServerPluginTCPServer* const server;
    FClientSocketSession session; // this thread's copy, without thread references
    FString fileDirectory;
    const std::shared_ptr<FTCPClientSendDataToServerThread_> sendThread;

    // This thread only.
    bool run = true;
    int32 requestState = 0; // 0 waiting for the request, 1 receiving a file, 2 handed over
    int64 fileSize = 0;     // upload: the announced size; download: the start position
    FString serverID;
    FString uploadPath; // the upload target path, once a request named one
    std::unique_ptr<FArchive> writer;
    bool createdFile = false;  // this request made the file at uploadPath
    bool writerFailed = false; // the writer reported an error
    int64 bytesReceived = 0;
    int64 bytesAtLastProgress = 0;
    int64 lastProgressTicks = 0;
    FSocketServerDownloadFileInfo record;
    TArray<uint8> buffer;
};
