// Any text through the decoder (it must not fail to report its length), and
// any bytes encoded then decoded, which must give them back.

#include "FuzzCheck.h"
#include "core/Base64.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzedDataProvider In(Data, Size);
    const std::string Half = In.ConsumeRandomLengthString(Size);
    const std::vector<uint8_t> Bytes = In.ConsumeRemainingBytes<uint8_t>();

    // Text as content gives it; its decoded length follows from its length alone.
    const FString Text(Half);
    TArray<uint8> Decoded;
    FBase64::Decode(Text, Decoded);
    int32 Significant = Text.Len();
    while (Significant > 0 && Text[Significant - 1] == u'=')
        --Significant;
    const int32 Remainder = Significant % 4;
    const int32 Expected = Significant / 4 * 3 + (Remainder == 3 ? 2 : Remainder == 2 ? 1 : 0);
    ZV_FUZZ_CHECK(Decoded.Num() == Expected, "\"%s\" decoded to %d bytes, not %d", Shown(Text).c_str(),
                  Decoded.Num(), Expected);

    // Decode of encode is the identity.
    const FString Encoded = FBase64::Encode(Bytes.data(), int64(Bytes.size()));
    TArray<uint8> Back;
    ZV_FUZZ_CHECK(FBase64::Decode(Encoded, Back), "its own encoding \"%s\" refused", Shown(Encoded).c_str());
    ZV_FUZZ_CHECK(Back.Num() == int32(Bytes.size()) && std::equal(Bytes.begin(), Bytes.end(), Back.GetData()),
                  "\"%s\" decoded to %d bytes instead of the %zu encoded", Shown(Encoded).c_str(), Back.Num(),
                  Bytes.size());
    return 0;
}
