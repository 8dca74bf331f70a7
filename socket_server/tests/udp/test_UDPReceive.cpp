// UDP servers as content sees them: starting, the outcome events, sessions
// per sender endpoint, receive filters, stopping and starting again.
#include "udp/UDPTestSupport.h"

#include "core/Utf8.h"

#include <algorithm>
#include <functional>
#include <iterator>

using namespace UDPTest;

namespace
{
// Several expected messages below spell this address out as literal text, so changing it here
// alone breaks those comparisons.
const FString Loopback = u"127.0.0.1";
}

// Each case starts its own server on a fresh port, while the peer and the event lists are shared
// by all three.
TEST(UDPReceive, ReceiveFilterDecidesTextAndBytes)
{
    struct FCase
    {
        EReceiveFilterServer Filter;
        FString Message;
        std::vector<uint8> Bytes;
    };
    // The zero byte in the middle separates the two outputs: the text ends before it as "AB",
    // while the byte array keeps all five bytes.
    const std::vector<uint8> Datagram{0x41, 0x42, 0x00, 0x43, 0x44};
    const FCase Cases[] = {
        {EReceiveFilterServer::E_SAB, u"AB", Datagram},
        {EReceiveFilterServer::E_S, u"AB", {}},
        {EReceiveFilterServer::E_B, u"", Datagram},
    };
    FPythonPeer Peer;
    FUDPContent Content;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(static_cast<int>(Case.Filter));
        const int Port = FreeUdpPort();
        const FString ID = Content.StartOpen(Loopback, Port, Case.Filter);
        // Messages is not cleared between cases, so the index of the next event is noted before
        // sending: 0, 1 and 2 for the three cases.
        const size_t From = Content.Messages.size();
        Peer.Send(Datagram, Port);
        // The wait takes a total count, not a number of new messages. It has to be an ASSERT
        // because the next line indexes the element.
        ASSERT_TRUE(Content.WaitMessages(From + 1));
        const FMessageEvent& E = Content.Messages[From];
        EXPECT_EQ(E.message, Case.Message);
        EXPECT_EQ(E.byteArray, Case.Bytes);
        // The session ID follows from the sender's port, so it is the same in all three cases even
        // though the server differs each time.
        EXPECT_EQ(E.sessionID, SessionOf(Peer.Port()));
        EXPECT_EQ(E.serverID, ID);
        Content.Stop(ID);
    }
}

TEST(UDPReceive, MalformedAndEmptyDatagramsAreDeliveredSafely)
{
    FPythonPeer Peer;
    FUDPContent Content;
    const int Port = FreeUdpPort();
    Content.StartOpen(Loopback, Port, EReceiveFilterServer::E_SAB);

    // Invalid lead bytes, a lone continuation byte, a sequence cut off at the end of the datagram.
    const std::vector<uint8> Malformed{0x41, 0xFF, 0xFE, 0x80, 0xE2, 0x82};
    // The three datagrams are sent without waiting in between and are later told apart by index,
    // so the checks rely on them arriving in this order.
    Peer.Send(Malformed, Port);
    Peer.Send({}, Port);
    Peer.Send({0xC3, 0xA9}, Port);
    ASSERT_TRUE(Content.WaitMessages(3));

    const FMessageEvent& Bad = Content.Messages[0];
    EXPECT_EQ(Bad.byteArray, Malformed);
    // Guards the index below and makes sure that at least one replacement character follows the
    // 'A'. The exact number is left open: how many bad bytes share one replacement is up to the
    // decoder.
    ASSERT_GE(Bad.message.Len(), 2);
    EXPECT_EQ(Bad.message[0], u'A');
    for (int32 I = 1; I < Bad.message.Len(); ++I)
        EXPECT_EQ(Bad.message[I], Utf8::ReplacementChar);
    // Upper bound of one character per byte: six bytes may give at most six characters, the 'A'
    // and five replacements.
    EXPECT_LE(Bad.message.Len(), static_cast<int32>(Malformed.size()));

    // An empty datagram is an event of its own with empty text and no bytes. It does not end the
    // reception, since the third datagram still arrives.
    EXPECT_EQ(Content.Messages[1].message, u"");
    EXPECT_TRUE(Content.Messages[1].byteArray.empty());
    // The bytes C3 A9 carry the bits 00011 and 101001, which together make 0xE9, so decoding works
    // normally again after the malformed datagram.
    EXPECT_EQ(Content.Messages[2].message, FString(u"\u00E9"));
}

