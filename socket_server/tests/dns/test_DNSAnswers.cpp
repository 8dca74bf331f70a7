// Answers from a scripted DNS server and what content sees of them.
#include "dns/DNSTestPeers.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace DNSTest;

namespace
{
// Starts a lookup and returns the query the server received and where from.
struct FAskedLookup
{
    FLookup Lookup;
    FBytes Query;
    FEndpoint Client;
};

FAskedLookup Ask(FUdpPeer& Server, const FString& Domain = u"host.zv")
{
    FAskedLookup A;
    A.Lookup = Resolve(Domain, Server.Endpoint().AddrText());
    std::optional<FBytes> Query = Server.Receive(5.0, &A.Client);
    if (!Query)
        throw std::runtime_error("the server received no query");
    A.Query = *Query;
    return A;
}

bool WaitForEvents(const FLookup& L, size_t Count = 1)
{
    return ZvTest::PumpUntil([&] { return L.Events->size() >= Count; }, 5.0);
}

FBytes Raw(std::initializer_list<uint8_t> Bytes)
{
    return FBytes(Bytes);
}

FBytes WithFlags(FBytes Message, uint16_t Flags)
{
    Message[2] = uint8_t(Flags >> 8);
    Message[3] = uint8_t(Flags);
    return Message;
}
} // namespace

// Each answer, sent to its own lookup, gives exactly one event with this IP.
TEST(DNSAnswers, WellFormedAnswersGiveTheLastARecordOfClassIN)
{
    ZV_BIND_DNS_SERVER(Server);
    struct FCase
    {
        const char* What;
        std::function<FBytes(const FBytes& Query)> Make;
        FString IP;
    };
    const std::vector<FCase> Cases = {
        {"one A", [](const FBytes& Q) { return Answer(Q, NoError, {A(0xC0, 0xA8, 0x01, 0x0A)}); },
         u"192.168.1.10"},
        {"two A",
         [](const FBytes& Q) {
             return Answer(Q, NoError, {A(1, 1, 1, 1), A(2, 2, 2, 2)});
         },
         u"2.2.2.2"},
        {"CNAME then A",
         [](const FBytes& Q) {
             return Answer(Q, NoError, {CName(), A(10, 0, 0, 7)});
         },
         u"10.0.0.7"},
        {"A then CNAME",
         [](const FBytes& Q) {
             return Answer(Q, NoError, {A(10, 0, 0, 8), CName()});
         },
         u"10.0.0.8"},
        {"A then AAAA",
         [](const FBytes& Q) {
             return Answer(Q, NoError, {A(10, 0, 0, 9), {28, 1, FBytes(16, 0xFE)}});
         },
         u"10.0.0.9"},
        {"A of class CH last",
         [](const FBytes& Q) {
             return Answer(Q, NoError, {A(10, 0, 0, 1), {1, 3, {9, 9, 9, 9}}});
         },
         u"10.0.0.1"},
        {"A with 5 data bytes last",
         [](const FBytes& Q) {
             return Answer(Q, NoError, {A(10, 0, 0, 2), {1, 1, {9, 9, 9, 9, 9}}});
         },
         u"10.0.0.2"},
        {"owner name written out",
         [](const FBytes& Q)
         {
             FRecord R = A(0, 0, 0, 0);
             R.Name = {0x04, 'h', 'o', 's', 't', 0x02, 'z', 'v', 0x00};
             return Answer(Q, NoError, {R});
         },
         u"0.0.0.0"},
        {"A named through two compression hops",
         [](const FBytes& Q)
         {
             const size_t CNameData = Q.size() + 12; // where the CNAME's target is written
             FRecord R = A(4, 4, 4, 4);
             R.Name = {uint8_t(0xC0 | (CNameData >> 8)), uint8_t(CNameData)};
             return Answer(Q, NoError, {CName(), R});
         },
         u"4.4.4.4"},
        {"255s", [](const FBytes& Q) { return Answer(Q, NoError, {A(255, 255, 255, 255)}); },
         u"255.255.255.255"},
        {"4000 A records",
         [](const FBytes& Q)
         {
             std::vector<FRecord> Records(3999, A(1, 1, 1, 1));
             Records.push_back(A(8, 7, 6, 5));
             return Answer(Q, NoError, Records);
         },
         u"8.7.6.5"},
        {"truncated flag set", [](const FBytes& Q) { return Answer(Q, 0x8380, {A(3, 3, 3, 3)}); },
         u"3.3.3.3"},
        // Failures: the empty text.
        {"NXDOMAIN ending with its question", [](const FBytes& Q) { return Answer(Q, NXDomain, {}); }, u""},
        {"SERVFAIL with an A record", [](const FBytes& Q) { return Answer(Q, 0x8182, {A(1, 2, 3, 4)}); },
         u""},
        {"REFUSED", [](const FBytes& Q) { return Answer(Q, 0x8185, {}); }, u""},
        {"no answer records", [](const FBytes& Q) { return Answer(Q, NoError, {}); }, u""},
        {"CNAME only", [](const FBytes& Q) { return Answer(Q, NoError, {CName()}); }, u""},
        {"10 bytes",
         [](const FBytes&) {
             return Raw({0x22, 0x76, 0x81, 0x80, 0, 1, 0, 1, 0, 0});
         },
         u""},
        {"ID alone",
         [](const FBytes&) {
             return Raw({0x22, 0x76});
         },
         u""},
        {"header alone",
         [](const FBytes&) {
             return Raw({0x22, 0x76, 0x81, 0x80, 0, 0, 0, 0, 0, 0, 0, 0});
         },
         u""},
    };
    std::vector<FAskedLookup> Lookups;
    for (const FCase& C : Cases)
    {
        Lookups.push_back(Ask(Server));
        Server.SendTo(C.Make(Lookups.back().Query), Lookups.back().Client);
    }
    for (size_t I = 0; I < Cases.size(); ++I)
    {
        SCOPED_TRACE(Cases[I].What);
        ASSERT_TRUE(WaitForEvents(Lookups[I].Lookup));
        EXPECT_EQ(*Lookups[I].Lookup.Events, std::vector<FString>{Cases[I].IP});
    }
    ZvTest::PumpFor(0.1);
    for (size_t I = 0; I < Cases.size(); ++I)
        EXPECT_EQ(Lookups[I].Lookup.Events->size(), 1u) << Cases[I].What;
}

