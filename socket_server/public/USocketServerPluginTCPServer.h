#pragma once

#include "ClientSocketSession.h"
#include "core/Map.h"
#include "objects/Object.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class FServerTCPThread_;
class FTCPClientSendDataToServerThread_;
struct FTCPOutgoingText;

// One TCP server: its listener and its connected clients. Made by
// startTCPServer; stays rooted for the rest of the run once made.
class USocketServerPluginTCPServer : public UObject
{
    ZV_DECLARE_CLASS(USocketServerPluginTCPServer, UObject)
public:
    USocketServerPluginTCPServer();
    ~USocketServerPluginTCPServer() override;

    // False once stopServer has run. Written on the game thread, read by the threads.
    std::atomic<bool> running{true};
    // Set on the game thread before the listener starts; read-only afterwards.
    FString serverID;
    TArray<int32> ipParts;
    FString IP;
    int32 port = -1;
    EReceiveFilterServer receiveFilter = EReceiveFilterServer::E_SAB;
    // File-server mode: accepted clients send or fetch one file of fileDirectory.
    // fileDirectory is written before fileServerMode is set, which publishes it
    // to the listener; read-only while the mode is on.
    std::atomic<bool> fileServerMode{false};
    FString fileDirectory;
    // Game thread only.
    std::shared_ptr<FServerTCPThread_> listenerThread;
    // What an upload does to an existing file of the same name; read by the file threads.
    std::atomic<EHTTPSocketServerFileDownloadResumeType> fileDownloadResumeType{
        EHTTPSocketServerFileDownloadResumeType::E_OVERWRITE};

    // Listener thread: makes the connection's two threads, enters the complete
    // session (with both threads) and only then starts them. False when the
    // session was not entered (server stopping, or a thread could not be
    // created); nothing is then started and nothing is posted.
    bool startClientThreads(FClientSocketSession& session, EReceiveFilterServer filter);
    // A copy of the session stored under sessionID, taken under the lock. Any thread.
    std::optional<FClientSocketSession> findSession(const FString& sessionID) const;
    // The session IDs in map order. Any thread.
    TArray<FString> getSessionIDs() const;
    // Game thread: stops the session's threads (its receive thread then closes
    // the connection) and removes it for good; unregisters its event object.
    void removeSession(const FString& sessionID);
    // Game thread: stops the listener and removes every session.
    void stopServer();
    // Game thread: queues a text and a byte array on each listed TCP session;
    // the last one served takes them, the others get copies.
    void sendToSessions(const TArray<FString>& sessionIDs, FTCPOutgoingText message, TArray<uint8> byteArray);
    // Game thread: the same for one session.
    void sendToSession(const FString& sessionID, FTCPOutgoingText message, TArray<uint8> byteArray);

private:
    // The send thread of a TCP session, if it has one; sessionsMutex held.
    std::shared_ptr<FTCPClientSendDataToServerThread_> SendThreadOf(const FString& sessionID) const;
    // File-server mode: the file-request thread that takes the receive thread's
    // place, made but not started; the result starts it.
    std::function<bool()>
    makeFileRequestThread(const FClientSocketSession& session,
                          const std::shared_ptr<FTCPClientSendDataToServerThread_>& send);
    // Enters the session, then starts its send thread and the other thread
    // (startOther); false, with nothing entered or running, when a step fails.
    bool enterSessionAndStart(const FClientSocketSession& session, FTCPClientSendDataToServerThread_& send,
                              const std::function<bool()>& startOther);

    mutable std::mutex sessionsMutex;             // guards sessions
    TMap<FString, FClientSocketSession> sessions; // guarded by sessionsMutex
};
