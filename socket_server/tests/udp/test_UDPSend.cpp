// Sending from UDP servers as content does it: replies to sessions through
// the server's or the session's own socket, at once or through the send
// thread, sends to any endpoint, and the splitting by maxPacketSize.
#include "udp/UDPTestSupport.h"

using namespace UDPTest;

namespace
{
const FString Loopback = u"127.0.0.1";

std::vector<std::vector<uint8>> Payloads(const std::vector<FDatagram>& Got)
{
    std::vector<std::vector<uint8>> Out;
    for (const FDatagram& D : Got)
        Out.push_back(D.Bytes);
    return Out;
}

std::vector<size_t> Sizes(const std::vector<FDatagram>& Got)
{
    std::vector<size_t> Out;
    for (const FDatagram& D : Got)
        Out.push_back(D.Bytes.size());
    return Out;
}

// A server on a free port and a peer known to it as a session.
struct FServerWithSession
{
    explicit FServerWithSession(int32 MaxPacketSize = 65507, int Sockets = 1) : Peer(Sockets)
    {
        Port = FreeUdpPort();
        ID = Content.StartOpen(Loopback, Port, EReceiveFilterServer::E_SAB, FString(), MaxPacketSize);
        Peer.SendFromAll(Bytes("hi"), Port);
        EXPECT_TRUE(Content.WaitMessages(static_cast<size_t>(Sockets)));
    }
    FString Session(int Socket = 0) const { return SessionOf(Peer.Port(Socket)); }

    FPythonPeer Peer;
    FUDPContent Content;
    int Port = 0;
    FString ID;
};
} // namespace

TEST(UDPSend, RepliesGoOutBytesFirstThroughTheChosenSocket)
{
    FServerWithSession S;
    struct FCase
    {
        const char* Name;
        bool Async;
        ESocketServerUDPSocketType Type;
    };
    const FCase Cases[] = {
        {"synchronous, server socket", false, ESocketServerUDPSocketType::E_SSS_SERVER},
        {"asynchronous, server socket", true, ESocketServerUDPSocketType::E_SSS_SERVER},
        {"synchronous, session socket", false, ESocketServerUDPSocketType::E_SSS_CLIENT},
        {"asynchronous, session socket", true, ESocketServerUDPSocketType::E_SSS_CLIENT},
    };
    int SessionSocketPort = 0;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        S.Content.SendToClient(S.Session(), u"A", {1, 2, 3}, false, Case.Async, Case.Type, S.ID);
        const std::vector<FDatagram> Got = S.Peer.Receive(2);
        ASSERT_EQ(Got.size(), 2u);
        EXPECT_EQ(Payloads(Got), (std::vector<std::vector<uint8>>{{1, 2, 3}, {0x41}}));
        EXPECT_EQ(Got[0].SourcePort, Got[1].SourcePort);
        if (Case.Type == ESocketServerUDPSocketType::E_SSS_SERVER)
            EXPECT_EQ(Got[0].SourcePort, S.Port);
        else
        {
            // The session's own socket: another local port, the same one for every send.
            EXPECT_NE(Got[0].SourcePort, S.Port);
            if (SessionSocketPort == 0)
                SessionSocketPort = Got[0].SourcePort;
            EXPECT_EQ(Got[0].SourcePort, SessionSocketPort);
        }
    }
}

