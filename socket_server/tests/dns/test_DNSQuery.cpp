// The query the resolver sends, and the lookups that send none.
#include "dns/DNSTestPeers.h"

#include "threads/RunnableThread.h"

#include <gtest/gtest.h>

using namespace DNSTest;

namespace
{
FBytes Label(const std::string& Text)
{
    FBytes Out;
    Out.push_back(uint8_t(Text.size()));
    for (const char C : Text)
        Out.push_back(uint8_t(C));
    return Out;
}

FBytes Concat(std::initializer_list<FBytes> Parts)
{
    FBytes Out;
    for (const FBytes& P : Parts)
        Out.insert(Out.end(), P.begin(), P.end());
    return Out;
}

// A name of the given labels, joined by dots.
FString Dotted(const std::vector<std::string>& Labels)
{
    std::string Out;
    for (const std::string& L : Labels)
        Out += (Out.empty() ? "" : ".") + L;
    return FString(Out);
}
} // namespace

TEST(DNSQuery, SendsTheQueryBytesForEachName)
{
    ZV_BIND_DNS_SERVER(Server);
    struct FCase
    {
        FString Domain;
        FBytes QName;
    };
    const std::vector<FCase> Cases = {
        {u"ab.c", {0x02, 'a', 'b', 0x01, 'c', 0x00}},
        {u"", {0x00}},
        {u"...", {0x00}},
        {u"ab.c.", {0x02, 'a', 'b', 0x01, 'c', 0x00}},
        {u".ab..c", {0x02, 'a', 'b', 0x01, 'c', 0x00}},
        {u"\u00fc.De", {0x02, 0xC3, 0xBC, 0x02, 'D', 'e', 0x00}},
        {FString(u"x") + FString::Chr(0xD800), {0x04, 'x', 0xEF, 0xBF, 0xBD, 0x00}}, // lone surrogate: U+FFFD
        {Dotted({std::string(63, 'a')}), Concat({Label(std::string(63, 'a')), {0x00}})},
        // 255 bytes on the wire: the longest name.
        {Dotted({std::string(63, 'a'), std::string(63, 'b'), std::string(63, 'c'), std::string(61, 'd')}),
         Concat({Label(std::string(63, 'a')),
                 Label(std::string(63, 'b')),
                 Label(std::string(63, 'c')),
                 Label(std::string(61, 'd')),
                 {0x00}})},
    };
    std::vector<size_t> Sizes;
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Domain.ToUtf8());
        FLookup L = Resolve(C.Domain, Server.Endpoint().AddrText());
        ASSERT_TRUE(L.Resolver);
        FEndpoint From;
        std::optional<FBytes> Query = Server.Receive(5.0, &From);
        ASSERT_TRUE(Query);
        EXPECT_EQ(*Query, ExpectedQuery(C.QName));
        EXPECT_EQ(From.Addr >> 24, 127u); // sent over loopback
        EXPECT_NE(From.Port, 53);
        Sizes.push_back(Query->size());
    }
    EXPECT_EQ(Sizes[0], 22u) << "ab.c";
    EXPECT_EQ(Sizes[1], 17u) << "the root name";
}

TEST(DNSQuery, CacheFlagChangesNothingAndEachCallSendsItsOwnQuery)
{
    ZV_BIND_DNS_SERVER(Server);
    const FBytes Expected = ExpectedQuery({0x04, 'h', 'o', 's', 't', 0x02, 'z', 'v', 0x00});
    FLookup First = Resolve(u"host.zv", Server.Endpoint().AddrText(), false);
    FLookup Second = Resolve(u"host.zv", Server.Endpoint().AddrText(), true);
    FLookup Third = Resolve(u"host.zv", Server.Endpoint().AddrText(), true);
    ASSERT_TRUE(First.Resolver && Second.Resolver && Third.Resolver);
    EXPECT_NE(Second.Resolver.Get(), Third.Resolver.Get());
    std::vector<FEndpoint> Sources;
    for (int I = 0; I < 3; ++I)
    {
        FEndpoint From;
        std::optional<FBytes> Query = Server.Receive(5.0, &From);
        ASSERT_TRUE(Query) << "query " << I;
        EXPECT_EQ(*Query, Expected);
        Sources.push_back(From);
    }
    // Three resolvers, three sockets of their own.
    EXPECT_NE(Sources[0].Port, Sources[1].Port);
    EXPECT_NE(Sources[1].Port, Sources[2].Port);
}

