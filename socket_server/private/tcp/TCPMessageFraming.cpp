#include "tcp/TCPMessageFraming.h"

#include <algorithm>

namespace
{
constexpr size_t NarrowPieceBytes = 4 << 20;

int64 MemoryBytes(int32 CodeUnits)
{
    return int64(CodeUnits) * int64(sizeof(TCHAR));
}

// Text[Pos, Pos + Part.size()) equals Part, ignoring ASCII case.
bool RegionEqualsIgnoreCase(std::u16string_view Text, size_t Pos, std::u16string_view Part)
{
    if (Pos + Part.size() > Text.size())
        return false;
    for (size_t I = 0; I < Part.size(); ++I)
        if (FoldAsciiCase(Text[Pos + I]) != FoldAsciiCase(Part[I]))
            return false;
    return true;
}
} // namespace

FTCPMessageFramer::FTCPMessageFramer(FString InHeader, FString InFooter)
    : Header(std::move(InHeader)), Footer(std::move(InFooter)), FooterCRLF(Footer + u"\r\n"),
      FooterCR(Footer + u"\r")
{
    if (!Footer.IsEmpty())
        FooterVariants.Add(Footer);
    FooterVariants.Add(FooterCRLF);
    FooterVariants.Add(FooterCR);
    LongestMarker = std::max(Header.Len(), Footer.Len() + 2);
}

void FTCPMessageFramer::parseFramedMessages(FString Text, TArray<FString>& OutMessages)
{
    if (Text.IsEmpty())
        return;
    if (bDiscarding)
    {
        DiscardUntilFooter(Text);
        if (bDiscarding)
            return;
    }

    // A line break that the network split from the footer of the message
    // delivered last belongs to that message. The state lasts until more text
    // has come after the footer.
    const ELineBreak Drop = LineBreakToDrop;
    LineBreakToDrop = ELineBreak::None;
    if (Drop == ELineBreak::AfterFooter)
    {
        if (!Text.RemoveFromStart(u"\r\n", ESearchCase::CaseSensitive) &&
            Text.RemoveFromStart(u"\r", ESearchCase::CaseSensitive) && Text.IsEmpty())
            LineBreakToDrop = ELineBreak::AfterCR;
    }
    else if (Drop == ELineBreak::AfterCR)
        Text.RemoveFromStart(u"\n", ESearchCase::CaseSensitive);
    if (Text.IsEmpty())
        return;

    if (!HeldText.IsEmpty())
    {
        FString Held = std::move(HeldText);
        HeldText.Empty();
        if (ContinuesMarker(Held, Text))
        {
            Held += Text;
            Text = std::move(Held);
        }
        else
            JudgeRead(std::move(Held), OutMessages);
    }

    if (!EndsWithFooterVariant(Text) && EndsWithPartialMarker(Text))
    {
        if (MemoryBytes(Text.Len()) + PendingText.HeldBytes() > MaxOpenMessageBytes)
            EnterDiscarding(Text);
        else
            HeldText = std::move(Text);
        return;
    }

    if (EndsWithFooterVariant(Text) && !Header.IsEmpty())
    {
        if (Text.EndsWith(FooterCRLF))
            LineBreakToDrop = ELineBreak::None;
        else if (Text.EndsWith(FooterCR))
            LineBreakToDrop = ELineBreak::AfterCR;
        else
            LineBreakToDrop = ELineBreak::AfterFooter;
    }
    JudgeRead(std::move(Text), OutMessages);
    if (PendingText.HeldBytes() > MaxOpenMessageBytes)
        EnterDiscarding(FString());
}

void FTCPMessageFramer::DropPendingText()
{
    PendingText.Empty();
    bSplitEarly = false;
    HeldText.Empty();
    LineBreakToDrop = ELineBreak::None;
}

