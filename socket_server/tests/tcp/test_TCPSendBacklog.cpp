// A peer that sends and never reads. While what content queued for it and the
// send thread could not send is above the soft cap, the server reads nothing
// more from it, so TCP holds it back; once content has queued past the hard
// cap the session ends as a lost connection, with "Client disconnected".
#include "tcp/TCPSendBacklog.h"
#include "tcp/TCPTestSupport.h"

#include "tcp/TCPClientSendDataToServerThread.h"
#include "testing/ScopedAtomic.h"

using namespace TCPTest;

namespace
{
// Small caps for one test; the defaults come back after it.
struct FSmallCaps
{
    FSmallCaps(int64 Soft, int64 Hard)
        : SoftCap(FTCPSendBacklog::SoftCapBytes, Soft), HardCap(FTCPSendBacklog::HardCapBytes, Hard)
    {
    }
    ZvTest::TScopedAtomic<int64> SoftCap;
    ZvTest::TScopedAtomic<int64> HardCap;
};

// A python3 peer that connects, never reads, and sends when told to: as much
// as the server takes, up to a limit, until nothing more has gone for 2 s.
// It prints how much it got rid of, then holds the connection until its input ends.
const char* NeverReadingPeer = R"PY(
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
s.connect(("127.0.0.1", int(sys.argv[1])))
print("connected", flush=True)
for line in sys.stdin:
    if line.split() != ["send"]:
        break
    chunk = bytes(range(256)) * 4096
    s.settimeout(0.1)
    sent, last = 0, time.monotonic()
    while sent < (256 << 20) and time.monotonic() - last < 2:
        try:
            n = s.send(chunk)
            sent += n
            last = time.monotonic()
        except socket.timeout:
            pass
    print("sent", sent, flush=True)
)PY";

class FNeverReadingPeer
{
public:
    explicit FNeverReadingPeer(int Port) : Process(NeverReadingPeer, {std::to_string(Port)}, true) {}
    bool Connected() { return Process.ReadLine(10.0) == std::optional<std::string>("connected"); }
    // Starts the send; the game thread runs (content echoes) until the peer reports.
    long SendAllItCan()
    {
        Process.WriteLine("send");
        std::optional<std::string> Line;
        ZvTest::PumpUntil([&] { return (Line = Process.ReadLine(0.01)).has_value(); }, 120);
        return Line && Line->rfind("sent ", 0) == 0 ? std::stol(Line->substr(5)) : -1;
    }

private:
    ServerTest::FPythonProcess Process;
};

class TCPSendBacklog : public FTCPServerTest
{
protected:
    // Content that sends every message's bytes back to its session.
    void EchoBytes()
    {
        Echo = TStrongObjectPtr<UContentListener>(UContentListener::Create());
        Echo->Bind(F, u"onserverReceiveTCPMessageEventDelegate",
                   [this](const FParamBlock& P) {
                       SendTo(F, P.Get<FString>(u"sessionID"), FString(), P.Get<TArray<uint8>>(u"byteArray"));
                   });
    }
    void TearDown() override
    {
        if (Echo)
            Echo->MarkPendingKill();
        FTCPServerTest::TearDown();
    }
    // The session's send thread, held by the test so that its backlog can be read after the session has gone.
    std::shared_ptr<FTCPClientSendDataToServerThread_> SendThreadOf(const FString& ServerID,
                                                                    const FString& SessionID)
    {
        USocketServerPluginTCPServer* S = Server(F, ServerID);
        std::optional<FClientSocketSession> Session = S ? S->findSession(SessionID) : std::nullopt;
        return Session ? Session->sendThread : nullptr;
    }
    TStrongObjectPtr<UContentListener> Echo;
};
} // namespace

