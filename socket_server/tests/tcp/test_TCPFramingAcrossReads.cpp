// Framed messages whose frames the network cuts anywhere: a read that holds a
// complete frame and the start of the next one gives the frames that were sent.
#include "tcp/TCPFramingTestSupport.h"
#include "tcp/TCPTestSupport.h"

#include <algorithm>
#include <random>

using namespace TCPTest;
using namespace TCPFramingTest;

TEST(TCPFramingAcrossReads, FramesCompletedInsideAnOpenMessage)
{
    const std::vector<FFramingCase> Cases = {
        {"frame, then the start of the next", {H + "a" + F + H + "b", "c" + F}, "a|bc|"},
        {"frame, then a bare header", {H + "a" + F + H, "b" + F}, "a|b|"},
        {"two frames, then the start of a third", {H + "a" + F + H + "b" + F + H + "c", "d" + F}, "a|b|cd|"},
        {"line break after the inner footer stays",
         {H + "a" + F + "\r\n" + H + "b", "c" + F + "\r\n"},
         "a\r\n|bc\r\n|"},
        {"over three reads", {H + "a", "b" + F + H + "c", "d" + F}, "ab|cd|"},
        {"inner footer in lower case", {H + "a([{ue4-foot}])" + H + "b", F}, "a|b|"},
        // Unchanged: one read, and a message that spans reads without inner frames.
        {"one read", {H + "a" + F + H + "b" + F}, "a|b|"},
        {"one message over reads", {H + "a", "b", "c" + F}, "abc|"},
        {"footer-like text without a header stays", {H + "a" + F + "x", "y" + F}, "a" + F + "xy|"},
    };
    for (const FFramingCase& C : Cases)
        EXPECT_EQ(Frame(C.Reads, C.Header, C.Footer), C.Expected) << C.Name;
}

// A frame that a later header completes comes with the read that holds that
// header, not with a later read that ends on a footer.
TEST(TCPFramingAcrossReads, AFrameComesWithTheReadThatCompletesIt)
{
    const std::vector<std::pair<std::string, std::string>> Reads = {
        {H + "a" + F + H + "b", "a|"},
        {"c", ""},
        {"d" + F + H + "e" + F + H + "f", "bcd|e|"},
        {"g" + F, "fg|"},
        {H + "h" + F + H + H + "i" + F + "\r\n" + H, "h|i\r\n|"},
        {H + "j" + F, "j|"},
    };
    FTCPMessageFramer Framer{FString(H), FString(F)};
    for (const auto& [Read, Expected] : Reads)
    {
        TArray<FString> Out;
        Framer.parseFramedMessages(FString(Read), Out);
        std::string Joined;
        for (const FString& M : Out)
            Joined += M.ToUtf8() + "|";
        EXPECT_EQ(Joined, Expected) << Read;
    }
}

// A peer that streams frames so that no read ends on a footer: the open
// message never grows to the cap, and no frame is lost.
TEST(TCPFramingAcrossReads, AStreamWhoseReadsNeverEndOnAFooterLosesNothing)
{
    const std::string Body(10 * 1024, 'x');
    std::string Stream;
    int Frames = 0;
    while (int64(Stream.size()) <= FTCPMessageFramer::MaxOpenMessageBytes + (4 << 20))
        Stream += H + std::to_string(Frames++) + Body + F;
    FTCPMessageFramer Framer{FString(H), FString(F)};
    TArray<FString> Out;
    const size_t ReadBytes = 1000003; // never a whole number of frames
    for (size_t At = 0; At < Stream.size(); At += ReadBytes)
    {
        std::string Read = Stream.substr(At, ReadBytes);
        if (At + ReadBytes < Stream.size())
        {
            ASSERT_FALSE(Read.ends_with(F)) << At;
        }
        Framer.parseFramedMessages(FString(Read), Out);
    }
    ASSERT_EQ(Out.Num(), Frames);
    for (int I = 0; I < Frames; ++I)
        ASSERT_EQ(Out[I].ToUtf8(), std::to_string(I) + Body) << I;
}

TEST(TCPFramingAcrossReads, RealPeerWhoseWritesCutFramesApart)
{
    USocketServerBPLibrary* Fac = Facade();
    FRecorder R(Fac);
    SetFraming(Fac, true);
    const int Port = FreePort();
    const FString ID = StartServer(Fac, u"127.0.0.1", Port, EReceiveFilterServer::E_S);
    ASSERT_TRUE(R.WaitFor("TCP Server started."));
    // python3 writes a frame with the start of the next, then the rest, each
    // write reaching the server as a read of its own.
    const std::string Script = R"PY(
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
H = b"([{UE4-Head}])"; F = b"([{UE4-Foot}])"
for p in [H + b"one" + F + H + b"tw", b"o" + F + H + b"three" + F + H, b"four" + F]:
    s.sendall(p)
    time.sleep(0.2)
s.recv(1)
)PY";
    FShellPeer Peer("timeout 20 python3 -c '" + Script + "' " + std::to_string(Port));
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return R.Messages.size() >= 4; }, 10)) << R.Texts();
    ZvTest::PumpFor(0.2);
    EXPECT_EQ(R.Texts(), "one|two|three|four|");
    SetFraming(Fac, false);
    StopServer(Fac, ID);
    Peer.Finish();
    StopAllAndWait(Fac, R);
}

