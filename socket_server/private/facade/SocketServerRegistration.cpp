// Reflected registration of the SocketServer module: the module, the eight
// enumerations, the three structures, the facade and the event object.

#include "SocketServerBPLibrary.h"
#include "UDNSClientSocketServer.h"
#include "UEventBean.h"
#include "reflection/Registration.h"

// This package path is shared by the registrations in this file. UFileFunctionsSocketServer
// registers under the same path but spells it out as a literal in its own source file, so a change
// here has to be repeated there or the module's types end up under two packages.
#define ZV_SOCKET_SERVER_PACKAGE "/Script/SocketServer"

// The number beside each name is written by hand and does not follow from its place in the list.
// Equal names do not mean equal values across enumerations: E_TCP is 0 in
// EServerSocketConnectionCheckPortType but 1 in EServerSocketConnectionProtocol, where 0 is
// E_NotSet. A raw value must therefore not be carried from one to the other.
ZV_IMPLEMENT_ENUM(ESocketServerUDPSocketType, ZV_SOCKET_SERVER_PACKAGE, {"E_SSS_SERVER", 0},
                  {"E_SSS_CLIENT", 1})
ZV_IMPLEMENT_ENUM(ESocketPlatformServer, ZV_SOCKET_SERVER_PACKAGE, {"E_SSS_SYSTEM", 0}, {"E_SSS_DEFAULT", 1},
                  {"E_SSS_WINDOWS", 2}, {"E_SSS_MAC", 3}, {"E_SSS_IOS", 4}, {"E_SSS_UNIX", 5},
                  {"E_SSS_ANDROID", 6}, {"E_SSS_PS4", 7}, {"E_SSS_XBOXONE", 8}, {"E_SSS_HTML5", 9},
                  {"E_SSS_SWITCH", 10})
ZV_IMPLEMENT_ENUM(EReceiveFilterServer, ZV_SOCKET_SERVER_PACKAGE, {"E_SAB", 0}, {"E_S", 1}, {"E_B", 2})
ZV_IMPLEMENT_ENUM(EServerSocketConnectionCheckPortType, ZV_SOCKET_SERVER_PACKAGE, {"E_TCP", 0}, {"E_UDP", 1})
ZV_IMPLEMENT_ENUM(EServerSocketConnectionProtocol, ZV_SOCKET_SERVER_PACKAGE, {"E_NotSet", 0}, {"E_TCP", 1},
                  {"E_UDP", 2})
ZV_IMPLEMENT_ENUM(EServerSocketConnectionEventType, ZV_SOCKET_SERVER_PACKAGE, {"E_Server", 0},
                  {"E_Client", 1})
ZV_IMPLEMENT_ENUM(EHTTPSocketServerFileDownloadResumeType, ZV_SOCKET_SERVER_PACKAGE, {"E_OVERWRITE", 0},
                  {"E_NOT_OVERWRITE", 1}, {"E_RESUME", 2})
ZV_IMPLEMENT_ENUM(EFileFunctionsSocketServerDirectoryType, ZV_SOCKET_SERVER_PACKAGE, {"E_gd", 0}, {"E_ad", 1})

ZV_IMPLEMENT_STRUCT(FSocketServerUploadFileInfo, ZV_SOCKET_SERVER_PACKAGE)
ZV_IMPLEMENT_STRUCT(FSocketServerDownloadFileInfo, ZV_SOCKET_SERVER_PACKAGE)
ZV_IMPLEMENT_STRUCT(FClientSocketSession, ZV_SOCKET_SERVER_PACKAGE)