void FTCPMessageFramer::JudgeRead(FString Text, TArray<FString>& OutMessages)
{
    if (!Header.IsEmpty() && Text.RemoveFromStart(Header, ESearchCase::IgnoreCase))
        bInMessage = true;
    if (!EndsWithFooterVariant(Text))
    {
        // Outside a message the read is dropped; PendingText holds text only
        // while a message is open. Without a header a message is always open.
        if (bInMessage || Header.IsEmpty())
        {
            if (!Header.IsEmpty())
                SplitOffCompletedFrames(Text, OutMessages);
            PendingText.Append(std::move(Text));
        }
        return;
    }

    bInMessage = false;
    const bool bHoldsHeader = bSplitEarly;
    bSplitEarly = false;
    CutFooter(Text);
    // The whole message is judged as if it had come in this one read, so that
    // frames that an earlier read held complete are split as well. A message
    // that comes in one read is never copied.
    FString Message = std::move(Text);
    if (!PendingText.IsEmpty())
    {
        PendingText.Append(std::move(Message));
        Message = PendingText.Take();
    }
    if (!Header.IsEmpty() && (bHoldsHeader || Message.Contains(Header, ESearchCase::IgnoreCase)))
    {
        TArray<FString> Parts;
        Message.ParseIntoArray(Parts, Header, true); // splits on the exact letter case only
        Message = FString();
        for (FString& Part : Parts)
            AddPart(std::move(Part), OutMessages);
        return;
    }
    if (!Message.IsEmpty())
        OutMessages.Add(std::move(Message));
}

void FTCPMessageFramer::SplitOffCompletedFrames(FString& Text, TArray<FString>& OutMessages)
{
    // Every part before the last header of the open text and this read is
    // final: splitting at exact headers, left to right, never looks back.
    const std::u16string_view H = Header.View();
    FString Whole; // the open text and this read joined, when a header spans the two
    if (H.size() > 1 && !PendingText.IsEmpty())
    {
        FString Seam = PendingText.Tail(static_cast<int32>(H.size() - 1));
        const size_t FromOpenText = Seam.View().size();
        Seam.AppendUnits(Text.View().data(), std::min(Text.View().size(), H.size() - 1));
        const size_t At = Seam.View().find(H);
        if (At != std::u16string_view::npos && At < FromOpenText)
        {
            Whole = PendingText.Take();
            Whole += Text;
        }
    }
    const std::u16string_view T = Whole.IsEmpty() ? Text.View() : Whole.View();
    size_t Pos = T.find(H);
    if (Pos == std::u16string_view::npos)
        return;
    FString First = PendingText.Take(); // the open text leads the first part
    First.AppendUnits(T.data(), Pos);
    AddPart(std::move(First), OutMessages);
    size_t Begin = Pos + H.size();
    while ((Pos = T.find(H, Begin)) != std::u16string_view::npos)
    {
        AddPart(FString(T.substr(Begin, Pos - Begin)), OutMessages);
        Begin = Pos + H.size();
    }
    FString Rest(T.substr(Begin));
    Text = std::move(Rest);
    bSplitEarly = true;
}

void FTCPMessageFramer::AddPart(FString Part, TArray<FString>& OutMessages) const
{
    if (Part.IsEmpty())
        return;
    if (EndsWithFooterVariant(Part))
        CutFooter(Part);
    OutMessages.Add(std::move(Part));
}

void FTCPMessageFramer::FOpenText::Append(FString Text)
{
    const std::u16string_view Units = Text.View();
    if (!bWide)
    {
        if (std::all_of(Units.begin(), Units.end(), [](TCHAR C) { return C < 0x100; }))
        {
            for (size_t At = 0; At < Units.size();)
            {
                if (Narrow.empty() || Narrow.back().size() == NarrowPieceBytes)
                {
                    Narrow.emplace_back();
                    // Past the first piece the message is long: a whole piece at once,
                    // large enough to be mapped and given back as soon as it is freed.
                    if (Narrow.size() > 1)
                        Narrow.back().reserve(NarrowPieceBytes);
                }
                std::string& Piece = Narrow.back();
                const size_t Count = std::min(NarrowPieceBytes - Piece.size(), Units.size() - At);
                const size_t From = Piece.size();
                Piece.resize(From + Count);
                for (size_t I = 0; I < Count; ++I)
                    Piece[From + I] = static_cast<char>(Units[At + I]);
                At += Count;
            }
            NarrowBytes += Units.size();
            return;
        }
        Wide = Take();
        bWide = true;
    }
    if (Wide.IsEmpty())
        Wide = std::move(Text);
    else
        Wide += Text;
}

FString FTCPMessageFramer::FOpenText::Take()
{
    FString Out;
    if (bWide)
        Out = std::move(Wide);
    else
    {
        Out.Reserve(static_cast<int32>(NarrowBytes));
        TCHAR Slice[4096];
        for (std::string& Piece : Narrow)
        {
            for (size_t At = 0; At < Piece.size(); At += std::size(Slice))
            {
                const size_t Count = std::min(std::size(Slice), Piece.size() - At);
                for (size_t I = 0; I < Count; ++I)
                    Slice[I] = static_cast<uint8>(Piece[At + I]);
                Out.AppendUnits(Slice, Count);
            }
            Piece = std::string(); // given back as soon as it is widened
        }
    }
    Empty();
    return Out;
}

