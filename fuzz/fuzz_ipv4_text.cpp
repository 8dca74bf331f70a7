// Address text as content gives it: the strict dotted-quad parser and
// validateIPAndPort. A parsed address prints back as its text, and both
// readers agree on it.

#include "FuzzCheck.h"
#include "SocketServerBPLibrary.h"
#include "sockets/Sockets.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzedDataProvider In(Data, Size);
    // FuzzedDataProvider takes integers from the end of the input, so the last four bytes give the
    // port and the bytes before them the address text.
    const int32 Port = In.ConsumeIntegral<int32>();
    const FString Text(In.ConsumeRemainingBytesAsString());

    FIPv4Address Address;
    const bool bParsed = FIPv4Address::Parse(Text, Address);
    if (bParsed)
        ZV_FUZZ_CHECK(Address.ToString() == Text, "\"%s\" prints as \"%s\"", Shown(Text).c_str(),
                      Shown(Address.ToString()).c_str());

    const IPAndPortValidation Valid = USocketServerBPLibrary::validateIPAndPort(Text, Port);
    if (Valid.success)
    {
        ZV_FUZZ_CHECK(Valid.ipParts.Num() == 4 && Valid.port == Port && Port >= 0 && Port <= 65535,
                      "\"%s\" port %d: %d parts, port %d", Shown(Text).c_str(), Port, Valid.ipParts.Num(),
                      Valid.port);
        for (const int32 Part : Valid.ipParts)
            ZV_FUZZ_CHECK(Part >= 0 && Part <= 255, "\"%s\": part %d", Shown(Text).c_str(), Part);
    }
    // Out-of-range ports are left out, as a refusal there may be due to the port and says nothing
    // about the address.
    if (bParsed && Port >= 0 && Port <= 65535)
    {
        const uint32 Value = Address.Value();
        // Starting from success makes a refusal count as a difference and keeps the loop from
        // indexing the parts of a refused result.
        bool bSame = Valid.success;
        // The first part sits in the highest byte: with parts 1, 2, 3, 4, I = 0 shifts by 24 and
        // gives 1.
        for (int32 I = 0; bSame && I < 4; ++I)
            bSame = uint32(Valid.ipParts[I]) == ((Value >> (24 - 8 * I)) & 0xFF);
        ZV_FUZZ_CHECK(bSame, "\"%s\" parsed but validated differently", Shown(Text).c_str());
    }
    return 0;
}
