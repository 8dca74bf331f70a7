#pragma once

#include "ClientSocketSession.h"
#include "SocketServerTypes.h"
#include "core/Map.h"
#include "objects/Object.h"
#include "reflection/Delegate.h"
#include "sockets/Sockets.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class UEventBean;
class USocketServerPluginTCPServer;
class USocketServerPluginUDPServer;
class UDNSClientSocketServer;

ZV_DECLARE_DYNAMIC_MULTICAST_DELEGATE(FsocketServerConnectionEventDelegate)
ZV_DECLARE_DYNAMIC_MULTICAST_DELEGATE(FserverReceiveTCPMessageEventDelegate)
ZV_DECLARE_DYNAMIC_MULTICAST_DELEGATE(FserverReceiveTCPFileDownloadEventDelegate)
ZV_DECLARE_DYNAMIC_MULTICAST_DELEGATE(FserverReceiveTCPFileDownloadProgressEventDelegate)
ZV_DECLARE_DYNAMIC_MULTICAST_DELEGATE(FserverSendTCPFileUploadEventDelegate)
ZV_DECLARE_DYNAMIC_MULTICAST_DELEGATE(FserverSendTCPFileUploadProgressEventDelegate)
ZV_DECLARE_DYNAMIC_MULTICAST_DELEGATE(FsocketServerUDPConnectionEventDelegate)
ZV_DECLARE_DYNAMIC_MULTICAST_DELEGATE(FserverReceiveUDPMessageEventDelegate)

// Result of validateIPAndPort.
struct IPAndPortValidation
{
    bool success = false;
    TArray<int32> ipParts;
    int32 port = 0;
};

// Framing settings as one value, so that worker threads read them whole.
struct FTCPFramingSettings
{
    bool tcpMessageWrapping = false;
    FString tcpMessageHeader;
    FString tcpMessageFooter;
};

// What a message event does on the game thread right after it has been
// delivered (also when a handler threw): Call(Context, Amount). Context stays
// alive until then; an object that outlives every task may be named without
// ownership (an aliasing pointer with no owner).
struct FSocketServerDeliveredHook
{
    void (*Call)(void* Context, int64 Amount) = nullptr;
    std::shared_ptr<void> Context;
    int64 Amount = 0;

    explicit operator bool() const { return Call != nullptr; }
    void operator()() const { Call(Context.get(), Amount); }
};

// One event of the socket server on its way to the game thread. The task owns
// copies of everything; FollowUp (if any) runs on the game thread after the
// broadcast and may act on a server object it captured (server objects stay
// rooted).
struct FSocketServerEvent
{
    enum class EKind : uint8
    {
        Connection,           // onsocketServerConnectionEventDelegate
        TCPMessage,           // onserverReceiveTCPMessageEventDelegate, then the session's bean
        UDPConnection,        // onsocketServerUDPConnectionEventDelegate
        UDPMessage,           // onserverReceiveUDPMessageEventDelegate, then the session's bean
        FileDownload,         // onserverReceiveTCPFileDownloadEventDelegate
        FileDownloadProgress, // onserverReceiveTCPFileDownloadProgressEventDelegate
        FileUpload,           // onserverSendTCPFileUploadEventDelegate
        FileUploadProgress,   // onserverSendTCPFileUploadProgressEventDelegate
    };

    EKind Kind = EKind::Connection;
    EServerSocketConnectionEventType type = EServerSocketConnectionEventType::E_Server;
    bool success = false;
    FString message;
    FString sessionID;
    FString serverID;
    TArray<uint8> byteArray;
    int32 statusCode = 0;
    FString fullPath;
    FSocketServerDownloadFileInfo fileDownloadInfo;
    FSocketServerUploadFileInfo fileUploadInfo;
    std::function<void()> FollowUp;
    // Message events: a compact follow-up that keeps the event on the fast task.
    FSocketServerDeliveredHook Delivered;
};

// The object through which content uses the socket server.
class USocketServerBPLibrary : public UObject
{
    ZV_DECLARE_CLASS(USocketServerBPLibrary, UObject)
public:
    USocketServerBPLibrary();
    ~USocketServerBPLibrary() override;

