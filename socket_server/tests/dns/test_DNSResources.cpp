// What a lookup holds while it runs and that it gives everything back.
#include "dns/DNSTestPeers.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace DNSTest;

namespace
{
const std::string ReceiverThread = "UE4 DNSClient";

// Answers every query at once with one A record.
class FInstantServer
{
public:
    explicit FInstantServer(FUdpPeer& InServer) : Server(InServer), Thread([this] { Serve(); }) {}
    ~FInstantServer()
    {
        Done = true;
        Thread.join();
    }
    int Answered() const { return Count.load(); }

private:
    void Serve()
    {
        while (!Done.load())
        {
            FEndpoint From;
            std::optional<FBytes> Query = Server.Receive(0.05, &From);
            if (!Query || Query->size() < 12)
                continue;
            Server.SendTo(Answer(*Query, NoError, {A(7, 7, 7, 7)}), From);
            ++Count;
        }
    }

    FUdpPeer& Server;
    std::atomic<bool> Done{false};
    std::atomic<int> Count{0};
    std::thread Thread;
};

// Thread names are set by each thread as it starts, so they are waited for.
bool ReceiverThreadsBecome(int Count)
{
    return ZvTest::PumpUntil([&] { return ThreadsNamed(ReceiverThread) == Count; }, 5.0);
}
} // namespace

TEST(DNSResources, ThreadsAndDescriptorsReturnAfterManyLookups)
{
    ZV_BIND_DNS_SERVER(Server);
    const FProcessCounts Start = SettledCounts();
    ASSERT_EQ(ThreadsNamed(ReceiverThread), 0);

    // While a lookup waits for its answer it holds one socket and one named thread.
    FEndpoint Client;
    FLookup Waiting = Resolve(u"wait.zv", Server.Endpoint().AddrText());
    std::optional<FBytes> Query = Server.Receive(5.0, &Client);
    ASSERT_TRUE(Query);
    EXPECT_TRUE(ReceiverThreadsBecome(1));
    EXPECT_EQ(ThreadCount(), Start.Threads + 1);
    EXPECT_EQ(DescriptorCount(), Start.Descriptors + 1);
    Server.SendTo(Answer(*Query, NoError, {A(1, 1, 1, 1)}), Client);
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return !Waiting.Events->empty(); }));
    // The answer ends the lookup: its thread and socket are gone, though
    // content still holds the resolver.
    EXPECT_EQ(ThreadsNamed(ReceiverThread), 0);
    EXPECT_TRUE(CountsReturnTo(Start));
    EXPECT_FALSE(Waiting.Resolver->socket);

    {
        FInstantServer Instant(Server);
        std::vector<FLookup> Lookups;
        for (int Round = 0; Round < 5; ++Round)
        {
            for (int I = 0; I < 20; ++I)
                Lookups.push_back(Resolve(u"many.zv", Server.Endpoint().AddrText()));
            ASSERT_TRUE(PumpUntilAllAnswered(Lookups));
        }
        for (const FLookup& L : Lookups)
            EXPECT_EQ(*L.Events, std::vector<FString>{u"7.7.7.7"});
    }
    EXPECT_TRUE(CountsReturnTo(Start));

    // Lookups that never get an answer give everything back when reclaimed.
    {
        std::vector<FLookup> Unanswered;
        for (int I = 0; I < 20; ++I)
            Unanswered.push_back(Resolve(u"silent.zv", Server.Endpoint().AddrText()));
        for (int I = 0; I < 20; ++I)
            ASSERT_TRUE(Server.Receive(5.0));
        EXPECT_TRUE(ReceiverThreadsBecome(20));
    }
    Waiting.Resolver.Reset();
    CollectGarbage();
    EXPECT_TRUE(CountsReturnTo(Start));
    EXPECT_EQ(ThreadsNamed(ReceiverThread), 0);
}

// Resolvers reclaimed while their answers arrive: garbage collection races
// with the receiver threads, so a resolver may end on its own receiver thread.
TEST(DNSResources, ResolversReclaimedWhileTheirAnswersArrive)
{
    ZV_BIND_DNS_SERVER(Server);
    const FProcessCounts Start = SettledCounts();
    {
        FInstantServer Instant(Server);
        for (int I = 0; I < 200; ++I)
        {
            FLookup L = Resolve(u"race.zv", Server.Endpoint().AddrText());
            L.Resolver.Reset();
            if (I % 3 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(50 * (I % 7)));
            CollectGarbage();
            FEngineLoop::Tick();
        }
        ZvTest::PumpUntil([&] { return Instant.Answered() >= 200; }, 10.0);
    }
    CollectGarbage();
    EXPECT_TRUE(CountsReturnTo(Start));
}

// A lookup that no answer ends gives its socket and thread back after its
// time, without an event, while content still holds the resolver; an answer
// that comes later finds nothing.
TEST(DNSResources, UnansweredLookupsGiveTheirSocketAndThreadBack)
{
    ZV_BIND_DNS_SERVER(Server);
    const FProcessCounts Start = SettledCounts();
    UDNSClientSocketServer::setUnansweredLookupSeconds(0.5);
    std::vector<FLookup> Lookups;
    std::vector<std::pair<FBytes, FEndpoint>> Queries;
    for (int I = 0; I < 10; ++I)
    {
        Lookups.push_back(Resolve(u"silent.zv", Server.Endpoint().AddrText()));
        FEndpoint From;
        std::optional<FBytes> Query = Server.Receive(5.0, &From);
        ASSERT_TRUE(Query);
        Queries.emplace_back(*Query, From);
    }
    UDNSClientSocketServer::setUnansweredLookupSeconds(30.0);
    EXPECT_TRUE(CountsReturnTo(Start));
    EXPECT_EQ(ThreadsNamed(ReceiverThread), 0);
    for (const FLookup& L : Lookups)
    {
        EXPECT_FALSE(L.Resolver->socket);
        EXPECT_TRUE(L.Events->empty());
    }
    for (const auto& [Query, From] : Queries)
        Server.SendTo(Answer(Query, NoError, {A(1, 2, 3, 4)}), From);
    ZvTest::PumpFor(0.3);
    for (const FLookup& L : Lookups)
        EXPECT_TRUE(L.Events->empty());

    // A lookup started after the time was set back waits as before.
    FLookup Waiting = Resolve(u"wait.zv", Server.Endpoint().AddrText());
    FEndpoint From;
    std::optional<FBytes> Query = Server.Receive(5.0, &From);
    ASSERT_TRUE(Query);
    EXPECT_TRUE(ReceiverThreadsBecome(1));
    Server.SendTo(Answer(*Query, NoError, {A(5, 6, 7, 8)}), From);
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return !Waiting.Events->empty(); }));
    EXPECT_EQ(*Waiting.Events, std::vector<FString>{u"5.6.7.8"});
}
