#pragma once

#include "core/Array.h"
#include "core/CoreTypes.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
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

// Engine text: UTF-16 code units, always followed by a zero unit. Texts of up
// to InlineCapacity units live inside the object; longer ones on the heap.
//
// Copies of a text of at least ShareMinUnits units share its heap block until
// one of them is changed (it then takes a block of its own first). The count
// of sharers is atomic, so copies may go to other threads; one FString object
// is still used by one thread at a time. Once a mutable reference into a text
// has been handed out (operator[], begin, end), its block is never shared.
class FString
{
public:
    static constexpr int32 InlineCapacity = 32;
    static constexpr int32 ShareMinUnits = 1024;

    FString() { Inline[0] = 0; }
    FString(const TCHAR* Text) : FString(std::u16string_view(Text ? Text : u"")) {}
    FString(const std::u16string& Text) : FString(std::u16string_view(Text)) {}
    FString(std::u16string_view Text)
    {
        Inline[0] = 0;
        AppendUnits(Text.data(), Text.size());
    }
    // Narrow text is read as UTF-8.
    FString(const char* Utf8Text);
    FString(const std::string& Utf8Text);

    FString(const FString& Other)
    {
        if (Other.IsInline())
            CopyInline(Other);
        else if (Other.CanShare())
            ShareFrom(Other);
        else
        {
            Inline[0] = 0;
            AppendUnits(Other.Units(), Other.Size);
        }
    }
    FString(FString&& Other) noexcept { TakeFrom(Other); }
    FString& operator=(const FString& Other)
    {
        if (this != &Other)
        {
            if (IsInline() && Other.IsInline())
                CopyInline(Other);
            else if (Other.CanShare())
            {
                FString Copy(Other);
                *this = std::move(Copy);
            }
            else
                Assign(Other.View());
        }
        return *this;
    }
    FString& operator=(FString&& Other) noexcept
    {
        if (this != &Other)
        {
            FreeHeap();
            TakeFrom(Other);
        }
        return *this;
    }
    FString& operator=(const TCHAR* Text)
    {
        Assign(std::u16string_view(Text ? Text : u""));
        return *this;
    }
    ~FString() { FreeHeap(); }

    static FString FromUtf8(const uint8* Bytes, size_t Length);
    static FString FromInt(int64 Value);
    static FString Chr(TCHAR C) { return FString(std::u16string_view(&C, 1)); }
    // Formats with printf rules; %s takes a UTF-8 const char*.
    static FString Printf(const char* Format, ...) __attribute__((format(printf, 1, 2)));

    int32 Len() const { return static_cast<int32>(Size); }
    bool IsEmpty() const { return Size == 0; }
    // Whether another text shares this one's units (copies of a long text do until one changes).
    bool SharesUnits() const { return IsShared(); }
    void Empty()
    {
        if (IsShared())
        {
            FreeHeap();
            Size = 0;
            Capacity = 0;
            Inline[0] = 0;
        }
        else
            SetLength(0);
    }
    // Room for Count units without growing again.
    void Reserve(int32 Count);
    // Whether the text lives inside the object.
    bool IsInline() const { return Capacity == 0; }
    const TCHAR* operator*() const { return Units(); }
    TCHAR& operator[](int32 Index) { return MutableUnits()[Index]; }
    const TCHAR& operator[](int32 Index) const { return Units()[Index]; }
    TCHAR* begin() { return MutableUnits(); }
    TCHAR* end() { return MutableUnits() + Size; }
    const TCHAR* begin() const { return Units(); }
    const TCHAR* end() const { return Units() + Size; }

    // A copy as a standard string; View() reads in place.
    const std::u16string Str() const { return std::u16string(View()); }
    std::u16string_view View() const { return {Units(), Size}; }
    std::string ToUtf8() const;