ZV_IMPLEMENT_CLASS(UEventBean, ZV_SOCKET_SERVER_PACKAGE,
                   [](auto& C)
                   {
                       using namespace ZvReflect;
                       // FUNC_None keeps this out of the Blueprint-callable set, as it is meant to
                       // be bound and not called from a graph. ConstIn matches the const by-value
                       // FString of the definition, and ConstRefIn the const reference to the
                       // array.
                       C.Function("registeredEventDelegate", &UEventBean::registeredEventDelegate, FUNC_None,
                                  {ConstIn("message"), ConstRefIn("byteArray")});
                       // The signature has to exist before the event property, which takes the
                       // returned pointer. The word "template" is needed because C is a generic
                       // lambda parameter: without it the compiler would read the "<" as a
                       // comparison.
                       UFunction* Sig = C.template Signature<FString, const TArray<uint8>&>(
                           "registeredEventDelegate__DelegateSignature",
                           {In("message"), ConstRefIn("byteArray")});
                       // Ties the member to its reflected name and to the parameter list built
                       // just above, so a change to the event's parameters has to be made in both
                       // the member's type and Sig.
                       C.EventProperty("onregisteredEventDelegate", &UEventBean::onregisteredEventDelegate,
                                       Sig);
                   })

ZV_IMPLEMENT_CLASS(
    USocketServerBPLibrary, ZV_SOCKET_SERVER_PACKAGE,
    [](auto& C)
    {
        using namespace ZvReflect;
        using L = USocketServerBPLibrary;
        // Functions meant for graphs are registered with this flag. The four event functions below
        // use FUNC_None instead.
        constexpr uint32 Callable = FUNC_BlueprintCallable;

        // Functions, in the order of the native table.
        C.Function("activateTCPMessageWrappingOnServerPlugin", &L::activateTCPMessageWrappingOnServerPlugin,
                   Callable, {In("header"), In("footer")});
        // StaticFunction is used for members called without an object, Function for those that
        // need one. The parameter list goes by position, so it has to keep the order of the C++
        // parameters, with Out marking what the call hands back.
        C.StaticFunction("breakDownloadFileInfo", &L::breakDownloadFileInfo, Callable,
                         {In("fileDownloadInfo"), Out("size"), Out("megaBytesLeft"), Out("megaBytesReceived"),
                          Out("percentDownload"), Out("megaBit"), Out("fileName"), Out("serverID")});
        C.StaticFunction("breakUploadFileInfo", &L::breakUploadFileInfo, Callable,
                         {In("fileUploadInfo"), Out("size"), Out("megaBytesLeft"), Out("megaBytesSend"),
                          Out("percentUpload"), Out("megaBit"), Out("fileName"), Out("serverID")});
        C.StaticFunction("changeSocketPlatform", &L::changeSocketPlatform, Callable, {In("platform")});
        C.Function("checkPort", &L::checkPort, Callable, {In("type"), In("ip"), In("port")});
        C.Function("deactivateTCPMessageWrappingOnServerPlugin",
                   &L::deactivateTCPMessageWrappingOnServerPlugin, Callable, {});
        C.StaticFunction("generateUniqueID", &L::generateUniqueID, Callable, {});
        C.Function("getRandomPort", &L::getRandomPort, Callable, {In("type"), In("ip")});
        // The flags are combined, so this one is callable and pure. A pure node has no execution
        // pin and runs when its result is needed, which suits a getter but not a function with
        // side effects.
        C.StaticFunction("getSocketServerTarget", &L::getSocketServerTarget, Callable | FUNC_BlueprintPure,
                         {});
        // The event object comes back through an output parameter, while unregisterClientEvent
        // takes nothing but the session ID. A caller therefore ends the registration by session,
        // not by handing the object back.
        C.Function("registerClientEvent", &L::registerClientEvent, Callable, {In("sessionID"), Out("event")});
        C.Function("removeSessionAndCloseConnection", &L::removeSessionAndCloseConnection, Callable,
                   {In("sessionId"), In("optionalServerID")});
        C.Function("resolveDomain", &L::resolveDomain, Callable,
                   {In("domain"), In("useDNSCache"), In("dnsIP")});
        C.Function("serverPluginGetSocketSessionIds", &L::serverPluginGetSocketSessionIds, Callable,
                   {ConstIn("optionalServerID"), Out("sessionIDs")});
        // Here the server ID is a result: the caller knows just the session. The ByServerID
        // variant next takes it as its first input and so has one output fewer. In both,
        // sessionFound comes first among the outputs and should be read before the others.
        C.Function("serverPluginGetSocketSessionInfo", &L::serverPluginGetSocketSessionInfo, Callable,
                   {ConstIn("sessionID"), Out("sessionFound"), Out("IP"), Out("port"),
                    Out("connectionProtocol"), Out("serverID")});
        C.Function("serverPluginGetSocketSessionInfoByServerID",
                   &L::serverPluginGetSocketSessionInfoByServerID, Callable,
                   {ConstIn("serverID"), ConstIn("sessionID"), Out("sessionFound"), Out("IP"), Out("port"),
                    Out("connectionProtocol")});
        // The bare name belongs to the function. The signature made further down has the same name
        // with "__DelegateSignature" added, which keeps the two entries apart within one class.
        C.Function("serverReceiveTCPMessageEventDelegate", &L::serverReceiveTCPMessageEventDelegate,
                   FUNC_None,
                   {ConstIn("sessionID"), ConstIn("message"), ConstRefIn("byteArray"), ConstIn("serverID")});
        C.Function("serverReceiveUDPMessageEventDelegate", &L::serverReceiveUDPMessageEventDelegate,
                   FUNC_None,
                   {ConstIn("sessionID"), ConstIn("message"), ConstRefIn("byteArray"), ConstIn("serverID")});
        C.Function("socketServerConnectionEventDelegate", &L::socketServerConnectionEventDelegate, FUNC_None,
                   {ConstIn("type"), ConstIn("success"), ConstIn("message"), ConstIn("sessionID"),
                    ConstIn("serverID")});
        // The plural clientSessionIDs is what separates this from the ToClient variant, which
        // takes one session. The remaining parameters are the same and in the same order.
        C.Function("socketServerSendTCPMessage", &L::socketServerSendTCPMessage, Callable,
                   {In("clientSessionIDs"), In("message"), In("byteArray"), In("addLineBreak"),
                    In("optionalServerID")});
        C.Function("socketServerSendTCPMessageToClient", &L::socketServerSendTCPMessageToClient, Callable,
                   {In("clientSessionID"), In("message"), In("byteArray"), In("addLineBreak"),
                    In("optionalServerID")});
        C.Function("socketServerSendUDPMessage", &L::socketServerSendUDPMessage, Callable,
                   {In("clientSessionIDs"), In("message"), In("byteArray"), In("addLineBreak"),
                    In("asynchronous"), In("socketType"), In("optionalServerID")});
        // The target is given by ip and port instead of by session, and there is no socketType
        // parameter, unlike the two UDP variants around it.
        C.Function("socketServerSendUDPMessageTo", &L::socketServerSendUDPMessageTo, Callable,
                   {In("ip"), In("port"), In("message"), In("byteArray"), In("addLineBreak"),
                    In("asynchronous"), In("optionalServerID")});
        C.Function("socketServerSendUDPMessageToClient", &L::socketServerSendUDPMessageToClient, Callable,
                   {In("clientSessionID"), In("message"), In("byteArray"), In("addLineBreak"),
                    In("asynchronous"), In("socketType"), In("optionalServerID")});
        C.Function("socketServerUDPConnectionEventDelegate", &L::socketServerUDPConnectionEventDelegate,
                   FUNC_None, {ConstIn("success"), ConstIn("message"), ConstIn("serverID")});
        // The output serverID stands first here, ahead of the inputs, whereas the other functions
        // in this class list outputs after inputs. Moving it to the end would put the names out of
        // step with the parameters.
        C.Function("startTCPServer", &L::startTCPServer, Callable,
                   {Out("serverID"), In("IP"), In("port"), In("receiveFilter"), In("customServerID")});
        C.Function("startUDPServer", &L::startUDPServer, Callable,
                   {Out("serverID"), In("IP"), In("port"), In("multicast"), In("receiveFilter"),
                    In("customServerID"), In("maxPacketSize")});
        C.Function("stopAllTCPServers", &L::stopAllTCPServers, Callable, {});
        C.Function("stopAllUDPServers", &L::stopAllUDPServers, Callable, {});
        C.Function("stopTCPServer", &L::stopTCPServer, Callable, {In("optionalServerID")});
        C.Function("stopUDPServer", &L::stopUDPServer, Callable, {In("optionalServerID")});
        C.Function("unregisterClientEvent", &L::unregisterClientEvent, Callable, {In("sessionID")});

        // Event signatures and the four reflected event properties.
        using Bytes = const TArray<uint8>&;
        // Types and names pair up by position: the enumeration with "type", bool with "success",
        // then three strings with "message", "sessionID" and "serverID". Swapping two of those
        // strings would still compile, so their order has to be kept by hand.
        UFunction* Connection =
            C.template Signature<EServerSocketConnectionEventType, bool, FString, FString, FString>(
                "socketServerConnectionEventDelegate__DelegateSignature",
                {In("type"), In("success"), In("message"), In("sessionID"), In("serverID")});
        // Bytes stands for a const reference to the array, which is why byteArray is marked
        // ConstRefIn while the by-value strings are marked In.
        UFunction* TCPMessage = C.template Signature<FString, FString, Bytes, FString>(
            "serverReceiveTCPMessageEventDelegate__DelegateSignature",
            {In("sessionID"), In("message"), ConstRefIn("byteArray"), In("serverID")});
        // The returned pointer is dropped because no event property below uses this signature. The
        // same goes for the download progress signature and the two upload ones, so four of the
        // eight are kept in variables.
        C.template Signature<int32, FString, FString, FString, FString>(
            "serverReceiveTCPFileDownloadEventDelegate__DelegateSignature",
            {In("statusCode"), In("statusMessage"), In("sessionID"), In("serverID"), In("fullPath")});
        C.template Signature<FSocketServerDownloadFileInfo>(
            "serverReceiveTCPFileDownloadProgressEventDelegate__DelegateSignature", {In("fileDownloadInfo")});
        C.template Signature<int32, FString, FString, FString, FString>(
            "serverSendTCPFileUploadEventDelegate__DelegateSignature",
            {In("statusCode"), In("statusMessage"), In("sessionID"), In("serverID"), In("fullPath")});
        C.template Signature<FSocketServerUploadFileInfo>(
            "serverSendTCPFileUploadProgressEventDelegate__DelegateSignature", {In("fileUploadInfo")});
        // A UDP connection event has neither a type nor a session ID, so it cannot share the
        // five-parameter signature made for Connection.
        UFunction* UDPConnection = C.template Signature<bool, FString, FString>(
            "socketServerUDPConnectionEventDelegate__DelegateSignature",
            {In("success"), In("message"), In("serverID")});
        UFunction* UDPMessage = C.template Signature<FString, FString, Bytes, FString>(
            "serverReceiveUDPMessageEventDelegate__DelegateSignature",
            {In("sessionID"), In("message"), ConstRefIn("byteArray"), In("serverID")});

        // The four signatures are all plain UFunction pointers, so the compiler cannot tell here
        // whether the right one is passed. TCPMessage and UDPMessage even have equal parameter
        // lists, and just the variable name shows which belongs to which event.
        C.EventProperty("onsocketServerConnectionEventDelegate", &L::onsocketServerConnectionEventDelegate,
                        Connection);
        C.EventProperty("onserverReceiveTCPMessageEventDelegate", &L::onserverReceiveTCPMessageEventDelegate,
                        TCPMessage);
        C.EventProperty("onsocketServerUDPConnectionEventDelegate",
                        &L::onsocketServerUDPConnectionEventDelegate, UDPConnection);
        C.EventProperty("onserverReceiveUDPMessageEventDelegate", &L::onserverReceiveUDPMessageEventDelegate,
                        UDPMessage);
    })
