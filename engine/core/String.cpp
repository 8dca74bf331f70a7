/*
 * Keeps text as UTF-16 units with a zero unit behind them, inline or in a heap block that copies
 * may share, and searches, cuts, converts and parses it. Changes get their pointer from the
 * non-const Units(), which unshares a shared block first, and end in SetLength(), which stores the
 * size and the terminator; Grow() makes room beforehand. Queries read a View(), and many of them
 * compare through RegionEquals(). Narrow text comes in through Utf8::Decode and leaves through
 * Utf8::Encode. A pointer or view taken earlier goes stale once the text grows, unshares or frees
 * its block.
 */
#include "core/String.h"

#include "core/Utf8.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace
{
bool UnitsEqual(TCHAR A, TCHAR B, ESearchCase::Type Case)
{
    return Case == ESearchCase::CaseSensitive ? A == B : FoldAsciiCase(A) == FoldAsciiCase(B);
}

// An empty B matches at any Offset up to A.size(), so callers for which an empty text must not
// match test for that themselves.
bool RegionEquals(std::u16string_view A, size_t Offset, std::u16string_view B, ESearchCase::Type Case)
{
    if (Offset + B.size() > A.size())
        return false;
    for (size_t I = 0; I < B.size(); ++I)
        if (!UnitsEqual(A[Offset + I], B[I], Case))
            return false;
    return true;
}
} // namespace

// Delegating to the default constructor first makes a null pointer give an empty text.
FString::FString(const char* Utf8Text) : FString()
{
    if (Utf8Text)
        Assign(
            Utf8::Decode(reinterpret_cast<const uint8*>(Utf8Text), std::char_traits<char>::length(Utf8Text)));
}

// Decoding stops at the first zero byte, so a string holding "ab", a zero and "cd" becomes the two
// units "ab".
FString::FString(const std::string& Utf8Text)
    : FString(Utf8::Decode(reinterpret_cast<const uint8*>(Utf8Text.data()), Utf8Text.size()))
{
}

// Makes room for at least Needed units and keeps the text, its size and its terminator. On a throw
// the text is unchanged, because the members are set only after the allocation succeeded.
void FString::Grow(size_t Needed)
{
    if (Needed > size_t(UINT32_MAX - 1))
        throw std::length_error("text too long");
    // Doubling keeps repeated appends cheap: an inline text that needs 33 units gets max(33, 64) =
    // 64. The cap leaves Capacity + 1, terminator included, within uint32.
    size_t NewCapacity = std::max<size_t>(Needed, size_t(CapacityUnits()) * 2);
    NewCapacity = std::min<size_t>(NewCapacity, size_t(UINT32_MAX - 1));
    const size_t Bytes = sizeof(FBlockHeader) + (NewCapacity + 1) * sizeof(TCHAR);
    // Only a block that no other text uses may be resized, since realloc can move it. The header
    // moves along, so an Unshareable mark survives.
    if (Capacity && !IsShared())
    {
        // A large block grows in place or is remapped (glibc), never copied beside the old one.
        auto* Block = static_cast<FBlockHeader*>(std::realloc(Header(), Bytes));
        if (!Block)
            throw std::bad_alloc();
        Heap = reinterpret_cast<TCHAR*>(Block + 1);
    }
    else
    {
        auto* Block = static_cast<FBlockHeader*>(std::malloc(Bytes));
        if (!Block)
            throw std::bad_alloc();
        *Block = FBlockHeader{1, 0};
        auto* Fresh = reinterpret_cast<TCHAR*>(Block + 1);
        // The const Units() reads a shared block without unsharing it, which would cost a second
        // allocation.
        std::char_traits<TCHAR>::copy(Fresh, std::as_const(*this).Units(), Size + 1);
        // Header() is computed from Heap, so the old block is released before Heap changes. Heap
        // also overlays Inline, so an inline text must be copied out by now.
        if (Capacity)
            Release(Header());
        Heap = Fresh;
    }
    Capacity = uint32(NewCapacity);
}

// Called by Units() when the block is shared. Capacity stays the same, so room checked by the
// caller before still holds.
void FString::Unshare()
{
    const size_t Bytes = sizeof(FBlockHeader) + (size_t(Capacity) + 1) * sizeof(TCHAR);
    auto* Block = static_cast<FBlockHeader*>(std::malloc(Bytes));
    if (!Block)
        throw std::bad_alloc();
    *Block = FBlockHeader{1, 0};
    auto* Fresh = reinterpret_cast<TCHAR*>(Block + 1);
    std::char_traits<TCHAR>::copy(Fresh, Heap, size_t(Size) + 1);
    // Release() rather than a bare decrement: the other sharers may have let go since the check,
    // which leaves this text to free the block.
    Release(Header());
    Heap = Fresh;
}