    FString& operator+=(const FString& Other)
    {
        AppendUnits(Other.Units(), Other.Size);
        return *this;
    }
    FString& operator+=(const TCHAR* Other)
    {
        const std::u16string_view V(Other ? Other : u"");
        AppendUnits(V.data(), V.size());
        return *this;
    }
    FString& operator+=(TCHAR C)
    {
        AppendChar(C);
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
    void AppendChar(TCHAR C)
    {
        if (Size < CapacityUnits() && !IsShared())
        {
            TCHAR* U = Units();
            U[Size++] = C;
            U[Size] = 0;
        }
        else
            AppendUnits(&C, 1);
    }
    void Append(const FString& Other) { AppendUnits(Other.Units(), Other.Size); }
    void AppendUnits(const TCHAR* Text, size_t Count);

    // Exact comparison, code unit by code unit.
    friend bool operator==(const FString& A, const FString& B) { return A.View() == B.View(); }
    friend bool operator!=(const FString& A, const FString& B) { return A.View() != B.View(); }
    friend bool operator<(const FString& A, const FString& B) { return A.View() < B.View(); }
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
    // Ahead of a heap text's units: how many FStrings share the block, or
    // Unshareable for one that handed out a mutable reference.
    struct FBlockHeader
    {
        int32 Sharers;
        int32 Unused;
    };
    static constexpr int32 Unshareable = -1;

    // For a change: a shared block is first replaced by one of this text's own.
    TCHAR* Units()
    {
        if (!Capacity)
            return Inline;
        if (IsShared())
            Unshare();
        return Heap;
    }
    const TCHAR* Units() const { return Capacity ? Heap : Inline; }
    // For a reference handed out: the block is this text's own and stays so.
    TCHAR* MutableUnits()
    {
        TCHAR* U = Units();
        if (Capacity)
            Sharers().store(Unshareable, std::memory_order_relaxed);
        return U;
    }
    FBlockHeader* Header() const { return reinterpret_cast<FBlockHeader*>(Heap) - 1; }
    std::atomic_ref<int32> Sharers() const { return std::atomic_ref<int32>(Header()->Sharers); }
    bool IsShared() const { return Capacity && Sharers().load(std::memory_order_acquire) > 1; }
    bool CanShare() const
    {
        return Capacity && Size >= uint32(ShareMinUnits) && Sharers().load(std::memory_order_relaxed) > 0;
    }
    void ShareFrom(const FString& Other)
    {
        Other.Sharers().fetch_add(1, std::memory_order_relaxed);
        Size = Other.Size;
        Capacity = Other.Capacity;
        Heap = Other.Heap;
    }
    void Unshare();
    uint32 CapacityUnits() const { return Capacity ? Capacity : uint32(InlineCapacity); }
    void Assign(std::u16string_view Text);
    void SetLength(uint32 Count)
    {
        TCHAR* U = Units();
        Size = Count;
        U[Size] = 0;
    }
    void Grow(size_t Needed);
    void FreeHeap()
    {
        if (Capacity)
            Release(Header());
    }
    static void Release(FBlockHeader* Block)
    {
        std::atomic_ref<int32> Count(Block->Sharers);
        // A count of one (or unshareable) cannot change under its only owner.
        if (Count.load(std::memory_order_acquire) <= 1 || Count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            std::free(Block);
    }
    // Copies an inline text whole: a fixed-size copy is cheaper than measuring it.
    void CopyInline(const FString& Other)
    {
        Size = Other.Size;
        Capacity = 0;
        std::memcpy(Inline, Other.Inline, sizeof(Inline));
    }
    // Takes Other's text and leaves it empty; this holds no heap block.
    void TakeFrom(FString& Other) noexcept
    {
        Size = Other.Size;
        Capacity = Other.Capacity;
        if (Capacity)
            Heap = Other.Heap;
        else
            std::memcpy(Inline, Other.Inline, sizeof(Inline));
        Other.Size = 0;
        Other.Capacity = 0;
        Other.Inline[0] = 0;
    }

    uint32 Size = 0;
    uint32 Capacity = 0; // heap units without the terminator; 0 while inline
    union
    {
        TCHAR Inline[InlineCapacity + 1];
        TCHAR* Heap;
    };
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
    size_t operator()(const FString& S) const { return std::hash<std::u16string_view>()(S.View()); }
};
