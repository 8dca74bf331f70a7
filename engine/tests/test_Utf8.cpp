/*
 * Checks conversion between UTF-8 bytes and UTF-16 text, in one call and in chunks. Two tables of
 * cases drive the decoding tests: each case passes through a helper that decodes it twice, into a
 * standard string and into an FString, requires both to agree, and returns the text for comparison
 * with the expected one. The streaming tests cut the same input at many places and require the
 * result that uncut input gives. One-shot decoding stops at a zero byte while the stream decoder
 * keeps it as text, so inputs compared across the two must hold no zero.
 */
#include "core/String.h"
#include "core/Utf8.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using FBytes = std::vector<uint8>;

// The bytes in a heap block of exactly their size, so that reading past the
// end is caught by the address sanitizer.
// Decoding into an engine text (in place) must give what decoding into a standard string gives.
std::u16string DecodeExact(const FBytes& Bytes)
{
    auto Block = std::make_unique<uint8[]>(Bytes.size());
    std::copy(Bytes.begin(), Bytes.end(), Block.get());
    std::u16string Out = Utf8::Decode(Block.get(), Bytes.size());
    // The text starts non-empty to show that decoding appends: the "<" must still stand in front
    // of the decoded text.
    FString InPlace(u"<");
    Utf8::Decode(Block.get(), Bytes.size(), InPlace);
    EXPECT_EQ(InPlace.View(), u"<" + Out);
    return Out;
}

// ChunkSizes must add up to exactly the number of bytes. The copy below trusts them, and a larger
// sum would read past Bytes before the check on Offset is reached.
std::u16string StreamDecode(const FBytes& Bytes, const std::vector<size_t>& ChunkSizes)
{
    Utf8::FStreamDecoder Decoder;
    Utf8::FStreamDecoder InPlaceDecoder;
    std::u16string Out;
    FString InPlace;
    size_t Offset = 0;
    for (size_t Size : ChunkSizes)
    {
        // Each chunk has its own block, freed at the end of the round. A decoder that kept a
        // pointer to an unfinished sequence instead of copying its bytes would read freed memory
        // on the next Feed.
        auto Block = std::make_unique<uint8[]>(Size);
        std::copy(Bytes.begin() + long(Offset), Bytes.begin() + long(Offset + Size), Block.get());
        Decoder.Feed(Block.get(), Size, Out);
        InPlaceDecoder.Feed(Block.get(), Size, InPlace);
        Offset += Size;
    }
    EXPECT_EQ(Offset, Bytes.size());
    // Flush ends the input: a sequence still incomplete here comes out as one replacement
    // character, as in UnfinishedAtFlush.
    Decoder.Flush(Out);
    InPlaceDecoder.Flush(InPlace);
    EXPECT_EQ(InPlace.View(), Out);
    return Out;
}

// 700 letters, a two-byte sequence at indices 700 and 701, then 300 digits: 1002 bytes. The stream
// table relies on this layout, since its first chunk of 701 bytes ends between 0xC3 and 0xA9.
FBytes LongRun()
{
    FBytes Bytes;
    for (int I = 0; I < 700; ++I)
        Bytes.push_back(uint8('a' + I % 26));
    Bytes.push_back(0xC3);
    Bytes.push_back(0xA9);
    for (int I = 0; I < 300; ++I)
        Bytes.push_back(uint8('0' + I % 10));
    return Bytes;
}

// Must mirror LongRun. The two-byte sequence becomes one unit, so this has 1001 units for 1002
// bytes.
std::u16string LongRunText()
{
    std::u16string Text;
    for (int I = 0; I < 700; ++I)
        Text.push_back(char16_t('a' + I % 26));
    Text.push_back(u'\u00e9');
    for (int I = 0; I < 300; ++I)
        Text.push_back(char16_t('0' + I % 10));
    return Text;
}
// Count ASCII letters, then Tail: where a run of ASCII ends inside a block of bytes.
FBytes AsciiThen(size_t Count, const FBytes& Tail)
{
    // Tail starts at index Count. Counts of 37 and 53 are no multiple of 8, 16 or 32, so the
    // special byte falls inside a block of such a size, while 1024 fills whole blocks.
    FBytes Bytes;
    for (size_t I = 0; I < Count; ++I)
        Bytes.push_back(uint8('a' + I % 26));
    Bytes.insert(Bytes.end(), Tail.begin(), Tail.end());
    return Bytes;
}

