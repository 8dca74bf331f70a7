// Removing sessions while their peers are live: a TCP connection ends through
// its receive thread, a UDP session simply goes until its peer sends again.
#include "facade/SessionTestSupport.h"
#include "tcp/TCPTestSupport.h"
#include "udp/UDPTestSupport.h"

#include <map>
#include <thread>

using namespace SessionTest;
using EProto = EServerSocketConnectionProtocol;

namespace
{
// Connects, prints "connected <local port>", sends "hello", then "more" every
// 50 ms until the connection ends ("closed") or 20 s pass ("timeout").
const char* LivePeerScript = R"PY(
import socket, select, sys, time
s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))
print('connected', s.getsockname()[1])
s.sendall(b'hello')
deadline = time.monotonic() + 20
while True:
    if time.monotonic() > deadline:
        print('timeout')
        sys.exit(1)
    r, _, _ = select.select([s], [], [], 0.05)
    try:
        if r:
            if not s.recv(4096):
                break
        else:
            s.send(b'more')
    except OSError:
        break
print('closed')
)PY";

// For argv[2] seconds opens a connection every 10 ms and closes each after
// 300 ms; then closes the rest and prints "done <connections>".
const char* ChurnPeerScript = R"PY(
import socket, sys, time
port, end = int(sys.argv[1]), time.monotonic() + float(sys.argv[2])
held, made = [], 0
while time.monotonic() < end:
    try:
        held.append((time.monotonic(), socket.create_connection(('127.0.0.1', port), timeout=2)))
        made += 1
    except OSError:
        pass
    while held and time.monotonic() - held[0][0] > 0.3:
        held.pop(0)[1].close()
    time.sleep(0.01)
for _, s in held:
    s.close()
print('done', made)
)PY";

// Indices of the connection events with Message for SessionID.
std::vector<size_t> EventsOf(const TCPTest::FRecorder& R, const std::string& Message,
                             const FString& SessionID)
{
    std::vector<size_t> Found;
    for (size_t I = 0; I < R.Connections.size(); ++I)
        if (R.Connections[I].Message == Message && R.Connections[I].SessionID == SessionID)
            Found.push_back(I);
    return Found;
}

class SessionRemoval : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ServerTest::FProcessCounts Start = ServerTest::SettledCounts();
        Threads = Start.Threads;
        Descriptors = Start.Descriptors;
    }
    void TearDown() override { TCPTest::StopAllAndWait(F, R); }
    // Starts a TCP server under ID on a free port and returns the port.
    int StartTCP(const FString& ID)
    {
        const int Port = TCPTest::FreePort();
        EXPECT_EQ(TCPTest::StartServer(F, u"127.0.0.1", Port, EReceiveFilterServer::E_SAB, ID), ID);
        EXPECT_TRUE(R.WaitFor("TCP Server started.", 1, ID));
        return Port;
    }
    // Once every server is stopped, the threads and descriptors are those the test began with.
    void ExpectNothingLeft()
    {
        TCPTest::StopAllAndWait(F, R);
        EXPECT_TRUE(ZvTest::PumpUntil(
            [&] { return TCPTest::ThreadCount() == Threads && TCPTest::DescriptorCount() == Descriptors; },
            10))
            << "threads " << TCPTest::ThreadCount() << " (start " << Threads << "), descriptors "
            << TCPTest::DescriptorCount() << " (start " << Descriptors << ")";
    }

    USocketServerBPLibrary* F = TCPTest::Facade();
    TCPTest::FRecorder R{F};
    int Threads = 0;
    int Descriptors = 0;
};

