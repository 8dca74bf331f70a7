// Address validation and the port tools, as content and the start operations see them.
#include "tcp/TCPTestSupport.h"

#include <climits>

using namespace TCPTest;

namespace
{
struct FValidationCase
{
    const char* IP;
    int32 Port;
    bool Success;
    std::vector<int32> Parts;
};

bool CheckPort(EServerSocketConnectionCheckPortType Type, const FString& IP, int32 Port)
{
    return ZvTest::FCall(Facade(), u"checkPort")
        .Arg(u"type", Type)
        .Arg(u"ip", IP)
        .Arg(u"port", Port)
        .Invoke()
        .Return<bool>();
}

int32 RandomPort(EServerSocketConnectionCheckPortType Type, const FString& IP)
{
    return ZvTest::FCall(Facade(), u"getRandomPort")
        .Arg(u"type", Type)
        .Arg(u"ip", IP)
        .Invoke()
        .Return<int32>();
}

constexpr auto TCP = EServerSocketConnectionCheckPortType::E_TCP;
constexpr auto UDP = EServerSocketConnectionCheckPortType::E_UDP;

// A loopback bind of this kind and port works now.
bool CanBind(int Type, int Port)
{
    const int Fd = ::socket(AF_INET, Type | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(static_cast<uint16_t>(Port));
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool Ok = ::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof(A)) == 0;
    ::close(Fd);
    return Ok;
}
} // namespace

TEST(Ports, ValidationTable)
{
    const std::vector<FValidationCase> Cases = {
        {"192.168.0.1", 8080, true, {192, 168, 0, 1}},
        {"192.168.0.256", 80, false, {}},
        {"1.2.3", 80, false, {}},
        {"1.2.3.4.5", 80, false, {}},
        {"localhost", 80, false, {}},
        {"", 80, false, {}},
        {"-1.0.0.0", 80, false, {}},
        {"1..2.3.4", 80, true, {1, 2, 3, 4}},
        {".1.2.3.4", 80, true, {1, 2, 3, 4}},
        {"1.2.3.4.", 80, true, {1, 2, 3, 4}},
        {" 10.0.0.1", 80, true, {10, 0, 0, 1}},
        {"+1.2.3.4", 80, true, {1, 2, 3, 4}},
        {"1.2.3.4x", 80, true, {1, 2, 3, 4}},
        {"a.b.c.d", 80, true, {0, 0, 0, 0}},
        {"1. .2.3", 80, true, {1, 0, 2, 3}},
        {"1.2.3.4", 0, true, {1, 2, 3, 4}},
        {"1.2.3.4", 65535, true, {1, 2, 3, 4}},
        {"1.2.3.4", -1, false, {}},
        {"1.2.3.4", 65536, false, {}},
        {"1.2.3.4", INT32_MIN, false, {}},
        {"1.2.3.4", INT32_MAX, false, {}},
        // Values beyond 32 bits must not wrap into the range.
        {"4294967296.0.0.1", 80, false, {}},
        {"4294967297.0.0.1", 80, false, {}},
        {"-4294967295.0.0.1", 80, false, {}},
        {"99999999999999999999999.1.1.1", 80, false, {}},
        {"1.2.3.2147483648", 80, false, {}},
        {"1.2.3.-2147483648", 80, false, {}},
    };
    USocketServerBPLibrary* F = Facade();
    for (const FValidationCase& C : Cases)
    {
        SCOPED_TRACE(std::string("ip '") + C.IP + "' port " + std::to_string(C.Port));
        const IPAndPortValidation V = F->validateIPAndPort(FString(C.IP), C.Port);
        EXPECT_EQ(V.success, C.Success);
        if (!C.Success)
            continue;
        EXPECT_EQ(std::vector<int32>(V.ipParts.GetData(), V.ipParts.GetData() + V.ipParts.Num()), C.Parts);
        EXPECT_EQ(V.port, C.Port);
    }
}

TEST(Ports, TCPCheckOnBusyFreeAndForeignAddresses)
{
    {
        FPortHolder Busy;
        EXPECT_FALSE(CheckPort(TCP, u"127.0.0.1", Busy.Port));
    }
    const int Free = FreePort();
    EXPECT_TRUE(CheckPort(TCP, u"127.0.0.1", Free));
    EXPECT_TRUE(CanBind(SOCK_STREAM, Free)) << "the check leaves the port free";
    EXPECT_FALSE(CheckPort(TCP, u"192.0.2.1", Free)) << "not an address of this machine";
    EXPECT_FALSE(CheckPort(TCP, u"1.2.3", Free));
    EXPECT_FALSE(CheckPort(TCP, u"127.0.0.1", 65536));
}

TEST(Ports, UDPCheckUsesTheParserAndTheLow16BitsOfThePort)
{
    const int Descriptors = SettledCounts().Descriptors;
    EXPECT_FALSE(CheckPort(UDP, u"not an address", 5000));
    EXPECT_FALSE(CheckPort(UDP, u"1.2.3", 5000));
    EXPECT_EQ(DescriptorCount(), Descriptors);
    EXPECT_TRUE(CheckPort(UDP, u"127.0.0.1", 65536)) << "checks port 0";
    const int Free = FreePort();
    EXPECT_TRUE(CheckPort(UDP, u"127.0.0.1", Free));
    EXPECT_TRUE(CanBind(SOCK_DGRAM, Free));
    EXPECT_EQ(DescriptorCount(), Descriptors);
}

TEST(Ports, RandomPortsAreFreeAndFailuresGiveZero)
{
    for (auto Type : {TCP, UDP})
    {
        const int32 Port = RandomPort(Type, u"127.0.0.1");
        EXPECT_GE(Port, 1);
        EXPECT_LE(Port, 65535);
        EXPECT_TRUE(CanBind(Type == TCP ? SOCK_STREAM : SOCK_DGRAM, Port));
    }
    EXPECT_EQ(RandomPort(TCP, u"999.0.0.1"), 0);
    EXPECT_EQ(RandomPort(UDP, u"999.0.0.1"), 0);
    EXPECT_EQ(RandomPort(TCP, u"192.0.2.1"), 0);
}

TEST(Ports, AbsentSubsystemMakesEveryToolFail)
{
    ISocketSubsystem::SetSubsystemAvailableForTesting(u"WINDOWS", false);
    const int Free = FreePort();
    EXPECT_FALSE(CheckPort(TCP, u"127.0.0.1", Free));
    EXPECT_FALSE(CheckPort(UDP, u"127.0.0.1", Free));
    EXPECT_EQ(RandomPort(TCP, u"127.0.0.1"), 0);
    EXPECT_EQ(RandomPort(UDP, u"127.0.0.1"), 0);
    ISocketSubsystem::SetSubsystemAvailableForTesting(u"WINDOWS", true);
    EXPECT_TRUE(CheckPort(TCP, u"127.0.0.1", Free));
}