// Hostile or broken answers end the lookup with the empty text and never
// crash, hang or read past the datagram (the sanitizer builds check that).
TEST(DNSAnswers, MalformedAnswersGiveTheEmptyText)
{
    ZV_BIND_DNS_SERVER(Server);
    const FBytes Header = {0x22, 0x76, 0x81, 0x80};
    auto Message = [&](uint16_t Questions, uint16_t Answers, const FBytes& Body)
    {
        FBytes Out = Header;
        PutU16(Out, Questions);
        PutU16(Out, Answers);
        PutU16(Out, 0);
        PutU16(Out, 0);
        Out.insert(Out.end(), Body.begin(), Body.end());
        return Out;
    };
    const FBytes Question = {0x01, 'x', 0x00, 0x00, 0x01, 0x00, 0x01};
    auto WithQuestion = [&](FBytes Rest)
    {
        FBytes Out = Question;
        Out.insert(Out.end(), Rest.begin(), Rest.end());
        return Out;
    };
    const FBytes ARecord = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 7, 7, 7, 7};
    // A record of an unknown type whose data holds 60 pointers, each naming
    // the one before it, then an A record named by the last: a valid name,
    // but behind more compression hops than are followed.
    FBytes PointerChain = {0xC0, 0x0C, 0, 99, 0, 1, 0, 0, 0, 60, 0, 120};
    for (int I = 0; I < 60; ++I)
    {
        const int Target = I == 0 ? 12 : 31 + (I - 1) * 2;
        PointerChain.insert(PointerChain.end(), {uint8_t(0xC0 | (Target >> 8)), uint8_t(Target)});
    }
    const int LastPointer = 31 + 59 * 2;
    PointerChain.insert(PointerChain.end(), {uint8_t(0xC0 | (LastPointer >> 8)), uint8_t(LastPointer), 0, 1,
                                             0, 1, 0, 0, 0, 60, 0, 4, 6, 6, 6, 6});
    FBytes LongName; // 300 bytes of labels
    for (int I = 0; I < 10; ++I)
    {
        LongName.push_back(29);
        LongName.insert(LongName.end(), 29, 'n');
    }
    LongName.push_back(0);

    const std::vector<std::pair<const char*, FBytes>> Cases = {
        {"question name runs past the end", Message(1, 0, {0x05, 'a', 'b'})},
        {"question without type and class", Message(1, 0, {0x01, 'x', 0x00, 0x00})},
        {"pointer to itself", Message(1, 1, {0xC0, 0x0C})},
        {"answer name loops",
         Message(1, 1, WithQuestion({0xC0, 0x13, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 1, 1, 1, 1}))},
        {"two pointers naming each other",
         Message(1, 1, WithQuestion({0xC0, 0x15, 0xC0, 0x13, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 1, 1, 1, 1}))},
        {"pointer chain too long", Message(1, 2, WithQuestion(PointerChain))},
        {"pointer past the end",
         Message(1, 1, WithQuestion({0xFF, 0xFF, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 1, 1, 1, 1}))},
        {"pointer cut short", Message(1, 1, WithQuestion({0xC0}))},
        {"reserved label type",
         Message(1, 1, WithQuestion({0x40, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 1, 1, 1, 1}))},
        {"name longer than 255 bytes", Message(1, 0,
                                               [&]
                                               {
                                                   FBytes B = LongName;
                                                   B.insert(B.end(), {0, 1, 0, 1});
                                                   return B;
                                               }())},
        {"record header cut short", Message(1, 1, WithQuestion({0xC0, 0x0C, 0, 1, 0, 1, 0, 0}))},
        {"data length past the end",
         Message(1, 1, WithQuestion({0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 1, 1}))},
        {"A, then a record cut short", Message(1, 2,
                                               WithQuestion(
                                                   [&]
                                                   {
                                                       FBytes B = ARecord;
                                                       B.insert(B.end(), {0xC0, 0x0C, 0, 1});
                                                       return B;
                                                   }()))},
        {"more answers counted than present", Message(1, 0xFFFF, WithQuestion(ARecord))},
        {"more questions counted than present", Message(0xFFFF, 1, WithQuestion(ARecord))},
        {"huge datagram of zero labels", Message(0xFFFF, 0xFFFF, FBytes(60000, 0x00))},
    };
    std::vector<FAskedLookup> Lookups;
    for (const auto& [What, Bytes] : Cases)
    {
        Lookups.push_back(Ask(Server));
        Server.SendTo(Bytes, Lookups.back().Client);
    }
    for (size_t I = 0; I < Cases.size(); ++I)
    {
        SCOPED_TRACE(Cases[I].first);
        ASSERT_TRUE(WaitForEvents(Lookups[I].Lookup));
        EXPECT_EQ(*Lookups[I].Lookup.Events, std::vector<FString>{FString()});
    }
}

