// The facade: construction, the current facade, socket platform, framing
// settings, unique IDs and per-session event objects.
#include "SocketServerBPLibrary.h"

#include "UEventBean.h"
#include "core/Guid.h"

#include <vector>

std::atomic<USocketServerBPLibrary*> USocketServerBPLibrary::socketServerTarget{nullptr};

namespace
{
// What worker threads may learn about the current facade. Construction and
// destruction of a facade, and every change of the current facade's framing
// settings, go through State.Mutex, so a reader holding it never sees a
// facade whose destructor has run.
struct FCurrentFacadeState
{
    std::mutex Mutex;                          // guards everything below and the lifetime of the target
    std::vector<USocketServerBPLibrary*> Live; // facades not yet destroyed, oldest first
    FTCPFramingSettings Framing;               // the current facade's framing settings
};

FCurrentFacadeState& State()
{
    static FCurrentFacadeState* S = new FCurrentFacadeState; // lives for the whole process
    return *S;
}

// Event functions named as they are bound: the part after the last "::".
FString HandlerName(const FString& MemberText)
{
    const int32 Separator = MemberText.Find(u"::", ESearchCase::CaseSensitive, ESearchDir::FromEnd);
    return Separator < 0 ? MemberText : MemberText.Mid(Separator + 2);
}
} // namespace

USocketServerBPLibrary::USocketServerBPLibrary()
    : tcpMessageHeader(u"([{UE4-Head}])"), tcpMessageFooter(u"([{UE4-Foot}])")
{
    {
        FCurrentFacadeState& S = State();
        std::lock_guard Lock(S.Mutex);
        S.Live.push_back(this);
        S.Framing = getFramingSettings();
        socketServerTarget.store(this);
    }

    onsocketServerConnectionEventDelegate.AddDynamic(
        this, HandlerName(u"&USocketServerBPLibrary::socketServerConnectionEventDelegate"));
    onserverReceiveTCPMessageEventDelegate.AddDynamic(
        this, HandlerName(u"&USocketServerBPLibrary::serverReceiveTCPMessageEventDelegate"));
    onsocketServerUDPConnectionEventDelegate.AddDynamic(
        this, HandlerName(u"&USocketServerBPLibrary::socketServerUDPConnectionEventDelegate"));
    onserverReceiveUDPMessageEventDelegate.AddDynamic(
        this, HandlerName(u"&USocketServerBPLibrary::serverReceiveUDPMessageEventDelegate"));
}

// When the current facade goes away, the most recently constructed facade
// still alive (in practice the class default object) becomes current; with
// none left the reference is null. Readers on other threads hold the state
// lock while they use the facade, so none sees a destroyed one.
USocketServerBPLibrary::~USocketServerBPLibrary()
{
    FCurrentFacadeState& S = State();
    std::lock_guard Lock(S.Mutex);
    std::erase(S.Live, this);
    if (socketServerTarget.load() != this)
        return;
    USocketServerBPLibrary* Next = S.Live.empty() ? nullptr : S.Live.back();
    S.Framing = Next ? Next->getFramingSettings() : FTCPFramingSettings{};
    socketServerTarget.store(Next);
}

USocketServerBPLibrary* USocketServerBPLibrary::getSocketServerTarget()
{
    return socketServerTarget.load();
}

ISocketSubsystem* USocketServerBPLibrary::getSocketSubsystem()
{
    uint8 Platform = static_cast<uint8>(ESocketPlatformServer::E_SSS_SYSTEM);
    {
        FCurrentFacadeState& S = State();
        std::lock_guard Lock(S.Mutex);
        if (USocketServerBPLibrary* Target = socketServerTarget.load())
            Platform = Target->socketPlatform.load();
    }
    switch (static_cast<ESocketPlatformServer>(Platform))
    {
    case ESocketPlatformServer::E_SSS_DEFAULT:
        return ISocketSubsystem::Get();
    case ESocketPlatformServer::E_SSS_MAC:
        return ISocketSubsystem::Get(u"MAC");
    case ESocketPlatformServer::E_SSS_IOS:
        return ISocketSubsystem::Get(u"IOS");
    case ESocketPlatformServer::E_SSS_UNIX:
        return ISocketSubsystem::Get(u"UNIX");
    case ESocketPlatformServer::E_SSS_ANDROID:
        return ISocketSubsystem::Get(u"ANDROID");
    case ESocketPlatformServer::E_SSS_PS4:
        return ISocketSubsystem::Get(u"PS4");
    case ESocketPlatformServer::E_SSS_XBOXONE:
        return ISocketSubsystem::Get(u"XBOXONE");
    case ESocketPlatformServer::E_SSS_HTML5:
        return ISocketSubsystem::Get(u"HTML5");
    case ESocketPlatformServer::E_SSS_SWITCH:
        return ISocketSubsystem::Get(u"SWITCH");
    default: // E_SSS_SYSTEM, E_SSS_WINDOWS and any other value
        return ISocketSubsystem::Get(u"WINDOWS");
    }
}

