#pragma once

// Support of the TCP server tests: content-style calls of the TCP operations,
// a recorder of the facade's TCP events and loopback clients over POSIX
// sockets (shell peers and counts come from SocketServerTestSupport.h).

#include "SocketServerTestSupport.h"
#include "USocketServerPluginTCPServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace TCPTest
{
using ServerTest::DescriptorCount;
using ServerTest::Facade;
using ServerTest::FProcessCounts;
using ServerTest::FreePort;
using ServerTest::FShellPeer;
using ServerTest::SettledCounts;
using ServerTest::ThreadCount;

inline FString StartServer(UObject* F, const FString& IP, int32 Port,
                           EReceiveFilterServer Filter = EReceiveFilterServer::E_SAB,
                           const FString& CustomID = u"")
{
    return ZvTest::FCall(F, u"startTCPServer")
        .Arg(u"IP", IP)
        .Arg(u"port", Port)
        .Arg(u"receiveFilter", Filter)
        .Arg(u"customServerID", CustomID)
        .Invoke()
        .Get<FString>(u"serverID");
}

inline void StopServer(UObject* F, const FString& ID)
{
    ZvTest::FCall(F, u"stopTCPServer").Arg(u"optionalServerID", ID).Invoke();
}
inline void StopAll(UObject* F)
{
    ZvTest::FCall(F, u"stopAllTCPServers").Invoke();
}

inline void SendTo(UObject* F, const FString& SessionID, const FString& Message, TArray<uint8> Bytes = {},
                   bool LineBreak = false, const FString& ServerID = u"")
{
    ZvTest::FCall(F, u"socketServerSendTCPMessageToClient")
        .Arg(u"clientSessionID", SessionID)
        .Arg(u"message", Message)
        .Arg(u"byteArray", Bytes)
        .Arg(u"addLineBreak", LineBreak)
        .Arg(u"optionalServerID", ServerID)
        .Invoke();
}

inline void SendToList(UObject* F, const TArray<FString>& SessionIDs, const FString& Message,
                       TArray<uint8> Bytes = {}, bool LineBreak = false, const FString& ServerID = u"")
{
    ZvTest::FCall(F, u"socketServerSendTCPMessage")
        .Arg(u"clientSessionIDs", SessionIDs)
        .Arg(u"message", Message)
        .Arg(u"byteArray", Bytes)
        .Arg(u"addLineBreak", LineBreak)
        .Arg(u"optionalServerID", ServerID)
        .Invoke();
}

inline void SetFraming(UObject* F, bool bOn, const FString& Header = u"([{UE4-Head}])",
                       const FString& Footer = u"([{UE4-Foot}])")
{
    if (bOn)
        ZvTest::FCall(F, u"activateTCPMessageWrappingOnServerPlugin")
            .Arg(u"header", Header)
            .Arg(u"footer", Footer)
            .Invoke();
    else
        ZvTest::FCall(F, u"deactivateTCPMessageWrappingOnServerPlugin").Invoke();
}

struct FConnectionEvent
{
    uint8 Type = 0;
    bool Success = false;
    std::string Message;
    FString SessionID;
    FString ServerID;
};

struct FMessageEvent
{
    FString SessionID;
    FString Message;
    std::vector<uint8> Bytes;
    FString ServerID;
};

// Records the facade's connection and TCP message events as content sees them.
class FRecorder
{
public:
    explicit FRecorder(UObject* Source) : Listener(UContentListener::Create())
    {
        Listener->Bind(Source, u"onsocketServerConnectionEventDelegate",
                       [this](const FParamBlock& P)
                       {
                           Connections.push_back(
                               {static_cast<uint8>(P.Get<EServerSocketConnectionEventType>(u"type")),
                                P.Get<bool>(u"success"), P.Get<FString>(u"message").ToUtf8(),
                                P.Get<FString>(u"sessionID"), P.Get<FString>(u"serverID")});
                           if (Connections.back().Type == uint8(EServerSocketConnectionEventType::E_Server))
                               ServerRows.push_back(Connections.back());
                       });
        Listener->Bind(Source, u"onserverReceiveTCPMessageEventDelegate",
                       [this](const FParamBlock& P)
                       {
                           const TArray<uint8>& B = P.Get<TArray<uint8>>(u"byteArray");
                           Messages.push_back({P.Get<FString>(u"sessionID"), P.Get<FString>(u"message"),
                                               std::vector<uint8>(B.GetData(), B.GetData() + B.Num()),
                                               P.Get<FString>(u"serverID")});
                       });
    }
    ~FRecorder() { Listener->MarkPendingKill(); }
    FRecorder(const FRecorder&) = delete;
    FRecorder& operator=(const FRecorder&) = delete;

    int Count(const std::string& Message, const FString& ID = u"") const
    {
        int N = 0;
        for (const FConnectionEvent& E : Connections)
            if (E.Message == Message && (ID.IsEmpty() || E.SessionID.Equals(ID, ESearchCase::IgnoreCase) ||
                                         E.ServerID.Equals(ID, ESearchCase::IgnoreCase)))
                ++N;
        return N;
    }
    bool WaitFor(const std::string& Message, int Times = 1, const FString& ID = u"", double Seconds = 10)
    {
        return ZvTest::PumpUntil([&] { return Count(Message, ID) >= Times; }, Seconds);
    }
    // Session IDs of "Client connected", in order.
    std::vector<FString> Connected() const
    {
        std::vector<FString> IDs;
        for (const FConnectionEvent& E : Connections)
            if (E.Message == "Client connected")
                IDs.push_back(E.SessionID);
        return IDs;
    }
    std::string Texts() const
    {
        std::string All;
        for (const FMessageEvent& M : Messages)
            All += M.Message.ToUtf8() + "|";
        return All;
    }

    std::vector<FConnectionEvent> Connections;
    std::vector<FMessageEvent> Messages;
    std::vector<FConnectionEvent> ServerRows; // server events, never cleared by tests

private:
    TStrongObjectPtr<UContentListener> Listener;
};

// A listening loopback socket that holds a port for the test's duration.
class FPortHolder
{
public:
    explicit FPortHolder(int Type = SOCK_STREAM)
    {
        Fd = ::socket(AF_INET, Type | SOCK_CLOEXEC, 0);
        const sockaddr_in A = ZvLoopback::Address(0);
        ::bind(Fd, reinterpret_cast<const sockaddr*>(&A), sizeof(A));
        if (Type == SOCK_STREAM)
            ::listen(Fd, 4);
        Port = ServerTest::LocalPort(Fd);
    }
    ~FPortHolder() { ::close(Fd); }
    FPortHolder(const FPortHolder&) = delete;
    FPortHolder& operator=(const FPortHolder&) = delete;
    int Port = 0;
    int Fd = -1;
};

// A blocking loopback client; every read has a deadline.
class FClient
{
public:
    FClient() = default;
    explicit FClient(int Port) { Connect(Port); }
    ~FClient() { Close(); }
    FClient(const FClient&) = delete;
    FClient& operator=(const FClient&) = delete;

    bool Connect(int Port)
    {
        std::signal(SIGPIPE, SIG_IGN);
        Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in A = ZvLoopback::Address(Port);
        const int One = 1;
        ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof(One));
        return ::connect(Fd, reinterpret_cast<const sockaddr*>(&A), sizeof(A)) == 0;
    }
    int LocalPort() const { return ServerTest::LocalPort(Fd); }
    bool Send(const std::string& Data) const
    {
        size_t Off = 0;
        while (Off < Data.size())
        {
            const ssize_t N = ::send(Fd, Data.data() + Off, Data.size() - Off, MSG_NOSIGNAL);
            if (N <= 0)
                return false;
            Off += size_t(N);
        }
        return true;
    }
    // Reads until Count bytes have come, the peer closed, or Seconds passed.
    std::string Read(size_t Count, double Seconds = 10) const
    {
        std::string Out;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        while (Out.size() < Count)
        {
            const int Ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   Deadline - std::chrono::steady_clock::now())
                                   .count());
            if (Ms <= 0)
                break;
            pollfd P{Fd, POLLIN, 0};
            if (::poll(&P, 1, Ms) <= 0)
                break;
            char Buf[65536];
            const ssize_t N = ::recv(Fd, Buf, std::min(sizeof(Buf), Count - Out.size()), 0);
            if (N <= 0)
                break;
            Out.append(Buf, size_t(N));
        }
        return Out;
    }
    // True when the peer closed (end of stream or reset) within Seconds; data before it is skipped.
    bool WaitClosed(double Seconds = 10) const
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            pollfd P{Fd, POLLIN, 0};
            if (::poll(&P, 1, 100) <= 0)
                continue;
            char Buf[65536];
            if (::recv(Fd, Buf, sizeof(Buf), 0) <= 0)
                return true;
        }
        return false;
    }
    // No byte arrives within Seconds.
    bool Silent(double Seconds) const
    {
        pollfd P{Fd, POLLIN, 0};
        return ::poll(&P, 1, int(Seconds * 1000)) == 0;
    }
    void Close()
    {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }
    // Closes with a reset instead of an orderly end of stream.
    void Reset()
    {
        linger L{1, 0};
        ::setsockopt(Fd, SOL_SOCKET, SO_LINGER, &L, sizeof(L));
        Close();
    }
    int Fd = -1;
};