// A name that cannot be encoded sends nothing; the resolver is still returned,
// holds no socket, and raises its event once with an empty IP after the call.
TEST(DNSQuery, NamesTooLongToEncodeSendNoQueryAndAnswerEmpty)
{
    ZV_BIND_DNS_SERVER(Server);
    std::string Umlauts;
    for (int I = 0; I < 32; ++I)
        Umlauts += "\xC3\xBC"; // 32 letters, 64 bytes
    const std::vector<FString> Names = {
        Dotted({std::string(64, 'a')}),
        Dotted({"ok", std::string(200, 'b')}),
        FString(Umlauts),
        // 256 bytes on the wire.
        Dotted({std::string(63, 'a'), std::string(63, 'b'), std::string(63, 'c'), std::string(62, 'd')}),
        Dotted(std::vector<std::string>(128, "a")),
    };
    const int Descriptors = SettledCounts().Descriptors;
    std::vector<FLookup> Lookups;
    for (const FString& Name : Names)
    {
        Lookups.push_back(Resolve(Name, Server.Endpoint().AddrText()));
        ASSERT_TRUE(Lookups.back().Resolver);
        EXPECT_FALSE(Lookups.back().Resolver->socket);
        EXPECT_TRUE(Lookups.back().Events->empty()) << "the event comes after the call";
    }
    ASSERT_TRUE(PumpUntilAllAnswered(Lookups));
    ZvTest::PumpFor(0.2);
    for (const FLookup& L : Lookups)
        EXPECT_EQ(*L.Events, std::vector<FString>{u""});
    EXPECT_FALSE(Server.Receive(0.3));
    EXPECT_EQ(DescriptorCount(), Descriptors);

    // The same server hears a name that fits.
    FLookup Fits = Resolve(u"ok", Server.Endpoint().AddrText());
    EXPECT_TRUE(Server.Receive(5.0));
}

TEST(DNSQuery, DnsIPThatIsNotAnAddressSendsNothingAndRaisesNoEvent)
{
    ZV_BIND_DNS_SERVER(Server);
    const std::string Ip = Server.Endpoint().AddrText();
    const uint32_t A = Server.Endpoint().Addr;
    const std::string Short = "127." + std::to_string((A >> 16) & 0xFF) + "." + std::to_string(A & 0xFF);
    const std::vector<std::string> Bad = {"abc",      "",          " " + Ip, Ip + " ",    Ip + ".",
                                          Ip + ":53", "0" + Ip,    Short,    "256.1.1.1", "1.2.3.4.5",
                                          "::1",      "localhost", "1..2.3", "127.0.0.-1"};
    const FProcessCounts Start = SettledCounts();
    std::vector<FLookup> Lookups;
    for (const std::string& Text : Bad)
    {
        Lookups.push_back(Resolve(u"name.zv", Text));
        EXPECT_TRUE(Lookups.back().Resolver) << Text;
    }
    EXPECT_FALSE(Server.Receive(0.3));
    ZvTest::PumpFor(0.2);
    for (size_t I = 0; I < Lookups.size(); ++I)
        EXPECT_TRUE(Lookups[I].Events->empty()) << Bad[I];
    EXPECT_EQ(CountsNow(), Start);

    FLookup Good = Resolve(u"name.zv", Ip);
    EXPECT_TRUE(Server.Receive(5.0));
}

// Without a receiver the answer could not be heard: nothing is sent and
// nothing is left open.
TEST(DNSQuery, NoQueryWhenTheReceiverThreadCannotStart)
{
    ZV_BIND_DNS_SERVER(Server);
    const FProcessCounts Start = SettledCounts();
    FRunnableThread::FailNextCreationsForTesting(1);
    FLookup L = Resolve(u"name.zv", Server.Endpoint().AddrText());
    FRunnableThread::FailNextCreationsForTesting(0);
    ASSERT_TRUE(L.Resolver);
    EXPECT_FALSE(L.Resolver->socket);
    EXPECT_FALSE(Server.Receive(0.3));
    ZvTest::PumpFor(0.1);
    EXPECT_TRUE(L.Events->empty());
    EXPECT_EQ(CountsNow(), Start);
}
