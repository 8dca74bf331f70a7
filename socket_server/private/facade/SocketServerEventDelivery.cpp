// Event delivery: every event of the socket server reaches content as one task
// on the game thread, broadcast on the facade that is current when it runs.
#include "SocketServerBPLibrary.h"

#include "UEventBean.h"
#include "objects/ObjectPtr.h"
#include "tasks/GameThread.h"

namespace
{
// The signature SignatureName of Class; looked up once per wrapper.
const UFunction* Signature(UClass* Class, const char16_t* SignatureName)
{
    return Class->FindFunctionByName(SignatureName);
}

const UFunction* TCPMessageSignature()
{
    static const UFunction* const Sig = Signature(USocketServerBPLibrary::StaticClass(),
                                                  u"serverReceiveTCPMessageEventDelegate__DelegateSignature");
    return Sig;
}

const UFunction* UDPMessageSignature()
{
    static const UFunction* const Sig = Signature(USocketServerBPLibrary::StaticClass(),
                                                  u"serverReceiveUDPMessageEventDelegate__DelegateSignature");
    return Sig;
}

const UFunction* BeanSignature()
{
    static const UFunction* const Sig =
        Signature(UEventBean::StaticClass(), u"registeredEventDelegate__DelegateSignature");
    return Sig;
}

// Invokes every binding of Delegate with Args, in signature order; rvalues move into the block.
template <typename... A>
void Broadcast(const FMulticastScriptDelegate& Delegate, const UFunction* Sig, A&&... Args)
{
    if (Delegate.NumBindings() > 0)
        Delegate.ProcessMulticastDelegate(FParamBlock::Make(Sig, std::forward<A>(Args)...));
}

// What a message event carries: the task holds only this, so the hand-over
// moves a few hundred bytes rather than the whole event record.
struct FMessageEvent
{
    bool bTCP = true;
    FString sessionID;
    FString message;
    TArray<uint8> byteArray;
    FString serverID;
    FSocketServerDeliveredHook Delivered;
};

// Runs a delivered hook when it leaves scope, also when a handler threw.
struct FRunDeliveredHook
{
    const FSocketServerDeliveredHook& Hook;
    ~FRunDeliveredHook()
    {
        if (Hook)
            Hook();
    }
};

// A message event: the facade's event, then the session's bean. The event's
// texts and bytes move into the block, and on to the bean's, never copied.
void DeliverMessage(FMessageEvent& E)
{
    const FRunDeliveredHook RunHook{E.Delivered};
    // Read when the task runs; pinned so that a handler cannot have it reclaimed mid-task.
    const TGameThreadPin<USocketServerBPLibrary> Target(USocketServerBPLibrary::getSocketServerTarget());
    if (!Target)
        return;
    const FMulticastScriptDelegate& Delegate =
        E.bTCP ? static_cast<const FMulticastScriptDelegate&>(Target->onserverReceiveTCPMessageEventDelegate)
               : Target->onserverReceiveUDPMessageEventDelegate;
    const UFunction* Sig = E.bTCP ? TCPMessageSignature() : UDPMessageSignature();
    if (Delegate.NumBindings() == 0)
    {
        if (Target->clientEvents.Num() == 0)
            return;
        if (UEventBean* Bean = Target->getClientEvent(E.sessionID))
            Broadcast(Bean->onregisteredEventDelegate, BeanSignature(), std::move(E.message),
                      std::move(E.byteArray));
        return;
    }
    FParamBlock Block = FParamBlock::Make(Sig, std::move(E.sessionID), std::move(E.message),
                                          std::move(E.byteArray), std::move(E.serverID));
    Delegate.ProcessMulticastDelegate(Block);
    // The bindings read the block or took copies: its values are as they were.
    if (Target->clientEvents.Num() == 0)
        return;
    if (UEventBean* Bean = Target->getClientEvent(std::get<FString>(Block.Value(0))))
        Broadcast(Bean->onregisteredEventDelegate, BeanSignature(),
                  std::move(std::get<FString>(Block.Value(1))),
                  std::move(std::get<TArray<uint8>>(Block.Value(2))));
}

// Runs once per event, so it takes what the event holds.
void Deliver(FSocketServerEvent& E)
{
    // Read when the task runs; pinned so that a handler cannot have it reclaimed mid-task.
    const TGameThreadPin<USocketServerBPLibrary> Target(USocketServerBPLibrary::getSocketServerTarget());
    if (!Target)
        return;
    using EKind = FSocketServerEvent::EKind;
    switch (E.Kind)
    {
    case EKind::Connection:
        FsocketServerConnectionEventDelegate_DelegateWrapper(Target->onsocketServerConnectionEventDelegate,
                                                             E.type, E.success, E.message, E.sessionID,
                                                             E.serverID);
        break;
    case EKind::TCPMessage:
    case EKind::UDPMessage:
    {
        FMessageEvent Message{E.Kind == EKind::TCPMessage, std::move(E.sessionID), std::move(E.message),
                              std::move(E.byteArray),      std::move(E.serverID),  std::move(E.Delivered)};
        DeliverMessage(Message);
        break;
    }
    case EKind::UDPConnection:
        FsocketServerUDPConnectionEventDelegate_DelegateWrapper(
            Target->onsocketServerUDPConnectionEventDelegate, E.success, E.message, E.serverID);
        break;
    case EKind::FileDownload:
        FserverReceiveTCPFileDownloadEventDelegate_DelegateWrapper(
            Target->onserverReceiveTCPFileDownloadEventDelegate, E.statusCode, E.message, E.sessionID,
            E.serverID, E.fullPath);
        break;
    case EKind::FileDownloadProgress:
        FserverReceiveTCPFileDownloadProgressEventDelegate_DelegateWrapper(
            Target->onserverReceiveTCPFileDownloadProgressEventDelegate, E.fileDownloadInfo);
        break;
    case EKind::FileUpload:
        FserverSendTCPFileUploadEventDelegate_DelegateWrapper(Target->onserverSendTCPFileUploadEventDelegate,
                                                              E.statusCode, E.message, E.sessionID,
                                                              E.serverID, E.fullPath);
        break;
    case EKind::FileUploadProgress:
        FserverSendTCPFileUploadProgressEventDelegate_DelegateWrapper(
            Target->onserverSendTCPFileUploadProgressEventDelegate, E.fileUploadInfo);
        break;
    }
}
} // namespace

