// Stopping a server or removing a session while the connection's send thread
// is stuck in a send to a peer that reads nothing.
#include "tcp/TCPTestSupport.h"

using namespace TCPTest;

namespace
{
class TCPStopRaces : public FTCPServerTest
{
protected:
    void SetUp() override
    {
        FTCPServerTest::SetUp();
        Port = FreePort();
        ID = StartServer(F, u"127.0.0.1", Port);
        ASSERT_TRUE(R.WaitFor("TCP Server started."));
    }

    // A client whose receive window fills at once, with megabytes queued for it.
    FString ConnectStuckClient(FClient& C)
    {
        const int Small = 4096;
        ::setsockopt(C.Fd, SOL_SOCKET, SO_RCVBUF, &Small, sizeof(Small));
        EXPECT_TRUE(C.Connect(Port));
        EXPECT_TRUE(R.WaitFor("Client connected", int(R.Connected().size()) + 1));
        const FString Session = R.Connected().back();
        const FString Chunk(std::u16string(1 << 20, u'm'));
        for (int I = 0; I < 16; ++I)
            SendTo(F, Session, Chunk);
        ZvTest::PumpFor(0.2); // the send thread is now blocked in a send
        return Session;
    }

    int Port = 0;
    FString ID;
};
} // namespace

TEST_F(TCPStopRaces, StopEndsAConnectionWhoseSendIsBlocked)
{
    {
        FClient C;
        C.Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const FString Session = ConnectStuckClient(C);
        StopServer(F, ID);
        ASSERT_TRUE(R.WaitFor(StoppedText(), 1, ID, 10)) << "the listener waited for the connection";
        EXPECT_EQ(R.Count("Client disconnected", Session), 1);
        EXPECT_TRUE(C.WaitClosed(5));
    }
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return ThreadCount() == Threads; }, 10)) << ThreadCount();
}

TEST_F(TCPStopRaces, RemovalEndsAConnectionWhoseSendIsBlocked)
{
    FClient C;
    C.Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const FString Session = ConnectStuckClient(C);
    ZvTest::FCall(F, u"removeSessionAndCloseConnection")
        .Arg(u"sessionId", Session)
        .Arg(u"optionalServerID", ID)
        .Invoke();
    ASSERT_TRUE(R.WaitFor("Client disconnected", 1, Session, 10));
    EXPECT_TRUE(C.WaitClosed(5));
    // The server goes on serving.
    FClient Other(Port);
    ASSERT_TRUE(R.WaitFor("Client connected", 2));
    SendTo(F, R.Connected().back(), u"next");
    EXPECT_EQ(Other.Read(4), "next");
    ZvTest::PumpFor(0.2);
    EXPECT_EQ(R.Count("Client disconnected", Session), 1);
}
