// Session queries over UDP and TCP servers that share a custom ID: which server
// is asked, which outputs are written, and how removals are routed.
#include "facade/SessionTestSupport.h"
#include "tcp/TCPTestSupport.h"
#include "udp/UDPTestSupport.h"

#include <memory>

using namespace SessionTest;
using EProto = EServerSocketConnectionProtocol;

namespace
{
// A custom ID with non-ASCII letters: only the ASCII letters match in any case.
const FString SharedID = u"S\u00e9rv\u00e9r1";
const FString SharedIDOtherAsciiCase = u"s\u00e9RV\u00e9R1";
const FString SharedIDOtherAccentCase = u"S\u00c9rv\u00c9r1";
const FString TcpOnlyID = u"tcpOnly";

// A UDP server and a TCP server under SharedID, a second TCP server (started
// last), one UDP peer and one TCP client on each TCP server.
class SessionQueries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UdpPort = UDPTest::FreeUdpPort();
        U.StartOpen(u"127.0.0.1", UdpPort, EReceiveFilterServer::E_SAB, SharedID);
        const int SharedTcpPort = TCPTest::FreePort();
        const int TcpOnlyPort = TCPTest::FreePort();
        ASSERT_EQ(TCPTest::StartServer(F, u"127.0.0.1", SharedTcpPort, EReceiveFilterServer::E_SAB, SharedID),
                  SharedID);
        ASSERT_EQ(TCPTest::StartServer(F, u"127.0.0.1", TcpOnlyPort, EReceiveFilterServer::E_SAB, TcpOnlyID),
                  TcpOnlyID);
        ASSERT_TRUE(R.WaitFor("TCP Server started.", 2));

        Peer = std::make_unique<UDPTest::FPythonPeer>();
        Peer->Send(UDPTest::Bytes("hi"), UdpPort);
        ASSERT_TRUE(U.WaitMessages(1));
        UdpSession = UDPTest::SessionOf(Peer->Port());
        ASSERT_EQ(U.Messages[0].sessionID, UdpSession);

        ASSERT_TRUE(SharedClient.Connect(SharedTcpPort));
        ASSERT_TRUE(R.WaitFor("Client connected", 1));
        ASSERT_TRUE(TcpOnlyClient.Connect(TcpOnlyPort));
        ASSERT_TRUE(R.WaitFor("Client connected", 2));
        const std::vector<FString> Connected = R.Connected();
        SharedTcpSession = Connected[0];
        TcpOnlySession = Connected[1];
        ASSERT_EQ(R.Connections[R.Connections.size() - 2].ServerID, SharedID);
        ASSERT_EQ(R.Connections.back().ServerID, TcpOnlyID);
        // GUID texts in upper case: a lower-case copy differs.
        ASSERT_NE(TcpOnlySession.ToLower(), TcpOnlySession);
    }
    void TearDown() override
    {
        U.StopAll();
        TCPTest::StopAllAndWait(F, R);
    }

    USocketServerBPLibrary* F = TCPTest::Facade();
    TCPTest::FRecorder R{F};
    UDPTest::FUDPContent U;
    std::unique_ptr<UDPTest::FPythonPeer> Peer;
    TCPTest::FClient SharedClient;
    TCPTest::FClient TcpOnlyClient;
    int UdpPort = 0;
    FString UdpSession;
    FString SharedTcpSession;
    FString TcpOnlySession;
};