// A shared block that is already large enough stays shared, so the next change still allocates.
void FString::Reserve(int32 Count)
{
    if (Count > 0 && uint32(Count) > CapacityUnits())
        Grow(size_t(Count));
}

void FString::AppendUnits(const TCHAR* Text, size_t Count)
{
    // Returning here also keeps a shared block shared when nothing is added.
    if (Count == 0)
        return;
    const size_t Needed = size_t(Size) + Count;
    // Text may point into this string's own block, which growing or
    // unsharing moves: it is copied first then.
    const TCHAR* Own = std::as_const(*this).Units();
    if (Text >= Own && Text < Own + Size && (Needed > CapacityUnits() || IsShared()))
    {
        const std::u16string Copy(Text, Count);
        // The copy lies outside this block, so the nested call does not come back to this branch.
        AppendUnits(Copy.data(), Count);
        return;
    }
    if (Needed > CapacityUnits())
        Grow(Needed);
    std::char_traits<TCHAR>::move(Units() + Size, Text, Count);
    SetLength(uint32(Needed));
}

void FString::Assign(std::u16string_view Text)
{
    // Building the new text apart avoids copying old units that are about to be dropped, and lets
    // Text point into the old block, which is freed only by the move.
    if (Text.size() > CapacityUnits() || IsShared())
    {
        FString Fresh(Text);
        *this = std::move(Fresh);
        return;
    }
    // Text may be a part of this same text, so the ranges can overlap; move allows that.
    std::char_traits<TCHAR>::move(Units(), Text.data(), Text.size());
    SetLength(uint32(Text.size()));
}

// Decodes straight into the result, without a std::u16string in between. Null Bytes give an empty
// text.
FString FString::FromUtf8(const uint8* Bytes, size_t Length)
{
    FString Text;
    Utf8::Decode(Bytes, Length, Text);
    return Text;
}

FString FString::FromInt(int64 Value)
{
    return FString(std::to_string(Value));
}

FString FString::Printf(const char* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    // The measuring pass uses up its va_list, so it gets a copy and Args stays fresh for the
    // writing pass.
    va_list Copy;
    va_copy(Copy, Args);
    const int Needed = std::vsnprintf(nullptr, 0, Format, Copy);
    va_end(Copy);
    std::string Out(Needed > 0 ? static_cast<size_t>(Needed) : 0, '\0');
    // The extra one is for the terminator, which lands on the string's own closing zero. A format
    // error or an empty result skips this and gives an empty text.
    if (Needed > 0)
        std::vsnprintf(Out.data(), Out.size() + 1, Format, Args);
    va_end(Args);
    return FString(Out);
}

std::string FString::ToUtf8() const
{
    const std::u16string_view Data = View();
    return Utf8::Encode(Data);
}

bool FString::Equals(const FString& Other, ESearchCase::Type Case) const
{
    const std::u16string_view Data = View();
    // The sizes must be compared first: RegionEquals alone would accept "ab" as equal to "abc".
    return Data.size() == Other.View().size() && RegionEquals(Data, 0, Other.View(), Case);
}

bool FString::StartsWith(const FString& Prefix, ESearchCase::Type Case) const
{
    const std::u16string_view Data = View();
    return !Prefix.View().empty() && RegionEquals(Data, 0, Prefix.View(), Case);
}

bool FString::EndsWith(const FString& Suffix, ESearchCase::Type Case) const
{
    const std::u16string_view Data = View();
    // The size test must come before the subtraction below, which would wrap around for a suffix
    // longer than the text.
    return !Suffix.View().empty() && Suffix.View().size() <= Data.size() &&
           RegionEquals(Data, Data.size() - Suffix.View().size(), Suffix.View(), Case);
}

int32 FString::Find(const FString& SubStr, ESearchCase::Type Case, ESearchDir::Type Dir,
                    int32 StartPosition) const
{
    const std::u16string_view Data = View();
    const int64 N = static_cast<int64>(Data.size());
    const int64 M = static_cast<int64>(SubStr.View().size());
    if (M > N)
        return -1;
    if (Dir == ESearchDir::FromStart)
    {
        const int64 From = StartPosition < 0 ? 0 : StartPosition;
        for (int64 I = From; I + M <= N; ++I)
            if (RegionEquals(Data, static_cast<size_t>(I), SubStr.View(), Case))
                return static_cast<int32>(I);
    }
    else
    {
        // Searching backwards, StartPosition is where a match must end at the latest. For "abc" in
        // "abcabc", -1 starts at index 3 and finds 3; 5 starts at min(5 - 3, 3) = 2 and finds 0. A
        // position below M gives a negative start and so -1.
        int64 From = StartPosition < 0 ? N - M : std::min<int64>(StartPosition - M, N - M);
        for (int64 I = From; I >= 0; --I)
            if (RegionEquals(Data, static_cast<size_t>(I), SubStr.View(), Case))
                return static_cast<int32>(I);
    }
    return -1;
}

