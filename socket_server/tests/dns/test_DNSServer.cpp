// End to end against dnsmasq on a loopback address, checked against dig.
#include "dns/DNSTestPeers.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <set>
#include <sstream>

using namespace DNSTest;

namespace
{
// dnsmasq serving a few records of the zone "zv" on port 53 of a free loopback address.
class FDnsmasq
{
public:
    // Empty when it could not be started; Reason says why.
    static std::unique_ptr<FDnsmasq> Start(std::string& Reason, bool& bSkip)
    {
        for (int Attempt = 0; Attempt < 5; ++Attempt)
        {
            std::unique_ptr<FUdpPeer> Probe = BindDNSPort(Reason);
            if (!Probe)
            {
                bSkip = true;
                return nullptr;
            }
            const std::string Address = Probe->Endpoint().AddrText();
            Probe.reset(); // dnsmasq takes the address over
            auto Server = std::unique_ptr<FDnsmasq>(new FDnsmasq(Address));
            if (Server->WaitUntilServing())
                return Server;
        }
        Reason = "dnsmasq did not start";
        bSkip = false;
        return nullptr;
    }

    const std::string& Address() const { return Addr; }

    // The IPv4 addresses dig finds for Name (in its order), and its status.
    std::vector<std::string> Dig(const std::string& Name, std::string* Status = nullptr) const
    {
        const std::string Short = RunAndRead({"dig", "@" + Addr, Name, "A", "+short", "+time=2", "+tries=2"});
        std::vector<std::string> Out;
        std::istringstream Lines(Short);
        for (std::string Line; std::getline(Lines, Line);)
            if (!Line.empty() && Line.back() != '.')
                Out.push_back(Line);
        if (Status)
        {
            const std::string Full = RunAndRead({"dig", "@" + Addr, Name, "A", "+time=2", "+tries=2"});
            const size_t Pos = Full.find("status: ");
            *Status = Pos == std::string::npos ? std::string()
                                               : Full.substr(Pos + 8, Full.find(',', Pos) - Pos - 8);
        }
        return Out;
    }

private:
    explicit FDnsmasq(std::string InAddr)
        : Addr(std::move(InAddr)),
          Process({"dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--pid-file", "--no-resolv",
                   "--no-hosts", "--listen-address=" + Addr, "--bind-interfaces", "--port=53", "--local=/zv/",
                   "--address=/one.zv/1.2.3.4", "--address=/multi.zv/10.0.0.1",
                   "--address=/multi.zv/10.0.0.2", "--address=/multi.zv/10.0.0.3",
                   "--host-record=target.zv,5.6.7.8", "--cname=alias.zv,target.zv",
                   "--log-facility=/dev/null"})
    {
    }

    bool WaitUntilServing()
    {
        // dnsmasq may take a while to come up on a loaded machine.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            if (!Process.Running())
                return false;
            if (!Dig("one.zv").empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    std::string Addr;
    FChildProcess Process;
};
} // namespace

TEST(DNSServer, AnswersMatchDigAgainstDnsmasq)
{
    std::string Reason;
    bool bSkip = false;
    std::unique_ptr<FDnsmasq> Server = FDnsmasq::Start(Reason, bSkip);
    if (bSkip)
        GTEST_SKIP() << Reason;
    ASSERT_TRUE(Server) << Reason;

    const std::vector<std::string> Names = {"one.zv", "multi.zv", "alias.zv", "unknown.zv", "Alias.ZV."};
    std::vector<FLookup> Lookups;
    for (const std::string& Name : Names)
        Lookups.push_back(Resolve(FString(Name), Server->Address()));
    // A lookup is one datagram each way and is never repeated, and a loaded
    // machine may drop a datagram: a name still unanswered after a while is
    // asked again with a new resolver, a few times at most.
    for (int Ask = 1; !PumpUntilAllAnswered(Lookups, 8.0); ++Ask)
    {
        ASSERT_LT(Ask, 4) << "lookups still unanswered after " << Ask << " asks";
        for (size_t I = 0; I < Lookups.size(); ++I)
        {
            if (!Lookups[I].Events->empty())
                continue;
            std::cerr << "asking again for " << Names[I] << "\n";
            Lookups[I] = Resolve(FString(Names[I]), Server->Address());
        }
    }

    auto Result = [&](size_t I)
    {
        EXPECT_EQ(Lookups[I].Events->size(), 1u) << Names[I];
        return Lookups[I].Events->front().ToUtf8();
    };

    EXPECT_EQ(Server->Dig("one.zv"), std::vector<std::string>{"1.2.3.4"});
    EXPECT_EQ(Result(0), "1.2.3.4");

    // dnsmasq rotates the order of several addresses from one answer to the next.
    const std::vector<std::string> Multi = Server->Dig("multi.zv");
    EXPECT_EQ(std::set<std::string>(Multi.begin(), Multi.end()),
              (std::set<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    EXPECT_NE(std::find(Multi.begin(), Multi.end(), Result(1)), Multi.end()) << Result(1);

    // CNAME then A: dig lists the target name, then its address.
    EXPECT_EQ(Server->Dig("alias.zv"), std::vector<std::string>{"5.6.7.8"});
    EXPECT_EQ(Result(2), "5.6.7.8");
    EXPECT_EQ(Result(4), "5.6.7.8");

    std::string Status;
    EXPECT_TRUE(Server->Dig("unknown.zv", &Status).empty());
    EXPECT_EQ(Status, "NXDOMAIN");
    EXPECT_EQ(Result(3), "");
}
