#pragma once

// Test peers for the DNS resolver: UDP sockets on loopback addresses (a DNS
// server on port 53 of a free 127.x.y.z), DNS answer building, the resolver
// driven as content, dnsmasq as a real server, and thread and descriptor counts.

#include "SocketServerTestSupport.h"
#include "UDNSClientSocketServer.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <poll.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace DNSTest
{
using ServerTest::CountsNow;
using ServerTest::CountsReturnTo;
using ServerTest::DescriptorCount;
using ServerTest::FProcessCounts;
using ServerTest::SettledCounts;
using ServerTest::ThreadCount;
using ServerTest::ThreadsNamed;

using FBytes = std::vector<uint8_t>;

struct FEndpoint
{
    uint32_t Addr = 0; // host order
    uint16_t Port = 0;
    std::string AddrText() const
    {
        return std::to_string(Addr >> 24) + "." + std::to_string((Addr >> 16) & 0xFF) + "." +
               std::to_string((Addr >> 8) & 0xFF) + "." + std::to_string(Addr & 0xFF);
    }
    friend bool operator==(const FEndpoint&, const FEndpoint&) = default;
};

// A UDP socket bound to a loopback endpoint.
class FUdpPeer
{
public:
    FUdpPeer() = default;
    FUdpPeer(const FUdpPeer&) = delete;
    FUdpPeer& operator=(const FUdpPeer&) = delete;
    ~FUdpPeer() { Close(); }

    // Binds Addr:Port (port 0: any free port); false with errno set on failure.
    bool Bind(uint32_t Addr, uint16_t Port)
    {
        Close();
        Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (Fd < 0)
            return false;
        sockaddr_in Sa = ZvLoopback::Address(Port, Addr);
        if (::bind(Fd, reinterpret_cast<sockaddr*>(&Sa), sizeof Sa) != 0)
        {
            const int Saved = errno;
            Close();
            errno = Saved;
            return false;
        }
        socklen_t Len = sizeof Sa;
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Sa), &Len);
        Local = {ntohl(Sa.sin_addr.s_addr), ntohs(Sa.sin_port)};
        return true;
    }
    void Close()
    {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }
    bool IsOpen() const { return Fd >= 0; }
    const FEndpoint& Endpoint() const { return Local; }

    void SendTo(const FBytes& Data, const FEndpoint& To) const
    {
        const sockaddr_in Sa = ZvLoopback::Address(To.Port, To.Addr);
        ::sendto(Fd, Data.data(), Data.size(), 0, reinterpret_cast<const sockaddr*>(&Sa), sizeof Sa);
    }

    // The next datagram within TimeoutSeconds, or nothing.
    std::optional<FBytes> Receive(double TimeoutSeconds, FEndpoint* From = nullptr) const
    {
        pollfd P{Fd, POLLIN, 0};
        const int Ms = static_cast<int>(TimeoutSeconds * 1000);
        int R;
        do
            R = ::poll(&P, 1, Ms);
        while (R < 0 && errno == EINTR);
        if (R <= 0)
            return std::nullopt;
        FBytes Buffer(65536);
        sockaddr_in Sa{};
        socklen_t Len = sizeof Sa;
        const ssize_t N =
            ::recvfrom(Fd, Buffer.data(), Buffer.size(), 0, reinterpret_cast<sockaddr*>(&Sa), &Len);
        if (N < 0)
            return std::nullopt;
        Buffer.resize(static_cast<size_t>(N));
        if (From)
            *From = {ntohl(Sa.sin_addr.s_addr), ntohs(Sa.sin_port)};
        return Buffer;
    }

private:
    int Fd = -1;
    FEndpoint Local;
};

// A random loopback address 127.x.y.z away from 127.0.0.0/16 (so not 127.0.0.1
// or 127.0.0.53), different in each call and each process.
inline uint32_t RandomLoopbackAddress()
{
    static std::mt19937 Rng(std::random_device{}() ^ static_cast<uint32_t>(::getpid()));
    std::uniform_int_distribution<uint32_t> X(1, 254), Y(0, 255), Z(2, 254);
    return (127u << 24) | (X(Rng) << 16) | (Y(Rng) << 8) | Z(Rng);
}

// Binds port 53 of a free loopback address. Nothing (with Reason) when port 53
// cannot be bound at all.
inline std::unique_ptr<FUdpPeer> BindDNSPort(std::string& Reason)
{
    for (int Attempt = 0; Attempt < 50; ++Attempt)
    {
        auto Peer = std::make_unique<FUdpPeer>();
        if (Peer->Bind(RandomLoopbackAddress(), 53))
            return Peer;
        if (errno == EACCES || errno == EPERM)
        {
            Reason = "port 53 cannot be bound here (no privilege for ports below 1024)";
            return nullptr;
        }
    }
    Reason = "no free loopback address with port 53 found";
    return nullptr;
}

