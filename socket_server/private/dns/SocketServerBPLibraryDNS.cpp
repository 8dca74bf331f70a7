// Host-name resolution through a DNS server.
#include "SocketServerBPLibrary.h"
#include "UDNSClientSocketServer.h"

UDNSClientSocketServer* USocketServerBPLibrary::resolveDomain(FString domain, bool useDNSCache, FString dnsIP)
{
    UDNSClientSocketServer* Resolver = NewObject<UDNSClientSocketServer>();
    Resolver->sendDNSQuery(getSocketSubsystem(), domain, useDNSCache, dnsIP);
    return Resolver;
}