TEST(UDPSend, LineBreakAndFramingSettings)
{
    FServerWithSession S;
    const auto Server = ESocketServerUDPSocketType::E_SSS_SERVER;

    S.Content.SendToClient(S.Session(), u"hi", {}, true, false, Server, S.ID);
    EXPECT_EQ(Payloads(S.Peer.Receive(1)), (std::vector<std::vector<uint8>>{{0x68, 0x69, 0x0D, 0x0A}}));

    // Bytes alone never carry the line break.
    S.Content.SendToClient(S.Session(), u"", {1, 2, 3}, true, false, Server, S.ID);
    S.Content.SendToClient(S.Session(), u"end", {}, false, false, Server, S.ID);
    EXPECT_EQ(Payloads(S.Peer.Receive(2)), (std::vector<std::vector<uint8>>{{1, 2, 3}, Bytes("end")}));

    // TCP framing plays no part in UDP sends.
    ZvTest::FCall(Facade(), u"activateTCPMessageWrappingOnServerPlugin")
        .Arg(u"header", FString(u"<h>"))
        .Arg(u"footer", FString(u"<f>"))
        .Invoke();
    S.Content.SendToClient(S.Session(), u"hi", {}, false, false, Server, S.ID);
    ZvTest::FCall(Facade(), u"deactivateTCPMessageWrappingOnServerPlugin").Invoke();
    EXPECT_EQ(Payloads(S.Peer.Receive(1)), (std::vector<std::vector<uint8>>{{0x68, 0x69}}));
}

TEST(UDPSend, PayloadsAreSplitByMaxPacketSize)
{
    struct FCase
    {
        const char* Name;
        int32 MaxPacketSize;
        std::vector<uint8> Bytes;
        FString Message;
        std::vector<size_t> Expected;
    };
    const std::vector<uint8> Ten(10, 7);
    const FCase Cases[] = {
        {"below", 4, std::vector<uint8>(3, 1), u"", {3}},
        {"at", 4, std::vector<uint8>(4, 1), u"", {4}},
        {"two whole pieces", 4, std::vector<uint8>(8, 1), u"", {4, 4}},
        {"above", 4, Ten, u"", {4, 4, 2}},
        {"text counts UTF-8 bytes", 4, {}, u"abcdef", {4, 2}},
        {"bytes then text, never shared", 4, {1, 2, 3, 4, 5}, u"xyz", {4, 1, 3}},
        {"two-byte character cut at size 1", 1, {}, FString(u"\u00E9"), {1, 1}},
        {"largest at the limit", 65507, std::vector<uint8>(65507, 9), u"", {65507}},
        {"largest above the limit", 65507, std::vector<uint8>(65508, 9), u"", {65507, 1}},
        {"0 becomes 65507", 0, std::vector<uint8>(65508, 9), u"", {65507, 1}},
        {"-1 becomes 65507", -1, std::vector<uint8>(65508, 9), u"", {65507, 1}},
        {"65508 becomes 65507", 65508, std::vector<uint8>(65508, 9), u"", {65507, 1}},
    };
    FPythonPeer Peer;
    FUDPContent Content;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FString ID = Content.StartOpen(Loopback, FreeUdpPort(), EReceiveFilterServer::E_SAB, FString(),
                                             Case.MaxPacketSize);
        Content.SendTo(Loopback, Peer.Port(), Case.Message, Case.Bytes, false, ID);
        // A marker from the same socket ends the case's datagrams.
        Content.SendTo(Loopback, Peer.Port(), u"", {0xEE}, false, ID);
        std::vector<FDatagram> Got = Peer.Receive(static_cast<int>(Case.Expected.size()) + 1);
        ASSERT_FALSE(Got.empty());
        EXPECT_EQ(Got.back().Bytes, std::vector<uint8>{0xEE});
        Got.pop_back();
        EXPECT_EQ(Sizes(Got), Case.Expected);
        std::vector<uint8> Joined;
        for (const FDatagram& D : Got)
            Joined.insert(Joined.end(), D.Bytes.begin(), D.Bytes.end());
        std::vector<uint8> Sent = Case.Bytes;
        const std::string Text = Case.Message.ToUtf8();
        Sent.insert(Sent.end(), Text.begin(), Text.end());
        EXPECT_EQ(Joined, Sent);
        Content.Stop(ID);
    }
    // é is the two bytes C3 A9 on the wire.
    const FString ID = Content.StartOpen(Loopback, FreeUdpPort(), EReceiveFilterServer::E_SAB, FString(), 1);
    Content.SendTo(Loopback, Peer.Port(), FString(u"\u00E9"), {}, true, ID);
    EXPECT_EQ(Payloads(Peer.Receive(2)), (std::vector<std::vector<uint8>>{{0xC3}, {0xA9}}));
}

