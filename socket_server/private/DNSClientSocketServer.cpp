// STUB: completed by the DNS resolver work.
#include "UDNSClientSocketServer.h"

#include "reflection/Registration.h"

// Registers the resolver class, its handler and its result event with reflection, and gives the
// members empty bodies, so sendDNSQuery returns at once without raising an event.
ZV_IMPLEMENT_CLASS(UDNSClientSocketServer, "/Script/SocketServer", [](auto& C) {
    using namespace ZvReflect;
    C.Function("resolveDomainEventDelegate", &UDNSClientSocketServer::resolveDomainEventDelegate, FUNC_None,
               {ConstIn("IP")});
    // Created before the event property, which takes this signature as its type.
    UFunction* Sig = C.template Signature<FString>("resolveDomainEventDelegate__DelegateSignature", {In("IP")});
    C.EventProperty("onresolveDomainEventDelegate", &UDNSClientSocketServer::onresolveDomainEventDelegate, Sig);
})

UDNSClientSocketServer::UDNSClientSocketServer() = default;
UDNSClientSocketServer::~UDNSClientSocketServer() = default;
void UDNSClientSocketServer::resolveDomainEventDelegate(const FString) {}
void UDNSClientSocketServer::sendDNSQuery(ISocketSubsystem*, const FString&, bool, const FString&) {}