std::u16string AsciiText(size_t Count, const std::u16string& Tail)
{
    std::u16string Text;
    for (size_t I = 0; I < Count; ++I)
        Text.push_back(char16_t('a' + I % 26));
    return Text + Tail;
}
} // namespace

struct FDecodeCase
{
    // Also used as the test's name, so it must be unique in its table and hold just letters,
    // digits and underscores.
    const char* Name;
    FBytes Bytes;
    std::u16string Text;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of FDecodeCase.
// Failures then show the case name instead of a dump of the object.
void PrintTo(const FDecodeCase& C, std::ostream* Os)
{
    *Os << C.Name;
}

class Utf8Decode : public testing::TestWithParam<FDecodeCase>
{
};

TEST_P(Utf8Decode, DecodesAndNeverReadsPastTheLength)
{
    EXPECT_EQ(DecodeExact(GetParam().Bytes), GetParam().Text);
}

const std::u16string R = u"\uFFFD";

// The number of R shows how broken input is grouped. E2 82 is a valid beginning, so cutting it off
// gives one R. In E0 80 AF the 80 may not follow E0, so the lead is rejected alone and each
// leftover continuation byte gives its own R, three in total. A zero ends the text, but a sequence
// it interrupts still gives its R.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decode,
    testing::Values(FDecodeCase{"Ascii", {'h', 'i', '!', ' ', '~'}, u"hi! ~"}, FDecodeCase{"Empty", {}, u""},
                    FDecodeCase{"EAcute", {'c', 'a', 'f', 0xC3, 0xA9}, u"caf\u00e9"},
                    FDecodeCase{"ThreeBytes", {0xE2, 0x82, 0xAC}, u"\u20ac"},
                    FDecodeCase{"FourBytesBecomeASurrogatePair", {0xF0, 0x9F, 0x98, 0x80}, u"\U0001F600"},
                    FDecodeCase{"HighestCodePoint", {0xF4, 0x8F, 0xBF, 0xBF}, u"\U0010FFFF"},
                    FDecodeCase{"StopsAtTheFirstZero", {'a', 'b', 0x00, 'c', 'd'}, u"ab"},
                    FDecodeCase{"ZeroFirst", {0x00, 'x'}, u""},
                    FDecodeCase{"ZeroInsideASequence", {0xC3, 0x00, 'x'}, R},
                    FDecodeCase{"LoneContinuation", {'a', 0x80, 'b'}, u"a" + R + u"b"},
                    FDecodeCase{"InvalidLeads", {0xC0, 0xC1, 0xF5, 0xFF}, R + R + R + R},
                    FDecodeCase{"OverlongThreeBytes", {0xE0, 0x80, 0xAF}, R + R + R},
                    FDecodeCase{"EncodedSurrogate", {0xED, 0xA0, 0x80}, R + R + R},
                    FDecodeCase{"BeyondU10FFFF", {0xF4, 0x90, 0x80, 0x80}, R + R + R + R},
                    FDecodeCase{"TruncatedAtTheEnd", {'o', 'k', 0xE2, 0x82}, u"ok" + R},
                    FDecodeCase{"TruncatedFourByteAtTheEnd", {0xF0, 0x9F, 0x98}, R},
                    FDecodeCase{"LongRunsAroundASequence", LongRun(), LongRunText()},
                    FDecodeCase{"ZeroLateInARun", AsciiThen(37, {0x00, 'x', 'y'}), AsciiText(37, u"")},
                    FDecodeCase{"SequenceLateInARun", AsciiThen(53, {0xC3, 0xA9, 'z'}),
                                AsciiText(53, u"\u00e9z")},
                    FDecodeCase{"RunOfWholeBlocks", AsciiThen(1024, {}), AsciiText(1024, u"")},
                    FDecodeCase{"InterruptedSequence", {0xE2, 0x82, 'A', 0xC3, 0xA9}, R + u"A\u00e9"}),
    [](const testing::TestParamInfo<FDecodeCase>& Info) { return std::string(Info.param.Name); });

