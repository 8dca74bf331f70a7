// Framed messages as a sender writes them (header, text, footer, for some a
// "\r\n" after the footer), cut into reads at random places: the framer must
// give the texts sent, in order, for every cut.

#include "FuzzCheck.h"
#include "tcp/TCPMessageFraming.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

namespace
{
const FString DefaultHeader = u"([{UE4-Head}])";
const FString DefaultFooter = u"([{UE4-Foot}])";

// Characters of the texts: pieces of the markers, line breaks and others, so
// that texts come close to the markers.
constexpr char16_t Alphabet[] = u"([{UE4-HeadFot}])xyz\r\n \u00e9\u20ac";

struct FConfig
{
    FString Header;
    FString Footer;
};

// Positions in Text where Marker starts, ignoring ASCII case.
std::vector<size_t> Occurrences(const FString& Text, const FString& Marker)
{
    std::vector<size_t> Found;
    if (Marker.IsEmpty())
        return Found;
    for (int32 From = 0;;)
    {
        const int32 At = Text.Find(Marker, ESearchCase::IgnoreCase, ESearchDir::FromStart, From);
        if (At < 0)
            return Found;
        Found.push_back(size_t(At));
        From = At + 1;
    }
}

// A message text ends with a line break that a footer left (the line break
// after a footer stays in the message only when it came in the same read).
FString WithoutTrailingLineBreak(FString Text)
{
    if (Text.EndsWith(u"\r\n", ESearchCase::CaseSensitive))
        return Text.LeftChop(2);
    if (Text.EndsWith(u"\r", ESearchCase::CaseSensitive))
        return Text.LeftChop(1);
    return Text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzedDataProvider In(Data, Size);
    // Default markers, an empty header, an empty footer.
    const FConfig Configs[] = {
        {DefaultHeader, DefaultFooter}, {FString(), DefaultFooter}, {DefaultHeader, FString()}};
    const FConfig& Config = Configs[In.ConsumeIntegralInRange<int>(0, 2)];
    // The line break of an empty footer is the footer itself.
    const FString FrameEnd = Config.Footer.IsEmpty() ? FString(u"\r\n") : Config.Footer;

    // Frames and where each begins and ends in the stream.
    TArray<FString> Sent;
    FString Stream;
    std::vector<size_t> HeaderAt;
    std::vector<size_t> FooterAt;
    std::vector<size_t> FrameEnds;
    const int Frames = In.ConsumeIntegralInRange<int>(1, 6);
    for (int F = 0; F < Frames && In.remaining_bytes() > 0; ++F)
    {
        FString Text;
        const int Length = In.ConsumeIntegralInRange<int>(1, 24);
        for (int I = 0; I < Length; ++I)
            Text.AppendChar(Alphabet[In.ConsumeIntegralInRange<size_t>(0, std::size(Alphabet) - 2)]);
        // A sender's text does not end with a line break (it would be taken for
        // the footer's); with an empty footer it holds none.
        if (Text.EndsWith(u"\r", ESearchCase::CaseSensitive) ||
            Text.EndsWith(u"\n", ESearchCase::CaseSensitive))
            return 0;
        if (Config.Footer.IsEmpty() && (Text.Contains(u"\r") || Text.Contains(u"\n")))
            return 0;
        HeaderAt.push_back(size_t(Stream.Len()));
        Stream += Config.Header + Text;
        FooterAt.push_back(size_t(Stream.Len()));
        Stream += FrameEnd;
        // A line break after the footer, where a header marks the next message's start.
        if (!Config.Header.IsEmpty() && !Config.Footer.IsEmpty() && In.ConsumeBool())
            Stream += u"\r\n";
        FrameEnds.push_back(size_t(Stream.Len()));
        Sent.Add(Text);
    }
    if (Sent.Num() == 0)
        return 0;
    // The markers appear only where the frames put them.
    const std::vector<size_t> Headers = Occurrences(Stream, Config.Header);
    if (!Config.Header.IsEmpty() && Headers != HeaderAt)
        return 0;
    if (!Config.Footer.IsEmpty() && Occurrences(Stream, Config.Footer) != FooterAt)
        return 0;

    // Cuts: each remaining byte picks the length of the next read. With an
    // empty header every frame also ends a read: frames that come whole in one
    // read are one message then, as a single read is judged on its own.
    std::vector<size_t> Cuts;
    size_t Pos = 0;
    while (Pos < size_t(Stream.Len()))
    {
        size_t Next =
            Pos + 1 + (In.remaining_bytes() > 0 ? In.ConsumeIntegral<uint8_t>() % 32 : Stream.Len());
        if (Next > size_t(Stream.Len()))
            Next = size_t(Stream.Len());
        if (Config.Header.IsEmpty())
            for (const size_t End : FrameEnds)
                if (End > Pos && End < Next)
                    Next = End;
        Cuts.push_back(Next);
        Pos = Next;
    }

    FTCPMessageFramer Framer(Config.Header, Config.Footer);
    TArray<FString> Received;
    std::string Reads;
    Pos = 0;
    for (const size_t Cut : Cuts)
    {
        const FString Read = Stream.Mid(int32(Pos), int32(Cut - Pos));
        Reads += "[" + Shown(Read) + "] ";
        Framer.parseFramedMessages(Read, Received);
        Pos = Cut;
    }

    std::string SentText;
    for (const FString& Text : Sent)
        SentText += "[" + Shown(Text) + "] ";
    std::string ReceivedText;
    for (const FString& Text : Received)
        ReceivedText += "[" + Shown(Text) + "] ";
    bool bSame = Received.Num() == Sent.Num();
    for (int32 I = 0; bSame && I < Sent.Num(); ++I)
        bSame = WithoutTrailingLineBreak(Received[I]) == Sent[I];
    ZV_FUZZ_CHECK(bSame, "header \"%s\" footer \"%s\"\n  reads    %s\n  sent     %s\n  received %s",
                  Shown(Config.Header).c_str(), Shown(Config.Footer).c_str(), Reads.c_str(), SentText.c_str(),
                  ReceivedText.c_str());
    return 0;
}