bool FString::RemoveFromStart(const FString& Prefix, ESearchCase::Type Case)
{
    if (Prefix.IsEmpty() || !StartsWith(Prefix, Case))
        return false;
    // Read before the text changes, since Prefix may be this very object.
    const uint32 Cut = uint32(Prefix.Len());
    // Whichever Units() call runs first unshares the block, so both pointers lie in the same one.
    // SetLength() then writes the terminator, which is not moved here.
    std::char_traits<TCHAR>::move(Units(), Units() + Cut, Size - Cut);
    SetLength(Size - Cut);
    return true;
}

bool FString::RemoveFromEnd(const FString& Suffix, ESearchCase::Type Case)
{
    if (Suffix.IsEmpty() || !EndsWith(Suffix, Case))
        return false;
    SetLength(Size - uint32(Suffix.Len()));
    return true;
}

FString FString::Mid(int32 Start, int32 Count) const
{
    const std::u16string_view Data = View();
    const int64 N = static_cast<int64>(Data.size());
    int64 S = std::clamp<int64>(Start, 0, N);
    // The end is counted from the unclamped Start, so units before the text use up Count: Mid(-2,
    // 5) gives the first three units. The 64-bit sum keeps Start plus the default INT32_MAX from
    // overflowing.
    int64 E = std::clamp<int64>(static_cast<int64>(Start) + std::max<int64>(Count, 0), S, N);
    return FString(Data.substr(static_cast<size_t>(S), static_cast<size_t>(E - S)));
}

FString FString::Right(int32 Count) const
{
    const int32 N = Len();
    return Mid(std::max(0, N - std::max(0, Count)));
}

int32 FString::ParseIntoArray(TArray<FString>& Out, const FString& Delimiter, bool CullEmpty) const
{
    const std::u16string_view Data = View();
    Out.Reset();
    // An empty delimiter would be found at Begin again and again without advancing, so the whole
    // text becomes the one piece.
    if (Delimiter.IsEmpty())
    {
        if (!IsEmpty() || !CullEmpty)
            Out.Add(*this);
        return Out.Num();
    }
    size_t Begin = 0;
    while (true)
    {
        // Delimiters match by exact case. "a,,b" split at "," gives "a" and "b", or "a", "" and
        // "b" without CullEmpty; a delimiter at the end likewise leaves a last empty piece.
        const size_t Pos = Data.find(Delimiter.View(), Begin);
        const size_t End = Pos == std::u16string::npos ? Data.size() : Pos;
        if (End > Begin || !CullEmpty)
            Out.Add(FString(Data.substr(Begin, End - Begin)));
        if (Pos == std::u16string::npos)
            break;
        Begin = Pos + Delimiter.View().size();
    }
    return Out.Num();
}

FString FString::TrimStart() const
{
    const std::u16string_view Data = View();
    size_t I = 0;
    while (I < Data.size() && FCString::IsWhitespace(Data[I]))
        ++I;
    return FString(Data.substr(I));
}

FString FString::TrimEnd() const
{
    const std::u16string_view Data = View();
    size_t N = Data.size();
    while (N > 0 && FCString::IsWhitespace(Data[N - 1]))
        --N;
    return FString(Data.substr(0, N));
}

FString FString::TrimStartAndEnd() const
{
    return TrimStart().TrimEnd();
}

FString FString::ToUpper() const
{
    const std::u16string_view Data = View();
    std::u16string Out(Data);
    // Only ASCII letters change; other units, such as accented letters, stay as they are.
    for (auto& C : Out)
        if (C >= u'a' && C <= u'z')
            C = static_cast<TCHAR>(C - 32);
    return FString(std::move(Out));
}

FString FString::ToLower() const
{
    const std::u16string_view Data = View();
    std::u16string Out(Data);
    for (auto& C : Out)
        C = FoldAsciiCase(C);
    return FString(std::move(Out));
}

