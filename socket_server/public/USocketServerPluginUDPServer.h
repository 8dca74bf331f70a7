#pragma once

#include "ClientSocketSession.h"
#include "SocketServerTypes.h"
#include "core/Map.h"
#include "objects/Object.h"
#include "sockets/Sockets.h"
#include "sockets/UdpSocketReceiver.h"

#include <memory>
#include <mutex>
#include <optional>

class FServerUDPThread_;
class FUDPClientSendDataToServerThread_;
class FUDPUndeliveredEvents;

// One UDP server: its socket, the engine receiver on it, its set-up and send
// threads and one session per remote endpoint. Rooted from construction on;
// it outlives its stop.
class USocketServerPluginUDPServer : public UObject
{
    ZV_DECLARE_CLASS(USocketServerPluginUDPServer, UObject)
public:
    static constexpr int32 MaxDatagramSize = 65507;

    USocketServerPluginUDPServer();
    ~USocketServerPluginUDPServer() override;

    // Set by startUDPServer before any thread of the server exists; constant afterwards.
    FString serverID;
    TArray<int32> ipParts;
    FString IP;
    int32 port = -1;
    int32 maxPacketSize = MaxDatagramSize;
    EReceiveFilterServer receiveFilter = EReceiveFilterServer::E_SAB;

    // Game thread only.
    std::shared_ptr<FServerUDPThread_> setupThread;
    std::shared_ptr<FUDPClientSendDataToServerThread_> sendThread;

    // --- Game thread.

    // Takes sessions, threads, receiver and socket down. Unless queued sends
    // still need the socket, the port is free again when it returns.
    void stopServer();
    // Removes one session and releases its event object.
    void removeSession(const FString& sessionID);
    // A copy of the session, read whole.
    std::optional<FClientSocketSession> findSession(const FString& sessionID) const;
    // A copy of the whole session map, in map order.
    TMap<FString, FClientSocketSession> copySessions() const;

    void sendToSessions(TArray<FString> sessionIDs, FString message, TArray<uint8> byteArray,
                        bool asynchronous, ESocketServerUDPSocketType socketType);
    void sendToSession(FString sessionID, FString message, TArray<uint8> byteArray, bool asynchronous,
                       ESocketServerUDPSocketType socketType);
    void sendTo(FString ip, int32 port, FString message, TArray<uint8> byteArray, bool asynchronous);

    // --- Any thread.

    // Sends payload to address through socket in datagrams of at most
    // maxPacketSize bytes, then empties payload.
    void sendChunked(const FSocketRef& socket, TArray<uint8>& payload, const FInternetAddr& address) const;
    // The sends of sendChunked, on bytes held elsewhere.
    void sendPieces(const FSocketRef& socket, const uint8* bytes, int32 length,
                    const FInternetAddr& address) const;
    // The delivery of one send: bytes first, then the text as UTF-8. Nothing
    // is sent when the IP text is not an address or there is no socket.
    void deliver(const FSocketRef& socket, FInternetAddr& address, const FString& ip, int32 port,
                 const FString& message, TArray<uint8> byteArray) const;
    // The server socket, or null while the server is not open.
    FSocketRef getSocket() const;
    // The message events that wait for the game thread, with their caps and counters.
    // Also counts the sends queued on the send thread, which holds the receiver back too.
    const FUDPUndeliveredEvents& undeliveredEvents() const { return *undelivered; }
    FUDPUndeliveredEvents& undeliveredEvents() { return *undelivered; }

    // --- Set-up thread.

    enum class EInstallResult : uint8
    {
        Installed,
        Stopped,        // the server was stopped during set-up
        ReceiverFailed, // the receiver's thread could not be started
    };
    // Publishes the opened socket, starts its receiver and posts
    // startedMessage, unless the server was stopped meanwhile. On anything
    // but Installed the caller keeps both.
    EInstallResult installSocket(const FSocketRef& socket, std::unique_ptr<FUdpSocketReceiver>& receiver,
                                 const FString& startedMessage);

    // --- Receiver thread: one datagram from sender.
    void onUDPDatagram(const FArrayReaderPtr& data, const FIPv4Endpoint& sender);

private:
    // The session's address and the socket to send through, making the
    // session's own socket when it is first needed. False: no such session.
    bool sessionTarget(const FString& sessionID, ESocketServerUDPSocketType socketType, FString& ip,
                       int32& port, FSocketRef& socket);

    mutable std::mutex mutex;                        // guards everything below
    TMap<FString, FClientSocketSession> sessions;    // receiver thread inserts, game thread reads and removes
    FSocketRef socket;                               // set once by the set-up thread, taken by stopServer
    std::unique_ptr<FUdpSocketReceiver> udpReceiver; // likewise
    bool stopped = false; // set by stopServer; nothing is installed or added after it

    // Its own atomics guard it; lives as long as the object, as the event tasks that point to it may.
    const std::unique_ptr<FUDPUndeliveredEvents> undelivered;

    // Receiver thread only: the last sender and its session ID, so that a run
    // of datagrams from one endpoint formats its key once.
    FIPv4Endpoint lastSender;
    FString lastSessionID;
};
