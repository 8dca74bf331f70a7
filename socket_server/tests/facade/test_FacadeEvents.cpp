// Event delivery on the game thread, per-session event objects, the current
// facade taking over delivery, and the facade's own bindings.
#include "facade/FacadeTestUtil.h"

#include <future>
#include <thread>

using namespace FacadeTest;
using EKind = FSocketServerEvent::EKind;

namespace
{
// Posts events to the facade and pumps the game thread until the bound listeners have recorded
// them, then compares the recorded sequence with the expected one. The posting call queues;
// delivery happens in the pump, to whichever facade is current at that moment, first through the
// facade's own event and then, for messages, through the bean registered under the session ID. The
// tests share the engine-constructed facade Default, so each one takes its beans out again before
// it ends or leaves that to the fixture. Further tests cover posting from worker threads, a second
// facade taking over, the bindings a new facade starts with, and the file-transfer events that
// content cannot bind by name.
class FacadeEvents : public FFacadeTest
{
};

// Binds every event content can bind on Facade, and the bean of Bean, into R.
void ListenToAll(FRecorder& R, UObject* Facade, const std::string& Prefix)
{
    // Prefix goes in front of each tag, so one recorder can listen to two facades at once and the
    // log still tells them apart: "old-" turns "tcp" into "old-tcp".
    R.Listen(Facade, u"onserverReceiveTCPMessageEventDelegate", Prefix + "tcp");
    R.Listen(Facade, u"onserverReceiveUDPMessageEventDelegate", Prefix + "udp");
    // The connection signatures have no byteArray parameter. With false the log entry ends after
    // the message, as in "conn|Client connected", while a message entry goes on with its bytes, as
    // in "tcp|hello|1,2,".
    R.Listen(Facade, u"onsocketServerConnectionEventDelegate", Prefix + "conn", false);
    R.Listen(Facade, u"onsocketServerUDPConnectionEventDelegate", Prefix + "udpconn", false);
}

TEST_F(FacadeEvents, MessageEventThenBeanEventAfterThePostingCallReturned)
{
    // The log checks the full order across five posts. Since entries are appended as the handlers
    // run, one vector is enough to show both the order of the events and the order of steps within
    // one event.
    FRecorder R;
    ListenToAll(R, Default, "");
    UEventBean* Bean = RegisterClientEvent(Default, u"s1");
    ASSERT_NE(Bean, nullptr);
    R.Listen(Bean, u"onregisteredEventDelegate", "bean");

    USocketServerBPLibrary::postGameThreadEvent(MessageEvent(EKind::TCPMessage, u"s1", u"hello", {1, 2}));
    EXPECT_TRUE(R.Log.empty()); // nothing during the posting call
    // The session ID is written "S1" although the bean was registered as "s1". The expected
    // "bean|dgram|" entry therefore also depends on the lookup ignoring the case of ASCII letters.
    USocketServerBPLibrary::postGameThreadEvent(MessageEvent(EKind::UDPMessage, u"S1", u"dgram"));
    // Connection events carry a session ID but never reach its bean.
    FSocketServerEvent Conn = MessageEvent(EKind::Connection, u"s1", u"Client connected");
    Conn.type = EServerSocketConnectionEventType::E_Client;
    Conn.success = true;
    USocketServerBPLibrary::postGameThreadEvent(std::move(Conn));
    FSocketServerEvent UdpConn = MessageEvent(EKind::UDPConnection, u"s1", u"UDP Server stopped.");
    USocketServerBPLibrary::postGameThreadEvent(std::move(UdpConn));
    // A session without a bean: the facade's event only; the follow-up runs after it.
    FSocketServerEvent Other = MessageEvent(EKind::TCPMessage, u"other", u"x");
    // The follow-up holds R by reference, so it has to run while R is still in scope. The wait
    // below counts its entry too, which keeps the test from finishing before it has run.
    Other.FollowUp = [&R] { R.Log.push_back("followup"); };
    USocketServerBPLibrary::postGameThreadEvent(std::move(Other));
    // A delivered hook runs after the bean's event, with its amount and context.
    FSocketServerEvent Hooked = MessageEvent(EKind::UDPMessage, u"s1", u"late");
    // The hook captures nothing and gets its state through the Context pointer, which it casts
    // back to the recorder. Context must therefore point at an FRecorder here.
    Hooked.Delivered.Call = [](void* Context, int64 Amount)
    { static_cast<FRecorder*>(Context)->Log.push_back("delivered " + std::to_string(Amount)); };
    // Builds a shared pointer that points at R but owns nothing, by aliasing an empty one. Letting
    // go of the last copy must not delete R, which lives on the stack; a plain shared_ptr made
    // from &R would do so.
    Hooked.Delivered.Context = std::shared_ptr<void>(std::shared_ptr<void>(), &R);
    Hooked.Delivered.Amount = 7;
    USocketServerBPLibrary::postGameThreadEvent(std::move(Hooked));
    EXPECT_TRUE(R.Log.empty());

    // Eleven entries are due: two each for the first TCP and UDP messages, one each for the two
    // connection events, two for the session without a bean, and three for the hooked message.
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return R.Log.size() >= 11; }));
    // The wait above ends as soon as enough entries are there. Pumping a little longer gives a
    // surplus delivery, such as a connection event reaching the bean, time to show up and break
    // the comparison.
    ZvTest::PumpFor(0.02);
    const std::vector<std::string> Expected = {
        "tcp|hello|1,2,",
        "bean|hello|1,2,",
        "udp|dgram|",
        "bean|dgram|",
        "conn|Client connected",
        "udpconn|UDP Server stopped.",
        "tcp|x|",
        "followup",
        "udp|late|",
        "bean|late|",
        "delivered 7",
    };
    EXPECT_EQ(R.Log, Expected);
}