void USocketServerBPLibrary::changeSocketPlatform(ESocketPlatformServer platform)
{
    if (USocketServerBPLibrary* Target = socketServerTarget.load())
        Target->socketPlatform.store(static_cast<uint8>(platform));
}

void USocketServerBPLibrary::activateTCPMessageWrappingOnServerPlugin(FString header, FString footer)
{
    FCurrentFacadeState& S = State();
    std::lock_guard Lock(S.Mutex);
    tcpMessageHeader = std::move(header);
    tcpMessageFooter = std::move(footer);
    tcpMessageWrapping = true;
    if (socketServerTarget.load() == this)
        S.Framing = getFramingSettings();
}

void USocketServerBPLibrary::deactivateTCPMessageWrappingOnServerPlugin()
{
    FCurrentFacadeState& S = State();
    std::lock_guard Lock(S.Mutex);
    tcpMessageWrapping = false;
    if (socketServerTarget.load() == this)
        S.Framing = getFramingSettings();
}

FTCPFramingSettings USocketServerBPLibrary::getCurrentFramingSettings()
{
    FCurrentFacadeState& S = State();
    std::lock_guard Lock(S.Mutex);
    return S.Framing;
}

FTCPFramingSettings USocketServerBPLibrary::getFramingSettings() const
{
    return FTCPFramingSettings{tcpMessageWrapping, tcpMessageHeader, tcpMessageFooter};
}

FString USocketServerBPLibrary::generateUniqueID()
{
    return FGuid::NewGuid().ToString();
}

void USocketServerBPLibrary::registerClientEvent(FString sessionID, UEventBean*& event)
{
    UEventBean* Bean = NewObject<UEventBean>();
    Bean->AddToRoot();
    clientEvents.Add(sessionID, Bean);
    event = Bean;
}

void USocketServerBPLibrary::unregisterClientEvent(FString sessionID)
{
    if (sessionID.IsEmpty())
        return;
    UEventBean** Entry = clientEvents.Find(sessionID);
    if (!Entry)
        return;
    if (*Entry)
        (*Entry)->RemoveFromRoot();
    clientEvents.Remove(sessionID);
}

UEventBean* USocketServerBPLibrary::getClientEvent(const FString& sessionID)
{
    if (sessionID.IsEmpty())
        return nullptr;
    return clientEvents.FindRef(sessionID);
}

void USocketServerBPLibrary::breakDownloadFileInfo(FSocketServerDownloadFileInfo fileDownloadInfo,
                                                   float& size, float& megaBytesLeft,
                                                   float& megaBytesReceived, float& percentDownload,
                                                   float& megaBit, FString& fileName, FString& serverID)
{
    size = fileDownloadInfo.size;
    megaBytesLeft = fileDownloadInfo.megaBytesLeft;
    megaBytesReceived = fileDownloadInfo.megaBytesReceived;
    percentDownload = fileDownloadInfo.percentDownload;
    megaBit = fileDownloadInfo.megaBit;
    fileName = fileDownloadInfo.fileName;
    serverID = fileDownloadInfo.serverID;
}

void USocketServerBPLibrary::breakUploadFileInfo(FSocketServerUploadFileInfo fileUploadInfo, float& size,
                                                 float& megaBytesLeft, float& megaBytesSend,
                                                 float& percentUpload, float& megaBit, FString& fileName,
                                                 FString& serverID)
{
    size = fileUploadInfo.size;
    megaBytesLeft = fileUploadInfo.megaBytesLeft;
    megaBytesSend = fileUploadInfo.megaBytesSend;
    percentUpload = fileUploadInfo.percentUpload;
    megaBit = fileUploadInfo.megaBit;
    fileName = fileUploadInfo.fileName;
    serverID = fileUploadInfo.serverID;
}

// The facade's own event functions: bound at construction, they do nothing.
void USocketServerBPLibrary::socketServerConnectionEventDelegate(const EServerSocketConnectionEventType,
                                                                 const bool, const FString, const FString,
                                                                 const FString)
{
}

void USocketServerBPLibrary::serverReceiveTCPMessageEventDelegate(const FString, const FString,
                                                                  const TArray<uint8>&, const FString)
{
}

void USocketServerBPLibrary::socketServerUDPConnectionEventDelegate(const bool, const FString, const FString)
{
}

void USocketServerBPLibrary::serverReceiveUDPMessageEventDelegate(const FString, const FString,
                                                                  const TArray<uint8>&, const FString)
{
}