// Datagrams that are not the server's response to our query are ignored; the
// lookup goes on waiting and takes the correct answer that follows.
TEST(DNSAnswers, IgnoresDatagramsThatAreNotTheResponse)
{
    ZV_BIND_DNS_SERVER(Server);
    FUdpPeer OtherPort;
    ASSERT_TRUE(OtherPort.Bind(Server.Endpoint().Addr, 0));
    FUdpPeer OtherAddress;
    ASSERT_TRUE(OtherAddress.Bind(RandomLoopbackAddress(), 0));

    FAskedLookup L = Ask(Server);
    const FBytes Good = Answer(L.Query, NoError, {A(1, 2, 3, 4)});
    OtherPort.SendTo(Answer(L.Query, NoError, {A(6, 6, 6, 1)}), L.Client);
    OtherAddress.SendTo(Answer(L.Query, NoError, {A(6, 6, 6, 2)}), L.Client);
    Server.SendTo(Answer(L.Query, NoError, {A(6, 6, 6, 3)}, +1), L.Client);                // wrong ID
    Server.SendTo(Answer(L.Query, NoError, {A(6, 6, 6, 4)}, -0x2276), L.Client);           // ID 0
    Server.SendTo(WithFlags(Answer(L.Query, NoError, {A(6, 6, 6, 5)}), 0x0100), L.Client); // not a response
    Server.SendTo(L.Query, L.Client);                                                      // our own query
    Server.SendTo(Raw({0x22}), L.Client);                                                  // no whole ID
    Server.SendTo(Raw({}), L.Client);                                                      // empty datagram
    ZvTest::PumpFor(0.3);
    EXPECT_TRUE(L.Lookup.Events->empty());

    Server.SendTo(Good, L.Client);
    ASSERT_TRUE(WaitForEvents(L.Lookup));
    Server.SendTo(Good, L.Client); // the lookup is over: a repeat raises nothing
    ZvTest::PumpFor(0.2);
    EXPECT_EQ(*L.Lookup.Events, std::vector<FString>{u"1.2.3.4"});
}

