#pragma once

#include "core/Array.h"
#include "core/String.h"

#include <string>
#include <vector>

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
// - with a header, a frame that a later header completes inside an open
//   message is delivered as soon as that header is read, not held until a
//   read ends with a footer: the messages and their order are the same, and a
//   peer that streams frames whose reads never end on a footer does not make
//   the open message grow to the cap and lose them;
// - without a header, text after a footer (or from the start) is the open
//   message, delivered whole with the read that ends with its footer.
//
// Memory: an open message is held one byte a code unit while every unit fits
// in one (ASCII and Latin-1 text), two bytes a unit from the first one that
// does not. It (with held-back text) is capped at MaxOpenMessageBytes of
// memory held: 16 MiB, a message of 16 Mi ASCII or Latin-1 characters, or of
// 8 Mi code units of other text. A message that grows past the cap is dropped
// whole: everything up to and including the next footer is discarded, then
// framing goes on normally with what follows.
class FTCPMessageFramer
{
public:
    static constexpr int64 MaxOpenMessageBytes = int64(16) << 20;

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
    void SplitOffCompletedFrames(FString& Text, TArray<FString>& OutMessages);
    void AddPart(FString Part, TArray<FString>& OutMessages) const;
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

    // The text of the open message, as compact as its units allow.
    struct FOpenText
    {
        bool IsEmpty() const { return bWide ? Wide.IsEmpty() : NarrowBytes == 0; }
        int64 HeldBytes() const
        {
            return bWide ? int64(Wide.Len()) * int64(sizeof(TCHAR)) : int64(NarrowBytes);
        }
        void Append(FString Text);
        // The whole text; the open text is empty afterwards.
        FString Take();
        // The last Count units (fewer when the text is shorter).
        FString Tail(int32 Count) const;
        // Empty, with its memory given back.
        void Empty();

    private:
        // One unit a byte while bWide is false, in pieces of at most
        // NarrowPieceBytes, so that growing never copies the text and
        // widening gives each piece back as it goes.
        std::vector<std::string> Narrow;
        size_t NarrowBytes = 0;
        FString Wide;
        bool bWide = false;
    };
    FOpenText PendingText;
    FString HeldText; // a read held back because its end may start a marker
    bool bInMessage = false;
    // Frames of the open message were split off early: its end is judged as
    // a text that holds a header.
    bool bSplitEarly = false;
    enum class ELineBreak : uint8
    {
        None,
        AfterFooter, // the last read ended with the footer: drop a leading "\r\n" or "\r"
        AfterCR,     // the last read ended with footer + "\r": drop a leading "\n"
    };
    ELineBreak LineBreakToDrop = ELineBreak::None;
    bool bDiscarding = false;
};