TEST_F(SessionRemoval, LiveTCPSessionEndsOnceAfterTheCallReturned)
{
    const int Port = StartTCP(u"live");
    {
        TCPTest::FClient Other(Port);
        ASSERT_TRUE(R.WaitFor("Client connected", 1));
        const FString OtherSession = R.Connected()[0];

        FScriptPeer Peer(LivePeerScript, {std::to_string(Port)});
        const std::string Hello = Peer.ReadLine(10);
        ASSERT_EQ(Hello.rfind("connected ", 0), 0u) << Hello;
        const int PeerPort = std::stoi(Hello.substr(10));
        ASSERT_TRUE(R.WaitFor("Client connected", 2));
        const FString Session = R.Connected()[1];
        ASSERT_EQ(InfoByServerID(F, u"live", Session), Found(u"127.0.0.1", PeerPort, EProto::E_TCP));

        // The session's bean hears the peer until the removal.
        std::vector<std::string> BeanLog;
        TStrongObjectPtr<UContentListener> BeanListener(UContentListener::Create());
        UEventBean* Bean = RegisterClientEvent(F, Session);
        ASSERT_NE(Bean, nullptr);
        BeanListener->Bind(Bean, u"onregisteredEventDelegate",
                           [&BeanLog](const FParamBlock& P)
                           { BeanLog.push_back(P.Get<FString>(u"message").ToUtf8()); });
        ASSERT_TRUE(ZvTest::PumpUntil([&] { return BeanLog.size() >= 2; }));

        Remove(F, Session.ToLower(), u"LIVE");
        const size_t EventsAtReturn = R.Connections.size();
        const size_t BeanAtReturn = BeanLog.size();
        EXPECT_TRUE(EventsOf(R, "Client disconnected", Session).empty()) << "not during the call";
        EXPECT_EQ(SessionIDs(F, u"live"), TArray<FString>{OtherSession});
        EXPECT_EQ(Info(F, Session), NotFound());

        // The peer sees the end within the receive thread's current 1 s wait.
        EXPECT_EQ(Peer.ReadLine(2.5), "closed");
        ASSERT_TRUE(R.WaitFor("Client disconnected", 1, Session));
        ZvTest::PumpFor(0.3);
        const std::vector<size_t> Ends = EventsOf(R, "Client disconnected", Session);
        ASSERT_EQ(Ends.size(), 1u);
        EXPECT_GE(Ends[0], EventsAtReturn);
        const TCPTest::FConnectionEvent& End = R.Connections[Ends[0]];
        EXPECT_EQ(End.Type, uint8(EServerSocketConnectionEventType::E_Client));
        EXPECT_FALSE(End.Success);
        EXPECT_EQ(End.ServerID, FString(u"live"));
        EXPECT_EQ(BeanLog.size(), BeanAtReturn) << "the bean hears nothing after the removal";

        // A second removal, by ID and through the most recent server, does nothing.
        const size_t EventsBefore = R.Connections.size();
        Remove(F, Session, u"live");
        Remove(F, Session, u"");
        ZvTest::PumpFor(0.3);
        EXPECT_EQ(R.Connections.size(), EventsBefore);
        EXPECT_EQ(SessionIDs(F, u""), TArray<FString>{OtherSession});
        TCPTest::SendTo(F, OtherSession, u"still here");
        EXPECT_EQ(Other.Read(10), "still here");
        BeanListener->MarkPendingKill();
    }
    ExpectNothingLeft();
}

// Clients keep connecting and leaving while the game thread lists, looks up
// and removes sessions; each session ends exactly once.
TEST_F(SessionRemoval, RemovalsWhileClientsComeAndGo)
{
    const int Port = StartTCP(u"churn");
    std::map<FString, size_t> RemovedAt; // session ID -> events seen when its removal returned
    int Queries = 0;
    {
        FScriptPeer Peer(ChurnPeerScript, {std::to_string(Port), "1.5"});
        std::string Done;
        std::map<FString, bool> Seen; // session ID -> to be removed
        int Turn = 0;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Done.empty() && std::chrono::steady_clock::now() < Deadline)
        {
            ZvTest::PumpFor(0.005);
            for (const FString& ID : SessionIDs(F, u"churn"))
            {
                const FInfo Any = Info(F, ID);
                const FInfo InServer = InfoByServerID(F, u"churn", ID);
                ++Queries;
                // A session may be gone between the listing and a look-up, never half there.
                if (Any.Found)
                {
                    EXPECT_EQ(Any.Protocol, EProto::E_TCP);
                    EXPECT_EQ(Any.IP, FString(u"127.0.0.1"));
                    EXPECT_EQ(Any.ServerID, FString(u"churn"));
                }
                if (InServer.Found)
                {
                    EXPECT_GT(InServer.Port, 0);
                }
                // Two sessions in three are removed when seen a second time; the peer ends the rest.
                const auto [It, bNew] = Seen.try_emplace(ID, Turn++ % 3 != 0);
                if (!bNew && It->second && !RemovedAt.count(ID))
                {
                    Remove(F, Turn % 2 == 0 ? ID.ToLower() : ID, Turn % 3 == 0 ? u"" : u"churn");
                    RemovedAt[ID] = R.Connections.size();
                    EXPECT_FALSE(InfoByServerID(F, u"churn", ID).Found);
                }
            }
            Done = Peer.ReadLine(0);
        }
        ASSERT_EQ(Done.rfind("done ", 0), 0u) << Done;
        EXPECT_GT(std::stoi(Done.substr(5)), 10);
    }
    EXPECT_FALSE(RemovedAt.empty());
    EXPECT_GT(Queries, 0);

    // Every session ends exactly once; a removed one only after its removal returned.
    const std::vector<FString> Connected = R.Connected();
    ASSERT_TRUE(ZvTest::PumpUntil(
        [&]
        {
            for (const FString& ID : Connected)
                if (EventsOf(R, "Client disconnected", ID).empty())
                    return false;
            return true;
        },
        15));
    ZvTest::PumpFor(0.2);
    for (const FString& ID : Connected)
    {
        const std::vector<size_t> Ends = EventsOf(R, "Client disconnected", ID);
        ASSERT_EQ(Ends.size(), 1u) << ID;
        if (auto It = RemovedAt.find(ID); It != RemovedAt.end())
        {
            EXPECT_GE(Ends[0], It->second) << ID;
        }
    }
    EXPECT_TRUE(SessionIDs(F, u"churn").IsEmpty());
    ExpectNothingLeft();
}

