#pragma once

#include "core/Array.h"
#include "core/CoreTypes.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace ESearchCase
{
enum Type
{
    CaseSensitive,
    IgnoreCase, // ignores the case of the ASCII letters A-Z only
};
}

namespace ESearchDir
{
enum Type
{
    FromStart,
    FromEnd,
};
}

// Engine text: UTF-16 code units.
class FString
{
public:
    FString() = default;
    FString(const TCHAR* Text) : Data(Text ? Text : u"") {}
    FString(std::u16string Text) : Data(std::move(Text)) {}
    FString(std::u16string_view Text) : Data(Text) {}
    // Narrow text is read as UTF-8.
    FString(const char* Utf8Text);
    FString(const std::string& Utf8Text);

    static FString FromUtf8(const uint8* Bytes, size_t Length);
    static FString FromInt(int64 Value);
    static FString Chr(TCHAR C) { return FString(std::u16string(1, C)); }
    // Formats with printf rules; %s takes a UTF-8 const char*.
    static FString Printf(const char* Format, ...) __attribute__((format(printf, 1, 2)));

    int32 Len() const { return static_cast<int32>(Data.size()); }
    bool IsEmpty() const { return Data.empty(); }
    void Empty() { Data.clear(); }
    const TCHAR* operator*() const { return Data.c_str(); }
    TCHAR& operator[](int32 Index) { return Data[static_cast<size_t>(Index)]; }
    const TCHAR& operator[](int32 Index) const { return Data[static_cast<size_t>(Index)]; }

    const std::u16string& Str() const { return Data; }
    std::u16string& Str() { return Data; }
    std::u16string_view View() const { return Data; }
    std::string ToUtf8() const;

    FString& operator+=(const FString& Other)
    {
        Data += Other.Data;
        return *this;
    }
    FString& operator+=(const TCHAR* Other)
    {
        Data += Other;
        return *this;
    }
    FString& operator+=(TCHAR C)
    {
        Data.push_back(C);
        return *this;
    }
    friend FString operator+(FString A, const FString& B)
    {
        A += B;
        return A;
    }
    friend FString operator+(FString A, const TCHAR* B)
    {
        A += B;
        return A;
    }
    friend FString operator+(const TCHAR* A, const FString& B) { return FString(A) + B; }
    void AppendChar(TCHAR C) { Data.push_back(C); }
    void Append(const FString& Other) { Data += Other.Data; }

    // Exact comparison, code unit by code unit.
    friend bool operator==(const FString& A, const FString& B) { return A.Data == B.Data; }
    friend bool operator!=(const FString& A, const FString& B) { return A.Data != B.Data; }
    friend bool operator<(const FString& A, const FString& B) { return A.Data < B.Data; }
    bool Equals(const FString& Other, ESearchCase::Type Case = ESearchCase::CaseSensitive) const;

    // Begins with, ends with, contains and the removals: an empty text never matches.
    bool StartsWith(const FString& Prefix, ESearchCase::Type Case = ESearchCase::IgnoreCase) const;
    bool EndsWith(const FString& Suffix, ESearchCase::Type Case = ESearchCase::IgnoreCase) const;
    // Index of the first (or last) match, or -1. An empty SubStr is found at the search start.
    int32 Find(const FString& SubStr, ESearchCase::Type Case = ESearchCase::IgnoreCase,
               ESearchDir::Type Dir = ESearchDir::FromStart, int32 StartPosition = -1) const;
    bool Contains(const FString& SubStr, ESearchCase::Type Case = ESearchCase::IgnoreCase) const
    {
        return !SubStr.IsEmpty() && Find(SubStr, Case) != -1;
    }
    // Remove a matching prefix or suffix; true when one was removed.
    bool RemoveFromStart(const FString& Prefix, ESearchCase::Type Case = ESearchCase::IgnoreCase);
    bool RemoveFromEnd(const FString& Suffix, ESearchCase::Type Case = ESearchCase::IgnoreCase);

    FString Mid(int32 Start, int32 Count = INT32_MAX) const;
    FString Left(int32 Count) const { return Mid(0, Count); }
    FString Right(int32 Count) const;
    FString LeftChop(int32 Count) const { return Left(Len() - Count); }
    FString RightChop(int32 Count) const { return Mid(Count); }

    // Splits at every Delimiter; empty pieces are dropped when CullEmpty. Returns the piece count.
    int32 ParseIntoArray(TArray<FString>& Out, const FString& Delimiter, bool CullEmpty = true) const;

    // Trims white space (space, tab, CR, LF, VT, FF).
    FString TrimStartAndEnd() const;
    FString TrimStart() const;
    FString TrimEnd() const;
    FString ToUpper() const;
    FString ToLower() const;
    FString Replace(const FString& From, const FString& To,
                    ESearchCase::Type Case = ESearchCase::IgnoreCase) const;

    bool IsNumeric() const;

private:
    std::u16string Data;
};

// Case folding used by text-keyed maps: ASCII A-Z only.
inline TCHAR FoldAsciiCase(TCHAR C)
{
    return (C >= u'A' && C <= u'Z') ? static_cast<TCHAR>(C + 32) : C;
}

struct FStringCaseInsensitiveHash
{
    size_t operator()(const FString& S) const;
};
struct FStringCaseInsensitiveEqual
{
    bool operator()(const FString& A, const FString& B) const { return A.Equals(B, ESearchCase::IgnoreCase); }
};

// C-library style conversions on engine text.
namespace FCString
{
// Reads like C's atoi (leading white space, one sign, digits up to the first
// non-digit, 0 without digits), but a value outside int32 saturates to
// INT32_MIN / INT32_MAX instead of being undefined. Overflowed reports it.
int32 Atoi(const TCHAR* Text, bool* Overflowed = nullptr);
int64 Atoi64(const TCHAR* Text, bool* Overflowed = nullptr);
bool IsWhitespace(TCHAR C);
} // namespace FCString

std::ostream& operator<<(std::ostream& Os, const FString& S);
void PrintTo(const FString& S, std::ostream* Os);

template <> struct std::hash<FString>
{
    size_t operator()(const FString& S) const { return std::hash<std::u16string>()(S.Str()); }
};
