/*
 * Checks IPv4 addresses, ports and endpoints as values, without opening a socket. A table of
 * accepted and rejected texts is run through both parsers, which must agree on every row. The
 * other tests cover port truncation, the text forms and conversion between the endpoint and
 * address types.
 */
#include "sockets/Sockets.h"

#include <gtest/gtest.h>

namespace
{
// Value is compared for accepted rows alone; a rejected row must leave the earlier address in
// place.
struct FParseCase
{
    const char16_t* Text;
    bool bValid;
    uint32 Value;
};

const FParseCase ParseCases[] = {
    {u"127.0.0.1", true, 0x7F000001u},
    {u"0.0.0.0", true, 0},
    {u"255.255.255.255", true, 0xFFFFFFFFu},
    {u"192.168.0.1", true, 0xC0A80001u},
    {u"10.0.0.5", true, 0x0A000005u},
    {u"1.20.100.250", true, 0x011464FAu},
    // Octal, short and padded forms are not addresses.
    {u"010.0.0.5", false, 0},
    {u"010.000.000.005", false, 0},
    {u"0x7f.0.0.1", false, 0},
    {u"127.1", false, 0},
    {u"1.2.3", false, 0},
    {u"1.2.3.4.5", false, 0},
    {u"192.168.0.256", false, 0},
    {u"1000.0.0.1", false, 0},
    {u"0001.0.0.1", false, 0},
    {u"-1.0.0.0", false, 0},
    {u"+1.0.0.0", false, 0},
    {u" 1.2.3.4", false, 0},
    {u"1.2.3.4 ", false, 0},
    {u"1.2.3.4\n", false, 0},
    {u"1..3.4", false, 0},
    {u"1.2.3.", false, 0},
    {u".1.2.3", false, 0},
    {u"1.2.3.4:80", false, 0},
    {u"localhost", false, 0},
    {u"::1", false, 0},
    {u"", false, 0},
    {u"\uFF11.2.3.4", false, 0}, // a full-width digit
};

TEST(SocketsAddress, StrictDottedQuadParsing)
{
    for (const FParseCase& Case : ParseCases)
    {
        SCOPED_TRACE(FString(Case.Text).ToUtf8());
        FInternetAddr Addr;
        // A known address goes in first, so that a parser which stored part of a bad text would be
        // caught.
        Addr.SetIp(0x01020304u);
        // The flag starts out as the wrong answer, so the row passes only if SetIp really writes
        // it.
        bool bValid = !Case.bValid;
        Addr.SetIp(FString(Case.Text), bValid);
        EXPECT_EQ(bValid, Case.bValid);
        uint32 Ip = 0;
        Addr.GetIp(Ip);
        // A rejected text leaves the address as it was.
        EXPECT_EQ(Ip, Case.bValid ? Case.Value : 0x01020304u);

        // The second parser gets its own starting value for the same reason, and reports success
        // by its return value.
        FIPv4Address Parsed(9, 9, 9, 9);
        EXPECT_EQ(FIPv4Address::Parse(FString(Case.Text), Parsed), Case.bValid);
        EXPECT_EQ(Parsed.Value(), Case.bValid ? Case.Value : FIPv4Address(9, 9, 9, 9).Value());
    }
}

TEST(SocketsAddress, PortKeepsItsLow16Bits)
{
    // The result is the input modulo 65536: 65537 becomes 1, and -1, with all bits set, becomes
    // 65535.
    const struct
    {
        int32 In;
        int32 Out;
    } Cases[] = {{0, 0}, {80, 80}, {65535, 65535}, {65536, 0}, {65537, 1}, {-1, 65535}, {0x12345678, 0x5678}};
    for (const auto& Case : Cases)
    {
        FInternetAddr Addr;
        Addr.SetPort(Case.In);
        EXPECT_EQ(Addr.GetPort(), Case.Out) << Case.In;
    }
}

TEST(SocketsAddress, TextForms)
{
    FInternetAddr Addr;
    bool bValid = false;
    Addr.SetIp(u"192.168.1.10", bValid);
    Addr.SetPort(7777);
    EXPECT_EQ(Addr.ToString(false), FString(u"192.168.1.10"));
    EXPECT_EQ(Addr.ToString(true), FString(u"192.168.1.10:7777"));
    // The any address is all zero bits and the broadcast address all ones, which the two texts
    // below show.
    Addr.SetAnyAddress();
    Addr.SetPort(0);
    EXPECT_EQ(Addr.ToString(true), FString(u"0.0.0.0:0"));
    Addr.SetBroadcastAddress();
    EXPECT_EQ(Addr.ToString(false), FString(u"255.255.255.255"));

    EXPECT_EQ(FIPv4Address(10, 0, 0, 5).ToString(), FString(u"10.0.0.5"));
    EXPECT_EQ(FIPv4Address::Any.ToString(), FString(u"0.0.0.0"));
    EXPECT_EQ(FIPv4Endpoint(FIPv4Address(127, 0, 0, 1), 65535).ToString(), FString(u"127.0.0.1:65535"));
}

TEST(SocketsAddress, EndpointAndAddressConvertBothWays)
{
    const FIPv4Endpoint Endpoint(FIPv4Address(239, 1, 2, 3), 5000);
    const FInternetAddrRef Addr = Endpoint.ToInternetAddr();
    ASSERT_TRUE(Addr);
    uint32 Ip = 0;
    Addr->GetIp(Ip);
    EXPECT_EQ(Ip, 0xEF010203u);
    EXPECT_EQ(Addr->GetPort(), 5000);
    EXPECT_TRUE(Addr->IsMulticastAddress());
    EXPECT_TRUE(Endpoint.Address.IsMulticastAddress());
    EXPECT_EQ(FIPv4Endpoint(*Addr), Endpoint);
    EXPECT_EQ(Addr->GetProtocolType(), FNetworkProtocolTypes::IPv4);

    // The clone is independent: changing its port leaves the original at 5000. The two then
    // compare unequal, because the port is part of the comparison.
    FInternetAddrRef Copy = Addr->Clone();
    Copy->SetPort(1);
    EXPECT_EQ(Addr->GetPort(), 5000);
    EXPECT_FALSE(*Copy == *Addr);
}
} // namespace