TEST(Utf8, EncodeGivesTheBytesWithoutATerminator)
{
    // Texts holding a zero unit are built with an explicit length, because construction from a
    // bare literal would stop at the zero.
    struct FCase
    {
        std::u16string Text;
        std::string Bytes;
    } Cases[] = {
        {u"", ""},
        {u"Hello", "Hello"},
        {u"\u00e9", "\xC3\xA9"},
        {u"\u20ac", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)}, // a zero unit is kept, not a terminator
        {u"\xD800", "\xEF\xBF\xBD"},                          // unpaired surrogates
        {u"\xDC00x", "\xEF\xBF\xBDx"},
    };
    for (const FCase& C : Cases)
    {
        EXPECT_EQ(Utf8::Encode(C.Text), C.Bytes);
        EXPECT_EQ(FString(C.Text).ToUtf8(), C.Bytes);
    }
}

TEST(Utf8, RoundTripOfValidText)
{
    const std::u16string Text = u"ASCII \u00e9\u00e8 \u4e2d\u6587 \U0001F600\U0010FFFF end";
    const std::string Bytes = Utf8::Encode(Text);
    EXPECT_EQ(Utf8::Decode(reinterpret_cast<const uint8*>(Bytes.data()), Bytes.size()), Text);
    EXPECT_EQ(FString(Bytes), FString(Text));
    EXPECT_EQ(FString::FromUtf8(reinterpret_cast<const uint8*>(Bytes.data()), Bytes.size()), FString(Text));
}

TEST(Utf8, ExplicitLengthBoundsTheRead)
{
    // Only the first four bytes belong to the text; the rest must not be read.
    const uint8 Buffer[] = {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 'z'};
    // Four bytes cover 'a', the two-byte sequence and the lone lead 0xE2, which gives R although
    // its continuation bytes follow in the buffer.
    EXPECT_EQ(Utf8::Decode(Buffer, 4), u"a\u00e9" + R);
    EXPECT_EQ(Utf8::Decode(Buffer, 0), u"");
    EXPECT_EQ(Utf8::Decode(nullptr, 5), u"");
}

struct FStreamCase
{
    const char* Name;
    FBytes Bytes;
    // Sizes of successive Feed calls; zero is allowed and must not disturb a carried sequence.
    std::vector<size_t> Chunks;
    std::u16string Text;
};

void PrintTo(const FStreamCase& C, std::ostream* Os)
{
    *Os << C.Name;
}

class Utf8Stream : public testing::TestWithParam<FStreamCase>
{
};

TEST_P(Utf8Stream, CarriesIncompleteSequencesIntoTheNextChunk)
{
    EXPECT_EQ(StreamDecode(GetParam().Bytes, GetParam().Chunks), GetParam().Text);
}

// In BadSecondByteAcrossChunks, F0 is carried over, then 80 proves unable to follow it: one R for
// the lead, one for the stray 80, then q. In BrokenAcrossChunks the carried E2 82 is a valid
// beginning and gives a single R.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Stream,
    testing::Values(
        FStreamCase{"TwoByteSplit", {'x', 0xC3, 0xA9, 'y'}, {2, 2}, u"x\u00e9y"},
        FStreamCase{"FourByteSplitOneByOne", {0xF0, 0x9F, 0x98, 0x80}, {1, 1, 1, 1}, u"\U0001F600"},
        FStreamCase{"FourByteSplitThreeOne", {'a', 0xF0, 0x9F, 0x98, 0x80}, {4, 1}, u"a\U0001F600"},
        FStreamCase{"EmptyChunkBetween", {0xE2, 0x82, 0xAC}, {1, 0, 2}, u"\u20ac"},
        FStreamCase{"ZeroIsText", {'a', 0x00, 'b'}, {3}, std::u16string(u"a\0b", 3)},
        FStreamCase{"BrokenAcrossChunks", {0xE2, 0x82, 'A'}, {2, 1}, R + u"A"},
        FStreamCase{"BadSecondByteAcrossChunks", {0xF0, 0x80, 'q'}, {1, 2}, R + R + u"q"},
        FStreamCase{"UnfinishedAtFlush", {'o', 'k', 0xF0, 0x9F}, {3, 1}, u"ok" + R},
        FStreamCase{"LongRunsSplitInsideTheSequence", LongRun(), {701, 300, 1}, LongRunText()},
        FStreamCase{"ManySequencesInSmallChunks",
                    {0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 'z'},
                    {3, 3, 3, 1},
                    u"\u00e9\u20ac\U0001F600z"}),
    [](const testing::TestParamInfo<FStreamCase>& Info) { return std::string(Info.param.Name); });