TEST(UDPReceive, LongTextsAreDecodedWhole)
{
    // The letters repeat with period 26, so a piece that is lost, doubled or swapped during
    // decoding shifts the letters after it and shows in the comparison, unless the shift is a
    // multiple of 26.
    const auto Ascii = [](size_t Count)
    {
        std::vector<uint8> Bytes;
        for (size_t I = 0; I < Count; ++I)
            Bytes.push_back(uint8('a' + I % 26));
        return Bytes;
    };
    // A is taken by value and extended as a copy, which lets the calls be nested on temporaries.
    const auto Join = [](std::vector<uint8> A, const std::vector<uint8>& B)
    {
        A.insert(A.end(), B.begin(), B.end());
        return A;
    };
    struct FCase
    {
        const char* Name;
        std::vector<uint8> Datagram;
        std::u16string Message;
    };
    // The expected texts use the same I % 26 pattern as Ascii but are built directly in UTF-16, so
    // they do not depend on the decoder under test.
    std::u16string Letters1000, Letters600, Letters300;
    for (size_t I = 0; I < 1000; ++I)
        Letters1000 += char16_t(u'a' + I % 26);
    Letters600 = Letters1000.substr(0, 600);
    Letters300 = Letters1000.substr(0, 300);
    // Sizes in bytes and characters: 1000 and 1000; 600 + 1 + 50 = 651 bytes but 600 characters,
    // as the text stops at the zero; 300 + 2 + 300 = 602 bytes but 601 characters, as the pair C3
    // A9 becomes one.
    const FCase Cases[] = {
        {"plain text over several pieces", Ascii(1000), Letters1000},
        {"cut at a zero byte", Join(Join(Ascii(600), {0x00}), Ascii(50)), Letters600},
        {"a two-byte character after plain text", Join(Join(Ascii(300), {0xC3, 0xA9}), Ascii(300)),
         Letters300 + u"\u00E9" + Letters300},
    };
    FPythonPeer Peer;
    FUDPContent Content;
    const int Port = FreeUdpPort();
    Content.StartOpen(Loopback, Port, EReceiveFilterServer::E_SAB);
    // Everything is sent before the first wait, so Messages[I] belongs to Cases[I] only as long as
    // events keep the order of sending.
    for (const FCase& Case : Cases)
        Peer.Send(Case.Datagram, Port);
    ASSERT_TRUE(Content.WaitMessages(std::size(Cases)));
    for (size_t I = 0; I < std::size(Cases); ++I)
    {
        SCOPED_TRACE(Cases[I].Name);
        EXPECT_EQ(Content.Messages[I].message, FString(Cases[I].Message));
        // The bytes are complete even where the text is cut: the second case still delivers all
        // 651.
        EXPECT_EQ(Content.Messages[I].byteArray, Cases[I].Datagram);
    }
}

TEST(UDPReceive, OneSessionPerEndpointAndEventsInArrivalOrder)
{
    // Two sockets on one host differ in their port alone, which is enough to make two sessions.
    FPythonPeer Peers(2);
    FUDPContent Content;
    const int Port = FreeUdpPort();
    const FString ID = Content.StartOpen(Loopback, Port);

    // The last argument picks the sending socket. The order 0, 0, 1, 0 returns to the first sender
    // after the second has appeared, so its session must be found again and not created anew.
    Peers.Send(Bytes("one"), Port, 0);
    Peers.Send(Bytes("two"), Port, 0);
    Peers.Send(Bytes("three"), Port, 1);
    Peers.Send(Bytes("four"), Port, 0);
    ASSERT_TRUE(Content.WaitMessages(4));

    const FString First = SessionOf(Peers.Port(0));
    const FString Second = SessionOf(Peers.Port(1));
    std::vector<std::pair<FString, FString>> Seen;
    for (const FMessageEvent& E : Content.Messages)
        Seen.emplace_back(E.sessionID, E.message);
    const std::vector<std::pair<FString, FString>> Expected{
        {First, u"one"}, {First, u"two"}, {Second, u"three"}, {First, u"four"}};
    EXPECT_EQ(Seen, Expected);

    // Sessions are listed in the order of their first datagram, and the later "four" neither moves
    // nor duplicates the first entry.
    const TArray<FString> IDs = Content.SessionIDs(ID);
    EXPECT_EQ(IDs.Std(), (std::vector<FString>{First, Second}));
}

