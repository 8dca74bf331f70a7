// Sending, polling, reading and closing on real loopback connections.

#include "SocketClientTestKit.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/time.h>

using namespace ZvClientTest;

namespace
{
// A new connection to Peer, accepted by it; null when either side failed.
TStrongObjectPtr<USocketClientSocket> ConnectTo(FPeer& Peer)
{
    if (Peer.Port() == 0)
        return {};
    FConnectResult Result = ZvClientTest::Connect(u"127.0.0.1", Peer.Port());
    if (!Result.bSuccess || Peer.Command("accept").rfind("accepted", 0) != 0)
        return {};
    return Result.Connection;
}

// A peer and one accepted connection to it.
struct FConnected
{
    FPeer Peer;
    TStrongObjectPtr<USocketClientSocket> Connection = ConnectTo(Peer);
    USocketClientSocket* Get() const { return Connection.Get(); }
};

// Runs Check for each case, the first on a fresh peer's connection and each
// later one on a new connection to the same peer; stops at a fatal failure.
template <typename FCase, size_t N, typename FCheck>
void ForEachConnection(const FCase (&Cases)[N], FCheck Check)
{
    FConnected Fixture;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Hex);
        if (&Case != &Cases[0])
            Fixture.Connection = ConnectTo(Fixture.Peer);
        ASSERT_NE(Fixture.Get(), nullptr);
        Check(Fixture, Case);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}
} // namespace

TEST(SocketClientSend, SendsExactlyTheUtf8BytesOfTheText)
{
    struct FCase
    {
        FString Text;
        std::string Hex;
    };
    const FCase Cases[] = {
        {u"abc", "616263"},
        {u"\u00e9", "c3a9"},
        {u"a\u20ac\U0001F600\r\n", "61e282acf09f98800d0a"},
        {u"", ""},
    };
    ForEachConnection(Cases,
                      [](FConnected& Fixture, const FCase& Case)
                      {
                          EXPECT_TRUE(SendMessage(Fixture.Get(), Case.Text));
                          EXPECT_TRUE(CloseConnection(Fixture.Get()));
                          EXPECT_EQ(Fixture.Peer.Command("recv"), "got " + Case.Hex);
                      });
}

TEST(SocketClientSend, ALargeTextArrivesWhole)
{
    FConnected Fixture;
    ASSERT_NE(Fixture.Get(), nullptr);
    FString Text;
    std::string Hex;
    for (int32 I = 0; I < 300000; ++I)
    {
        Text.AppendChar(u'\u00e9');
        Hex += "c3a9";
    }
    // The peer reads while the send may wait for room in the buffers.
    Fixture.Peer.Write("recv");
    EXPECT_TRUE(SendMessage(Fixture.Get(), Text));
    EXPECT_TRUE(CloseConnection(Fixture.Get()));
    EXPECT_EQ(Fixture.Peer.ReadLine(20.0), "got " + Hex);
}

TEST(SocketClientSend, ASendCutShortBySignalsStillDeliversEveryByte)
{
    FConnected Fixture;
    ASSERT_NE(Fixture.Get(), nullptr);
    // A timer signal without restart interrupts the send while the peer is not
    // yet reading, so the system hands back partial counts.
    struct sigaction Quiet
    {
    }, Previous{};
    Quiet.sa_handler = [](int) {};
    sigemptyset(&Quiet.sa_mask);
    ASSERT_EQ(::sigaction(SIGALRM, &Quiet, &Previous), 0);
    const itimerval Every20Ms{{0, 20000}, {0, 20000}}, Off{};
    ::setitimer(ITIMER_REAL, &Every20Ms, nullptr);

    constexpr int32 Count = 16 * 1024 * 1024;
    FString Text;
    Text = FString(std::u16string(size_t(Count), u'a'));
    Fixture.Peer.Write("count 0.3");
    const bool bSent = SendMessage(Fixture.Get(), Text);
    ::setitimer(ITIMER_REAL, &Off, nullptr);
    ::sigaction(SIGALRM, &Previous, nullptr);

    EXPECT_TRUE(bSent);
    EXPECT_TRUE(CloseConnection(Fixture.Get()));
    EXPECT_EQ(Fixture.Peer.ReadLine(30.0), "count " + std::to_string(Count) + " " + std::to_string(Count));
}

