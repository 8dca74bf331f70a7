// The facade: construction, the current facade, socket platform, framing
// settings, unique IDs, per-session event objects and event delivery.
// STUB: replaced by the facade work.
#include "SocketServerBPLibrary.h"

#include "UEventBean.h"
#include "core/Guid.h"

// Keeps one process-wide pointer to the current facade, which each constructor call replaces and
// getSocketServerTarget reads. The pointer is atomic, so it can be read and replaced from
// different threads, but it does not own the object or keep it alive. Apart from unique IDs, the
// other functions do nothing or return null or default values.
std::atomic<USocketServerBPLibrary*> USocketServerBPLibrary::socketServerTarget{nullptr};

USocketServerBPLibrary::USocketServerBPLibrary()
    : tcpMessageHeader(u"([{UE4-Head}])"), tcpMessageFooter(u"([{UE4-Foot}])")
{
    // The newest facade wins: after constructing A and then B, the getter returns B. Before the
    // first construction it returns null.
    socketServerTarget.store(this);
}
USocketServerBPLibrary::~USocketServerBPLibrary() = default;

USocketServerBPLibrary* USocketServerBPLibrary::getSocketServerTarget() { return socketServerTarget.load(); }
void USocketServerBPLibrary::changeSocketPlatform(ESocketPlatformServer) {}
void USocketServerBPLibrary::activateTCPMessageWrappingOnServerPlugin(FString, FString) {}
void USocketServerBPLibrary::deactivateTCPMessageWrappingOnServerPlugin() {}
// Each call makes a new GUID, so the caller must store the text if it needs the same ID again.
FString USocketServerBPLibrary::generateUniqueID() { return FGuid::NewGuid().ToString(); }
void USocketServerBPLibrary::registerClientEvent(FString, UEventBean*&) {}
void USocketServerBPLibrary::unregisterClientEvent(FString) {}
// The output references are not written, so the caller's variables keep the values they had before
// the call.
void USocketServerBPLibrary::breakDownloadFileInfo(FSocketServerDownloadFileInfo, float&, float&, float&, float&,
                                                   float&, FString&, FString&)
{
}
void USocketServerBPLibrary::breakUploadFileInfo(FSocketServerUploadFileInfo, float&, float&, float&, float&, float&,
                                                 FString&, FString&)
{
}
void USocketServerBPLibrary::socketServerConnectionEventDelegate(const EServerSocketConnectionEventType, const bool,
                                                                 const FString, const FString, const FString)
{
}
void USocketServerBPLibrary::serverReceiveTCPMessageEventDelegate(const FString, const FString, const TArray<uint8>&,
                                                                  const FString)
{
}
void USocketServerBPLibrary::socketServerUDPConnectionEventDelegate(const bool, const FString, const FString) {}
void USocketServerBPLibrary::serverReceiveUDPMessageEventDelegate(const FString, const FString, const TArray<uint8>&,
                                                                  const FString)
{
}
// Returns null, so a caller must test the result before using it.
ISocketSubsystem* USocketServerBPLibrary::getSocketSubsystem() { return nullptr; }
UEventBean* USocketServerBPLibrary::getClientEvent(const FString&) { return nullptr; }
// Both framing getters return a default-constructed value; the header and footer texts set in the
// constructor are not consulted.
FTCPFramingSettings USocketServerBPLibrary::getCurrentFramingSettings() { return {}; }
FTCPFramingSettings USocketServerBPLibrary::getFramingSettings() const { return {}; }
void USocketServerBPLibrary::postGameThreadEvent(FSocketServerEvent) {}

void UEventBean::registeredEventDelegate(const FString, const TArray<uint8>&) {}