FString FString::Replace(const FString& From, const FString& To, ESearchCase::Type Case) const
{
    const std::u16string_view Data = View();
    // An empty From would match everywhere without moving I, and the loop would not end.
    if (From.IsEmpty())
        return *this;
    std::u16string Out;
    size_t I = 0;
    while (I < Data.size())
    {
        if (RegionEquals(Data, I, From.View(), Case))
        {
            Out += To.View();
            // Goes on behind the match, so inserted text is not searched again: replacing "aa" by
            // "b" in "aaa" gives "ba".
            I += From.View().size();
        }
        else
        {
            Out.push_back(Data[I++]);
        }
    }
    return FString(std::move(Out));
}

// Accepts one leading sign, digits and at most one dot: "+1.5", ".5" and "5." pass, while "-", "."
// and "1.2.3" do not.
bool FString::IsNumeric() const
{
    const std::u16string_view Data = View();
    if (Data.empty())
        return false;
    size_t I = (Data[0] == u'-' || Data[0] == u'+') ? 1 : 0;
    bool Digits = false, Dot = false;
    for (; I < Data.size(); ++I)
    {
        if (Data[I] >= u'0' && Data[I] <= u'9')
            Digits = true;
        else if (Data[I] == u'.' && !Dot)
            Dot = true;
        else
            return false;
    }
    return Digits;
}

// Folds the same letters as Equals() with IgnoreCase, so texts that compare equal there hash
// alike, as an unordered container requires.
size_t FStringCaseInsensitiveHash::operator()(const FString& S) const
{
    // FNV-1a over folded code units.
    uint64 H = 1469598103934665603ull;
    // S is const, so this takes the const begin() and end() and does not mark the block
    // Unshareable.
    for (TCHAR C : S)
    {
        H ^= FoldAsciiCase(C);
        H *= 1099511628211ull;
    }
    return static_cast<size_t>(H);
}

namespace FCString
{
// The zero unit is not white space, which is what stops the skipping loop in Atoi64() at the end
// of a text.
bool IsWhitespace(TCHAR C)
{
    return C == u' ' || C == u'\t' || C == u'\n' || C == u'\r' || C == u'\v' || C == u'\f';
}

int64 Atoi64(const TCHAR* Text, bool* Overflowed)
{
    if (Overflowed)
        *Overflowed = false;
    if (!Text)
        return 0;
    while (IsWhitespace(*Text))
        ++Text;
    bool Negative = false;
    if (*Text == u'+' || *Text == u'-')
        Negative = *Text++ == u'-';
    uint64 Magnitude = 0;
    bool Over = false;
    // The negative side reaches one further: 9223372036854775808 is in range only with a minus
    // sign.
    const uint64 Limit =
        Negative ? uint64(std::numeric_limits<int64>::max()) + 1 : uint64(std::numeric_limits<int64>::max());
    for (; *Text >= u'0' && *Text <= u'9'; ++Text)
    {
        const uint64 Digit = uint64(*Text - u'0');
        // Tests Magnitude * 10 + Digit > Limit without computing a product that could wrap. With
        // 922337203685477580 so far and no minus, a 7 still fits, but an 8 gives (Limit - 8) / 10
        // = 922337203685477579 and overflows.
        if (Over || Magnitude > (Limit - Digit) / 10)
            Over = true;
        else
            Magnitude = Magnitude * 10 + Digit;
    }
    if (Over)
    {
        if (Overflowed)
            *Overflowed = true;
        return Negative ? std::numeric_limits<int64>::min() : std::numeric_limits<int64>::max();
    }
    // Negating while unsigned also covers the magnitude of the int64 minimum, which has no
    // positive int64 counterpart.
    return Negative ? static_cast<int64>(0 - Magnitude) : static_cast<int64>(Magnitude);
}

int32 Atoi(const TCHAR* Text, bool* Overflowed)
{
    bool Over = false;
    const int64 V = Atoi64(Text, &Over);
    if (Over || V > std::numeric_limits<int32>::max() || V < std::numeric_limits<int32>::min())
    {
        if (Overflowed)
            *Overflowed = true;
        // Atoi64() saturates with the sign kept, so V < 0 picks the right end even when int64
        // overflowed too. "3000000000" fits int64 but gives INT32_MAX here.
        return V < 0 ? std::numeric_limits<int32>::min() : std::numeric_limits<int32>::max();
    }
    if (Overflowed)
        *Overflowed = false;
    return static_cast<int32>(V);
}
} // namespace FCString

std::ostream& operator<<(std::ostream& Os, const FString& S)
{
    return Os << S.ToUtf8();
}
// The quotes make an empty text and outer white space visible; quotes inside the text are not
// escaped.
void PrintTo(const FString& S, std::ostream* Os)
{
    *Os << '"' << S.ToUtf8() << '"';
}