TEST(SocketClientGet, TurnsTheWaitingBytesIntoText)
{
    struct FCase
    {
        std::string Hex;
        FString Expected;
    };
    const FCase Cases[] = {
        {"6869c3a9", u"hi??"}, // no UTF-8 decoding: one '?' per byte from 0x80
        {"610062", u"a"},      // the text ends at the first zero byte
        {"0041", u""},         // a leading zero gives an empty text, still true
        {"017f80ff", u"\u0001\u007f??"},
    };
    ForEachConnection(Cases,
                      [](FConnected& Fixture, const FCase& Case)
                      {
                          ASSERT_EQ(Fixture.Peer.Command("send " + Case.Hex), "sent");
                          ASSERT_TRUE(WaitForWaitingBytes(Fixture.Get(), uint32(Case.Hex.size() / 2)));
                          EXPECT_TRUE(HasPendingData(Fixture.Get()));
                          FString Message = u"previous";
                          EXPECT_TRUE(GetMessage(Fixture.Get(), Message));
                          EXPECT_EQ(Message, Case.Expected);
                          // Everything was read, the part after a zero byte included.
                          EXPECT_FALSE(HasPendingData(Fixture.Get()));
                          EXPECT_TRUE(CloseConnection(Fixture.Get()));
                      });
}

TEST(SocketClientGet, ReadsMoreThanOneReceiveWorthInOneCall)
{
    FConnected Fixture;
    ASSERT_NE(Fixture.Get(), nullptr);
    constexpr int32 Count = 70000;
    std::string Bytes;
    FString Expected;
    for (int32 I = 0; I < Count; ++I)
    {
        const char C = char(1 + I % 127);
        Bytes += C;
        Expected.AppendChar(TCHAR(C));
    }
    ASSERT_EQ(Fixture.Peer.Command("send " + ToHex(Bytes)), "sent");
    ASSERT_TRUE(WaitForWaitingBytes(Fixture.Get(), uint32(Count)));
    FString Message;
    EXPECT_TRUE(GetMessage(Fixture.Get(), Message));
    EXPECT_EQ(Message.Len(), Count);
    EXPECT_TRUE(Message == Expected);
    EXPECT_FALSE(HasPendingData(Fixture.Get()));
}

TEST(SocketClientGet, NothingWaitingLeavesTheMessageAlone)
{
    FConnected Fixture;
    ASSERT_NE(Fixture.Get(), nullptr);
    EXPECT_FALSE(HasPendingData(Fixture.Get()));
    FString Message = u"kept";
    EXPECT_FALSE(GetMessage(Fixture.Get(), Message));
    EXPECT_EQ(Message, FString(u"kept"));

    // Once read, the same holds again.
    ASSERT_EQ(Fixture.Peer.Command("send 7a"), "sent");
    ASSERT_TRUE(WaitForWaitingBytes(Fixture.Get(), 1));
    EXPECT_TRUE(GetMessage(Fixture.Get(), Message));
    EXPECT_EQ(Message, FString(u"z"));
    EXPECT_FALSE(GetMessage(Fixture.Get(), Message));
    EXPECT_EQ(Message, FString(u"z"));
}

