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
// - a line break that follows a footer stays in its message only when it
//   comes in the same read; with a header, one that the network split from
//   the footer ("\r\n", "\r", or the "\n" of a split "\r\n") is dropped when
//   it starts the next read, and no later text is touched; without a header a
//   line break that starts a read begins the next message;
// - the read that ends a message judges the text accumulated by earlier reads
//   together with its own, as one read: frames completed inside earlier reads
//   are split off, and the accumulated text leads the first message;
// - without a header, text after a footer (or from the start) is the open
//   message, delivered whole with the read that ends with its footer.
//
// Memory: an open message (and held-back text) is capped at
// MaxOpenMessageBytes of memory (UTF-16, two bytes a code unit: 16 Mi code
// units, a 16 MiB ASCII message). A message that grows past the cap is
// dropped whole: everything up to and including the next footer is discarded,
// then framing goes on normally with what follows.
class FTCPMessageFramer
{
public:
    static constexpr int64 MaxOpenMessageBytes = int64(32) << 20;

    FTCPMessageFramer(FString InHeader, FString InFooter);

    // The text of one read, taken (it becomes part of the open message in
    // place); appends the messages it completes to OutMessages.
    void parseFramedMessages(FString ReadText, TArray<FString>& OutMessages);

    // A failed read: the open message's text is dropped (it stays open).
    void DropPendingText();

    bool IsInMessage() const { return bInMessage; }
    bool IsDiscarding() const { return bDiscarding; }

private:
    void JudgeRead(FString Text, TArray<FString>& OutMessages);
    void AppendPending(FString Text);
    void DiscardUntilFooter(FString& Text);
    bool EndsWithFooterVariant(const FString& Text) const;
    void CutFooter(FString& Text) const;
    bool EndsWithPartialMarker(const FString& Text) const;
    bool ContinuesMarker(const FString& Held, const FString& Next) const;
    void EnterDiscarding(const FString& Tail);

    FString Header;
    TArray<FString> FooterVariants; // non-empty forms: footer, footer + "\r\n", footer + "\r"
    FString Footer;
    FString FooterCRLF; // footer + "\r\n"
    FString FooterCR;   // footer + "\r"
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