TEST(TCPFramingAcrossReads, LineBreaksAndTheOpenMessageWithoutAHeader)
{
    const std::vector<FFramingCase> Cases = {
        // A split line break goes with the footer before it and touches nothing after.
        {"CR, then a frame, then LF inside it", {H + "a" + F, "\r" + H + "b", "\nline2" + F}, "a|b\nline2|"},
        {"CR LF each alone", {H + "a" + F, "\r", "\n", H + "b" + F}, "a|b|"},
        {"CR alone, then a frame", {H + "a" + F, "\r", H + "\nb" + F}, "a|\nb|"},
        // Without a header a line break that starts a read begins the next message.
        {"no header: line break starts the next message", {"a" + F, "\r\nb" + F}, "a|\r\nb|", "", F},
        {"no header: CR, then LF", {"a" + F + "\r", "\nb" + F}, "a\r|\nb|", "", F},
        // Without a header the text since the last footer is the open message.
        {"no header: message cut by the network", {"hello wor", "ld" + F}, "hello world|", "", F},
        {"no header: over three reads after a frame", {"a" + F, "b", "c", "d" + F}, "a|bcd|", "", F},
        {"no header: cut inside the footer", {"ab([{UE4-Fo", "ot}])"}, "ab|", "", F},
        // One read keeps its outcome: a footer inside it ends no message.
        {"no header: inner footer in one read", {"a" + F + "b" + F}, "a" + F + "b|", "", F},
        {"no header, no footer", {"a", "b\r\n", "c\r"}, "ab\r\n|c\r|", "", ""},
    };
    for (const FFramingCase& C : Cases)
        EXPECT_EQ(Frame(C.Reads, C.Header, C.Footer), C.Expected) << C.Name;
}

namespace
{
// A stream of random frames for one pair of markers, the end of each footer in
// it, and what each frame gives.
struct FRandomFrames
{
    std::u16string Stream;
    std::vector<std::u16string> Contents;
    std::vector<std::u16string> LineBreaks;
    std::vector<size_t> FooterEnds;
};

std::u16string RandomContent(std::mt19937& Rng, const FString& Header, const FString& Footer)
{
    static const std::u16string Pieces[] = {
        u"a", u"b",   u"xyz",  u" ",   u"\u00e9",    u"\u20ac",    u"\r",      u"\n",   u"\r\n",
        u"(", u"([{", u"UE4-", u"}])", u"([{UE4-He", u"([{ue4-Fo", u"Head}])", u"ot}])"};
    for (;;)
    {
        std::u16string Content;
        for (int N = 1 + int(Rng() % 5); N > 0; --N)
            Content += Pieces[Rng() % std::size(Pieces)];
        const FString Text(Content);
        const bool bHeaderFree = Header.IsEmpty() || !Text.Contains(Header);
        const bool bFooterFree =
            Footer.IsEmpty() ? Content.find(u'\r') == std::u16string::npos : !Text.Contains(Footer);
        if (bHeaderFree && bFooterFree)
            return Content;
    }
}

FRandomFrames RandomFrames(std::mt19937& Rng, const std::u16string& Header, const std::u16string& Footer)
{
    static const std::u16string Breaks[] = {u"", u"\r\n", u"\r"};
    FRandomFrames Frames;
    for (int N = 1 + int(Rng() % 6); N > 0; --N)
    {
        const std::u16string Content = RandomContent(Rng, FString(Header), FString(Footer));
        // Without a footer the line break is what ends the frame.
        const std::u16string Break = Breaks[Footer.empty() ? 1 + Rng() % 2 : Rng() % 3];
        Frames.Stream += Header + Content + Footer;
        Frames.FooterEnds.push_back(Frames.Stream.size());
        Frames.Stream += Break;
        Frames.Contents.push_back(Content);
        Frames.LineBreaks.push_back(Break);
    }
    return Frames;
}

bool IsFooterEnd(const FRandomFrames& Frames, size_t Position)
{
    return std::find(Frames.FooterEnds.begin(), Frames.FooterEnds.end(), Position) != Frames.FooterEnds.end();
}

// Anywhere, with a bias to the places where line breaks and footers meet.
std::vector<size_t> RandomCuts(std::mt19937& Rng, const FRandomFrames& Frames)
{
    const std::u16string& Stream = Frames.Stream;
    const size_t Length = Stream.size();
    std::vector<size_t> Cuts;
    if (Rng() % 8 == 0)
        for (size_t P = 1; P < Length; ++P)
            Cuts.push_back(P); // a read per character
    else
    {
        for (int N = int(Rng() % 8); N > 0; --N)
            Cuts.push_back(1 + Rng() % (Length - 1));
        for (size_t P = 1; P < Length; ++P)
        {
            const bool bLineBreak = Stream[P] == u'\r' || Stream[P] == u'\n' || Stream[P - 1] == u'\r';
            if ((bLineBreak || IsFooterEnd(Frames, P)) && Rng() % 2 == 0)
                Cuts.push_back(P);
        }
    }
    Cuts.push_back(Length);
    std::sort(Cuts.begin(), Cuts.end());
    Cuts.erase(std::unique(Cuts.begin(), Cuts.end()), Cuts.end());
    return Cuts;
}

std::vector<std::u16string> FrameCut(const std::u16string& Stream, const std::vector<size_t>& Cuts,
                                     const std::u16string& Header, const std::u16string& Footer)
{
    FTCPMessageFramer Framer{FString(Header), FString(Footer)};
    TArray<FString> Out;
    size_t From = 0;
    for (size_t Cut : Cuts)
    {
        Framer.parseFramedMessages(FString(Stream.substr(From, Cut - From)), Out);
        From = Cut;
    }
    std::vector<std::u16string> Messages;
    for (const FString& M : Out)
        Messages.push_back(M.Str());
    return Messages;
}

bool IsCut(const std::vector<size_t>& Cuts, size_t Position)
{
    return std::binary_search(Cuts.begin(), Cuts.end(), Position);
}

std::string Show(const std::vector<std::u16string>& Texts)
{
    std::string Shown;
    for (const std::u16string& T : Texts)
    {
        Shown += '[';
        Shown += FString(T).ToUtf8();
        Shown += ']';
    }
    return Shown;
}
} // namespace