TEST(Utf8, StreamDecoderAgreesWithOneShotDecodingAtEverySplit)
{
    // The stray lead and "c" are separate literals because "\xC3c" would be read as one longer hex
    // escape.
    const std::string Text = Utf8::Encode(u"a\u00e9\u20ac\U0001F600b") + "\xC3" + "c";
    const FBytes Bytes(Text.begin(), Text.end());
    const std::u16string Whole = DecodeExact(Bytes);
    for (size_t Split = 0; Split <= Bytes.size(); ++Split)
        EXPECT_EQ(StreamDecode(Bytes, {Split, Bytes.size() - Split}), Whole) << "split at " << Split;
    // A one-byte middle chunk can spread a sequence over three feeds: with Split 7 the four-byte
    // one arrives as F0, 9F, then 98 80.
    for (size_t Split = 0; Split + 1 <= Bytes.size(); ++Split)
        EXPECT_EQ(StreamDecode(Bytes, {Split, 1, Bytes.size() - Split - 1}), Whole)
            << "single byte at " << Split;
}

TEST(Utf8, StreamDecoderPendingStateAndReset)
{
    Utf8::FStreamDecoder Decoder;
    std::u16string Out;
    const uint8 Lead[] = {0xE2, 0x82};
    Decoder.Feed(Lead, 2, Out);
    EXPECT_TRUE(Decoder.HasPending());
    EXPECT_EQ(Out, u"");
    // Reset discards the carried bytes without output, unlike Flush. Had they stayed, the 0xAC fed
    // next would complete U+20AC.
    Decoder.Reset();
    EXPECT_FALSE(Decoder.HasPending());
    const uint8 Next[] = {0xAC, 'k'};
    Decoder.Feed(Next, 2, Out); // the carried bytes were dropped: a lone continuation
    EXPECT_EQ(Out, R + u"k");
}

TEST(Utf8, StreamEncoderAgreesWithOneShotEncodingAtEveryCut)
{
    // Pairs, a lone high surrogate before a pair, lone low ones, and a high
    // surrogate at the very end.
    const std::u16string Text = u"a\u00e9\U0001F600\xD800\U0001F601b\xDC00\u20ac\xDBFF";
    const std::string Whole = Utf8::Encode(Text);
    EXPECT_EQ(Whole.substr(Whole.size() - 3), "\xEF\xBF\xBD") << "a high surrogate left at the end";
    // A and B cut the 11 units into three pieces, and A equal to B makes the middle one empty.
    // With A 5 and B 6, the first piece ends in the lone D800 and the second is just D83D, so the
    // encoder must replace the former yet hold the latter for its partner DE01.
    for (size_t A = 0; A <= Text.size(); ++A)
        for (size_t B = A; B <= Text.size(); ++B)
        {
            Utf8::FStreamEncoder Encoder;
            std::string Out;
            const std::u16string_view V(Text);
            Encoder.Feed(V.substr(0, A), Out);
            Encoder.Feed(V.substr(A, B - A), Out);
            Encoder.Feed(V.substr(B), Out);
            // The final DBFF could still be the first half of a pair, so its replacement bytes can
            // be settled only when Flush declares the end.
            Encoder.Flush(Out);
            EXPECT_EQ(Out, Whole) << "cut at " << A << " and " << B;
        }
}
