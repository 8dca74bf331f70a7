#pragma once

// STUB: completed by the DNS resolver work.
#include "objects/Object.h"
#include "reflection/Delegate.h"
#include "sockets/Sockets.h"

ZV_DECLARE_DYNAMIC_MULTICAST_DELEGATE(FresolveDomainEventDelegate)

// One DNS lookup; its result arrives as onresolveDomainEventDelegate.
class UDNSClientSocketServer : public UObject
{
    ZV_DECLARE_CLASS(UDNSClientSocketServer, UObject)
public:
    UDNSClientSocketServer();
    ~UDNSClientSocketServer() override;

    FresolveDomainEventDelegate onresolveDomainEventDelegate;

    // Event function: does nothing; bound by name at construction.
    void resolveDomainEventDelegate(const FString IP);

    void sendDNSQuery(ISocketSubsystem* subsystem, const FString& domain, bool useDNSCache, const FString& dnsIP);
};