// A server that answers the moment the query arrives (some answers several
// times): no answer is lost and each lookup raises one event.
TEST(DNSAnswers, InstantAnswersAreNeverLost)
{
    ZV_BIND_DNS_SERVER(Server);
    std::atomic<bool> Done{false};
    std::thread Responder(
        [&]
        {
            int Served = 0;
            while (!Done.load())
            {
                FEndpoint From;
                std::optional<FBytes> Query = Server.Receive(0.05, &From);
                if (!Query || Query->size() < 12)
                    continue;
                const FBytes Reply = Answer(*Query, NoError, {A(5, 4, 3, uint8_t(Query->size()))});
                const int Copies = Served++ % 2 == 0 ? 1 : 10;
                for (int I = 0; I < Copies; ++I)
                    Server.SendTo(Reply, From);
            }
        });
    std::vector<FLookup> Lookups;
    std::vector<FString> Expected;
    for (int I = 0; I < 100; ++I)
    {
        const std::string Name = std::string(size_t(1 + I % 20), 'q') + ".zv";
        Lookups.push_back(Resolve(FString(Name), Server.Endpoint().AddrText()));
        Expected.push_back(FString(std::string("5.4.3.") + std::to_string(12 + 1 + Name.size() + 1 + 4)));
        if (I % 10 == 9)
            ZvTest::PumpFor(0.01);
    }
    const bool All = PumpUntilAllAnswered(Lookups);
    ZvTest::PumpFor(0.2);
    Done = true;
    Responder.join();
    ASSERT_TRUE(All);
    for (size_t I = 0; I < Lookups.size(); ++I)
        EXPECT_EQ(*Lookups[I].Events, std::vector<FString>{Expected[I]}) << I;
}

TEST(DNSAnswers, ReclaimedResolverRaisesNothingForItsLateAnswer)
{
    ZV_BIND_DNS_SERVER(Server);
    const FProcessCounts Start = SettledCounts();
    FAskedLookup L = Ask(Server);
    TWeakObjectPtr<UDNSClientSocketServer> Weak(L.Lookup.Resolver.Get());
    L.Lookup.Resolver.Reset(); // content drops its reference
    CollectGarbage();
    EXPECT_FALSE(Weak.Get());
    // Its socket and receiver thread went with it.
    EXPECT_TRUE(CountsReturnTo(Start)) << CountsNow() << " (start " << Start << ")";

    Server.SendTo(Answer(L.Query, NoError, {A(1, 2, 3, 4)}), L.Client);
    ZvTest::PumpFor(0.3);
    EXPECT_TRUE(L.Lookup.Events->empty());
}
