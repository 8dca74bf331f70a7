// Bytes decoded whole and in chunks cut at random places: the chunks must give
// the same text; the C-string decoder agrees up to the first zero byte; text
// decoded, encoded and decoded again is unchanged.

#include "FuzzCheck.h"
#include "core/Utf8.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzedDataProvider In(Data, Size);
    const std::vector<uint8_t> Cuts = In.ConsumeBytes<uint8_t>(In.ConsumeIntegralInRange<size_t>(0, 16));
    const std::vector<uint8_t> Bytes = In.ConsumeRemainingBytes<uint8_t>();

    std::u16string Whole;
    Utf8::FStreamDecoder WholeDecoder;
    WholeDecoder.Feed(Bytes.data(), Bytes.size(), Whole);
    WholeDecoder.Flush(Whole);

    std::u16string Streamed;
    Utf8::FStreamDecoder Decoder;
    size_t Pos = 0;
    for (const uint8_t Cut : Cuts)
    {
        const size_t Length = std::min<size_t>(Cut % 8, Bytes.size() - Pos);
        Decoder.Feed(Bytes.data() + Pos, Length, Streamed);
        Pos += Length;
    }
    Decoder.Feed(Bytes.data() + Pos, Bytes.size() - Pos, Streamed);
    Decoder.Flush(Streamed);
    ZV_FUZZ_CHECK(Streamed == Whole, "streamed \"%s\" whole \"%s\"", Shown(FString(Streamed)).c_str(),
                  Shown(FString(Whole)).c_str());

    // Up to the first zero byte the C-string decoder reads the same text.
    const size_t CLength = size_t(std::find(Bytes.begin(), Bytes.end(), uint8_t(0)) - Bytes.begin());
    std::u16string Prefix;
    Utf8::FStreamDecoder PrefixDecoder;
    PrefixDecoder.Feed(Bytes.data(), CLength, Prefix);
    PrefixDecoder.Flush(Prefix);
    const std::u16string CText = Utf8::Decode(Bytes.data(), Bytes.size());
    ZV_FUZZ_CHECK(CText == Prefix, "C-string \"%s\" stream \"%s\"", Shown(FString(CText)).c_str(),
                  Shown(FString(Prefix)).c_str());

    // Decoded text is well formed: its encoding decodes to itself.
    const std::string Encoded = Utf8::Encode(Whole);
    std::u16string Again;
    Utf8::FStreamDecoder AgainDecoder;
    AgainDecoder.Feed(reinterpret_cast<const uint8*>(Encoded.data()), Encoded.size(), Again);
    AgainDecoder.Flush(Again);
    ZV_FUZZ_CHECK(Again == Whole, "re-decoded \"%s\" decoded \"%s\"", Shown(FString(Again)).c_str(),
                  Shown(FString(Whole)).c_str());
    return 0;
}