TEST(UDPReceive, BeanReceivesAfterTheFacadeEventUntilTheSessionIsRemoved)
{
    FPythonPeer Peer;
    FUDPContent Content;
    const int Port = FreeUdpPort();
    const FString ID = Content.StartOpen(Loopback, Port);
    const FString Session = SessionOf(Peer.Port());

    Peer.Send(Bytes("hello"), Port);
    // The session exists before the bean is registered for it. "hello" is not replayed to the
    // bean: the count of one below covers "again" alone.
    ASSERT_TRUE(Content.WaitMessages(1));

    ZvTest::FCall Register(Facade(), u"registerClientEvent");
    Register.Arg(u"sessionID", Session).Invoke();
    // The bean comes back through the output parameter "event". Binding to it needs a valid
    // object, hence the ASSERT.
    UEventBean* Bean = Register.Get<UEventBean*>(u"event");
    ASSERT_NE(Bean, nullptr);
    std::vector<FString> BeanMessages;
    // The callback writes to the same Order list that records the "message" entries, which makes
    // the sequence of the two deliveries comparable.
    Content.Listener->Bind(Bean, u"onregisteredEventDelegate",
                           [&](const FParamBlock& P)
                           {
                               BeanMessages.push_back(P.Get<FString>(u"message"));
                               Content.Order.push_back(u"bean");
                           });

    // Drops the entries left by the start and by "hello", so that Order ends up with just the two
    // entries of the next datagram.
    Content.Order.clear();
    Peer.Send(Bytes("again"), Port);
    // Waiting for the bean is enough for both deliveries, since the message event is expected to
    // come before it.
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return BeanMessages.size() == 1; }));
    EXPECT_EQ(BeanMessages[0], u"again");
    EXPECT_EQ(Content.Order, (std::vector<FString>{u"message", u"bean"}));

    // Removed, the session comes back with the next datagram; the bean hears nothing more.
    ZvTest::FCall(Facade(), u"removeSessionAndCloseConnection")
        .Arg(u"sessionId", Session)
        .Arg(u"optionalServerID", ID)
        .Invoke();
    // Checked right after the call without a wait: the session must be gone by the time the
    // removal returns.
    EXPECT_TRUE(Content.SessionIDs(ID).IsEmpty());
    Peer.Send(Bytes("back"), Port);
    // The total is three: "hello", "again" and "back".
    ASSERT_TRUE(Content.WaitMessages(3));
    EXPECT_EQ(Content.Messages[2].sessionID, Session);
    EXPECT_EQ(Content.SessionIDs(ID).Std(), std::vector<FString>{Session});
    // That an event does not come can only be shown by giving it time to arrive.
    ZvTest::PumpFor(0.05);
    EXPECT_EQ(BeanMessages.size(), 1u);
}