// With a header, each frame gives its content; the line break after its
// footer stays as far as it came in the footer's read.
TEST(TCPFramingAcrossReads, RandomCutsOfRandomFramesGiveTheFramesSent)
{
    const std::u16string Head = u"([{UE4-Head}])", Foot = u"([{UE4-Foot}])";
    for (const std::u16string& Footer : {Foot, std::u16string()})
        for (uint32 Seed = 1; Seed <= 3000; ++Seed)
        {
            std::mt19937 Rng(Seed);
            const FRandomFrames Frames = RandomFrames(Rng, Head, Footer);
            const std::vector<size_t> Cuts = RandomCuts(Rng, Frames);
            std::vector<std::u16string> Expected;
            for (size_t I = 0; I < Frames.Contents.size(); ++I)
            {
                std::u16string Break = Frames.LineBreaks[I];
                const size_t End = Frames.FooterEnds[I];
                if (!Footer.empty() && IsCut(Cuts, End))
                    Break.clear();
                else if (Break == u"\r\n" && IsCut(Cuts, End + 1))
                    Break = u"\r";
                Expected.push_back(Frames.Contents[I] + Break);
            }
            const std::vector<std::u16string> Got = FrameCut(Frames.Stream, Cuts, Head, Footer);
            ASSERT_EQ(Got, Expected) << "seed " << Seed << ", footer '" << FString(Footer).ToUtf8()
                                     << "': got " << Show(Got) << " for " << Show({Frames.Stream});
        }
}

// Without a header a footer ends a message where a read ends with it: the text
// between two such reads is one message, whatever other cuts there are.
TEST(TCPFramingAcrossReads, RandomCutsWithoutAHeaderLoseNothing)
{
    const std::u16string Foot = u"([{UE4-Foot}])";
    const FString Footer(Foot);
    const std::u16string Variants[] = {Foot + u"\r\n", Foot + u"\r", Foot};
    for (uint32 Seed = 1; Seed <= 3000; ++Seed)
    {
        std::mt19937 Rng(Seed);
        const FRandomFrames Frames = RandomFrames(Rng, u"", Foot);
        const std::vector<size_t> Cuts = RandomCuts(Rng, Frames);
        std::vector<std::u16string> Expected;
        size_t From = 0;
        for (size_t Cut : Cuts)
        {
            const std::u16string Text = Frames.Stream.substr(From, Cut - From);
            for (const std::u16string& V : Variants)
                if (Text.size() >= V.size() && FString(Text).EndsWith(FString(V)))
                {
                    // The footer goes, a line break after it stays; an empty message gives no event.
                    const std::u16string Message =
                        Text.substr(0, Text.size() - V.size()) + V.substr(Foot.size());
                    if (!Message.empty())
                        Expected.push_back(Message);
                    From = Cut;
                    break;
                }
        }
        // What a read after the last footer brings stays open: at most a line break.
        ASSERT_LE(Frames.Stream.size() - From, 2u) << "seed " << Seed;
        const std::vector<std::u16string> Got = FrameCut(Frames.Stream, Cuts, u"", Foot);
        ASSERT_EQ(Got, Expected) << "seed " << Seed << ": got " << Show(Got) << " for "
                                 << Show({Frames.Stream});
    }
}