// Message events keep every field whatever their sizes: texts just inside and
// just beyond what a text object holds in itself, with and without bytes and a
// delivered hook, TCP and UDP, the bean's event after the facade's.
TEST_F(FacadeEvents, MessageFieldsArriveWholeAtEverySize)
{
    // Exactly at the inline capacity, then one character past it, so that both ways of storing a
    // text are used on either side of the boundary. The 5000 characters are far beyond it.
    const FString Inline(std::u16string(FString::InlineCapacity, u'i'));
    const FString Beyond(std::u16string(FString::InlineCapacity + 1, u'b'));
    const FString Long(std::u16string(5000, u'l'));
    // The rows mix the storage kinds across session, message and server, so that a field which is
    // moved or copied wrongly cannot be hidden by a neighbour of the same shape. Two rows have a
    // hook and one has an empty session ID.
    const struct
    {
        EKind Kind;
        FString Session, Message, Server;
        std::vector<uint8> Bytes;
        bool bHook;
    } Cases[] = {
        {EKind::TCPMessage, Inline, Long, u"srv", {1, 2, 3}, true},
        {EKind::UDPMessage, Beyond, u"", u"", {}, false},
        {EKind::TCPMessage, u"", Inline, Beyond, {}, true},
        {EKind::UDPMessage, u"s", Beyond, Inline, {9}, false},
        {EKind::TCPMessage, Long, u"x", Long, std::vector<uint8>(3000, 7), false},
    };
    std::vector<std::string> Seen;
    int Delivered = 0;
    FRecorder R;
    // Both message events write the same format into one vector, so Seen is a single sequence
    // across TCP and UDP. Bytes are recorded by count, which is 3000 for the last row.
    for (const char16_t* Property :
         {u"onserverReceiveTCPMessageEventDelegate", u"onserverReceiveUDPMessageEventDelegate"})
        R.Bind(Default, Property,
               [&](const FParamBlock& P)
               {
                   Seen.push_back(P.Get<FString>(u"sessionID").ToUtf8() + "|" +
                                  P.Get<FString>(u"message").ToUtf8() + "|" +
                                  std::to_string(P.Get<TArray<uint8>>(u"byteArray").Num()) + "|" +
                                  P.Get<FString>(u"serverID").ToUtf8());
               });
    // The key of this bean is itself longer than the inline capacity. Just the second row uses
    // that session, so six entries are expected for five posts: one for each post and one from the
    // bean.
    UEventBean* Bean = RegisterClientEvent(Default, Beyond);
    ASSERT_NE(Bean, nullptr);
    R.Bind(Bean, u"onregisteredEventDelegate",
           [&](const FParamBlock& P)
           {
               Seen.push_back("bean|" + P.Get<FString>(u"message").ToUtf8() + "|" +
                              std::to_string(P.Get<TArray<uint8>>(u"byteArray").Num()));
           });
    std::vector<std::string> Want;
    for (const auto& Case : Cases)
    {
        Want.push_back(Case.Session.ToUtf8() + "|" + Case.Message.ToUtf8() + "|" +
                       std::to_string(Case.Bytes.size()) + "|" + Case.Server.ToUtf8());
        // The bean's entry is due directly after the facade's entry for the same message, so it is
        // added here, before the next row adds its own.
        if (Case.Session == Beyond)
            Want.push_back("bean|" + Case.Message.ToUtf8() + "|" + std::to_string(Case.Bytes.size()));
        FSocketServerEvent E = MessageEvent(Case.Kind, Case.Session, Case.Message, TArray<uint8>(Case.Bytes));
        E.serverID = Case.Server;
        if (Case.bHook)
        {
            // The hook adds to a counter instead of the log, so its place in the order is not
            // checked in this test. Two rows with an amount of 10 bring Delivered to 20.
            E.Delivered.Call = [](void* Context, int64 Amount)
            { *static_cast<int*>(Context) += int(Amount); };
            E.Delivered.Context = std::shared_ptr<void>(std::shared_ptr<void>(), &Delivered);
            E.Delivered.Amount = 10;
        }
        USocketServerBPLibrary::postGameThreadEvent(std::move(E));
    }
    // Waiting for Seen alone could end the test before the last hook has run, as hooks write only
    // to Delivered. Asking for exactly 20 also means that a hook which runs twice is not taken for
    // success.
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return Seen.size() >= Want.size() && Delivered == 20; }));
    EXPECT_EQ(Seen, Want);
}

