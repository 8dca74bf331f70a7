#pragma once

#include "objects/Object.h"
#include "reflection/Delegate.h"
#include "sockets/Sockets.h"

#include <atomic>
#include <memory>

class FUdpSocketReceiver;
using FArrayReaderPtr = std::shared_ptr<TArray<uint8>>;

ZV_DECLARE_DYNAMIC_MULTICAST_DELEGATE(FresolveDomainEventDelegate)

// One DNS lookup: one A-record query over UDP to port 53 of a DNS server,
// answered on a receiver thread of its own; the result arrives on the game
// thread as onresolveDomainEventDelegate. A name that DNS cannot carry
// (a label over 63 bytes, a name over 255) sends nothing and raises the event
// with an empty IP at once. The socket and the receiver are released after the
// answer, after a failed send, 30 s after the query when no answer came (no
// event then) and when the object is reclaimed.
class UDNSClientSocketServer : public UObject
{
    ZV_DECLARE_CLASS(UDNSClientSocketServer, UObject)
public:
    UDNSClientSocketServer();
    ~UDNSClientSocketServer() override;

    FresolveDomainEventDelegate onresolveDomainEventDelegate;
    // The lookup's datagram socket; null until sendDNSQuery has built it and
    // again once the lookup is over. Written on the game thread only while no
    // receiver thread runs; the receiver thread closes it after the answer.
    FSocketRef socket;

    // Event function: does nothing; bound by name at construction.
    void resolveDomainEventDelegate(const FString IP);

    // Game thread, once per resolver. useDNSCache changes nothing: every
    // resolver makes one lookup of its own and keeps no cache.
    void sendDNSQuery(ISocketSubsystem* subsystem, const FString& domain, bool useDNSCache,
                      const FString& dnsIP);

    // Receiver thread: one datagram that reached the socket.
    void onDNSResponse(const FArrayReaderPtr& datagram, const FIPv4Endpoint& sender);

    // Native, for tests: how long a lookup waits for its answer (30 s).
    static void setUnansweredLookupSeconds(double Seconds);

private:
    // Posts the event with IP; its task releases the lookup first.
    void postResult(const FString& IP);

    // Stops the receiver, waits for its thread (unless called on it) and
    // releases it and the socket.
    void releaseLookup();

    // Written on the game thread before the receiver thread starts and after
    // it has ended (releaseLookup); the receiver thread only reads them.
    std::unique_ptr<FUdpSocketReceiver> receiver;
    FIPv4Endpoint queryDestination;
    // Set (release) before the query is sent, so that an instant answer is taken.
    std::atomic<bool> querySent{false};
    // Set by the receiver thread when it takes the answer; later datagrams are ignored.
    std::atomic<bool> answered{false};

    static std::atomic<double> UnansweredLookupSeconds; // read when a lookup starts
};

// Broadcasts the resolver's event. Game thread only.
void FresolveDomainEventDelegate_DelegateWrapper(const FMulticastScriptDelegate& Delegate, const FString& IP);
