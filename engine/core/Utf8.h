#pragma once

#include "core/CoreTypes.h"

#include <string>
#include <string_view>

class FString;

// UTF-8 <-> UTF-16 conversion. Malformed input becomes U+FFFD; unpaired
// surrogates are encoded as U+FFFD too.
namespace Utf8
{
constexpr char16_t ReplacementChar = 0xFFFD;

// Encodes UTF-16 text as UTF-8 bytes, without a terminator.
std::string Encode(std::u16string_view Text);

// Decodes at most Length bytes, stopping at the first zero byte.
std::u16string Decode(const uint8* Bytes, size_t Length);
// The same, appended to Out in place.
void Decode(const uint8* Bytes, size_t Length, FString& Out);

// Incremental encoder: text fed in pieces encodes as the pieces joined would,
// a surrogate pair split between two pieces included.
class FStreamEncoder
{
public:
    // Appends the UTF-8 bytes of Text to Out.
    void Feed(std::u16string_view Text, std::string& Out);
    // Ends the text: a high surrogate still waiting for its pair becomes U+FFFD.
    void Flush(std::string& Out);

private:
    char16_t PendingHigh = 0;
};

// Incremental decoder: an incomplete sequence at the end of one chunk is
// carried into the next. A zero byte is decoded as U+0000 here; callers that
// need C-string semantics use Decode.
class FStreamDecoder
{
public:
    // Appends the decoded text of Bytes to Out.
    void Feed(const uint8* Bytes, size_t Length, std::u16string& Out);
    void Feed(const uint8* Bytes, size_t Length, FString& Out);
    // Ends the stream: a pending incomplete sequence becomes U+FFFD.
    void Flush(std::u16string& Out);
    void Flush(FString& Out);
    bool HasPending() const { return PendingCount > 0; }
    void Reset() { PendingCount = 0; }

private:
    template <typename TOut> void FeedInto(const uint8* Bytes, size_t Length, TOut& Out);

    uint8 Pending[4] = {};
    int PendingCount = 0;
};
} // namespace Utf8
