// The life of UDP servers: their threads and descriptors come and go with
// them, a stop during the set-up or during reception leaves nothing behind.
#include "udp/UDPTestSupport.h"

#include <algorithm>
#include <map>
#include <thread>

using namespace UDPTest;

namespace
{
const FString Loopback = u"127.0.0.1";

bool CountsAre(int Fds, int Threads)
{
    return DescriptorCount() == Fds && ThreadCount() == Threads;
}
} // namespace

TEST(UDPLifecycle, ThreadsAndDescriptorsReturnToTheirStartAfterStops)
{
    FPythonPeer Peer(3);
    FUDPContent Content;
    const FProcessCounts Start = SettledCounts();
    const int Fds = Start.Descriptors, Threads = Start.Threads;

    // Open: set-up done, receiver and send thread running, named after their kind.
    const int Port = FreeUdpPort();
    const FString Open = Content.StartOpen(Loopback, Port);
    const FString Second = Content.StartOpen(Loopback, FreeUdpPort());
    // (A new thread carries its creator's name for a moment.)
    EXPECT_TRUE(ZvTest::PumpUntil(
        []
        {
            return ThreadsNamedStartingWith("FUDPClientSendDataToServerThread_") == 2 &&
                   ThreadsNamedStartingWith("SocketServerBPLibUDPReceiverThread_") == 2 &&
                   ThreadsNamedStartingWith("FServerUDPThread_") == 0; // the set-up runs once
        }));

    // Sessions with sockets of their own, and asynchronous sends still queued at the stop.
    Peer.SendFromAll(Bytes("hello"), Port);
    ASSERT_TRUE(Content.WaitMessages(3));
    for (int Socket = 0; Socket < 3; ++Socket)
        for (int I = 0; I < 20; ++I)
            Content.SendToClient(SessionOf(Peer.Port(Socket)), u"reply", {1, 2}, false, true,
                                 Socket == 0 ? ESocketServerUDPSocketType::E_SSS_SERVER
                                             : ESocketServerUDPSocketType::E_SSS_CLIENT,
                                 Open);
    // A failed set-up, and a server stopped right after its start.
    const int Held = Peer.HoldPort();
    size_t From = Content.Connections.size();
    const FString Failed = Content.Start(Loopback, Held);
    EXPECT_FALSE(Content.WaitConnection(Failed, From).success);
    const FString Brief = Content.Start(Loopback, FreeUdpPort());
    Content.Stop(Brief);

    Content.StopAll();
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return CountsAre(Fds, Threads); }))
        << "descriptors " << DescriptorCount() << " (start " << Fds << "), threads " << ThreadCount()
        << " (start " << Threads << ")";
    EXPECT_EQ(ThreadsNamedStartingWith("FUDPClientSendDataToServerThread_"), 0);
    EXPECT_EQ(ThreadsNamedStartingWith("SocketServerBPLibUDPReceiverThread_"), 0);
    for (int Socket = 0; Socket < 3; ++Socket)
        EXPECT_EQ(Peer.Receive(40, 3.0, Socket).size(), 40u) << "socket " << Socket;
}

TEST(UDPLifecycle, AStopDuringSetUpLeavesNoSocketOrReceiver)
{
    FPythonPeer Peer;
    FUDPContent Content;
    const FProcessCounts Start = SettledCounts();
    const int Fds = Start.Descriptors, Threads = Start.Threads;

    std::map<FString, int> Ports;
    const size_t From = Content.Connections.size();
    for (int I = 0; I < 20; ++I)
    {
        const int Port = FreeUdpPort();
        const FString ID = Content.Start(Loopback, Port);
        Content.Stop(ID);
        Ports[ID] = Port;
    }
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return CountsAre(Fds, Threads); }))
        << "descriptors " << DescriptorCount() << " (start " << Fds << "), threads " << ThreadCount()
        << " (start " << Threads << ")";
    ZvTest::PumpFor(0.1);

    for (const auto& Entry : Ports)
    {
        const FString& ID = Entry.first;
        const int Port = Entry.second;
        SCOPED_TRACE(ID.ToUtf8());
        std::vector<FString> Seen;
        for (size_t I = From; I < Content.Connections.size(); ++I)
            if (Content.Connections[I].serverID == ID)
                Seen.push_back(Content.Connections[I].message);
        // Either the set-up won the race and reported first, or the stop came first and the set-up kept
        // quiet.
        const FString Started = u"UDP Server started: 127.0.0.1:" + FString::FromInt(Port);
        if (Seen.size() == 2)
            EXPECT_EQ(Seen, (std::vector<FString>{Started, u"UDP Server stopped."}));
        else
            EXPECT_EQ(Seen, std::vector<FString>{u"UDP Server stopped."});
        EXPECT_TRUE(ZvTest::PumpUntil([&] { return Peer.CanBind(Port); }))
            << "the stopped server still holds its port";
    }
}

TEST(UDPLifecycle, DatagramsArrivingDuringAStopAddNoSessionAndNoLaterEvent)
{
    FPythonPeer Peer;
    FUDPContent Content;
    const int Port = FreeUdpPort();
    const FString ID = Content.StartOpen(Loopback, Port);
    USocketServerPluginUDPServer* Server = Facade()->udpServers.FindRef(ID);
    ASSERT_NE(Server, nullptr);

    Peer.Flood(Port);
    const bool Heard = Content.WaitMessages(200);
    Content.Stop(ID);
    ZvTest::PumpFor(0.2);
    Peer.StopFlood();
    ASSERT_TRUE(Heard);

    EXPECT_EQ(Server->copySessions().Num(), 0);
    const auto Stopped = std::find(Content.Order.begin(), Content.Order.end(), FString(u"connection"));
    ASSERT_NE(Stopped, Content.Order.end());
    // The started event was seen before the first message; the next connection event is the stop.
    const auto StopEvent = std::find(std::next(Stopped), Content.Order.end(), FString(u"connection"));
    ASSERT_NE(StopEvent, Content.Order.end());
    EXPECT_EQ(std::count(std::next(StopEvent), Content.Order.end(), FString(u"message")), 0)
        << "message events after \"UDP Server stopped.\"";
    EXPECT_EQ(Content.Connections.back().message, u"UDP Server stopped.");
}