TEST_F(TCPSendBacklog, APeerThatNeverReadsIsHeldBackAboveTheSoftCap)
{
    FSmallCaps Caps(64 << 10, int64(1) << 40);
    EchoBytes();
    const int Port = StartOnFreePort(F, R, EReceiveFilterServer::E_B);
    ASSERT_NE(Port, 0);
    FNeverReadingPeer Peer(Port);
    ASSERT_TRUE(Peer.Connected());
    ASSERT_TRUE(R.WaitFor("Client connected"));
    const FString SessionID = R.Connected().back();
    const auto Send = SendThreadOf(R.ServerRows.back().ServerID, SessionID);
    ASSERT_NE(Send, nullptr);
    FTCPSendBacklog& Backlog = Send->sendBacklog();

    // Content echoes everything; the peer takes none of it back. Without a
    // bound the server would read all 256 MiB and hold the echo.
    const long Sent = Peer.SendAllItCan();
    ASSERT_GT(Sent, 0);
    EXPECT_LT(Sent, 64L << 20) << "the server went on reading from a peer that does not read";
    EXPECT_TRUE(Backlog.IsAboveSoftCap());
    EXPECT_EQ(R.Count("Client disconnected"), 0) << "below the hard cap the session stays";
}

TEST_F(TCPSendBacklog, ContentSendingPastTheHardCapEndsTheSessionAsLost)
{
    FSmallCaps Caps(64 << 10, 1 << 20);
    const int Port = StartOnFreePort(F, R);
    ASSERT_NE(Port, 0);
    const int ThreadsWithoutClients = SettledCounts().Threads;
    FNeverReadingPeer Peer(Port);
    ASSERT_TRUE(Peer.Connected());
    ASSERT_TRUE(R.WaitFor("Client connected"));
    const FString ServerID = R.ServerRows.back().ServerID;
    const FString SessionID = R.Connected().back();
    auto Send = SendThreadOf(ServerID, SessionID);
    ASSERT_NE(Send, nullptr);
    FTCPSendBacklog& Backlog = Send->sendBacklog();

    // Content keeps sending to the peer, which never reads, until the session ends.
    const TArray<uint8> Chunk(std::vector<uint8>(64 << 10, 0x5A));
    int Sends = 0;
    EXPECT_TRUE(ZvTest::PumpUntil(
        [&]
        {
            if (R.Count("Client disconnected", SessionID) > 0)
                return true;
            SendTo(F, SessionID, FString(), Chunk);
            ++Sends;
            return false;
        },
        30));
    EXPECT_LE(Backlog.PeakBytes(), int64(1) << 20);
    EXPECT_TRUE(Backlog.IsOverflowed()) << Sends << " sends";
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return !Server(F, ServerID)->findSession(SessionID).has_value(); }));
    Send.reset();
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return ThreadCount() == ThreadsWithoutClients; }))
        << "the connection's threads did not end";
}

// What a send queues is taken off again once it has gone, however it was held
// while it waited (long texts of one-byte units are held compactly).
TEST_F(TCPSendBacklog, TheBacklogComesBackToZeroOnceEverythingIsSent)
{
    const int Port = StartOnFreePort(F, R);
    ASSERT_NE(Port, 0);
    FClient C(Port);
    ASSERT_TRUE(R.WaitFor("Client connected"));
    const FString SessionID = R.Connected().back();
    const auto Send = SendThreadOf(R.ServerRows.back().ServerID, SessionID);
    ASSERT_NE(Send, nullptr);

    const FString Narrow(std::u16string(100000, u'\u00e9'));
    const FString Wide(std::u16string(100000, u'\u20ac'));
    SendTo(F, SessionID, Narrow, {1, 2, 3});
    SendTo(F, SessionID, Wide);
    SendTo(F, SessionID, u"short");
    const size_t Total = Narrow.ToUtf8().size() + Wide.ToUtf8().size() + 5 + 3;
    EXPECT_EQ(C.Read(Total, 30).size(), Total);
    EXPECT_GT(Send->sendBacklog().PeakBytes(), 0);
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return Send->sendBacklog().Bytes() == 0; }))
        << Send->sendBacklog().Bytes() << " bytes still counted";
}