TEST(UDPReceive, StartFailuresAndTheRegistryStateTheyLeave)
{
    FPythonPeer Peer;
    FUDPContent Content;
    const int Port = FreeUdpPort();
    // The fixed ID and the port of this server are what the duplicate ID and same address cases
    // collide with.
    const FString First = Content.StartOpen(Loopback, Port, EReceiveFilterServer::E_SAB, u"udpServerA");

    struct FCase
    {
        const char* Name;
        FString IP;
        int32 Port;
        FString CustomID;
        FString Expected;
    };
    // A free port, so where a case uses it the port cannot be the reason for the refusal.
    const int Other = FreeUdpPort();
    // The first row has an invalid address as well as a taken ID, yet expects the message about
    // the ID: that check is reported first. It also ignores case, as "UDPSERVERa" matches
    // "udpServerA".
    const FCase Refused[] = {
        {"duplicate ID in another case", u"999.0.0.1", Other, u"UDPSERVERa",
         u"An server with this serverID is already started."},
        {"bad address", u"127.0.0.256", Other, u"",
         u"Can't start server on: 127.0.0.256:" + FString::FromInt(Other)},
        {"no address", u"localhost", Other, u"",
         u"Can't start server on: localhost:" + FString::FromInt(Other)},
        {"negative port", Loopback, -1, u"", u"Can't start server on: 127.0.0.1:-1"},
        {"port above 65535", Loopback, 65536, u"", u"Can't start server on: 127.0.0.1:65536"},
        {"same address text", Loopback, Port, u"",
         u"Can't start server. Address is already used by: udpServerA"},
    };
    for (const FCase& Case : Refused)
    {
        SCOPED_TRACE(Case.Name);
        // Noted before the start, so the wait below considers only events that this start causes.
        const size_t From = Content.Connections.size();
        const FString ID = Content.Start(Case.IP, Case.Port, EReceiveFilterServer::E_SAB, Case.CustomID);
        if (Case.CustomID.IsEmpty())
        {
            // A new GUID text, given back also when the start is refused.
            EXPECT_EQ(ID.Len(), 32);
            // The generated ID is 32 upper-case hexadecimal digits without hyphens or braces.
            for (int32 I = 0; I < ID.Len(); ++I)
                EXPECT_TRUE((ID[I] >= u'0' && ID[I] <= u'9') || (ID[I] >= u'A' && ID[I] <= u'F'));
        }
        else
            EXPECT_EQ(ID, Case.CustomID);
        const FConnectionEvent E = Content.WaitConnection(ID, From);
        EXPECT_FALSE(E.success);
        EXPECT_EQ(E.message, Case.Expected);
        // Nothing was registered: a stop under that ID finds nothing. (The duplicate's ID names the first
        // server.)
        if (Case.CustomID.IsEmpty())
        {
            // Taken after the refusal event has been seen, so any growth from here on would come
            // from the stop.
            const size_t Before = Content.Connections.size();
            Content.Stop(ID);
            ZvTest::PumpFor(0.05);
            EXPECT_EQ(Content.Connections.size(), Before);
        }
    }

    // The first server is untouched by all of that.
    const size_t Before = Content.Messages.size();
    Peer.Send(Bytes("still here"), Port);
    ASSERT_TRUE(Content.WaitMessages(Before + 1));
    EXPECT_EQ(Content.Messages[Before].serverID, u"udpServerA");

    // A port held by a socket without address reuse: the set-up fails, the server stays registered.
    const int Held = Peer.HoldPort();
    size_t From = Content.Connections.size();
    // This start passes the registry checks and fails only when binding. The two starts that
    // follow show that it keeps both its ID and its address.
    const FString Failed = Content.Start(Loopback, Held, EReceiveFilterServer::E_SAB, u"failed");
    FConnectionEvent E = Content.WaitConnection(Failed, From);
    EXPECT_FALSE(E.success);
    EXPECT_EQ(E.message,
              u"Unable to open UDP Server: 127.0.0.1:" + FString::FromInt(Held) + u" | SE_EADDRINUSE");

    From = Content.Connections.size();
    // The port is free here, so the ID held by the failed server is the only ground for refusing.
    Content.Start(Loopback, FreeUdpPort(), EReceiveFilterServer::E_SAB, u"failed");
    EXPECT_EQ(Content.WaitConnection(Failed, From).message,
              u"An server with this serverID is already started.");
    From = Content.Connections.size();
    // The answer names the registered server instead of giving a bind error such as SE_EADDRINUSE:
    // the registry is consulted before a socket is tried.
    const FString SameAddress = Content.Start(Loopback, Held, EReceiveFilterServer::E_SAB, u"");
    EXPECT_EQ(Content.WaitConnection(SameAddress, From).message,
              u"Can't start server. Address is already used by: failed");

    From = Content.Connections.size();
    // A server that never opened is stopped like a running one, and its stop event likewise
    // carries success = false.
    Content.Stop(Failed);
    E = Content.WaitConnection(Failed, From);
    EXPECT_FALSE(E.success);
    EXPECT_EQ(E.message, u"UDP Server stopped.");
}

TEST(UDPReceive, AddressTextIsComparedAsWrittenAndReportedNormalised)
{
    FPythonPeer Peer;
    FUDPContent Content;
    const int Port = FreeUdpPort();
    Content.StartOpen(Loopback, Port, EReceiveFilterServer::E_SAB, u"plain");

    // Another text of the same address passes the registry check and binds beside the first (address reuse).
    const size_t From = Content.Connections.size();
    const FString ID = Content.Start(u"127.000.000.001", Port, EReceiveFilterServer::E_SAB, u"padded");
    const FConnectionEvent E = Content.WaitConnection(ID, From);
    EXPECT_TRUE(E.success);
    EXPECT_EQ(E.message, u"UDP Server started: 127.0.0.1:" + FString::FromInt(Port));
}

