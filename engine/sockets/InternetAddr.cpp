/*
 * Converts IPv4 addresses between text and a 32-bit number whose top byte is the first part, and
 * between the address and endpoint types. FInternetAddr::SetIp and FIPv4Address::Parse share one
 * strict parser, so both accept the same texts, and a failed parse leaves the target as it was.
 * The ToString methods share one formatter.
 */
#include "sockets/Sockets.h"

namespace
{
// Strict dotted quad: four parts of 1-3 decimal digits, each 0-255, no
// leading zeros, nothing before, between or after them.
bool ParseDottedQuad(const FString& Text, uint32& Out)
{
    const std::u16string_view View = Text.View();
    uint32 Value = 0;
    size_t Pos = 0;
    for (int Part = 0; Part < 4; ++Part)
    {
        if (Part > 0)
        {
            if (Pos >= View.size() || View[Pos] != u'.')
                return false;
            ++Pos;
        }
        const size_t Start = Pos;
        uint32 Octet = 0;
        // Stopping after three digits keeps Octet at 999 or less, so it cannot overflow. A fourth
        // digit stays unread and fails the dot or end check: "1.2.3.4567" stops at the 7.
        while (Pos < View.size() && View[Pos] >= u'0' && View[Pos] <= u'9' && Pos - Start < 3)
        {
            Octet = Octet * 10 + uint32(View[Pos] - u'0');
            ++Pos;
        }
        const size_t Digits = Pos - Start;
        // Testing Digits > 1 keeps a lone "0" valid while "01" is refused.
        if (Digits == 0 || Octet > 255 || (Digits > 1 && View[Start] == u'0'))
            return false;
        Value = (Value << 8) | Octet;
    }
    if (Pos != View.size())
        return false;
    Out = Value;
    return true;
}

// Appends Value in decimal; Out has room for it.
TCHAR* PutDecimal(TCHAR* Out, uint32 Value)
{
    TCHAR Digits[10];
    int Count = 0;
    // The body runs before the test, so that 0 still gives one digit.
    do
    {
        Digits[Count++] = TCHAR(u'0' + Value % 10);
        Value /= 10;
    } while (Value != 0);
    while (Count > 0)
        *Out++ = Digits[--Count];
    return Out;
}

// "%i.%i.%i.%i", then ":%i" of Port when one is given; formatted in place,
// as this runs once per received datagram.
FString DottedText(uint32 Addr, bool bWithPort = false, uint16 Port = 0)
{
    // The longest text takes 21 characters; no terminator is written, as the length is passed on
    // explicitly.
    TCHAR Text[24]; // "255.255.255.255:65535"
    TCHAR* End = Text;
    for (int Shift = 24; Shift >= 0; Shift -= 8)
    {
        End = PutDecimal(End, (Addr >> Shift) & 0xFF);
        if (Shift > 0)
            *End++ = u'.';
    }
    if (bWithPort)
    {
        *End++ = u':';
        End = PutDecimal(End, Port);
    }
    return FString(std::u16string_view(Text, size_t(End - Text)));
}
} // namespace

void FInternetAddr::SetIp(const FString& Text, bool& bIsValid)
{
    uint32 Parsed = 0;
    bIsValid = ParseDottedQuad(Text, Parsed);
    if (bIsValid)
        Addr = Parsed;
}

FString FInternetAddr::ToString(bool bAppendPort) const
{
    return DottedText(Addr, bAppendPort, Port);
}

const FIPv4Address FIPv4Address::Any(0, 0, 0, 0);

FString FIPv4Address::ToString() const
{
    return DottedText(Value());
}

bool FIPv4Address::Parse(const FString& Text, FIPv4Address& Out)
{
    uint32 Parsed = 0;
    if (!ParseDottedQuad(Text, Parsed))
        return false;
    Out = FIPv4Address(Parsed);
    return true;
}

FIPv4Endpoint::FIPv4Endpoint(const FInternetAddr& Addr)
{
    uint32 Ip = 0;
    Addr.GetIp(Ip);
    Address = FIPv4Address(Ip);
    Port = uint16(Addr.GetPort());
}

FString FIPv4Endpoint::ToString() const
{
    return DottedText(Address.Value(), true, Port);
}

FInternetAddrRef FIPv4Endpoint::ToInternetAddr() const
{
    // Each call builds a new object, so changing the result leaves this endpoint alone.
    auto Addr = std::make_shared<FInternetAddr>();
    Addr->SetIp(Address.Value());
    Addr->SetPort(Port);
    return Addr;
}
