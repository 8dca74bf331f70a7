#include "core/Utf8.h"

#include "core/String.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Decoded units appended to an engine text in place.
struct FStringOut
{
    FString& Text;
    void append(const char16_t* Units, size_t Count) { Text.AppendUnits(Units, Count); }
    void push_back(char16_t Unit) { Text.AppendChar(Unit); }
};

template <typename TOut> void AppendCodePoint(TOut& Out, char32_t Cp)
{
    if (Cp < 0x10000)
    {
        Out.push_back(static_cast<char16_t>(Cp));
    }
    else
    {
        Cp -= 0x10000;
        Out.push_back(static_cast<char16_t>(0xD800 + (Cp >> 10)));
        Out.push_back(static_cast<char16_t>(0xDC00 + (Cp & 0x3FF)));
    }
}

// Expected total length of a sequence that starts with Lead, or 0 when Lead
// cannot start one.
int SequenceLength(uint8 Lead)
{
    if (Lead < 0x80)
        return 1;
    if (Lead >= 0xC2 && Lead <= 0xDF)
        return 2;
    if (Lead >= 0xE0 && Lead <= 0xEF)
        return 3;
    if (Lead >= 0xF0 && Lead <= 0xF4)
        return 4;
    return 0;
}

// Whether Byte may follow the first Index bytes of a sequence starting with Lead.
bool ValidContinuation(uint8 Lead, int Index, uint8 Byte)
{
    if ((Byte & 0xC0) != 0x80)
        return false;
    if (Index == 1)
    {
        if (Lead == 0xE0)
            return Byte >= 0xA0;
        if (Lead == 0xED)
            return Byte <= 0x9F; // no surrogates
        if (Lead == 0xF0)
            return Byte >= 0x90;
        if (Lead == 0xF4)
            return Byte <= 0x8F;
    }
    return true;
}

// How many bytes from the start of Bytes (at most Length) are ASCII, and not
// zero when StopAtZero.
size_t AsciiRunLength(const uint8* Bytes, size_t Length, bool StopAtZero)
{
    size_t N = 0;
#if defined(__SSE2__)
    // Sixteen bytes a step: a set top bit (or a zero byte) ends the run.
    const __m128i Zero = _mm_setzero_si128();
    for (; N + 16 <= Length; N += 16)
    {
        const __m128i Block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes + N));
        int Stop = _mm_movemask_epi8(Block);
        if (StopAtZero)
            Stop |= _mm_movemask_epi8(_mm_cmpeq_epi8(Block, Zero));
        if (Stop != 0)
            return N + size_t(__builtin_ctz(unsigned(Stop)));
    }
#endif
    while (N < Length && Bytes[N] < 0x80 && (Bytes[N] != 0 || !StopAtZero))
        ++N;
    return N;
}

// Widens Count ASCII bytes into Units.
void WidenAscii(const uint8* Bytes, size_t Count, char16_t* Units)
{
    size_t K = 0;
#if defined(__SSE2__)
    const __m128i Zero = _mm_setzero_si128();
    for (; K + 16 <= Count; K += 16)
    {
        const __m128i Block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes + K));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Units + K), _mm_unpacklo_epi8(Block, Zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Units + K + 8), _mm_unpackhi_epi8(Block, Zero));
    }
#endif
    for (; K < Count; ++K)
        Units[K] = static_cast<char16_t>(Bytes[K]);
}

char32_t Assemble(const uint8* S, int Len)
{
    switch (Len)
    {
    case 1:
        return S[0];
    case 2:
        return (char32_t(S[0] & 0x1F) << 6) | (S[1] & 0x3F);
    case 3:
        return (char32_t(S[0] & 0x0F) << 12) | (char32_t(S[1] & 0x3F) << 6) | (S[2] & 0x3F);
    default:
        return (char32_t(S[0] & 0x07) << 18) | (char32_t(S[1] & 0x3F) << 12) | (char32_t(S[2] & 0x3F) << 6) |
               (S[3] & 0x3F);
    }
}