TEST_F(FacadeEvents, ConnectionEventArgumentsReachContentInSignatureOrder)
{
    FRecorder R;
    std::vector<std::string> Seen;
    // The values are read by parameter name and joined in the order of the signature: type as a
    // number, success as 0 or 1, message, session, server.
    R.Bind(Default, u"onsocketServerConnectionEventDelegate",
           [&](const FParamBlock& P)
           {
               Seen.push_back(
                   std::to_string(P.GetEnumByte(u"type")) + "|" + std::to_string(P.Get<bool>(u"success")) +
                   "|" + P.Get<FString>(u"message").ToUtf8() + "|" + P.Get<FString>(u"sessionID").ToUtf8() +
                   "|" + P.Get<FString>(u"serverID").ToUtf8());
           });
    FSocketServerEvent E = MessageEvent(EKind::Connection, u"", u"TCP Server started.");
    E.type = EServerSocketConnectionEventType::E_Server;
    E.success = true;
    // E is passed as a copy and then changed for the second post, with no pump in between. The
    // first entry still has to show the server type, success and an empty session, so the queued
    // event must not refer back to E.
    USocketServerBPLibrary::postGameThreadEvent(E);
    E.type = EServerSocketConnectionEventType::E_Client;
    E.success = false;
    E.sessionID = u"abc";
    USocketServerBPLibrary::postGameThreadEvent(E);
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return Seen.size() == 2; }));
    // The two bars in a row enclose the empty session ID. The "srv" at the end is not set in this
    // test; it comes with the event that MessageEvent builds.
    EXPECT_EQ(Seen[0], "0|1|TCP Server started.||srv");
    EXPECT_EQ(Seen[1], "1|0|TCP Server started.|abc|srv");
}

