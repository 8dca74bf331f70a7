#pragma once

#include "core/Array.h"
#include "core/String.h"

// Receiving side of the TCP message framing of one connection: turns the text
// of successive reads into messages framed by a header and a footer marker.
//
// Each read is judged on its own (begins with the header, ends with the
// footer, the footer followed by "\r\n" or by "\r"; markers compare ignoring
// ASCII case, an empty marker never matches), with these additions for data
// that the network splits between reads:
// - a read whose end could be the start of a marker is held back; when the
//   next read completes that marker the two are judged as one read, otherwise
//   the held read is judged alone first, so the result is the same as if the
//   marker had not been split;
// - a line break ("\r\n", "\r" or "\n") that the network split from the
//   footer of the message delivered last is dropped instead of making a
//   message of its own (that message then ends without it);
// - the read that ends a message judges the text accumulated by earlier reads
//   together with its own, as one read: frames completed inside earlier reads
//   are split off, and the accumulated text leads the first message.
//
// Memory: an open message (and held-back text) is capped at
// MaxOpenMessageLength UTF-16 code units. A message that grows past the cap is
// dropped whole: everything up to and including the next footer is discarded,
// then framing goes on normally with what follows.
class FTCPMessageFramer
{
public:
    static constexpr int32 MaxOpenMessageLength = 16 * 1024 * 1024;

    FTCPMessageFramer(FString InHeader, FString InFooter);

    // The text of one read; appends the messages it completes to OutMessages.
    void parseFramedMessages(const FString& ReadText, TArray<FString>& OutMessages);

    // A failed read: the open message's text is dropped (it stays open).
    void DropPendingText();

    bool IsInMessage() const { return bInMessage; }
    bool IsDiscarding() const { return bDiscarding; }

private:
    void JudgeRead(FString Text, TArray<FString>& OutMessages);
    void DiscardUntilFooter(FString& Text);
    bool EndsWithFooterVariant(const FString& Text) const;
    void CutFooter(FString& Text) const;
    bool EndsWithPartialMarker(const FString& Text) const;
    bool ContinuesMarker(const FString& Held, const FString& Next) const;
    void EnterDiscarding(const FString& Tail);

    FString Header;
    TArray<FString> FooterVariants; // non-empty forms: footer, footer + "\r\n", footer + "\r"
    FString Footer;
    int32 LongestMarker = 0;

    FString PendingText; // text of the open message
    FString HeldText;    // a read held back because its end may start a marker
    bool bInMessage = false;
    enum class ELineBreak : uint8
    {
        None,
        AfterFooter, // the last read ended with the footer: drop a leading "\r\n" or "\r"
        AfterCR,     // the last read ended with footer + "\r": drop a leading "\n"
    };
    ELineBreak LineBreakToDrop = ELineBreak::None;
    bool bDiscarding = false;
};