namespace
{
// The task of a message event without a general follow-up.
struct FMessageTask
{
    // Takes what the message needs from Event.
    explicit FMessageTask(FSocketServerEvent& Event)
        : Message{Event.Kind == FSocketServerEvent::EKind::TCPMessage,
                  std::move(Event.sessionID),
                  std::move(Event.message),
                  std::move(Event.byteArray),
                  std::move(Event.serverID),
                  std::move(Event.Delivered)}
    {
    }
    FMessageEvent Message;
    void operator()() { DeliverMessage(Message); }
};

// The task of every other event.
struct FEventTask
{
    explicit FEventTask(FSocketServerEvent&& InEvent) : Event(std::move(InEvent)) {}
    FSocketServerEvent Event;
    void operator()()
    {
        Deliver(Event);
        if (Event.FollowUp)
            Event.FollowUp();
    }
};
static_assert(FTaskQueue::FitsInline<FMessageTask>() && FTaskQueue::FitsInline<FEventTask>(),
              "an event task is held in the queue's own storage");
} // namespace

void USocketServerBPLibrary::postGameThreadEvent(FSocketServerEvent&& Event)
{
    // The one hand-off from a raising thread to the game thread; the task is built in the queue.
    using EKind = FSocketServerEvent::EKind;
    if ((Event.Kind == EKind::TCPMessage || Event.Kind == EKind::UDPMessage) && !Event.FollowUp)
    {
        FGameThread::Get().Emplace<FMessageTask>(Event);
        return;
    }
    FGameThread::Get().Emplace<FEventTask>(std::move(Event));
}

void USocketServerBPLibrary::postGameThreadEvent(const FSocketServerEvent& Event)
{
    postGameThreadEvent(FSocketServerEvent(Event));
}