TEST_F(FacadeEvents, PostsFromWorkersNeverWaitForTheGameThreadAndKeepTheirOrder)
{
    FRecorder R;
    R.Listen(Default, u"onserverReceiveTCPMessageEventDelegate", "tcp");
    UEventBean* BeanA = RegisterClientEvent(Default, u"a");
    UEventBean* BeanB = RegisterClientEvent(Default, u"b");
    R.Listen(BeanA, u"onregisteredEventDelegate", "beanA");
    R.Listen(BeanB, u"onregisteredEventDelegate", "beanB");

    // Visible in the worker lambda without a capture because it is a compile-time constant. Each
    // worker posts the texts "a0" to "a199" or "b0" to "b199", so a message names both its sender
    // and its position.
    constexpr int PerWorker = 200;
    auto Worker = [](const char16_t* Session)
    {
        for (int I = 0; I < PerWorker; ++I)
            USocketServerBPLibrary::postGameThreadEvent(
                MessageEvent(EKind::TCPMessage, Session, FString(Session) + FString::FromInt(I)));
    };
    // The game thread does not tick while the workers post: they must finish anyway.
    auto A = std::async(std::launch::async, Worker, u"a");
    // std::launch::async asks for a real thread for each worker. A deferred task would not start
    // by itself, and wait_for would report deferred instead of ready.
    auto B = std::async(std::launch::async, Worker, u"b");
    ASSERT_EQ(A.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(B.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(R.Log.empty());

    // Two workers post 200 messages each, and each message leaves a facade entry and a bean entry:
    // 2 * 200 * 2 = 800, which is 4 * PerWorker.
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return R.Log.size() >= 4 * PerWorker; }));
    // Each message's bean event follows it at once; each worker's messages keep their order.
    int NextA = 0, NextB = 0;
    // Steps over pairs of a facade entry and its bean entry. The workers may interleave in any way
    // between pairs but not within one, and the condition I + 1 < size keeps the read of the
    // second entry in range.
    for (size_t I = 0; I + 1 < R.Log.size(); I += 2)
    {
        const std::string& Msg = R.Log[I];
        // rfind with position 0 tests whether the entry starts with the prefix. That picks the
        // worker, whose counter then gives the number expected next: after "tcp|a0|" and
        // "beanA|a0|", the next entry from that worker has to be "tcp|a1|".
        const bool bA = Msg.rfind("tcp|a", 0) == 0;
        const int N = bA ? NextA++ : NextB++;
        const std::string Text = std::string(bA ? "a" : "b") + std::to_string(N);
        ASSERT_EQ(Msg, "tcp|" + Text + "|");
        ASSERT_EQ(R.Log[I + 1], std::string(bA ? "beanA|" : "beanB|") + Text + "|");
    }
    EXPECT_EQ(NextA, PerWorker);
    EXPECT_EQ(NextB, PerWorker);
}

TEST_F(FacadeEvents, RegisteringTwiceGivesTwoBeansAndOnlyTheSecondReceives)
{
    FRecorder R;
    UEventBean* First = RegisterClientEvent(Default, u"sess");
    UEventBean* Second = RegisterClientEvent(Default, u"sess");
    ASSERT_TRUE(First && Second);
    EXPECT_NE(First, Second);
    // Being rooted keeps a bean from garbage collection even though content may hold no reference
    // to it. Registering again puts a new bean in the map but leaves the old one rooted.
    EXPECT_TRUE(First->IsRooted());
    EXPECT_TRUE(Second->IsRooted());
    EXPECT_EQ(ZvTest::NumBindings(Second, u"onregisteredEventDelegate"), 0); // a bean binds nothing itself
    R.Listen(First, u"onregisteredEventDelegate", "first");
    R.Listen(Second, u"onregisteredEventDelegate", "second");

    USocketServerBPLibrary::postGameThreadEvent(MessageEvent(EKind::TCPMessage, u"sess", u"one"));
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return !R.Log.empty(); }));
    ZvTest::PumpFor(0.02);
    EXPECT_EQ(R.Log, std::vector<std::string>{"second|one|"});

    // Unregistering affects the bean now in the map, which is Second. It loses its root and its
    // entry, so the lookup below returns null.
    Unregister(Default, u"SESS"); // the same key
    EXPECT_FALSE(Second->IsRooted());
    EXPECT_TRUE(First->IsRooted()); // replaced, not released
    EXPECT_EQ(Default->getClientEvent(u"sess"), nullptr);
    Unregister(Default, u"sess"); // nothing left: nothing happens
    Unregister(Default, u"never-registered");

    // Both beans still have their listeners here, but neither is in the map, so the message
    // reaches no bean. As no entry is expected, the test pumps for a fixed time instead of waiting
    // for a condition.
    USocketServerBPLibrary::postGameThreadEvent(MessageEvent(EKind::TCPMessage, u"sess", u"two"));
    ZvTest::PumpFor(0.05);
    EXPECT_EQ(R.Log, std::vector<std::string>{"second|one|"});
    // Second's registration replaced First in the map, so no later unregister call could reach it.
    // The test has to take it out of the root set itself, or it would stay alive after the test.
    First->RemoveFromRoot();
}

