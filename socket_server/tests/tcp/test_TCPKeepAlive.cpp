// Options of accepted connections: keep-alive (the socket options, a live idle
// peer that stays, and a peer that vanishes, its packets dropped by a packet
// filter in a network namespace of the test's own, ending as "Client
// disconnected") and sends that are not held back.

#include "TCPTestSupport.h"
#include "tcp/TCPKeepAlive.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace
{
using namespace TCPTest;

// The process's TCP socket connected from loopback port PeerPort to local port LocalPort, or -1.
int FindConnection(int LocalPort, int PeerPort)
{
    for (const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        const int Fd = std::atoi(Entry.path().filename().c_str());
        struct stat St;
        if (::fstat(Fd, &St) != 0 || !S_ISSOCK(St.st_mode))
            continue;
        sockaddr_in Local{}, Peer{};
        socklen_t LocalLen = sizeof(Local), PeerLen = sizeof(Peer);
        if (::getsockname(Fd, reinterpret_cast<sockaddr*>(&Local), &LocalLen) == 0 &&
            ::getpeername(Fd, reinterpret_cast<sockaddr*>(&Peer), &PeerLen) == 0 &&
            Local.sin_family == AF_INET && ntohs(Local.sin_port) == LocalPort &&
            ntohs(Peer.sin_port) == PeerPort)
            return Fd;
    }
    return -1;
}

int IntOption(int Fd, int Level, int Name)
{
    int Value = -1;
    socklen_t Length = sizeof(Value);
    return ::getsockopt(Fd, Level, Name, &Value, &Length) == 0 ? Value : -1;
}

// Short times for a test; the defaults again at its end.
class FShortKeepAlive
{
public:
    FShortKeepAlive() { TCPKeepAlive::SetTimes({1, 1, 2}); }
    ~FShortKeepAlive() { TCPKeepAlive::SetTimes(TCPKeepAlive::FTimes()); }
};

class TCPKeepAliveTest : public FTCPServerTest
{
protected:
    // Connects Client to a fresh server: the server's accepted socket for it, or -1.
    int AcceptedSocketOf(FClient& Client)
    {
        const int Port = StartOnFreePort(F, R);
        if (Port == 0 || !Client.Connect(Port) || !R.WaitFor("Client connected"))
            return -1;
        return FindConnection(Port, Client.LocalPort());
    }
};

TEST_F(TCPKeepAliveTest, AcceptedConnectionsProbeAfterSixtySecondsEveryTenSixTimes)
{
    FClient C;
    const int Fd = AcceptedSocketOf(C);
    ASSERT_GE(Fd, 0) << "no accepted socket for the client";
    EXPECT_EQ(IntOption(Fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(IntOption(Fd, IPPROTO_TCP, TCP_KEEPIDLE), 60);
    EXPECT_EQ(IntOption(Fd, IPPROTO_TCP, TCP_KEEPINTVL), 10);
    EXPECT_EQ(IntOption(Fd, IPPROTO_TCP, TCP_KEEPCNT), 6);
}

TEST_F(TCPKeepAliveTest, AcceptedConnectionsSendWithoutWaitingForAcknowledgements)
{
    FClient C;
    const int Fd = AcceptedSocketOf(C);
    ASSERT_GE(Fd, 0) << "no accepted socket for the client";
    EXPECT_EQ(IntOption(Fd, IPPROTO_TCP, TCP_NODELAY), 1);
}

TEST_F(TCPKeepAliveTest, LiveIdlePeerStaysConnectedPastTheProbes)
{
    FShortKeepAlive Short;
    const int Port = StartOnFreePort(F, R);
    ASSERT_NE(Port, 0);
    FClient C(Port);
    ASSERT_TRUE(R.WaitFor("Client connected"));
    // Idle for twice the time after which an unanswered peer would be gone.
    EXPECT_FALSE(R.WaitFor("Client disconnected", 1, u"", 6.0));
    ASSERT_TRUE(C.Send("still here"));
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return R.Texts() == "still here|"; }, 10)) << R.Texts();
}

// Run by the test below in a network namespace of its own: the packets of one
// of two idle peers are dropped; that one ends as "Client disconnected", the
// other stays.
TEST_F(TCPKeepAliveTest, DISABLED_VanishedPeerInNamespace)
{
    ASSERT_NE(std::getenv("ZV_KEEPALIVE_NETNS"), nullptr)
        << "runs only inside the namespace of the test below";
    FShortKeepAlive Short;
    const int Port = StartOnFreePort(F, R);
    ASSERT_NE(Port, 0);
    FClient Vanishing(Port);
    ASSERT_TRUE(R.WaitFor("Client connected"));
    FClient Staying(Port);
    ASSERT_TRUE(R.WaitFor("Client connected", 2));
    const FString VanishingID = R.Connected()[0];
    const std::string Drop =
        "nft add table inet zv_keepalive && nft add chain inet zv_keepalive out "
        "'{ type filter hook output priority 0; }' && nft add rule inet zv_keepalive out "
        "tcp sport " +
        std::to_string(Vanishing.LocalPort()) + " drop";
    ASSERT_EQ(std::system(Drop.c_str()), 0) << Drop;
    EXPECT_TRUE(R.WaitFor("Client disconnected", 1, VanishingID, 60));
    EXPECT_EQ(R.Count("Client disconnected"), 1);
    ASSERT_TRUE(Staying.Send("alive"));
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return R.Texts() == "alive|"; }, 10)) << R.Texts();
}

TEST_F(TCPKeepAliveTest, VanishedPeerEndsAsClientDisconnected)
{
    // The test above, in a network namespace with its own loopback and packet
    // filter, so that the filter touches nothing else on the machine.
    const std::string Namespace = "timeout 120 unshare -n sh -c 'ip link set lo up && exec \"$@\"' sh";
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace with a packet filter (unshare -n, nft)";
    if (std::system((Namespace + " nft add table inet zv_probe >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP()
            << "no network namespace with nftables here (unshare -n, ip, nft of the nftables package)";
    const std::string Self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string Child = "ZV_KEEPALIVE_NETNS=1 " + Namespace + " " + Self +
                              " --gtest_also_run_disabled_tests "
                              "--gtest_filter=TCPKeepAliveTest.DISABLED_VanishedPeerInNamespace";
    EXPECT_EQ(std::system(Child.c_str()), 0);
}
} // namespace