#define ZV_BIND_DNS_SERVER(Var)                                                                              \
    std::string Var##SkipReason;                                                                             \
    std::unique_ptr<DNSTest::FUdpPeer> Var##Bound = DNSTest::BindDNSPort(Var##SkipReason);                   \
    if (!Var##Bound)                                                                                         \
        GTEST_SKIP() << Var##SkipReason;                                                                     \
    DNSTest::FUdpPeer& Var = *Var##Bound

// --- DNS messages

inline void PutU16(FBytes& Out, uint16_t V)
{
    Out.push_back(uint8_t(V >> 8));
    Out.push_back(uint8_t(V));
}

struct FRecord
{
    uint16_t Type = 1;
    uint16_t Class = 1;
    FBytes Data;
    FBytes Name = {0xC0, 0x0C}; // pointer to the question's name
};

inline FRecord A(uint8_t B0, uint8_t B1, uint8_t B2, uint8_t B3)
{
    return {1, 1, {B0, B1, B2, B3}};
}
// A CNAME record whose target is "t" under the question's name.
inline FRecord CName()
{
    return {5, 1, {0x01, 't', 0xC0, 0x0C}};
}

// The answer to Query: its ID and question, Flags, and the records.
inline FBytes Answer(const FBytes& Query, uint16_t Flags, const std::vector<FRecord>& Records,
                     int IdDelta = 0)
{
    FBytes Out;
    PutU16(Out, uint16_t(((Query[0] << 8) | Query[1]) + IdDelta));
    PutU16(Out, Flags);
    PutU16(Out, 1);
    PutU16(Out, uint16_t(Records.size()));
    PutU16(Out, 0);
    PutU16(Out, 0);
    Out.insert(Out.end(), Query.begin() + 12, Query.end());
    for (const FRecord& R : Records)
    {
        Out.insert(Out.end(), R.Name.begin(), R.Name.end());
        PutU16(Out, R.Type);
        PutU16(Out, R.Class);
        PutU16(Out, 0);
        PutU16(Out, 60); // TTL
        PutU16(Out, uint16_t(R.Data.size()));
        Out.insert(Out.end(), R.Data.begin(), R.Data.end());
    }
    return Out;
}

constexpr uint16_t NoError = 0x8180;  // response, recursion desired and available
constexpr uint16_t NXDomain = 0x8183; // the same with RCODE 3

// The query the resolver must send for a QNAME given as bytes.
inline FBytes ExpectedQuery(const FBytes& QName)
{
    static constexpr uint8_t Header[] = {0x22, 0x76, 0x01, 0x00, 0x00, 0x01,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    static constexpr uint8_t Question[] = {0x00, 0x01, 0x00, 0x01};
    FBytes Out(sizeof(Header) + QName.size() + sizeof(Question));
    std::copy(std::begin(Header), std::end(Header), Out.begin());
    std::copy(QName.begin(), QName.end(), Out.begin() + sizeof(Header));
    std::copy(std::begin(Question), std::end(Question), Out.end() - sizeof(Question));
    return Out;
}

// --- The resolver, as content uses it

// One resolveDomain call with the events of its resolver.
struct FLookup
{
    TStrongObjectPtr<UDNSClientSocketServer> Resolver;
    std::shared_ptr<std::vector<FString>> Events = std::make_shared<std::vector<FString>>();
};

inline UContentListener* SharedListener()
{
    static TStrongObjectPtr<UContentListener> Listener(UContentListener::Create());
    return Listener.Get();
}

// Calls resolveDomain by name on the current facade and binds its event.
inline FLookup Resolve(const FString& Domain, const std::string& DnsIP, bool UseCache = false)
{
    UObject* Facade = ServerTest::Facade();
    if (!Facade)
        throw std::runtime_error("no current facade");
    auto* Resolver = ZvTest::FCall(Facade, u"resolveDomain")
                         .Arg<FString>(u"domain", Domain)
                         .Arg<bool>(u"useDNSCache", UseCache)
                         .Arg<FString>(u"dnsIP", FString(DnsIP))
                         .Invoke()
                         .Return<UDNSClientSocketServer*>();
    FLookup L;
    L.Resolver = TStrongObjectPtr<UDNSClientSocketServer>(Resolver);
    if (Resolver)
    {
        auto Events = L.Events;
        SharedListener()->Bind(Resolver, u"onresolveDomainEventDelegate",
                               [Events](const FParamBlock& P) { Events->push_back(P.Get<FString>(u"IP")); });
    }
    return L;
}

// Game-thread ticks until every lookup has had its event, for at most Seconds.
inline bool PumpUntilAllAnswered(const std::vector<FLookup>& Lookups, double Seconds = 20.0)
{
    return ZvTest::PumpUntil(
        [&]
        {
            for (const FLookup& L : Lookups)
                if (L.Events->empty())
                    return false;
            return true;
        },
        Seconds);
}

// --- External programs

// Runs a program (found on PATH) and returns its standard output.
inline std::string RunAndRead(const std::vector<std::string>& Args)
{
    std::string Command;
    for (const std::string& A : Args)
        Command += "'" + A + "' ";
    Command += "2>/dev/null";
    return ServerTest::FShellPeer(Command).Finish();
}

// A child process, ended with SIGTERM (then SIGKILL) when dropped.
class FChildProcess
{
public:
    explicit FChildProcess(const std::vector<std::string>& Args)
    {
        std::vector<char*> Argv;
        for (const std::string& A : Args)
            Argv.push_back(const_cast<char*>(A.c_str()));
        Argv.push_back(nullptr);
        if (::posix_spawnp(&Pid, Argv[0], nullptr, nullptr, Argv.data(), environ) != 0)
            Pid = -1;
    }
    FChildProcess(const FChildProcess&) = delete;
    FChildProcess& operator=(const FChildProcess&) = delete;
    ~FChildProcess() { Stop(); }
    bool Started() const { return Pid > 0; }
    // True while the process runs.
    bool Running()
    {
        if (Pid <= 0)
            return false;
        int Status = 0;
        if (::waitpid(Pid, &Status, WNOHANG) == Pid)
        {
            Pid = -1;
            return false;
        }
        return true;
    }
    void Stop()
    {
        if (Pid <= 0)
            return;
        ::kill(Pid, SIGTERM);
        for (int I = 0; I < 200; ++I)
        {
            if (::waitpid(Pid, nullptr, WNOHANG) == Pid)
            {
                Pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, nullptr, 0);
        Pid = -1;
    }

private:
    pid_t Pid = -1;
};
} // namespace DNSTest