TEST(UDPReceive, MulticastSocketThatCannotJoinReleasesItsPort)
{
    FPythonPeer Peer;
    FUDPContent Content;
    const int Port = FreeUdpPort();
    const size_t From = Content.Connections.size();
    // 127.0.0.1 is no multicast group: binding works, the join is refused.
    const FString ID = Content.Start(Loopback, Port, EReceiveFilterServer::E_SAB, u"", 65507, true);
    const FConnectionEvent E = Content.WaitConnection(ID, From);
    EXPECT_FALSE(E.success);
    // Only the start of the error name is compared, so the test does not depend on which code the
    // system gives for the refused join. StartsWith ignores case unless told otherwise.
    EXPECT_TRUE(E.message.StartsWith(u"Unable to join Multicast Group: 127.0.0.1:" + FString::FromInt(Port) +
                                         u" | SE_",
                                     ESearchCase::CaseSensitive))
        << E.message.ToUtf8();
    // No stop has been issued, so the failed set-up itself must have closed the socket by the time
    // its event was delivered.
    EXPECT_TRUE(Peer.CanBind(Port)) << "the failed set-up still holds the port";
}

TEST(UDPReceive, MulticastGroupIsJoinedAndReceived)
{
    const FString Group = u"239.255.77.1";
    FPythonPeer Peer;
    FUDPContent Content;
    const int Port = FreeUdpPort();
    const size_t From = Content.Connections.size();
    const FString ID = Content.Start(Group, Port, EReceiveFilterServer::E_SAB, u"", 65507, true);
    const FConnectionEvent E = Content.WaitConnection(ID, From);
    // Only a failed join skips the test, as that depends on the machine's network. Any other
    // failure reaches the ASSERT below.
    if (!E.success && E.message.StartsWith(u"Unable to join Multicast Group: "))
        GTEST_SKIP() << "no multicast route on this machine: " << E.message.ToUtf8();
    ASSERT_TRUE(E.success) << E.message.ToUtf8();
    EXPECT_EQ(E.message, u"UDP Server started: " + Group + u":" + FString::FromInt(Port));

    // Sent with time-to-live 0: looped back to this host only.
    Peer.SendMulticast(Group.ToUtf8(), Port, Bytes("to the group"));
    ASSERT_TRUE(Content.WaitMessages(1));
    EXPECT_EQ(Content.Messages[0].message, u"to the group");
    EXPECT_EQ(Content.Messages[0].serverID, ID);
}

TEST(UDPReceive, StopThenStartAgainOnTheSamePort)
{
    FPythonPeer Peer;
    FUDPContent Content;
    const int Port = FreeUdpPort();
    // The second server stays up while the first is stopped and restarted, and gives the later
    // StopAll two servers to end.
    const int SecondPort = FreeUdpPort();
    Content.StartOpen(Loopback, Port, EReceiveFilterServer::E_SAB, u"again");
    Content.StartOpen(Loopback, SecondPort, EReceiveFilterServer::E_SAB, u"other");

    size_t From = Content.Connections.size();
    Content.Stop(u"again");
    FConnectionEvent E = Content.WaitConnection(u"again", From);
    EXPECT_FALSE(E.success);
    EXPECT_EQ(E.message, u"UDP Server stopped.");

    // A datagram to the stopped server reaches nobody; the restarted one hears the next.
    Peer.Send(Bytes("lost"), Port);
    // Reusing both the ID and the port works only if the stop released the registry entry as well
    // as the socket.
    Content.StartOpen(Loopback, Port, EReceiveFilterServer::E_SAB, u"again");
    Peer.Send(Bytes("heard"), Port);
    // No message came before this point, so if "lost" were delivered it would satisfy this wait
    // and fail the comparison below.
    ASSERT_TRUE(Content.WaitMessages(1));
    EXPECT_EQ(Content.Messages.back().message, u"heard");
    EXPECT_EQ(Content.Messages.back().serverID, u"again");

    // Both stopped by one call, each with its own event; both addresses can be started again.
    From = Content.Connections.size();
    Content.StopAll();
    ASSERT_TRUE(Content.WaitConnections(From + 2));
    std::vector<FString> Stopped;
    for (size_t I = From; I < Content.Connections.size(); ++I)
    {
        EXPECT_EQ(Content.Connections[I].message, u"UDP Server stopped.");
        Stopped.push_back(Content.Connections[I].serverID);
    }
    // The order in which the two servers report their stop is not part of the contract, so the IDs
    // are sorted before comparing.
    std::sort(Stopped.begin(), Stopped.end());
    EXPECT_EQ(Stopped, (std::vector<FString>{u"again", u"other"}));

    // The most recent server is gone: a stop without an ID does nothing.
    From = Content.Connections.size();
    Content.Stop(u"");
    ZvTest::PumpFor(0.05);
    EXPECT_EQ(Content.Connections.size(), From);

    // The same IDs and ports as before StopAll, so both must have been released for each server.
    Content.StartOpen(Loopback, Port, EReceiveFilterServer::E_SAB, u"again");
    Content.StartOpen(Loopback, SecondPort, EReceiveFilterServer::E_SAB, u"other");
}