TEST_F(FacadeEvents, AnIDThatDiffersOnlyInCaseReceivesTheSessionsMessages)
{
    FRecorder R;
    UEventBean* Bean = RegisterClientEvent(Default, u"Sess-ABC");
    // Registration, lookup, posting and removal each spell the ID with a different mix of upper
    // and lower case, and all four have to end up at the same bean.
    R.Listen(Bean, u"onregisteredEventDelegate", "bean");
    EXPECT_EQ(Default->getClientEvent(u"sess-abc"), Bean);
    EXPECT_EQ(Default->getClientEvent(u"sess-ab\u00c7"), nullptr); // only A-Z fold
    USocketServerBPLibrary::postGameThreadEvent(MessageEvent(EKind::UDPMessage, u"sESS-abc", u"m"));
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return !R.Log.empty(); }));
    EXPECT_EQ(R.Log[0], "bean|m|");
    Unregister(Default, u"SESS-ABC");
}

TEST_F(FacadeEvents, ABeanUnderTheEmptyIDIsNeverReachedNorUnregistered)
{
    FRecorder R;
    R.Listen(Default, u"onserverReceiveTCPMessageEventDelegate", "tcp");
    UEventBean* Bean = RegisterClientEvent(Default, u"");
    ASSERT_NE(Bean, nullptr);
    EXPECT_TRUE(Bean->IsRooted());
    R.Listen(Bean, u"onregisteredEventDelegate", "bean");
    // The bean is created, rooted and stored under the empty key, yet the lookup treats an empty
    // ID as no session and returns null. The check further down therefore reads the clientEvents
    // map directly.
    EXPECT_EQ(Default->getClientEvent(u""), nullptr);

    Unregister(Default, u"");
    EXPECT_TRUE(Bean->IsRooted());
    EXPECT_EQ(Default->clientEvents.FindRef(u""), Bean);

    // An event without a session still reaches the facade's own event. Only the step to the bean
    // is left out, so the log has one entry although a bean is stored under the very same key.
    USocketServerBPLibrary::postGameThreadEvent(MessageEvent(EKind::TCPMessage, u"", u"m"));
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return !R.Log.empty(); }));
    ZvTest::PumpFor(0.02);
    EXPECT_EQ(R.Log, std::vector<std::string>{"tcp|m|"});
    // Unregister does nothing for the empty ID, as shown above, so the test undoes both halves of
    // the registration by hand: the root and the map entry. Default outlives this test and would
    // otherwise keep them.
    Bean->RemoveFromRoot();
    Default->clientEvents.Remove(u"");
}

TEST_F(FacadeEvents, ASecondFacadeTakesOverDeliveryAndTheTarget)
{
    FRecorder R;
    ListenToAll(R, Default, "old-");
    R.Listen(RegisterClientEvent(Default, u"s"), u"onregisteredEventDelegate", "old-bean");

    // Posted while the default facade is current, run after the newer one exists.
    USocketServerBPLibrary::postGameThreadEvent(MessageEvent(EKind::TCPMessage, u"s", u"queued"));
    // The new facade becomes current at once, before the queued event has run. The event must then
    // be delivered to Newer, which shows that the receiver is chosen at delivery and not when the
    // event is posted.
    USocketServerBPLibrary* Newer = MakeFacade();
    EXPECT_EQ(Target(), Newer);
    ListenToAll(R, Newer, "new-");
    // The same session ID now has one bean on each facade. Only the bean of the facade that
    // delivers may answer, so "old-bean" must not turn up in the log.
    R.Listen(RegisterClientEvent(Newer, u"s"), u"onregisteredEventDelegate", "new-bean");

    ASSERT_TRUE(ZvTest::PumpUntil([&] { return R.Log.size() >= 2; }));
    ZvTest::PumpFor(0.02);
    EXPECT_EQ(R.Log, (std::vector<std::string>{"new-tcp|queued|", "new-bean|queued|"}));

    // A server started on the older facade: its events, too, reach the current one.
    R.Log.clear();
    const int32 Port = FreeUDPPort(Default);
    StartUDPServer(Default, u"older", Port);
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return !R.Log.empty(); }));
    FUdpPeer Peer;
    // The bean has to be registered before the datagram is sent, otherwise it could arrive with no
    // bean to receive it. The peer's session ID is known in advance, and the bean belongs to Newer
    // even though the server runs on Default.
    R.Listen(RegisterClientEvent(Newer, Peer.SessionID()), u"onregisteredEventDelegate", "new-bean");
    Peer.SendTo(Port, "hi");
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return R.Log.size() >= 3; }));
    ASSERT_EQ(R.Log.size(), 3u);
    // Only the start of the connection entry is compared, as its message text is not what this
    // test is about. The two entries after it are compared in full; 104 and 105 are the bytes of
    // "hi".
    EXPECT_EQ(R.Log[0].rfind("new-udpconn|", 0), 0u) << R.Log[0];
    EXPECT_EQ(R.Log[1], "new-udp|hi|104,105,");
    EXPECT_EQ(R.Log[2], "new-bean|hi|104,105,");
    ZvTest::FCall(Default, u"stopAllUDPServers").Invoke();
    // Lets events from the stopped server be delivered while Newer still exists. Whatever they add
    // to the log is cleared before the last step.
    ZvTest::PumpFor(0.05);

    // Once the newer facade is gone, the default one is current again.
    DestroyFacade(Newer);
    EXPECT_EQ(Target(), Default);
    R.Log.clear();
    USocketServerBPLibrary::postGameThreadEvent(MessageEvent(EKind::TCPMessage, u"s", u"back"));
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return R.Log.size() >= 2; }));
    // Default kept its listeners and its bean for "s" while Newer was current, so delivery resumes
    // without registering anything again.
    EXPECT_EQ(R.Log, (std::vector<std::string>{"old-tcp|back|", "old-bean|back|"}));
    Unregister(Default, u"s");
}

