// A peer that floods a UDP server while content is busy: the server reads only
// up to its cap of undelivered events, the kernel drops the rest, and every
// datagram the server read reaches content as one event.
#include "testing/ScopedAtomic.h"
#include "udp/UDPTestSupport.h"
#include "udp/UDPUndeliveredEvents.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace UDPTest;

namespace
{
const FString Loopback = u"127.0.0.1";

// Small caps for one test; the defaults come back after it.
struct FSmallCaps
{
    FSmallCaps(int64 Bytes, int64 Events)
        : BytesCap(FUDPUndeliveredEvents::MaxBytes, Bytes),
          EventsCap(FUDPUndeliveredEvents::MaxEvents, Events)
    {
    }
    ZvTest::TScopedAtomic<int64> BytesCap;
    ZvTest::TScopedAtomic<int64> EventsCap;
};

// Waits, without running the game thread, until Condition holds or Seconds pass.
bool WaitWithoutTicking(const std::function<bool()>& Condition, double Seconds)
{
    const auto End = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    while (!Condition())
    {
        if (std::chrono::steady_clock::now() > End)
            return Condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

const FUDPUndeliveredEvents& UndeliveredOf(const FString& ServerID)
{
    USocketServerPluginUDPServer* const* Server = Facade()->udpServers.Find(ServerID);
    if (!Server)
        throw std::runtime_error("no such UDP server");
    return (*Server)->undeliveredEvents();
}

bool IsHeldBack(const FUDPUndeliveredEvents& U, int64 MaxBytes, int64 MaxEvents)
{
    return U.WaitingEvents() >= MaxEvents || U.WaitingBytes() >= MaxBytes;
}
} // namespace

TEST(UDPFlood, BusyContentHoldsTheReceiverAtItsCapAndEveryReadDatagramIsDelivered)
{
    struct FCase
    {
        const char* Name;
        int64 MaxBytes;
        int64 MaxEvents;
    };
    // The flood's datagrams are short numbers: one case meets the count cap, one the byte cap.
    const FCase Cases[] = {{"count", int64(1) << 30, 8}, {"bytes", 4096, 1 << 30}};
    FPythonPeer Peer;
    FUDPContent Content;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FSmallCaps Caps(Case.MaxBytes, Case.MaxEvents);
        const int Port = FreeUdpPort();
        const FString ID = Content.StartOpen(Loopback, Port, EReceiveFilterServer::E_SAB);
        const FUDPUndeliveredEvents& U = UndeliveredOf(ID);
        const size_t From = Content.Messages.size();

        // Content runs nothing while the peer floods: the receiver fills up to the cap and stops.
        Peer.Flood(Port);
        EXPECT_TRUE(WaitWithoutTicking([&] { return IsHeldBack(U, Case.MaxBytes, Case.MaxEvents); }, 20));
        // The kernel keeps a few hundred such datagrams: far more than that are sent meanwhile.
        const int64 ReadWhenHeld = U.DatagramsRead();
        EXPECT_TRUE(WaitWithoutTicking([&] { return Peer.Flooded() > ReadWhenHeld + 5000; }, 60));
        Peer.StopFlood();
        const long Sent = Peer.Flooded();
        EXPECT_EQ(U.DatagramsRead(), ReadWhenHeld) << "the receiver read on above its cap";

        // Once content runs again the receiver goes on. A probe that arrives last
        // shows that everything the kernel kept has been read.
        bool bProbeSeen = false;
        for (int Try = 0; Try < 20 && !bProbeSeen; ++Try)
        {
            const std::string Probe = "probe" + std::to_string(Try);
            Peer.Send(Bytes(Probe), Port);
            bProbeSeen = ZvTest::PumpUntil(
                [&] {
                    return Content.Messages.size() > From &&
                           Content.Messages.back().message == FString(Probe);
                },
                2.0);
        }
        ASSERT_TRUE(bProbeSeen);
        EXPECT_TRUE(ZvTest::PumpUntil(
            [&] {
                return int64(Content.Messages.size() - From) == U.DatagramsRead() && U.WaitingEvents() == 0;
            }));
        EXPECT_EQ(int64(Content.Messages.size() - From), U.DatagramsRead()) << "one event per datagram read";
        EXPECT_LE(U.PeakEvents(), Case.MaxEvents);
        EXPECT_LT(U.PeakBytes(), Case.MaxBytes + 1024);
        EXPECT_LT(U.DatagramsRead(), Sent) << "nothing was left to the kernel to drop";

        // The flood's numbers arrive in order, each once.
        long Last = -1;
        for (size_t I = From; I < Content.Messages.size(); ++I)
        {
            const std::string Text = Content.Messages[I].message.ToUtf8();
            if (Text.rfind("probe", 0) == 0)
                continue;
            const long Number = std::stol(Text);
            EXPECT_GT(Number, Last);
            Last = Number;
        }
        Content.Stop(ID);
    }
}

TEST(UDPFlood, StopWhileTheReceiverIsHeldBackFreesThePort)
{
    FSmallCaps Caps(int64(1) << 30, 4);
    FPythonPeer Peer;
    FUDPContent Content;
    const int Port = FreeUdpPort();
    const FString ID = Content.StartOpen(Loopback, Port, EReceiveFilterServer::E_SAB);
    const FUDPUndeliveredEvents& U = UndeliveredOf(ID);
    Peer.Flood(Port);
    ASSERT_TRUE(WaitWithoutTicking([&] { return IsHeldBack(U, int64(1) << 30, 4); }, 20));
    Peer.StopFlood();

    const size_t From = Content.Connections.size();
    Content.Stop(ID); // on the game thread, while the receiver waits for content
    EXPECT_TRUE(Peer.CanBind(Port)) << "the stopped server still holds its port";
    const FConnectionEvent Stopped = Content.WaitConnection(ID, From);
    EXPECT_EQ(Stopped.message, u"UDP Server stopped.");
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return U.WaitingEvents() == 0; }));
}