TEST(UDPReceive, MulticastServerStopThenStartAgainOnTheSamePort)
{
    const FString Group = u"239.255.77.3";
    FUDPContent Content;
    const int Port = FreeUdpPort();
    size_t From = Content.Connections.size();
    const FString ID = Content.Start(Group, Port, EReceiveFilterServer::E_SAB, u"mc", 65507, true);
    FConnectionEvent E = Content.WaitConnection(ID, From);
    if (!E.success && E.message.StartsWith(u"Unable to join Multicast Group: "))
        GTEST_SKIP() << "no multicast route on this machine: " << E.message.ToUtf8();
    ASSERT_TRUE(E.success) << E.message.ToUtf8();
    // Moves past the first started event. Each round then adds exactly two events, the stop at
    // From and the new start at From + 1, and From advances by two.
    From = Content.Connections.size();
    for (int I = 0; I < 10; ++I)
    {
        // Started again at once: the stopped server's socket no longer holds the port.
        Content.Stop(ID);
        // Nothing is awaited between the stop and this start, so the ID and the group address must
        // be free again as soon as Stop returns.
        Content.Start(Group, Port, EReceiveFilterServer::E_SAB, u"mc", 65507, true);
        ASSERT_TRUE(Content.WaitConnections(From + 2));
        EXPECT_EQ(Content.Connections[From].message, u"UDP Server stopped.");
        EXPECT_EQ(Content.Connections[From + 1].message,
                  u"UDP Server started: " + Group + u":" + FString::FromInt(Port));
        From += 2;
    }
}

TEST(UDPReceive, SetUpWithoutSubsystemOrThreadFailsAndStaysRegistered)
{
    FUDPContent Content;
    struct FCase
    {
        const char* Name;
        // Run just before the start it is meant to break, so that nothing else meets the arranged
        // failure.
        std::function<void()> Arrange;
        FString Detail;
    };
    const FCase Cases[] = {
        {"socket platform the engine does not offer",
         []
         {
             // The platform is set on the library class, not on one server, so it stays in force
             // until it is changed back after the start.
             ZvTest::FCall(USocketServerBPLibrary::StaticClass(), u"changeSocketPlatform")
                 .Arg(u"platform", ESocketPlatformServer::E_SSS_MAC)
                 .Invoke();
         },
         u" | No socket subsystem."},
        {"set-up thread cannot be created", [] { FRunnableThread::FailNextCreationsForTesting(1); },
         u" | Can't start the set-up thread."},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const int Port = FreeUdpPort();
        size_t From = Content.Connections.size();
        Case.Arrange();
        const FString ID = Content.Start(Loopback, Port);
        const FConnectionEvent E = Content.WaitConnection(ID, From);
        // Restored before the checks and before the next case, which would otherwise fail for want
        // of a subsystem and not for want of a thread. In the second case the call changes nothing
        // that the case arranged.
        ZvTest::FCall(USocketServerBPLibrary::StaticClass(), u"changeSocketPlatform")
            .Arg(u"platform", ESocketPlatformServer::E_SSS_SYSTEM)
            .Invoke();
        EXPECT_FALSE(E.success);
        EXPECT_EQ(E.message, u"Unable to open UDP Server: 127.0.0.1:" + FString::FromInt(Port) + Case.Detail);

        From = Content.Connections.size();
        Content.Stop(ID);
        // The stop event proves the registration: a start refused by the registry checks yields no
        // event when its ID is stopped.
        EXPECT_EQ(Content.WaitConnection(ID, From).message, u"UDP Server stopped.");
    }
}