TEST_F(FacadeEvents, EachEventOfAFreshFacadeHasExactlyItsOwnBinding)
{
    const struct
    {
        // A plain function pointer to an accessor. It lets the table reach the file-transfer
        // events too, which have no reflected property to look up; the unary plus in the rows
        // turns each lambda into such a pointer.
        FMulticastScriptDelegate& (*Field)(USocketServerBPLibrary&);
        const char16_t* Property; // null: not reflected
        const char16_t* Handler;
    } Cases[] = {
        {+[](USocketServerBPLibrary& F) -> FMulticastScriptDelegate&
         { return F.onsocketServerConnectionEventDelegate; },
         u"onsocketServerConnectionEventDelegate", u"socketServerConnectionEventDelegate"},
        {+[](USocketServerBPLibrary& F) -> FMulticastScriptDelegate&
         { return F.onserverReceiveTCPMessageEventDelegate; },
         u"onserverReceiveTCPMessageEventDelegate", u"serverReceiveTCPMessageEventDelegate"},
        {+[](USocketServerBPLibrary& F) -> FMulticastScriptDelegate&
         { return F.onsocketServerUDPConnectionEventDelegate; },
         u"onsocketServerUDPConnectionEventDelegate", u"socketServerUDPConnectionEventDelegate"},
        {+[](USocketServerBPLibrary& F) -> FMulticastScriptDelegate&
         { return F.onserverReceiveUDPMessageEventDelegate; },
         u"onserverReceiveUDPMessageEventDelegate", u"serverReceiveUDPMessageEventDelegate"},
        {+[](USocketServerBPLibrary& F) -> FMulticastScriptDelegate&
         { return F.onserverReceiveTCPFileDownloadEventDelegate; },
         nullptr, nullptr},
        {+[](USocketServerBPLibrary& F) -> FMulticastScriptDelegate&
         { return F.onserverReceiveTCPFileDownloadProgressEventDelegate; },
         nullptr, nullptr},
        {+[](USocketServerBPLibrary& F) -> FMulticastScriptDelegate&
         { return F.onserverSendTCPFileUploadEventDelegate; },
         nullptr, nullptr},
        {+[](USocketServerBPLibrary& F) -> FMulticastScriptDelegate&
         { return F.onserverSendTCPFileUploadProgressEventDelegate; },
         nullptr, nullptr},
    };
    USocketServerBPLibrary* Fresh = MakeFacade();
    for (const auto& Case : Cases)
    {
        const FMulticastScriptDelegate& Event = Case.Field(*Fresh);
        // A row without a handler is a file-transfer event. The facade binds nothing of its own to
        // it, so its list has to be empty and the remaining checks do not apply.
        if (!Case.Handler)
        {
            EXPECT_EQ(Event.NumBindings(), 0);
            continue;
        }
        SCOPED_TRACE(FString(Case.Property).ToUtf8());
        EXPECT_EQ(ZvTest::NumBindings(Fresh, Case.Property), 1);
        // Fatal on a mismatch, because the next lines read the first binding. The count through
        // the property above and the count on the field have to agree, which also ties the
        // reflected name to the right member.
        ASSERT_EQ(Event.NumBindings(), 1);
        EXPECT_EQ(Event.GetBindings()[0].Object.Get(), Fresh);
        EXPECT_EQ(Event.GetBindings()[0].FunctionName, FString(Case.Handler));
        EXPECT_NE(FacadeClass()->FindFunctionByName(Case.Handler), nullptr);

        // The engine-constructed facade holds the same binding of its own, once.
        int Own = 0;
        // Listeners from other tests may also be bound to Default, so its total count says
        // nothing. Only bindings that have both Default as target and the handler's name are
        // counted, each match adding one.
        for (const FScriptDelegate& B : Case.Field(*Default).GetBindings())
            Own += B.Object.HasSameObject(Default) && B.FunctionName == FString(Case.Handler);
        EXPECT_EQ(Own, 1);
    }
    EXPECT_EQ(Fresh->tcpMessageHeader, FString(u"([{UE4-Head}])"));
    EXPECT_EQ(Fresh->tcpMessageFooter, FString(u"([{UE4-Foot}])"));
    EXPECT_FALSE(Fresh->tcpMessageWrapping);
    EXPECT_EQ(Fresh->socketPlatform.load(), 0);
    EXPECT_TRUE(Fresh->clientEvents.IsEmpty() && Fresh->tcpServers.IsEmpty() && Fresh->udpServers.IsEmpty());
    EXPECT_TRUE(Fresh->lastTCPServerID.IsEmpty() && Fresh->lastUDPServerID.IsEmpty());

    // Broadcasting to the own bindings alone does nothing visible.
    for (EKind Kind :
         {EKind::Connection, EKind::TCPMessage, EKind::UDPConnection, EKind::UDPMessage, EKind::FileDownload,
          EKind::FileDownloadProgress, EKind::FileUpload, EKind::FileUploadProgress})
        USocketServerBPLibrary::postGameThreadEvent(MessageEvent(Kind, u"s", u"m", {7}));
    // The handlers leave nothing to observe, so the test waits until the task queue is empty
    // rather than for a log entry. All eight event kinds, file transfers included, have to pass
    // through delivery this way.
    EXPECT_TRUE(ZvTest::PumpUntil([] { return !FGameThread::Get().HasPendingTasks(); }));
}