TEST_F(SessionQueries, InformationByServerIDWritesFoundOrNotFoundOutputs)
{
    const FInfo UdpFound = Found(u"127.0.0.1", Peer->Port(), EProto::E_UDP);
    const FInfo TcpFound = Found(u"127.0.0.1", TcpOnlyClient.LocalPort(), EProto::E_TCP);
    struct FCase
    {
        const char* Name;
        FString ServerID;
        FString SessionID;
        FInfo Expected;
    };
    const std::vector<FCase> Cases = {
        {"UDP session under the shared ID", SharedID, UdpSession, UdpFound},
        {"server ID in other ASCII case", SharedIDOtherAsciiCase, UdpSession, UdpFound},
        {"server ID differing in a non-ASCII letter", SharedIDOtherAccentCase, UdpSession, NotFound()},
        {"the UDP server decides: TCP session under the shared ID", SharedID, SharedTcpSession, NotFound()},
        {"TCP session", TcpOnlyID, TcpOnlySession, TcpFound},
        {"TCP session and server ID in other case", u"TCPONLY", TcpOnlySession.ToLower(), TcpFound},
        {"session of another server", TcpOnlyID, SharedTcpSession, NotFound()},
        {"unknown session", TcpOnlyID, u"NOSUCHSESSION", NotFound()},
        {"unknown server", u"noSuchServer", UdpSession, NotFound()},
        {"empty server ID", u"", UdpSession, NotFound()},
        {"empty session ID", SharedID, u"", Untouched()},
        {"empty session ID, unknown server", u"noSuchServer", u"", Untouched()},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(InfoByServerID(F, C.ServerID, C.SessionID), C.Expected);
    }
}

TEST_F(SessionQueries, InformationSearchesUDPServersThenTCPServers)
{
    struct FCase
    {
        const char* Name;
        FString SessionID;
        FInfo Expected;
    };
    const std::vector<FCase> Cases = {
        // The server ID is written as the registry holds it.
        {"UDP session", UdpSession, Found(u"127.0.0.1", Peer->Port(), EProto::E_UDP, SharedID)},
        {"TCP session", TcpOnlySession,
         Found(u"127.0.0.1", TcpOnlyClient.LocalPort(), EProto::E_TCP, TcpOnlyID)},
        {"TCP session in lower case", TcpOnlySession.ToLower(),
         Found(u"127.0.0.1", TcpOnlyClient.LocalPort(), EProto::E_TCP, TcpOnlyID)},
        // Its TCP server is searched as the UDP server of the same ID.
        {"session only the TCP server under the shared ID holds", SharedTcpSession, NotFound()},
        {"unknown session", u"127.0.0.1:1", NotFound()},
        {"empty session ID", u"", Untouched()},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Info(F, C.SessionID), C.Expected);
    }
}

TEST_F(SessionQueries, SessionIDsOfTheChosenServerFollowWhatTheArrayHeld)
{
    const TArray<FString> Two = {u"first", u"second"};
    struct FCase
    {
        const char* Name;
        FString ServerID;
        TArray<FString> Preset;
        TArray<FString> Expected;
    };
    const std::vector<FCase> Cases = {
        {"the UDP server under the shared ID", SharedID, Two, {u"first", u"second", UdpSession}},
        {"shared ID in other ASCII case", SharedIDOtherAsciiCase, {}, {UdpSession}},
        {"shared ID differing in a non-ASCII letter", SharedIDOtherAccentCase, Two, Two},
        {"TCP server", TcpOnlyID, Two, {u"first", u"second", TcpOnlySession}},
        {"TCP server in other case", u"TCPONLY", {}, {TcpOnlySession}},
        {"unknown server", u"noSuchServer", Two, Two},
        {"empty ID: the most recent UDP server", u"", {}, {UdpSession}},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(SessionIDs(F, C.ServerID, C.Preset), C.Expected);
    }

    // With the UDP server stopped, the shared ID and the empty ID reach TCP servers.
    U.Stop(SharedID);
    EXPECT_EQ(SessionIDs(F, SharedID), TArray<FString>{SharedTcpSession});
    EXPECT_EQ(SessionIDs(F, u""), TArray<FString>{TcpOnlySession});
    EXPECT_EQ(InfoByServerID(F, SharedID, SharedTcpSession),
              Found(u"127.0.0.1", SharedClient.LocalPort(), EProto::E_TCP));
    EXPECT_EQ(Info(F, SharedTcpSession),
              Found(u"127.0.0.1", SharedClient.LocalPort(), EProto::E_TCP, SharedID));
    EXPECT_EQ(Info(F, UdpSession), NotFound());

    // With the most recent TCP server stopped too, the empty ID names nothing.
    TCPTest::StopServer(F, TcpOnlyID);
    EXPECT_EQ(SessionIDs(F, u"", Two), Two);
    EXPECT_EQ(SessionIDs(F, SharedID), TArray<FString>{SharedTcpSession});
}