inline USocketServerPluginTCPServer* Server(USocketServerBPLibrary* F, const FString& ID)
{
    USocketServerPluginTCPServer** Found = F->tcpServers.Find(ID);
    return Found ? *Found : nullptr;
}

inline const char* StoppedText()
{
    return "TCP Server stopped. Depending on the operating system it can take some time until the port is "
           "free "
           "again.";
}

// Stops every TCP server of the facade and waits until every listener that
// the recorder heard of has ended (its threads joined).
inline void StopAllAndWait(USocketServerBPLibrary* F, FRecorder& R)
{
    StopAll(F);
    const auto AllEnded = [&R]
    {
        std::vector<FString> Open;
        for (const FConnectionEvent& E : R.ServerRows)
        {
            if (E.Message == "TCP Server started." ||
                E.Message == "TCP Server not started. Please check IP,Port or your firewall.")
                Open.push_back(E.ServerID);
            else if (E.Message == StoppedText())
                std::erase(Open, E.ServerID);
        }
        return Open.empty();
    };
    EXPECT_TRUE(ZvTest::PumpUntil(AllEnded, 15)) << "a listener did not end";
}

// Starts a server on a free loopback port; the port once the server has started, else 0.
inline int StartOnFreePort(USocketServerBPLibrary* F, FRecorder& R,
                           EReceiveFilterServer Filter = EReceiveFilterServer::E_SAB)
{
    const int Port = FreePort();
    StartServer(F, u"127.0.0.1", Port, Filter);
    return R.WaitFor("TCP Server started.") ? Port : 0;
}

// A test of TCP servers: the facade, a recorder of its events and the thread
// and descriptor counts at the start; every TCP server is stopped at the end.
class FTCPServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const FProcessCounts Start = SettledCounts();
        Threads = Start.Threads;
        Descriptors = Start.Descriptors;
    }
    void TearDown() override { StopAllAndWait(F, R); }
    // Thread and descriptor counts are back where the test started.
    void ExpectCountsRestored()
    {
        EXPECT_TRUE(ZvTest::PumpUntil(
            [&] { return ThreadCount() == Threads && DescriptorCount() == Descriptors; }, 10))
            << "threads " << ThreadCount() << " (start " << Threads << "), descriptors " << DescriptorCount()
            << " (start " << Descriptors << ")";
    }
    USocketServerBPLibrary* F = Facade();
    FRecorder R{F};
    int Threads = 0;
    int Descriptors = 0;
};
} // namespace TCPTest