TEST(UDPSend, AsynchronousBurstArrivesCompleteAndInOrder)
{
    FServerWithSession S;
    constexpr int Count = 400;
    for (int I = 0; I < Count; ++I)
        S.Content.SendToClient(S.Session(), FString::FromInt(I), {}, false, true,
                               ESocketServerUDPSocketType::E_SSS_SERVER, S.ID);
    const std::vector<FDatagram> Got = S.Peer.Receive(Count);
    ASSERT_EQ(Got.size(), static_cast<size_t>(Count));
    for (int I = 0; I < Count; ++I)
        EXPECT_EQ(Got[static_cast<size_t>(I)].Text(), std::to_string(I));
}

TEST(UDPSend, AsynchronousRepliesThroughBothSocketsKeepTheirOrderAndTheirPieces)
{
    FServerWithSession S(4);
    // Items alternate between the two sockets; each is split into pieces, bytes before text.
    constexpr int Count = 60;
    std::vector<std::vector<uint8>> Expected;
    std::vector<bool> FromServerSocket;
    for (int I = 0; I < Count; ++I)
    {
        const bool bServer = I % 2 == 0;
        const uint8 B = static_cast<uint8>(I);
        std::string Text = "t";
        Text += std::to_string(I);
        Text += "xyz";
        S.Content.SendToClient(S.Session(), FString(Text.c_str()), {B, B, B, B, B, B}, false, true,
                               bServer ? ESocketServerUDPSocketType::E_SSS_SERVER
                                       : ESocketServerUDPSocketType::E_SSS_CLIENT,
                               S.ID);
        Expected.push_back({B, B, B, B});
        Expected.push_back({B, B});
        for (size_t Offset = 0; Offset < Text.size(); Offset += 4)
            Expected.push_back(Bytes(Text.substr(Offset, 4)));
        FromServerSocket.resize(Expected.size(), bServer);
    }
    const std::vector<FDatagram> Got = S.Peer.Receive(int(Expected.size()));
    ASSERT_EQ(Got.size(), Expected.size());
    EXPECT_EQ(Payloads(Got), Expected);
    for (size_t I = 0; I < Got.size(); ++I)
        EXPECT_EQ(Got[I].SourcePort == S.Port, FromServerSocket[I]) << "datagram " << I;
}

TEST(UDPSend, ItemsQueuedBeforeAStopAreStillSent)
{
    struct FCase
    {
        const char* Name;
        ESocketServerUDPSocketType Type;
    };
    const FCase Cases[] = {{"server socket", ESocketServerUDPSocketType::E_SSS_SERVER},
                           {"session socket", ESocketServerUDPSocketType::E_SSS_CLIENT}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FServerWithSession S;
        // One call queues an item per listed ID, far faster than the thread sends them.
        constexpr int Count = 120;
        TArray<FString> IDs;
        for (int I = 0; I < Count; ++I)
            IDs.Add(S.Session());
        S.Content.SendToSessions(IDs, u"queued", {}, true, Case.Type, S.ID);
        const size_t From = S.Content.Connections.size();
        S.Content.Stop(S.ID);
        EXPECT_EQ(S.Content.WaitConnection(S.ID, From).message, u"UDP Server stopped.");

        const std::vector<FDatagram> Got = S.Peer.Receive(Count);
        EXPECT_EQ(Got.size(), static_cast<size_t>(Count));
        for (const FDatagram& D : Got)
            EXPECT_EQ(D.Text(), "queued");
    }
}