TEST_F(SessionQueries, RemovalReachesBothServersOfAnIDOrBothMostRecentServers)
{
    const int Events = int(R.Connections.size());

    // The shared ID: the UDP server has no such session, its TCP namesake loses it.
    Remove(F, SharedTcpSession.ToLower(), SharedIDOtherAsciiCase);
    EXPECT_EQ(SessionIDs(F, SharedID), TArray<FString>{UdpSession});
    EXPECT_TRUE(SharedClient.WaitClosed());
    EXPECT_TRUE(R.WaitFor("Client disconnected", 1, SharedTcpSession));

    // The UDP session under the shared ID; the TCP namesake has none.
    Peer->Send(UDPTest::Bytes("again"), UdpPort);
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return SessionIDs(F, SharedID).Num() == 1; }));
    Remove(F, UdpSession, SharedID);
    EXPECT_TRUE(SessionIDs(F, SharedID).IsEmpty());

    // Unknown and empty session IDs, an unknown server: nothing changes.
    Peer->Send(UDPTest::Bytes("back"), UdpPort);
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return SessionIDs(F, SharedID).Num() == 1; }));
    Remove(F, UdpSession, u"noSuchServer");
    Remove(F, TcpOnlySession, u"noSuchServer");
    Remove(F, u"", u"");
    Remove(F, u"NOSUCHSESSION", u"");
    EXPECT_EQ(SessionIDs(F, SharedID), TArray<FString>{UdpSession});
    EXPECT_EQ(SessionIDs(F, TcpOnlyID), TArray<FString>{TcpOnlySession});

    // The empty ID acts on the most recent UDP server and the most recent TCP server alike.
    Remove(F, UdpSession, u"");
    EXPECT_TRUE(SessionIDs(F, SharedID).IsEmpty());
    EXPECT_EQ(SessionIDs(F, TcpOnlyID), TArray<FString>{TcpOnlySession});
    Remove(F, TcpOnlySession, u"");
    EXPECT_TRUE(SessionIDs(F, TcpOnlyID).IsEmpty());
    EXPECT_EQ(Info(F, TcpOnlySession), NotFound());
    EXPECT_TRUE(TcpOnlyClient.WaitClosed());
    EXPECT_TRUE(R.WaitFor("Client disconnected", 1, TcpOnlySession));
    ZvTest::PumpFor(0.1);
    EXPECT_EQ(R.Count("Client disconnected", SharedTcpSession), 1);
    EXPECT_EQ(R.Count("Client disconnected", TcpOnlySession), 1);
    EXPECT_EQ(int(R.Connections.size()), Events + 2) << "one disconnection per removed TCP session";

    // Nothing is left in the TCP server under the shared ID either.
    U.Stop(SharedID);
    EXPECT_TRUE(SessionIDs(F, SharedID).IsEmpty());
}

TEST(SessionQueriesWithoutServers, NotFoundOutputsAndUnchangedArrays)
{
    USocketServerBPLibrary* F = TCPTest::Facade();
    ASSERT_EQ(F->udpServers.Num() + F->tcpServers.Num(), 0);
    EXPECT_EQ(Info(F, u"127.0.0.1:5000"), NotFound());
    EXPECT_EQ(Info(F, u""), Untouched());
    EXPECT_EQ(InfoByServerID(F, u"any", u"127.0.0.1:5000"), NotFound());
    const TArray<FString> Held = {u"kept"};
    EXPECT_EQ(SessionIDs(F, u"", Held), Held);
    EXPECT_EQ(SessionIDs(F, u"any", Held), Held);
    Remove(F, u"127.0.0.1:5000", u"");
    Remove(F, u"127.0.0.1:5000", u"any");
}

