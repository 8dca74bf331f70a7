// The DNS resolver object: the query, its receiver thread and the result event.
#include "UDNSClientSocketServer.h"

#include "dns/DNSMessage.h"
#include "objects/ObjectPtr.h"
#include "reflection/Registration.h"
#include "sockets/UdpSocketBuilder.h"
#include "sockets/UdpSocketReceiver.h"
#include "tasks/GameThread.h"

ZV_IMPLEMENT_CLASS(UDNSClientSocketServer, "/Script/SocketServer",
                   [](auto& C)
                   {
                       using namespace ZvReflect;
                       C.Function("resolveDomainEventDelegate",
                                  &UDNSClientSocketServer::resolveDomainEventDelegate, FUNC_None,
                                  {ConstIn("IP")});
                       UFunction* Sig = C.template Signature<FString>(
                           "resolveDomainEventDelegate__DelegateSignature", {In("IP")});
                       C.EventProperty("onresolveDomainEventDelegate",
                                       &UDNSClientSocketServer::onresolveDomainEventDelegate, Sig);
                   })

namespace
{
constexpr int32 DNSPort = 53;
constexpr int32 MaxDatagramBytes = 65507;
const FString ReceiverThreadName = u"UE4 DNSClient";
constexpr double DefaultUnansweredLookupSeconds = 30.0;

// The part after the last "::" of a member's text.
FString HandlerName(const FString& MemberText)
{
    const size_t Pos = MemberText.Str().rfind(u"::");
    return Pos == std::u16string::npos ? MemberText : FString(MemberText.Str().substr(Pos + 2));
}

void DestroyLookupSocket(FSocketRef Socket)
{
    if (!Socket)
        return;
    Socket->Close();
    if (ISocketSubsystem* Subsystem = ISocketSubsystem::Get(u"WINDOWS"))
        Subsystem->DestroySocket(std::move(Socket));
}
} // namespace

std::atomic<double> UDNSClientSocketServer::UnansweredLookupSeconds{DefaultUnansweredLookupSeconds};

UDNSClientSocketServer::UDNSClientSocketServer()
{
    onresolveDomainEventDelegate.AddDynamic(
        this, HandlerName(u"&UDNSClientSocketServer::resolveDomainEventDelegate"));
}

// Runs on the game thread (garbage collection) or, when the receiver's handler
// held the last reference, on the receiver's own thread; the receiver then
// lets its thread finish on its own instead of waiting for it.
UDNSClientSocketServer::~UDNSClientSocketServer()
{
    releaseLookup();
}

void UDNSClientSocketServer::resolveDomainEventDelegate(const FString) {}

void UDNSClientSocketServer::sendDNSQuery(ISocketSubsystem* subsystem, const FString& domain,
                                          bool /*useDNSCache*/, const FString& dnsIP)
{
    if (socket || receiver || querySent.load())
        return;
    // Everything is checked before a socket is made: a lookup that cannot be
    // sent leaves nothing behind and raises no event.
    if (!subsystem)
        return;
    FInternetAddrRef Destination = subsystem->CreateInternetAddr();
    if (!Destination)
        return;
    bool bValidIP = true;
    Destination->SetIp(dnsIP, bValidIP);
    if (!bValidIP)
        return;
    Destination->SetPort(DNSPort);
    TArray<uint8> Query;
    if (!DNSMessage::BuildQuery(domain, Query))
    {
        // A name DNS cannot carry: answered at once, as an error answer is.
        postResult(FString());
        return;
    }

    socket =
        FUdpSocketBuilder(FString()).AsNonBlocking().AsReusable().WithBroadcast().WithMulticastTtl(1).Build();
    if (!socket)
        return;
    queryDestination = FIPv4Endpoint(*Destination);

    receiver = std::make_unique<FUdpSocketReceiver>(socket, FTimespan::FromMilliseconds(100),
                                                    ReceiverThreadName, MaxDatagramBytes);
    receiver->BindWeak(this, &UDNSClientSocketServer::onDNSResponse);
    // A lookup that no answer ends gives its socket and thread back, silently.
    TWeakObjectPtr<UDNSClientSocketServer> Weak(this);
    receiver->EndAfter(FTimespan::FromSeconds(UnansweredLookupSeconds.load()),
                       [Weak]
                       {
                           AsyncTask(ENamedThreads::GameThread,
                                     [Weak]
                                     {
                                         if (TStrongObjectPtr<UDNSClientSocketServer> Resolver = Weak.Pin())
                                             Resolver->releaseLookup();
                                     });
                       });
    if (!receiver->Start())
    {
        releaseLookup();
        return;
    }

    // Armed before the send: an answer may arrive before SendTo returns.
    querySent.store(true, std::memory_order_release);
    int32 BytesSent = 0;
    if (!socket->SendTo(Query.GetData(), Query.Num(), BytesSent, *Destination) || BytesSent != Query.Num())
        releaseLookup();
}

void UDNSClientSocketServer::onDNSResponse(const FArrayReaderPtr& datagram, const FIPv4Endpoint& sender)
{
    if (!datagram || !querySent.load(std::memory_order_acquire) || answered.load())
        return;
    if (!(sender == queryDestination))
        return;
    FString IP;
    if (DNSMessage::ReadAnswer(datagram->GetData(), datagram->Num(), IP) != DNSMessage::EAnswer::Answer)
        return;
    if (answered.exchange(true))
        return;

    // One answer per lookup: the receiver ends and the game thread releases it.
    socket->Close();
    receiver->Stop();
    postResult(IP);
}

void UDNSClientSocketServer::postResult(const FString& IP)
{
    TWeakObjectPtr<UDNSClientSocketServer> Weak(this);
    AsyncTask(ENamedThreads::GameThread,
              [Weak, IP]
              {
                  TStrongObjectPtr<UDNSClientSocketServer> Resolver = Weak.Pin();
                  if (!Resolver)
                      return;
                  Resolver->releaseLookup();
                  FresolveDomainEventDelegate_DelegateWrapper(Resolver->onresolveDomainEventDelegate, IP);
              });
}

void UDNSClientSocketServer::setUnansweredLookupSeconds(double Seconds)
{
    UnansweredLookupSeconds.store(Seconds);
}

void UDNSClientSocketServer::releaseLookup()
{
    if (socket)
        socket->Close();
    if (receiver)
    {
        receiver->StopAndWait();
        receiver.reset();
    }
    DestroyLookupSocket(std::move(socket));
    socket.reset();
}

void FresolveDomainEventDelegate_DelegateWrapper(const FMulticastScriptDelegate& Delegate, const FString& IP)
{
    static UFunction* const Signature = UDNSClientSocketServer::StaticClass()->FindFunctionByName(
        u"resolveDomainEventDelegate__DelegateSignature");
    FParamBlock Params(Signature);
    Params.Set(u"IP", IP);
    Delegate.ProcessMulticastDelegate(Params);
}
