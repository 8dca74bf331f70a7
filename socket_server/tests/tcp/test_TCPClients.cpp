// Many clients, round trips and a peer that goes away while the server streams.
#include "tcp/TCPTestSupport.h"

#include <sys/ioctl.h>

#include <map>

using namespace TCPTest;

namespace
{
class TCPClients : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Port = FreePort();
        ID = StartServer(F, u"127.0.0.1", Port);
        ASSERT_TRUE(R.WaitFor("TCP Server started."));
    }
    void TearDown() override { StopAllAndWait(F, R); }

    // The session ID of each client, found by the client's port.
    std::map<int, FString> SessionsByPort()
    {
        std::map<int, FString> Found;
        USocketServerPluginTCPServer* S = Server(F, ID);
        for (const FString& Session : S->getSessionIDs())
            if (const auto Record = S->findSession(Session))
                Found[Record->port] = Session;
        return Found;
    }

    USocketServerBPLibrary* F = Facade();
    FRecorder R{F};
    int Port = 0;
    FString ID;
};
} // namespace

TEST_F(TCPClients, HundredClientsAtOnceEachMessageAttributedAndListSendReachesEachOnce)
{
    constexpr int N = 100;
    std::vector<std::unique_ptr<FClient>> Clients;
    // Connected in groups that fit the listen backlog of 8, then all served at once.
    for (int I = 0; I < N; ++I)
    {
        Clients.push_back(std::make_unique<FClient>(Port));
        if (I % 8 == 7)
        {
            ASSERT_TRUE(R.WaitFor("Client connected", I + 1));
        }
    }
    for (int I = 0; I < N; ++I)
        ASSERT_TRUE(Clients[I]->Send("hello " + std::to_string(I)));
    ASSERT_TRUE(R.WaitFor("Client connected", N));
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return R.Messages.size() >= size_t(N); }, 20));

    const std::map<int, FString> Sessions = SessionsByPort();
    ASSERT_EQ(Sessions.size(), size_t(N));
    std::map<FString, int, std::less<>> IndexOfSession;
    for (int I = 0; I < N; ++I)
    {
        const auto It = Sessions.find(Clients[I]->LocalPort());
        ASSERT_NE(It, Sessions.end());
        IndexOfSession[It->second] = I;
    }
    // Each message came from the session of the client that sent it.
    std::string Joined;
    std::map<int, std::string> Received;
    for (const FMessageEvent& M : R.Messages)
    {
        ASSERT_TRUE(IndexOfSession.count(M.SessionID)) << M.SessionID;
        Received[IndexOfSession[M.SessionID]] += M.Message.ToUtf8();
    }
    for (int I = 0; I < N; ++I)
        EXPECT_EQ(Received[I], "hello " + std::to_string(I));

    // One list send reaches every client exactly once; a per-client send follows it.
    TArray<FString> All;
    for (const auto& [P, Session] : Sessions)
        All.Add(Session);
    SendToList(F, All, u"X", {7});
    for (int I = 0; I < N; ++I)
        EXPECT_EQ(Clients[I]->Read(2), std::string("X\x07")) << "client " << I;
    for (int I = 0; I < N; ++I)
        SendTo(F, Sessions.at(Clients[I]->LocalPort()), FString("end " + std::to_string(I)));
    for (int I = 0; I < N; ++I)
    {
        const std::string Expected = "end " + std::to_string(I);
        EXPECT_EQ(Clients[I]->Read(Expected.size()), Expected) << "client " << I;
        EXPECT_TRUE(Clients[I]->Silent(0.01)) << "client " << I;
    }
}

TEST_F(TCPClients, ThousandSequentialRoundTripsLoseNoWakeUp)
{
    FClient C(Port);
    ASSERT_TRUE(R.WaitFor("Client connected"));
    const FString Session = R.Connected()[0];
    for (int I = 0; I < 1000; ++I)
    {
        const std::string Ping = "ping " + std::to_string(I);
        ASSERT_TRUE(C.Send(Ping));
        ASSERT_TRUE(ZvTest::PumpUntil([&] { return R.Messages.size() == size_t(I + 1); })) << I;
        ASSERT_EQ(R.Messages.back().Message.ToUtf8(), Ping);
        const std::string Pong = "pong " + std::to_string(I);
        SendTo(F, Session, FString(Pong));
        ASSERT_EQ(C.Read(Pong.size(), 5), Pong) << "round trip " << I;
    }
}

TEST_F(TCPClients, QueuedTextsGoBeforeQueuedBytesAndUnknownTargetsSendNothing)
{
    FClient C(Port);
    // A small receive window, so that a large text blocks the send thread.
    const int Window = 64 << 10;
    ASSERT_EQ(::setsockopt(C.Fd, SOL_SOCKET, SO_RCVBUF, &Window, sizeof(Window)), 0);
    ASSERT_TRUE(R.WaitFor("Client connected"));
    const FString Session = R.Connected()[0];
    // More than the server's send buffer and the window hold: the send thread
    // is inside this text's send once its first bytes have come.
    const size_t Blocking = 8 << 20;
    SendTo(F, Session, FString(std::u16string(Blocking, u'b')));
    ASSERT_TRUE(ZvTest::PumpUntil(
        [&]
        {
            int Waiting = 0;
            return ::ioctl(C.Fd, FIONREAD, &Waiting) == 0 && Waiting > 0;
        }));
    // Three calls queued while the thread is busy: one pass sends the three
    // texts, then the three byte arrays.
    for (int I = 0; I < 3; ++I)
        SendTo(F, Session, FString(std::string(1, 't').append(std::to_string(I))), {uint8('0' + I)});
    const std::string Got = C.Read(Blocking + 9, 30);
    ASSERT_EQ(Got.size(), Blocking + 9);
    EXPECT_EQ(Got.find_first_not_of('b'), Blocking);
    EXPECT_EQ(Got.substr(Blocking), "t0t1t2012");

    SendTo(F, u"NOSUCHSESSION", u"x");
    SendTo(F, Session, u"x", {}, false, u"no such server");
    SendTo(F, Session, u"", {});
    EXPECT_TRUE(C.Silent(0.3));
    SendTo(F, Session.ToLower(), u"\u00fc\u20ac"); // any ASCII case; full UTF-8
    EXPECT_EQ(C.Read(5), "\xc3\xbc\xe2\x82\xac");
}

TEST_F(TCPClients, PeerThatResetsWhileTheServerStreamsMegabytes)
{
    // python3 reads a little of the stream, then resets the connection.
    const std::string Script = R"PY(
import socket, struct, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"ready")
got = 0
while got < 200000:
    got += len(s.recv(65536))
s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
s.close()
)PY";
    FShellPeer Peer("timeout 20 python3 -c '" + Script + "' " + std::to_string(Port));
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return !R.Messages.empty(); }));
    const FString Session = R.Messages[0].SessionID;
    const FString Chunk(std::u16string(1 << 20, u'm'));
    for (int I = 0; I < 16; ++I)
        SendTo(F, Session, Chunk, {1, 2, 3});
    ASSERT_TRUE(R.WaitFor("Client disconnected", 1, Session, 15));
    SendTo(F, Session, Chunk); // the session is gone: nothing happens
    Peer.Finish();
    ZvTest::PumpFor(0.3);
    EXPECT_EQ(R.Count("Client disconnected"), 1);

    // The server goes on serving.
    FClient C(Port);
    ASSERT_TRUE(R.WaitFor("Client connected", 2));
    SendTo(F, R.Connected()[1], u"still here");
    EXPECT_EQ(C.Read(10), "still here");
}