// Binds a native handler of Listener, with Signature's parameters, to an event
// that content cannot reach.
void BindNative(UContentListener* Listener, FMulticastScriptDelegate& Event, const FString& Signature,
                std::function<void(const FParamBlock&)> Handler)
{
    // The counter runs on across calls, so each handler function gets a name of its own, such as
    // FileHandler_0 and then FileHandler_1, even when several are added to the same class.
    static int Next = 0;
    const FString Name = FString::Printf("FileHandler_%d", Next++);
    UFunction* F = Listener->GetClass()->AddFunction(Name, FUNC_Native | FUNC_Final | FUNC_Public);
    // Copies the parameter list of the event's signature, so the handler can read its values by
    // the names the broadcast uses. Signature must name an existing function of the facade class,
    // as the result is used at once.
    for (const FParamInfo& P : FacadeClass()->FindFunctionByName(Signature)->GetParams())
        F->AddParam(P);
    // The lambda takes its own copy of Handler, since the function lives on after this call
    // returns. Binding comes last, when the function has both its parameters and its body.
    F->SetNative([Handler](UObject*, FParamBlock& B) { Handler(B); });
    Event.AddDynamic(Listener, Name);
}

TEST_F(FacadeEvents, FileTransferEventsReachTheirOwnEventsOnly)
{
    TStrongObjectPtr<UContentListener> Listener(UContentListener::Create());
    FRecorder R;
    // The bean is registered for the session that all four events carry, so an empty log at the
    // end means these events skip beans, not that no bean matched.
    R.Listen(RegisterClientEvent(Default, u"s"), u"onregisteredEventDelegate", "bean");
    std::vector<std::string> Seen;
    // Returns a handler that holds Tag by value and Seen by reference. One maker serves download
    // and upload because both signatures have the same five parameters, and the tag keeps their
    // entries apart.
    auto Status = [&Seen](const char* Tag)
    {
        return [&Seen, Tag](const FParamBlock& P)
        {
            Seen.push_back(std::string(Tag) + "|" + std::to_string(P.Get<int32>(u"statusCode")) + "|" +
                           P.Get<FString>(u"statusMessage").ToUtf8() + "|" +
                           P.Get<FString>(u"sessionID").ToUtf8() + "|" +
                           P.Get<FString>(u"serverID").ToUtf8() + "|" + P.Get<FString>(u"fullPath").ToUtf8());
        };
    };
    BindNative(Listener.Get(), Default->onserverReceiveTCPFileDownloadEventDelegate,
               u"serverReceiveTCPFileDownloadEventDelegate__DelegateSignature", Status("down"));
    BindNative(Listener.Get(), Default->onserverSendTCPFileUploadEventDelegate,
               u"serverSendTCPFileUploadEventDelegate__DelegateSignature", Status("up"));
    BindNative(Listener.Get(), Default->onserverReceiveTCPFileDownloadProgressEventDelegate,
               u"serverReceiveTCPFileDownloadProgressEventDelegate__DelegateSignature",
               [&](const FParamBlock& P)
               {
                   const auto I = P.Get<FSocketServerDownloadFileInfo>(u"fileDownloadInfo");
                   // The amount is a float, and casting it to int gives a short text: 4 is logged
                   // as "4" and not as "4.000000".
                   Seen.push_back("downprogress|" + std::to_string(int(I.megaBytesReceived)) + "|" +
                                  I.fileName.ToUtf8());
               });
    BindNative(Listener.Get(), Default->onserverSendTCPFileUploadProgressEventDelegate,
               u"serverSendTCPFileUploadProgressEventDelegate__DelegateSignature",
               [&](const FParamBlock& P)
               {
                   const auto I = P.Get<FSocketServerUploadFileInfo>(u"fileUploadInfo");
                   Seen.push_back("upprogress|" + std::to_string(int(I.megaBytesSend)) + "|" +
                                  I.fileName.ToUtf8());
               });

    FSocketServerEvent Down = MessageEvent(EKind::FileDownload, u"s", u"File received.");
    Down.statusCode = -3;
    Down.fullPath = u"/tmp/a";
    USocketServerBPLibrary::postGameThreadEvent(Down);
    FSocketServerEvent DownProgress = MessageEvent(EKind::FileDownloadProgress, u"s", u"");
    DownProgress.fileDownloadInfo.megaBytesReceived = 4;
    DownProgress.fileDownloadInfo.fileName = u"a";
    USocketServerBPLibrary::postGameThreadEvent(DownProgress);
    FSocketServerEvent Up = MessageEvent(EKind::FileUpload, u"s", u"File sent.");
    Up.statusCode = 1;
    Up.fullPath = u"/tmp/b";
    USocketServerBPLibrary::postGameThreadEvent(Up);
    FSocketServerEvent UpProgress = MessageEvent(EKind::FileUploadProgress, u"s", u"");
    UpProgress.fileUploadInfo.megaBytesSend = 9;
    UpProgress.fileUploadInfo.fileName = u"b";
    USocketServerBPLibrary::postGameThreadEvent(UpProgress);

    ASSERT_TRUE(ZvTest::PumpUntil([&] { return Seen.size() >= 4; }));
    ZvTest::PumpFor(0.02);
    const std::vector<std::string> Expected = {"down|-3|File received.|s|srv|/tmp/a", "downprogress|4|a",
                                               "up|1|File sent.|s|srv|/tmp/b", "upprogress|9|b"};
    EXPECT_EQ(Seen, Expected);
    EXPECT_TRUE(R.Log.empty()); // file-transfer events do not reach beans
    // The bindings sit on Default, which outlives this test, and their handlers refer to the local
    // Seen. Marking the listener as pending kill stops later broadcasts from calling them.
    Listener->MarkPendingKill();
    Unregister(Default, u"s");
}
} // namespace