    // --- Fields, in order. Every field is written on the game thread only.
    FsocketServerConnectionEventDelegate onsocketServerConnectionEventDelegate;
    FserverReceiveTCPMessageEventDelegate onserverReceiveTCPMessageEventDelegate;
    FserverReceiveTCPFileDownloadEventDelegate onserverReceiveTCPFileDownloadEventDelegate;
    FserverReceiveTCPFileDownloadProgressEventDelegate onserverReceiveTCPFileDownloadProgressEventDelegate;
    FserverSendTCPFileUploadEventDelegate onserverSendTCPFileUploadEventDelegate;
    FserverSendTCPFileUploadProgressEventDelegate onserverSendTCPFileUploadProgressEventDelegate;
    FsocketServerUDPConnectionEventDelegate onsocketServerUDPConnectionEventDelegate;
    FserverReceiveUDPMessageEventDelegate onserverReceiveUDPMessageEventDelegate;
    std::atomic<uint8> socketPlatform{
        static_cast<uint8>(ESocketPlatformServer::E_SSS_SYSTEM)}; // read by workers
    TMap<FString, UEventBean*> clientEvents;
    TMap<FString, USocketServerPluginUDPServer*> udpServers;
    TMap<FString, USocketServerPluginTCPServer*> tcpServers;
    FString lastUDPServerID;
    FString lastTCPServerID;
    FString tcpMessageHeader;
    FString tcpMessageFooter;
    bool tcpMessageWrapping = false;

    // --- Reflected operations (content, game thread).
    static USocketServerBPLibrary* getSocketServerTarget();
    static void changeSocketPlatform(ESocketPlatformServer platform);
    void activateTCPMessageWrappingOnServerPlugin(FString header, FString footer);
    void deactivateTCPMessageWrappingOnServerPlugin();
    static FString generateUniqueID();
    void registerClientEvent(FString sessionID, UEventBean*& event);
    void unregisterClientEvent(FString sessionID);

    static void breakDownloadFileInfo(FSocketServerDownloadFileInfo fileDownloadInfo, float& size,
                                      float& megaBytesLeft, float& megaBytesReceived, float& percentDownload,
                                      float& megaBit, FString& fileName, FString& serverID);
    static void breakUploadFileInfo(FSocketServerUploadFileInfo fileUploadInfo, float& size,
                                    float& megaBytesLeft, float& megaBytesSend, float& percentUpload,
                                    float& megaBit, FString& fileName, FString& serverID);

    // TCP servers and sending.
    void startTCPServer(FString& serverID, FString IP, int32 port, EReceiveFilterServer receiveFilter,
                        FString customServerID);
    void stopTCPServer(FString optionalServerID);
    void stopAllTCPServers();
    void socketServerSendTCPMessage(TArray<FString> clientSessionIDs, FString message,
                                    TArray<uint8> byteArray, bool addLineBreak, FString optionalServerID);
    void socketServerSendTCPMessageToClient(FString clientSessionID, FString message, TArray<uint8> byteArray,
                                            bool addLineBreak, FString optionalServerID);

    // UDP servers and sending.
    void startUDPServer(FString& serverID, FString IP, int32 port, bool multicast,
                        EReceiveFilterServer receiveFilter, FString customServerID, int32 maxPacketSize);
    void stopUDPServer(FString optionalServerID);
    void stopAllUDPServers();
    void socketServerSendUDPMessage(TArray<FString> clientSessionIDs, FString message,
                                    TArray<uint8> byteArray, bool addLineBreak, bool asynchronous,
                                    ESocketServerUDPSocketType socketType, FString optionalServerID);
    void socketServerSendUDPMessageTo(FString ip, int32 port, FString message, TArray<uint8> byteArray,
                                      bool addLineBreak, bool asynchronous, FString optionalServerID);
    void socketServerSendUDPMessageToClient(FString clientSessionID, FString message, TArray<uint8> byteArray,
                                            bool addLineBreak, bool asynchronous,
                                            ESocketServerUDPSocketType socketType, FString optionalServerID);

    // Sessions.
    void serverPluginGetSocketSessionIds(const FString optionalServerID, TArray<FString>& sessionIDs);
    void serverPluginGetSocketSessionInfo(const FString sessionID, bool& sessionFound, FString& IP,
                                          int32& port, EServerSocketConnectionProtocol& connectionProtocol,
                                          FString& serverID);
    void serverPluginGetSocketSessionInfoByServerID(const FString serverID, const FString sessionID,
                                                    bool& sessionFound, FString& IP, int32& port,
                                                    EServerSocketConnectionProtocol& connectionProtocol);
    void removeSessionAndCloseConnection(FString sessionId, FString optionalServerID);