FString FTCPMessageFramer::FOpenText::Tail(int32 Count) const
{
    if (bWide)
        return Wide.Right(Count);
    const size_t N = std::min(static_cast<size_t>(std::max(Count, 0)), NarrowBytes);
    std::u16string Units(N, u'\0');
    size_t Missing = N;
    for (auto It = Narrow.rbegin(); It != Narrow.rend() && Missing > 0; ++It)
    {
        const size_t Run = std::min(Missing, It->size());
        for (size_t I = 0; I < Run; ++I)
            Units[Missing - Run + I] = static_cast<uint8>((*It)[It->size() - Run + I]);
        Missing -= Run;
    }
    return FString(Units);
}

void FTCPMessageFramer::FOpenText::Empty()
{
    Narrow = std::vector<std::string>();
    NarrowBytes = 0;
    Wide = FString();
    bWide = false;
}

void FTCPMessageFramer::DiscardUntilFooter(FString& Text)
{
    Text = HeldText + Text;
    HeldText.Empty();
    const FString& End = Footer.IsEmpty() ? FooterVariants.Last() : Footer; // "\r" for an empty footer
    const int32 Pos = Text.Find(End, ESearchCase::IgnoreCase);
    if (Pos < 0)
    {
        HeldText = Text.Right(End.Len() - 1);
        Text.Empty();
        return;
    }
    Text = Text.Mid(Pos + End.Len());
    bDiscarding = false;
    if (!Header.IsEmpty())
        LineBreakToDrop = Footer.IsEmpty() ? ELineBreak::AfterCR : ELineBreak::AfterFooter;
}

bool FTCPMessageFramer::EndsWithFooterVariant(const FString& Text) const
{
    for (const FString& Variant : FooterVariants)
        if (Text.EndsWith(Variant, ESearchCase::IgnoreCase))
            return true;
    return false;
}

void FTCPMessageFramer::CutFooter(FString& Text) const
{
    // In place: the line break after the footer stays.
    if (!Footer.IsEmpty() && Text.RemoveFromEnd(Footer, ESearchCase::IgnoreCase))
        return;
    if (Text.RemoveFromEnd(FooterCRLF, ESearchCase::IgnoreCase))
        Text += u"\r\n";
    else if (Text.RemoveFromEnd(FooterCR, ESearchCase::IgnoreCase))
        Text += u"\r";
}

bool FTCPMessageFramer::EndsWithPartialMarker(const FString& Text) const
{
    const auto EndsWithStartOf = [&Text](const FString& Marker)
    {
        const size_t Longest = std::min<size_t>(Marker.View().size() - 1, Text.View().size());
        for (size_t K = Longest; K >= 1; --K)
            if (RegionEqualsIgnoreCase(Text.View(), Text.View().size() - K, Marker.View().substr(0, K)))
                return true;
        return false;
    };
    if (!Header.IsEmpty() && EndsWithStartOf(Header))
        return true;
    for (const FString& Variant : FooterVariants)
        if (EndsWithStartOf(Variant))
            return true;
    return false;
}

bool FTCPMessageFramer::ContinuesMarker(const FString& Held, const FString& Next) const
{
    const auto Continues = [&Held, &Next](const FString& Marker)
    {
        const std::u16string_view M = Marker.View();
        for (size_t K = 1; K < M.size() && K <= Held.View().size(); ++K)
        {
            if (!RegionEqualsIgnoreCase(Held.View(), Held.View().size() - K, M.substr(0, K)))
                continue;
            const std::u16string_view Rest = M.substr(K);
            const size_t N = std::min(Rest.size(), Next.View().size());
            if (RegionEqualsIgnoreCase(Next.View(), 0, Rest.substr(0, N)))
                return true;
        }
        return false;
    };
    if (!Header.IsEmpty() && Continues(Header))
        return true;
    for (const FString& Variant : FooterVariants)
        if (Continues(Variant))
            return true;
    return false;
}

void FTCPMessageFramer::EnterDiscarding(const FString& Tail)
{
    PendingText.Empty();
    bInMessage = false;
    bSplitEarly = false;
    bDiscarding = true;
    LineBreakToDrop = ELineBreak::None;
    HeldText = Tail.Right(LongestMarker - 1);
}
