// Host-name resolution through a DNS server.
// STUB: replaced by the DNS resolver work.
#include "SocketServerBPLibrary.h"

UDNSClientSocketServer* USocketServerBPLibrary::resolveDomain(FString, bool, FString) { return nullptr; }