    // Port tools.
    bool checkPort(EServerSocketConnectionCheckPortType type, FString ip, int32 port);
    int32 getRandomPort(EServerSocketConnectionCheckPortType type, FString ip);

    // DNS.
    UDNSClientSocketServer* resolveDomain(FString domain, bool useDNSCache, FString dnsIP);

    // Event functions: bound by name to the four events; they do nothing.
    void socketServerConnectionEventDelegate(const EServerSocketConnectionEventType type, const bool success,
                                             const FString message, const FString sessionID,
                                             const FString serverID);
    void serverReceiveTCPMessageEventDelegate(const FString sessionID, const FString message,
                                              const TArray<uint8>& byteArray, const FString serverID);
    void socketServerUDPConnectionEventDelegate(const bool success, const FString message,
                                                const FString serverID);
    void serverReceiveUDPMessageEventDelegate(const FString sessionID, const FString message,
                                              const TArray<uint8>& byteArray, const FString serverID);

    // --- For the other parts of the socket server (not reflected).

    // The engine socket subsystem chosen by the current facade's socketPlatform, or null. Any thread.
    static ISocketSubsystem* getSocketSubsystem();
    // This facade's bean for the session, or null. Game thread.
    UEventBean* getClientEvent(const FString& sessionID);
    // Address and port check (uses no state of the facade).
    static IPAndPortValidation validateIPAndPort(const FString& ip, int32 port);
    // The framing settings of the current facade, read whole. Any thread.
    static FTCPFramingSettings getCurrentFramingSettings();
    // The framing settings of this facade (send operations). Game thread.
    FTCPFramingSettings getFramingSettings() const;

    // Posts one event task to the game thread. Any thread; never blocks.
    static void postGameThreadEvent(FSocketServerEvent&& Event);
    static void postGameThreadEvent(const FSocketServerEvent& Event);

private:
    // The current facade: written by construction and by the destruction of the
    // current facade (game thread), read on any thread.
    static std::atomic<USocketServerBPLibrary*> socketServerTarget;
};

// Broadcast wrappers, one per event type. Game thread only.
void FsocketServerConnectionEventDelegate_DelegateWrapper(const FMulticastScriptDelegate& Delegate,
                                                          EServerSocketConnectionEventType type, bool success,
                                                          const FString& message, const FString& sessionID,
                                                          const FString& serverID);
void FserverReceiveTCPMessageEventDelegate_DelegateWrapper(const FMulticastScriptDelegate& Delegate,
                                                           const FString& sessionID, const FString& message,
                                                           const TArray<uint8>& byteArray,
                                                           const FString& serverID);
void FsocketServerUDPConnectionEventDelegate_DelegateWrapper(const FMulticastScriptDelegate& Delegate,
                                                             bool success, const FString& message,
                                                             const FString& serverID);
void FserverReceiveUDPMessageEventDelegate_DelegateWrapper(const FMulticastScriptDelegate& Delegate,
                                                           const FString& sessionID, const FString& message,
                                                           const TArray<uint8>& byteArray,
                                                           const FString& serverID);
void FserverReceiveTCPFileDownloadEventDelegate_DelegateWrapper(
    const FMulticastScriptDelegate& Delegate, int32 statusCode, const FString& statusMessage,
    const FString& sessionID, const FString& serverID, const FString& fullPath);
void FserverReceiveTCPFileDownloadProgressEventDelegate_DelegateWrapper(
    const FMulticastScriptDelegate& Delegate, const FSocketServerDownloadFileInfo& fileDownloadInfo);
void FserverSendTCPFileUploadEventDelegate_DelegateWrapper(const FMulticastScriptDelegate& Delegate,
                                                           int32 statusCode, const FString& statusMessage,
                                                           const FString& sessionID, const FString& serverID,
                                                           const FString& fullPath);
void FserverSendTCPFileUploadProgressEventDelegate_DelegateWrapper(
    const FMulticastScriptDelegate& Delegate, const FSocketServerUploadFileInfo& fileUploadInfo);