TEST(UDPSend, UnknownSessionsAreReportedInListOrderAndTheKnownOnesServed)
{
    FServerWithSession S(65507, 2);
    for (const bool Async : {false, true})
    {
        SCOPED_TRACE(Async ? "asynchronous" : "synchronous");
        const size_t From = S.Content.Connections.size();
        TArray<FString> IDs{u"10.0.0.9:5000", S.Session(0), u"nope", S.Session(1)};
        S.Content.SendToSessions(IDs, u"text", {9, 8}, Async, ESocketServerUDPSocketType::E_SSS_SERVER, S.ID);

        for (int Socket : {0, 1})
            EXPECT_EQ(Payloads(S.Peer.Receive(2, 3.0, Socket)),
                      (std::vector<std::vector<uint8>>{{9, 8}, Bytes("text")}));
        ASSERT_TRUE(S.Content.WaitConnections(From + 2));
        ZvTest::PumpFor(0.05);
        ASSERT_EQ(S.Content.Connections.size(), From + 2);
        const FString Prefix = u"Can't send message. SessionID not found on this server: ";
        EXPECT_EQ(S.Content.Connections[From].message, Prefix + u"10.0.0.9:5000");
        EXPECT_EQ(S.Content.Connections[From + 1].message, Prefix + u"nope");
        for (size_t I = From; I < From + 2; ++I)
        {
            EXPECT_FALSE(S.Content.Connections[I].success);
            EXPECT_EQ(S.Content.Connections[I].serverID, S.ID);
        }
    }
}

TEST(UDPSend, SendsWithNothingToSendOrNowhereToGoDoNothing)
{
    FServerWithSession S;
    const auto Server = ESocketServerUDPSocketType::E_SSS_SERVER;
    const size_t Events = S.Content.Connections.size();

    // No payload: not even the unknown session is reported.
    S.Content.SendToSessions({u"10.0.0.9:5000", S.Session()}, u"", {}, false, Server, S.ID);
    S.Content.SendToClient(u"10.0.0.9:5000", u"", {}, true, true, Server, S.ID);
    S.Content.SendTo(Loopback, S.Peer.Port(), u"", {}, false, S.ID);
    // A server ID that names no server.
    S.Content.SendToClient(S.Session(), u"x", {}, false, false, Server, u"nosuchserver");
    S.Content.SendTo(Loopback, S.Peer.Port(), u"x", {}, false, u"nosuchserver");
    // An IP text that is no address, at once and queued.
    S.Content.SendTo(u"abc", S.Peer.Port(), u"x", {}, false, S.ID);
    S.Content.SendTo(u"abc", S.Peer.Port(), u"x", {}, true, S.ID);

    // The first datagram the peer sees is the one sent after all of these.
    S.Content.SendTo(Loopback, S.Peer.Port(), u"marker", {}, true, S.ID);
    const std::vector<FDatagram> Got = S.Peer.Receive(1, 10.0);
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got[0].Text(), "marker");
    EXPECT_EQ(Got[0].SourcePort, S.Port);
    EXPECT_TRUE(S.Peer.Receive(1, 0.5).empty()) << "only the marker is sent";
    ZvTest::PumpFor(0.05);
    EXPECT_EQ(S.Content.Connections.size(), Events);

    // Without an ID the most recent server sends.
    S.Content.SendTo(Loopback, S.Peer.Port(), u"latest", {}, false, u"");
    EXPECT_EQ(Payloads(S.Peer.Receive(1)), (std::vector<std::vector<uint8>>{Bytes("latest")}));
}