// A UDP session goes without an event or a descriptor and returns, under the
// same ID and without its bean, with the peer's next datagram.
TEST_F(SessionRemoval, UDPSessionGoesQuietlyAndReturnsWithTheNextDatagram)
{
    {
        UDPTest::FUDPContent U;
        const int Port = UDPTest::FreeUdpPort();
        const FString ID = U.StartOpen(u"127.0.0.1", Port, EReceiveFilterServer::E_SAB, u"udpRemoval");
        UDPTest::FPythonPeer Peer;
        const FString Session = UDPTest::SessionOf(Peer.Port());
        const int DescriptorsBefore = ServerTest::SettledCounts().Descriptors;

        Peer.Send(UDPTest::Bytes("one"), Port);
        ASSERT_TRUE(U.WaitMessages(1));
        std::vector<std::string> BeanLog;
        TStrongObjectPtr<UContentListener> BeanListener(UContentListener::Create());
        BeanListener->Bind(RegisterClientEvent(F, Session), u"onregisteredEventDelegate",
                           [&BeanLog](const FParamBlock& P)
                           { BeanLog.push_back(P.Get<FString>(u"message").ToUtf8()); });
        // A send through the session's own socket gives the session a descriptor.
        U.SendToClient(Session, u"reply", {}, false, false, ESocketServerUDPSocketType::E_SSS_CLIENT, ID);
        const std::vector<UDPTest::FDatagram> Reply = Peer.Receive(1);
        ASSERT_EQ(Reply.size(), 1u);
        EXPECT_EQ(Reply[0].Text(), "reply");
        EXPECT_NE(Reply[0].SourcePort, Port);
        EXPECT_EQ(UDPTest::DescriptorCount(), DescriptorsBefore + 1);
        Peer.Send(UDPTest::Bytes("two"), Port);
        ASSERT_TRUE(U.WaitMessages(2));
        EXPECT_EQ(BeanLog, std::vector<std::string>{"two"});

        const size_t UdpEvents = U.Order.size();
        const size_t TcpEvents = R.Connections.size();
        Remove(F, Session, ID);
        EXPECT_TRUE(SessionIDs(F, ID).IsEmpty());
        EXPECT_EQ(Info(F, Session), NotFound());
        EXPECT_TRUE(ZvTest::PumpUntil([&] { return UDPTest::DescriptorCount() == DescriptorsBefore; }));
        ZvTest::PumpFor(0.3);
        EXPECT_EQ(U.Order.size(), UdpEvents) << "no event follows a UDP removal";
        EXPECT_EQ(R.Connections.size(), TcpEvents);
        EXPECT_TRUE(Peer.Receive(1, 0.2).empty()) << "nothing is sent to the peer";
        Remove(F, Session, ID); // nothing left to remove
        EXPECT_EQ(U.Order.size(), UdpEvents);

        Peer.Send(UDPTest::Bytes("three"), Port);
        ASSERT_TRUE(U.WaitMessages(3));
        EXPECT_EQ(U.Messages.back().sessionID, Session);
        EXPECT_EQ(U.Messages.back().message, FString(u"three"));
        EXPECT_EQ(SessionIDs(F, ID), TArray<FString>{Session});
        EXPECT_EQ(InfoByServerID(F, ID, Session), Found(u"127.0.0.1", Peer.Port(), EProto::E_UDP));
        ZvTest::PumpFor(0.05);
        EXPECT_EQ(BeanLog, std::vector<std::string>{"two"}) << "the removed session's bean is released";
        EXPECT_EQ(UDPTest::DescriptorCount(), DescriptorsBefore)
            << "the new session has no socket of its own yet";
        BeanListener->MarkPendingKill();
    }
    ZvTest::PumpFor(0.2);
}
} // namespace