TEST(SocketClientUsable, NullPendingKillAndSocketlessConnectionsGiveFalseEverywhere)
{
    struct FCase
    {
        const char* Name;
        std::function<UObject*(FConnected&)> Make;
    };
    const FCase Cases[] = {
        {"null", [](FConnected&) -> UObject* { return nullptr; }},
        {"pending kill",
         [](FConnected& F) -> UObject*
         {
             F.Get()->MarkPendingKill();
             return F.Get();
         }},
        {"socketless",
         [](FConnected&) -> UObject*
         {
             UClass* Class = FReflection::FindClass(u"/Script/SocketClient.SocketClientSocket");
             return Class ? Class->CreateObject() : nullptr;
         }},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // Data is waiting on the real connection, so only the usable test can say false.
        FConnected Fixture;
        ASSERT_NE(Fixture.Get(), nullptr);
        ASSERT_EQ(Fixture.Peer.Command("send 6869"), "sent");
        ASSERT_TRUE(WaitForWaitingBytes(Fixture.Get(), 2));

        UObject* Object = Case.Make(Fixture);
        TStrongObjectPtr<UObject> Hold(Object);
        auto* Connection = Cast<USocketClientSocket>(Object);
        ASSERT_EQ(Connection == nullptr, std::string(Case.Name) == "null");

        EXPECT_FALSE(SendMessage(Connection, u"abc"));
        EXPECT_FALSE(HasPendingData(Connection));
        FString Message = u"untouched";
        EXPECT_FALSE(GetMessage(Connection, Message));
        EXPECT_EQ(Message, FString(u"untouched"));
        EXPECT_FALSE(CloseConnection(Connection));

        // The real socket was left open and unread.
        EXPECT_FALSE(Fixture.Get()->Socket->IsClosed());
        uint32 Waiting = 0;
        EXPECT_TRUE(Fixture.Get()->Socket->HasPendingData(Waiting));
        EXPECT_EQ(Waiting, 2u);
    }
}

TEST(SocketClientClose, ClosesOnceAndKeepsTheClosedSocket)
{
    FConnected Fixture;
    ASSERT_NE(Fixture.Get(), nullptr);
    ASSERT_EQ(Fixture.Peer.Command("send 6869"), "sent");
    ASSERT_TRUE(WaitForWaitingBytes(Fixture.Get(), 2));
    FSocket* Before = Fixture.Get()->Socket.get();

    EXPECT_TRUE(CloseConnection(Fixture.Get()));
    EXPECT_EQ(Fixture.Get()->Socket.get(), Before);
    // Still usable: the calls reach the closed socket, which refuses them.
    EXPECT_FALSE(CloseConnection(Fixture.Get()));
    EXPECT_FALSE(SendMessage(Fixture.Get(), u"abc"));
    EXPECT_FALSE(SendMessage(Fixture.Get(), u""));
    EXPECT_FALSE(HasPendingData(Fixture.Get()));
    FString Message = u"untouched";
    EXPECT_FALSE(GetMessage(Fixture.Get(), Message));
    EXPECT_EQ(Message, FString(u"untouched"));
    // The peer saw the end of the stream and nothing after it.
    EXPECT_EQ(Fixture.Peer.Command("recv"), "got ");
}

TEST(SocketClientClose, SendingToAPeerThatLeftFailsWithoutKillingTheProcess)
{
    FConnected Fixture;
    ASSERT_NE(Fixture.Get(), nullptr);
    ASSERT_EQ(Fixture.Peer.Command("close"), "closed");
    // The end of the stream has arrived.
    ASSERT_TRUE(Fixture.Get()->Socket->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(10)));
    EXPECT_FALSE(HasPendingData(Fixture.Get()));
    FString Message = u"untouched";
    EXPECT_FALSE(GetMessage(Fixture.Get(), Message));
    EXPECT_EQ(Message, FString(u"untouched"));

    // The first sends may still be taken by the system; the peer's reset then
    // makes them fail (a broken pipe must not raise a signal).
    bool bFailed = false;
    ZvTest::PumpUntil([&] { return bFailed = !SendMessage(Fixture.Get(), u"abc"); }, 10.0);
    EXPECT_TRUE(bFailed);
    EXPECT_FALSE(SendMessage(Fixture.Get(), u"abc"));
    EXPECT_TRUE(CloseConnection(Fixture.Get()));
}