// One peer endpoint is one session ID in each UDP server it sends to; the
// information names the server in the first registry slot, and a server
// started after a stop takes the freed slot.
TEST(SessionRegistryOrder, OnePeerInTwoUDPServersIsReportedByTheFirstSlot)
{
    USocketServerBPLibrary* F = TCPTest::Facade();
    UDPTest::FUDPContent U;
    const int PortA = UDPTest::FreeUdpPort();
    const int PortB = UDPTest::FreeUdpPort();
    const int PortC = UDPTest::FreeUdpPort();
    U.StartOpen(u"127.0.0.1", PortA, EReceiveFilterServer::E_SAB, u"udpA");
    U.StartOpen(u"127.0.0.1", PortB, EReceiveFilterServer::E_SAB, u"udpB");
    UDPTest::FPythonPeer Peer;
    const FString Session = UDPTest::SessionOf(Peer.Port());
    Peer.Send(UDPTest::Bytes("b"), PortB);
    ASSERT_TRUE(U.WaitMessages(1));
    EXPECT_EQ(Info(F, Session), Found(u"127.0.0.1", Peer.Port(), EProto::E_UDP, u"udpB"));
    Peer.Send(UDPTest::Bytes("a"), PortA);
    ASSERT_TRUE(U.WaitMessages(2));
    EXPECT_EQ(SessionIDs(F, u"udpA"), TArray<FString>{Session});
    EXPECT_EQ(SessionIDs(F, u"udpB"), TArray<FString>{Session});
    EXPECT_EQ(Info(F, Session), Found(u"127.0.0.1", Peer.Port(), EProto::E_UDP, u"udpA"));

    // udpC takes udpA's slot, in front of udpB.
    U.Stop(u"udpA");
    EXPECT_EQ(Info(F, Session), Found(u"127.0.0.1", Peer.Port(), EProto::E_UDP, u"udpB"));
    U.StartOpen(u"127.0.0.1", PortC, EReceiveFilterServer::E_SAB, u"udpC");
    Peer.Send(UDPTest::Bytes("c"), PortC);
    ASSERT_TRUE(U.WaitMessages(3));
    EXPECT_EQ(Info(F, Session), Found(u"127.0.0.1", Peer.Port(), EProto::E_UDP, u"udpC"));
}

// Peers from bound source ports, listed in the order they first sent; a
// removal frees a slot that the next new peer takes.
TEST(SessionSlotOrder, UDPSessionsAreListedInSlotOrder)
{
    USocketServerBPLibrary* F = TCPTest::Facade();
    UDPTest::FUDPContent U;
    const int Port = UDPTest::FreeUdpPort();
    const FString ID = U.StartOpen(u"127.0.0.1", Port, EReceiveFilterServer::E_SAB, u"slots");
    UDPTest::FPythonPeer Peers(7);
    std::vector<FString> S;
    for (int I = 0; I < 7; ++I)
        S.push_back(UDPTest::SessionOf(Peers.Port(I)));
    size_t Sent = 0;
    const auto SendFrom = [&](int I)
    {
        Peers.Send(UDPTest::Bytes("x"), Port, I);
        ASSERT_TRUE(U.WaitMessages(++Sent));
        ASSERT_EQ(U.Messages.back().sessionID, S[size_t(I)]);
    };

    for (int I = 0; I < 5; ++I)
        SendFrom(I);
    EXPECT_EQ(SessionIDs(F, ID), (TArray<FString>{S[0], S[1], S[2], S[3], S[4]}));
    // A known peer keeps its place.
    SendFrom(0);
    EXPECT_EQ(SessionIDs(F, ID), (TArray<FString>{S[0], S[1], S[2], S[3], S[4]}));

    Remove(F, S[1], ID);
    Remove(F, S[3], ID);
    EXPECT_EQ(SessionIDs(F, ID), (TArray<FString>{S[0], S[2], S[4]}));
    // The most recently freed slot first.
    SendFrom(5);
    EXPECT_EQ(SessionIDs(F, ID), (TArray<FString>{S[0], S[2], S[5], S[4]}));
    SendFrom(1);
    EXPECT_EQ(SessionIDs(F, ID), (TArray<FString>{S[0], S[1], S[2], S[5], S[4]}));
    SendFrom(6);
    EXPECT_EQ(SessionIDs(F, ID), (TArray<FString>{S[0], S[1], S[2], S[5], S[4], S[6]}));
    EXPECT_EQ(SessionIDs(F, u""), (TArray<FString>{S[0], S[1], S[2], S[5], S[4], S[6]}));
}
} // namespace
