// The UDP port check takes any int32 port and binds its low 16 bits, negative
// values included.
#include "tcp/TCPTestSupport.h"

using namespace TCPTest;

namespace
{
bool CheckUDP(int32 Port)
{
    return ZvTest::FCall(Facade(), u"checkPort")
        .Arg(u"type", EServerSocketConnectionCheckPortType::E_UDP)
        .Arg(u"ip", FString(u"127.0.0.1"))
        .Arg(u"port", Port)
        .Invoke()
        .Return<bool>();
}
} // namespace

TEST(PortsUDPCheckNegativePort, LowSixteenBitsOfANegativePortAreChecked)
{
    EXPECT_TRUE(CheckUDP(-65536)) << "checks port 0";
    int32 Free = 0;
    {
        FPortHolder Held(SOCK_DGRAM);
        Free = Held.Port;
        EXPECT_FALSE(CheckUDP(Free - 65536)) << "the port is taken";
        EXPECT_FALSE(CheckUDP(Free - 2 * 65536));
    }
    EXPECT_TRUE(CheckUDP(Free - 65536)) << "the same port, free again";
    EXPECT_TRUE(CheckUDP(Free + 65536));
}