// --- Broadcast wrappers (game thread only) ---------------------------------

void FsocketServerConnectionEventDelegate_DelegateWrapper(const FMulticastScriptDelegate& Delegate,
                                                          EServerSocketConnectionEventType type, bool success,
                                                          const FString& message, const FString& sessionID,
                                                          const FString& serverID)
{
    static const UFunction* const Sig = Signature(USocketServerBPLibrary::StaticClass(),
                                                  u"socketServerConnectionEventDelegate__DelegateSignature");
    Broadcast(Delegate, Sig, type, success, message, sessionID, serverID);
}

void FserverReceiveTCPMessageEventDelegate_DelegateWrapper(const FMulticastScriptDelegate& Delegate,
                                                           const FString& sessionID, const FString& message,
                                                           const TArray<uint8>& byteArray,
                                                           const FString& serverID)
{
    Broadcast(Delegate, TCPMessageSignature(), sessionID, message, byteArray, serverID);
}

void FsocketServerUDPConnectionEventDelegate_DelegateWrapper(const FMulticastScriptDelegate& Delegate,
                                                             bool success, const FString& message,
                                                             const FString& serverID)
{
    static const UFunction* const Sig = Signature(
        USocketServerBPLibrary::StaticClass(), u"socketServerUDPConnectionEventDelegate__DelegateSignature");
    Broadcast(Delegate, Sig, success, message, serverID);
}

void FserverReceiveUDPMessageEventDelegate_DelegateWrapper(const FMulticastScriptDelegate& Delegate,
                                                           const FString& sessionID, const FString& message,
                                                           const TArray<uint8>& byteArray,
                                                           const FString& serverID)
{
    Broadcast(Delegate, UDPMessageSignature(), sessionID, message, byteArray, serverID);
}

void FserverReceiveTCPFileDownloadEventDelegate_DelegateWrapper(
    const FMulticastScriptDelegate& Delegate, int32 statusCode, const FString& statusMessage,
    const FString& sessionID, const FString& serverID, const FString& fullPath)
{
    static const UFunction* const Sig =
        Signature(USocketServerBPLibrary::StaticClass(),
                  u"serverReceiveTCPFileDownloadEventDelegate__DelegateSignature");
    Broadcast(Delegate, Sig, statusCode, statusMessage, sessionID, serverID, fullPath);
}

void FserverReceiveTCPFileDownloadProgressEventDelegate_DelegateWrapper(
    const FMulticastScriptDelegate& Delegate, const FSocketServerDownloadFileInfo& fileDownloadInfo)
{
    static const UFunction* const Sig =
        Signature(USocketServerBPLibrary::StaticClass(),
                  u"serverReceiveTCPFileDownloadProgressEventDelegate__DelegateSignature");
    Broadcast(Delegate, Sig, fileDownloadInfo);
}

void FserverSendTCPFileUploadEventDelegate_DelegateWrapper(const FMulticastScriptDelegate& Delegate,
                                                           int32 statusCode, const FString& statusMessage,
                                                           const FString& sessionID, const FString& serverID,
                                                           const FString& fullPath)
{
    static const UFunction* const Sig = Signature(USocketServerBPLibrary::StaticClass(),
                                                  u"serverSendTCPFileUploadEventDelegate__DelegateSignature");
    Broadcast(Delegate, Sig, statusCode, statusMessage, sessionID, serverID, fullPath);
}

void FserverSendTCPFileUploadProgressEventDelegate_DelegateWrapper(
    const FMulticastScriptDelegate& Delegate, const FSocketServerUploadFileInfo& fileUploadInfo)
{
    static const UFunction* const Sig =
        Signature(USocketServerBPLibrary::StaticClass(),
                  u"serverSendTCPFileUploadProgressEventDelegate__DelegateSignature");
    Broadcast(Delegate, Sig, fileUploadInfo);
}

void FregisteredEventDelegate_DelegateWrapper(const FMulticastScriptDelegate& Delegate,
                                              const FString& message, const TArray<uint8>& byteArray)
{
    Broadcast(Delegate, BeanSignature(), message, byteArray);
}