TEST(UDPSend, SessionSocketsAreMadeOnlyWhenASendNeedsThem)
{
    // Many sender endpoints cost sessions, not descriptors.
    constexpr int Senders = 64;
    FPythonPeer Peer(Senders);
    FUDPContent Content;
    const int Port = FreeUdpPort();
    const FString ID = Content.StartOpen(Loopback, Port);
    const int FdsBefore = SettledCounts().Descriptors;
    Peer.SendFromAll(Bytes("spoof?"), Port);
    ASSERT_TRUE(Content.WaitMessages(Senders));
    EXPECT_EQ(DescriptorCount(), FdsBefore);

    // Replies through the server socket make none either; the first reply through a session's socket makes
    // one.
    Content.SendToClient(SessionOf(Peer.Port(3)), u"a", {}, false, false,
                         ESocketServerUDPSocketType::E_SSS_SERVER, ID);
    EXPECT_EQ(DescriptorCount(), FdsBefore);
    Content.SendToClient(SessionOf(Peer.Port(3)), u"b", {}, false, false,
                         ESocketServerUDPSocketType::E_SSS_CLIENT, ID);
    Content.SendToClient(SessionOf(Peer.Port(3)), u"c", {}, false, true,
                         ESocketServerUDPSocketType::E_SSS_CLIENT, ID);
    EXPECT_EQ(Payloads(Peer.Receive(3, 3.0, 3)),
              (std::vector<std::vector<uint8>>{Bytes("a"), Bytes("b"), Bytes("c")}));
    EXPECT_EQ(DescriptorCount(), FdsBefore + 1);

    // Removing the session releases its socket.
    ZvTest::FCall(Facade(), u"removeSessionAndCloseConnection")
        .Arg(u"sessionId", SessionOf(Peer.Port(3)))
        .Arg(u"optionalServerID", ID)
        .Invoke();
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return DescriptorCount() == FdsBefore; }));
}

// Right after startUDPServer, before its set-up thread has opened the socket,
// a send to an address is not sent, not queued for later and raises nothing.
TEST(UDPSend, SendsBeforeTheSocketIsOpenDoNothing)
{
    FPythonPeer Peer;
    FUDPContent Content;
    bool bSeen = false;
    for (int Attempt = 0; Attempt < 200 && !bSeen; ++Attempt) // a pooled set-up thread often wins the race
    {
        const int Port = FreeUdpPort();
        const size_t Events = Content.Connections.size();
        const FString ID = Content.Start(Loopback, Port);
        Content.SendTo(Loopback, Peer.Port(), u"at once", Bytes("a"), false, ID);
        Content.SendTo(Loopback, Peer.Port(), u"queued", Bytes("q"), true, ID);
        USocketServerPluginUDPServer* Server = Facade()->udpServers.FindRef(ID);
        ASSERT_NE(Server, nullptr);
        // The socket is set once: still none after the sends means none during them.
        bSeen = !Server->getSocket();
        const FConnectionEvent Started = Content.WaitConnection(ID, Events);
        ASSERT_TRUE(Started.success) << Started.message.ToUtf8();
        if (bSeen)
        {
            // Once open, a marker through the send thread is the first and only datagram.
            Content.SendTo(Loopback, Peer.Port(), u"marker", {}, true, ID);
            const std::vector<FDatagram> Got = Peer.Receive(1, 10.0);
            ASSERT_EQ(Got.size(), 1u);
            EXPECT_EQ(Got[0].Text(), "marker");
            EXPECT_TRUE(Peer.Receive(2, 0.5).empty()) << "only the marker is sent";
            ZvTest::PumpFor(0.1);
            EXPECT_EQ(Content.Connections.size(), Events + 1) << "only the start was reported";
        }
        else
        {
            // The socket opened before the check, maybe before the sends: take
            // what they sent, up to a marker queued behind them, so that a
            // later attempt sees only its own.
            Content.SendTo(Loopback, Peer.Port(), u"drained", {}, true, ID);
            for (int Taken = 0; Taken < 5; ++Taken)
            {
                const std::vector<FDatagram> Got = Peer.Receive(1, 10.0);
                if (Got.empty() || Got[0].Text() == "drained")
                    break;
            }
        }
        Content.Stop(ID);
        ASSERT_TRUE(Content.WaitConnections(Events + 2));
    }
    EXPECT_TRUE(bSeen) << "the set-up thread opened the socket first every time";
}