TEST(UDPFlood, QueuedSendsAboveTheCapHoldTheReceiverUntilTheyAreSent)
{
    struct FCase
    {
        const char* Name;
        int64 Size; // of each queued send
        int Count;  // queued before the receiver is held
    };
    FSmallCaps Caps(4096, 4);
    const FCase Cases[] = {{"count", 1, 4}, {"bytes", 4096, 1}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FUDPUndeliveredEvents U;
        for (int I = 0; I < Case.Count; ++I)
            U.Queued(Case.Size);
        std::atomic<bool> bReturned{false};
        std::thread Receiver(
            [&]
            {
                U.WaitWhileFull();
                bReturned = true;
            });
        EXPECT_FALSE(bReturned.load()) << "the receiver read on above the sends' cap";
        for (int I = 0; I < Case.Count; ++I)
            U.Sent(Case.Size);
        EXPECT_TRUE(WaitWithoutTicking([&] { return bReturned.load(); }, 20));
        Receiver.join();
        EXPECT_EQ(U.WaitingSends(), 0);
        EXPECT_EQ(U.PeakSends(), Case.Count);
    }
}

TEST(UDPFlood, AsynchronousRepliesAreCountedUntilTheSendThreadHasSentThem)
{
    FPythonPeer Peer;
    FUDPContent Content;
    const int Port = FreeUdpPort();
    const FString ID = Content.StartOpen(Loopback, Port, EReceiveFilterServer::E_SAB);
    const FUDPUndeliveredEvents& U = UndeliveredOf(ID);
    Peer.Send(Bytes("hi"), Port);
    ASSERT_TRUE(Content.WaitMessages(1));
    const FString Session = Content.Messages.back().sessionID;
    constexpr int Replies = 50;
    for (int I = 0; I < Replies; ++I)
        Content.SendToClient(Session, FString(), Bytes(std::to_string(I)), false, true,
                             ESocketServerUDPSocketType::E_SSS_SERVER, ID);
    EXPECT_EQ(Peer.Receive(Replies).size(), size_t(Replies));
    EXPECT_TRUE(WaitWithoutTicking([&] { return U.WaitingSends() == 0; }, 20));
    EXPECT_GE(U.PeakSends(), 1);
    Content.Stop(ID);
}
