// Datagrams as a DNS server might send them: any bytes must be read without
// fault and give an empty address or a dotted quad; the answer a server builds
// from our own query must give the address it holds.

#include "FuzzCheck.h"
#include "dns/DNSMessage.h"
#include "sockets/Sockets.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FString Address;
    if (DNSMessage::ReadAnswer(Data, int32(Size), Address) == DNSMessage::EAnswer::Answer &&
        !Address.IsEmpty())
    {
        FIPv4Address Parsed;
        ZV_FUZZ_CHECK(FIPv4Address::Parse(Address, Parsed), "address \"%s\"", Shown(Address).c_str());
    }

    // The query for a name from the input, answered with one A record whose
    // name points back at the question.
    FuzzedDataProvider In(Data, Size);
    const uint8 Ip[4] = {In.ConsumeIntegral<uint8>(), In.ConsumeIntegral<uint8>(),
                         In.ConsumeIntegral<uint8>(), In.ConsumeIntegral<uint8>()};
    const FString Domain(In.ConsumeRemainingBytesAsString());
    TArray<uint8> Query;
    if (!DNSMessage::BuildQuery(Domain, Query))
        return 0;
    ZV_FUZZ_CHECK(Query.Num() <= 12 + DNSMessage::MaxNameBytes + 4, "query of %d bytes", Query.Num());
    TArray<uint8> Response = Query;
    Response[2] |= 0x80; // a response
    Response[7] = 1;     // one answer
    const uint8 Record[] = {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, Ip[0], Ip[1], Ip[2], Ip[3]};
    Response.Append(Record, int32(sizeof(Record)));
    const FString Expected = FString::Printf("%d.%d.%d.%d", Ip[0], Ip[1], Ip[2], Ip[3]);
    ZV_FUZZ_CHECK(DNSMessage::ReadAnswer(Response.GetData(), Response.Num(), Address) ==
                          DNSMessage::EAnswer::Answer &&
                      Address == Expected,
                  "answer for \"%s\" gave \"%s\", not %s", Shown(Domain).c_str(), Shown(Address).c_str(),
                  Shown(Expected).c_str());
    return 0;
}