// Decodes whole sequences from Bytes. Returns the number of bytes consumed;
// when AllowIncompleteTail, a valid but unfinished sequence at the end is left
// unconsumed.
template <typename TOut>
size_t DecodeRun(const uint8* Bytes, size_t Length, TOut& Out, bool StopAtZero, bool AllowIncompleteTail)
{
    size_t I = 0;
    while (I < Length)
    {
        const uint8 Lead = Bytes[I];
        if (Lead == 0 && StopAtZero)
            return Length;
        if (Lead < 0x80)
        {
            // A run of ASCII, copied in one go.
            const size_t End = I + 1 + AsciiRunLength(Bytes + I + 1, Length - I - 1, StopAtZero);
            // Widened through a small buffer: growing the text first would zero-fill it.
            char16_t Chunk[256];
            while (I < End)
            {
                const size_t Count = std::min(End - I, sizeof(Chunk) / sizeof(Chunk[0]));
                WidenAscii(Bytes + I, Count, Chunk);
                Out.append(Chunk, Count);
                I += Count;
            }
            continue;
        }
        const int Need = SequenceLength(Lead);
        if (Need == 0)
        {
            Out.push_back(Utf8::ReplacementChar);
            ++I;
            continue;
        }
        int Have = 1;
        while (Have < Need && I + Have < Length && ValidContinuation(Lead, Have, Bytes[I + Have]))
            ++Have;
        if (Have == Need)
        {
            AppendCodePoint(Out, Assemble(Bytes + I, Need));
            I += Need;
        }
        else if (I + Have == Length && AllowIncompleteTail)
        {
            return I;
        }
        else
        {
            // A maximal invalid prefix becomes one replacement character.
            Out.push_back(Utf8::ReplacementChar);
            I += Have;
        }
    }
    return I;
}
void AppendUtf8(std::string& Out, char32_t Cp)
{
    if (Cp < 0x80)
    {
        Out.push_back(static_cast<char>(Cp));
    }
    else if (Cp < 0x800)
    {
        Out.push_back(static_cast<char>(0xC0 | (Cp >> 6)));
        Out.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
    }
    else if (Cp < 0x10000)
    {
        Out.push_back(static_cast<char>(0xE0 | (Cp >> 12)));
        Out.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
    }
    else
    {
        Out.push_back(static_cast<char>(0xF0 | (Cp >> 18)));
        Out.push_back(static_cast<char>(0x80 | ((Cp >> 12) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
    }
}
} // namespace

namespace Utf8
{
std::string Encode(std::u16string_view Text)
{
    std::string Out;
    Out.reserve(Text.size());
    FStreamEncoder Encoder;
    Encoder.Feed(Text, Out);
    Encoder.Flush(Out);
    return Out;
}

void FStreamEncoder::Feed(std::u16string_view Text, std::string& Out)
{
    size_t I = 0;
    if (PendingHigh != 0 && !Text.empty())
    {
        const char16_t High = PendingHigh;
        PendingHigh = 0;
        if (Text[0] >= 0xDC00 && Text[0] <= 0xDFFF)
        {
            AppendUtf8(Out, 0x10000 + ((char32_t(High) - 0xD800) << 10) + (Text[0] - 0xDC00));
            I = 1;
        }
        else
            AppendUtf8(Out, ReplacementChar);
    }
    for (; I < Text.size(); ++I)
    {
        char32_t Cp = Text[I];
        if (Cp < 0x80)
        {
            Out.push_back(static_cast<char>(Cp));
            continue;
        }
        if (Cp >= 0xD800 && Cp <= 0xDBFF)
        {
            if (I + 1 == Text.size())
            {
                PendingHigh = static_cast<char16_t>(Cp); // its pair may start the next piece
                return;
            }
            if (Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF)
            {
                Cp = 0x10000 + ((Cp - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
                ++I;
            }
            else
                Cp = ReplacementChar;
        }
        else if (Cp >= 0xDC00 && Cp <= 0xDFFF)
            Cp = ReplacementChar;
        AppendUtf8(Out, Cp);
    }
}

void FStreamEncoder::Flush(std::string& Out)
{
    if (PendingHigh != 0)
        AppendUtf8(Out, ReplacementChar);
    PendingHigh = 0;
}

std::u16string Decode(const uint8* Bytes, size_t Length)
{
    std::u16string Out;
    if (Bytes == nullptr)
        return Out;
    Out.reserve(Length);
    DecodeRun(Bytes, Length, Out, /*StopAtZero=*/true, /*AllowIncompleteTail=*/false);
    return Out;
}

void Decode(const uint8* Bytes, size_t Length, FString& Out)
{
    if (Bytes == nullptr)
        return;
    Out.Reserve(int32(std::min<size_t>(size_t(Out.Len()) + Length, size_t(INT32_MAX))));
    FStringOut Sink{Out};
    DecodeRun(Bytes, Length, Sink, /*StopAtZero=*/true, /*AllowIncompleteTail=*/false);
}

template <typename TOut> void FStreamDecoder::FeedInto(const uint8* Bytes, size_t Length, TOut& Out)
{
    size_t Offset = 0;
    // Complete a sequence carried over from the previous chunk first.
    while (PendingCount > 0 && Offset < Length)
    {
        const int Need = SequenceLength(Pending[0]);
        if (PendingCount >= Need || !ValidContinuation(Pending[0], PendingCount, Bytes[Offset]))
        {
            Out.push_back(ReplacementChar);
            PendingCount = 0;
            break;
        }
        Pending[PendingCount++] = Bytes[Offset++];
        if (PendingCount == Need)
        {
            AppendCodePoint(Out, Assemble(Pending, Need));
            PendingCount = 0;
        }
    }
    if (PendingCount > 0)
        return; // chunk used up while still incomplete
    const size_t Used = Offset + DecodeRun(Bytes + Offset, Length - Offset, Out, /*StopAtZero=*/false,
                                           /*AllowIncompleteTail=*/true);
    // At most three bytes of an unfinished sequence are left over.
    for (size_t I = Used; I < Length && PendingCount < int(sizeof(Pending)); ++I)
        Pending[PendingCount++] = Bytes[I];
}

void FStreamDecoder::Feed(const uint8* Bytes, size_t Length, std::u16string& Out)
{
    // A byte gives at most one unit (a pending sequence at most one more).
    Out.reserve(Out.size() + Length + 1);
    FeedInto(Bytes, Length, Out);
}

void FStreamDecoder::Feed(const uint8* Bytes, size_t Length, FString& Out)
{
    Out.Reserve(int32(std::min<size_t>(size_t(Out.Len()) + Length + 1, size_t(INT32_MAX))));
    FStringOut Sink{Out};
    FeedInto(Bytes, Length, Sink);
}

void FStreamDecoder::Flush(std::u16string& Out)
{
    if (PendingCount > 0)
        Out.push_back(ReplacementChar);
    PendingCount = 0;
}

void FStreamDecoder::Flush(FString& Out)
{
    if (PendingCount > 0)
        Out.AppendChar(ReplacementChar);
    PendingCount = 0;
}
} // namespace Utf8
