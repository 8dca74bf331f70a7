// Framing of received TCP text, read by read, and framing of sent text.
#include "core/Utf8.h"
#include "tcp/TCPFramingTestSupport.h"
#include "tcp/TCPTestSupport.h"

using namespace TCPTest;
using namespace TCPFramingTest;

TEST(TCPFraming, ReadTable)
{
    const std::vector<FFramingCase> Cases = {
        // One read each.
        {"framed", {H + "hello" + F}, "hello|"},
        {"line break stays", {H + "hello" + F + "\r\n"}, "hello\r\n|"},
        {"lone CR stays", {H + "hello" + F + "\r"}, "hello\r|"},
        {"lower-case markers", {"([{ue4-head}])hello([{ue4-foot}])"}, "hello|"},
        {"two frames in one read", {H + "a" + F + H + "b" + F}, "a|b|"},
        {"text before a header", {"abc" + H + "m" + F}, "abc|m|"},
        {"no message open", {"hello"}, ""},
        {"footer without header", {"hello" + F}, "hello|"},
        {"empty frame", {H + F}, ""},
        {"empty footer ends at a line break", {H + "a\r\n", H + "b\r"}, "a\r\n|b\r|", H, ""},
        {"empty header", {"x", "y" + F}, "xy|", "", F},
        // Spread over reads.
        {"message over two reads", {H + "hel", "lo" + F}, "hello|"},
        {"header open joins", {H + "a", H + "b" + F}, "ab|"},
        {"header split", {"([{UE4-He", "ad}])hello" + F}, "hello|"},
        {"header split after text", {"abc([{UE4", "-Head}])m" + F}, "abc|m|"},
        {"footer split", {H + "hello([{UE4-Fo", "ot}])"}, "hello|"},
        {"footer split, next frame follows", {H + "a([{UE", "4-Foot}])" + H + "b" + F}, "a|b|"},
        {"footer split in three", {H + "x(", "[{UE4-Fo", "ot}])"}, "x|"},
        {"held text that is no marker", {H + "a(", "b" + F}, "a(b|"},
        {"held text outside a message", {"junk(", "x" + F}, "x|"},
        {"line break split from its footer", {H + "a" + F, "\r\n" + H + "b" + F + "\r\n"}, "a|b\r\n|"},
        {"CR LF split", {H + "a" + F + "\r", "\n" + H + "b" + F}, "a\r|b|"},
        {"accumulated text leads the next part", {H + "abc", "def" + F + H + "x" + F}, "abcdef|x|"},
        {"frames split at every byte", {"(", "[", "{UE4-Head}", "])ok", "([{UE4-Foot}", "])"}, "ok|"},
        // The open message is held compactly while its units allow; its text is kept either way.
        {"latin-1 then wider text",
         {H + "ab\xC3\xBF", "\xE2\x82\xAC\xF0\x9F\x98\x80", "c" + F},
         "ab\xC3\xBF\xE2\x82\xAC\xF0\x9F\x98\x80"
         "c|"},
        {"wide text then latin-1", {H + "\xE2\x82\xAC", "\xC3\xBFz", "y" + F}, "\xE2\x82\xAC\xC3\xBFzy|"},
    };
    for (const FFramingCase& C : Cases)
        EXPECT_EQ(Frame(C.Reads, C.Header, C.Footer), C.Expected) << C.Name;
}

TEST(TCPFraming, OversizedOpenMessageIsDroppedWhole)
{
    FTCPMessageFramer Framer{FString(H), FString(F)};
    TArray<FString> Out;
    Framer.parseFramedMessages(FString(H), Out);
    const FString Chunk(std::u16string(1 << 20, u'x'));
    // The cap counts bytes of memory held: one a unit of ASCII text.
    for (int64 I = 0; I <= FTCPMessageFramer::MaxOpenMessageBytes / Chunk.Len(); ++I)
        Framer.parseFramedMessages(Chunk, Out);
    EXPECT_TRUE(Framer.IsDiscarding());
    EXPECT_FALSE(Framer.IsInMessage());
    // The rest of the oversized message, its footer split, then a normal frame.
    Framer.parseFramedMessages(FString(u"tail([{UE4-Fo"), Out);
    Framer.parseFramedMessages(FString("ot}])" + H + "next" + F), Out);
    ASSERT_EQ(Out.Num(), 1);
    EXPECT_EQ(Out[0], FString(u"next"));
    EXPECT_FALSE(Framer.IsDiscarding());
}

TEST(TCPFraming, OpenMessageAtTheCapIsDeliveredWhole)
{
    // The cap counts memory held: one byte a unit while every unit fits in
    // one, two bytes a unit once one does not.
    const struct
    {
        TCHAR Unit;
        int32 AtCap;
    } Cases[] = {{u'\u00e9', int32(FTCPMessageFramer::MaxOpenMessageBytes)},
                 {u'\u20ac', int32(FTCPMessageFramer::MaxOpenMessageBytes / 2)}};
    for (const auto& C : Cases)
        for (const int32 Over : {0, 1})
        {
            SCOPED_TRACE(testing::Message() << int(C.Unit) << " +" << Over);
            FTCPMessageFramer Framer{FString(H), FString(F)};
            TArray<FString> Out;
            Framer.parseFramedMessages(FString(H), Out);
            Framer.parseFramedMessages(FString(std::u16string(size_t(C.AtCap + Over), C.Unit)), Out);
            EXPECT_EQ(Framer.IsDiscarding(), Over == 1);
            Framer.parseFramedMessages(FString(F), Out);
            if (Over == 1)
            {
                EXPECT_EQ(Out.Num(), 0);
                continue;
            }
            ASSERT_EQ(Out.Num(), 1);
            EXPECT_EQ(Out[0].View(), std::u16string(size_t(C.AtCap), C.Unit));
        }
}

TEST(TCPFraming, FailedReadDropsTheOpenText)
{
    FTCPMessageFramer Framer{FString(H), FString(F)};
    TArray<FString> Out;
    Framer.parseFramedMessages(FString(H + "lost"), Out);
    Framer.DropPendingText();
    Framer.parseFramedMessages(FString("kept" + F), Out);
    ASSERT_EQ(Out.Num(), 1);
    EXPECT_EQ(Out[0], FString(u"kept"));
}

class TCPFramingEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Port = FreePort();
        SetFraming(F_, true);
        ID = StartServer(F_, u"127.0.0.1", Port, EReceiveFilterServer::E_SAB);
        ASSERT_TRUE(R.WaitFor("TCP Server started."));
    }
    void TearDown() override
    {
        SetFraming(F_, false);
        StopAllAndWait(F_, R);
    }
    USocketServerBPLibrary* F_ = Facade();
    FRecorder R{F_};
    int Port = 0;
    FString ID;
};

TEST_F(TCPFramingEndToEnd, SplitWritesOfARealPeerGiveTheSentMessages)
{
    // python3 writes frames cut inside markers, inside a UTF-8 character and
    // two frames at once, pausing between writes so that they arrive as
    // separate reads; then a 1 MB frame.
    const std::string Script = R"PY(
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
H = b"([{UE4-Head}])"; F = b"([{UE4-Foot}])"
euro = "\u20ac".encode()
parts = [H[:5], H[5:] + b"one" + F[:7], F[7:] + b"\r\n",
         H + b"two" + F + H + b"three" + F,
         H + b"caf" + euro[:1], euro[1:] + b"!" + F,
         H + b"x" * (1 << 20) + F]
for p in parts:
    s.sendall(p)
    time.sleep(0.15)
s.recv(1)
)PY";
    FShellPeer Peer("timeout 20 python3 -c '" + Script + "' " + std::to_string(Port));
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return R.Messages.size() >= 5; }, 15)) << R.Texts();
    ASSERT_EQ(R.Messages.size(), 5u) << R.Texts();
    EXPECT_EQ(R.Messages[0].Message, FString(u"one\r\n"));
    EXPECT_EQ(R.Messages[1].Message, FString(u"two"));
    EXPECT_EQ(R.Messages[2].Message, FString(u"three"));
    EXPECT_EQ(R.Messages[3].Message, FString(u"caf\u20ac!"));
    EXPECT_EQ(R.Messages[4].Message.Len(), 1 << 20);
    for (const FMessageEvent& M : R.Messages)
    {
        EXPECT_TRUE(M.Bytes.empty()) << "framed text carries no bytes";
        EXPECT_EQ(M.ServerID, ID);
    }
    StopServer(F_, ID);
    Peer.Finish();
}

TEST_F(TCPFramingEndToEnd, SentTextIsFramedAndBytesFollowUnchanged)
{
    FClient C(Port);
    ASSERT_TRUE(R.WaitFor("Client connected"));
    const FString Session = R.Connected()[0];
    SendTo(F_, Session, u"hi \u00e9", {1, 2, 3}, true);
    const std::string Expected = H + "hi \xc3\xa9" + F + "\r\n\x01\x02\x03";
    EXPECT_EQ(C.Read(Expected.size()), Expected);
    // An empty text sends only the bytes, without markers or line break.
    SendTo(F_, Session, u"", {9}, true);
    EXPECT_EQ(C.Read(1), "\x09");
    EXPECT_TRUE(C.Silent(0.2));
}

TEST_F(TCPFramingEndToEnd, ALongTextGoesWholeAndInOrderToEveryListedSession)
{
    // Long enough to be encoded and sent in many pieces, with two-byte
    // characters and a surrogate pair across every 1024-unit boundary.
    std::u16string Long;
    while (Long.size() < 300000)
    {
        Long += (Long.size() % 1024 == 1023) ? u"\U0001F600" : (Long.size() % 2 ? u"\u00e9" : u"t");
    }
    FClient C1(Port);
    FClient C2(Port);
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return R.Connected().size() == 2; }, 15));
    const TArray<FString> Both{R.Connected()[0], R.Connected()[1]};
    SendToList(F_, Both, FString(Long), {1, 2, 3}, true);
    const std::string Expected = H + Utf8::Encode(Long) + F + "\r\n" + "\x01\x02\x03";
    EXPECT_EQ(C1.Read(Expected.size(), 30), Expected);
    EXPECT_EQ(C2.Read(Expected.size(), 30), Expected);
    EXPECT_TRUE(C1.Silent(0.2));

    // A long text of ASCII and Latin-1 waits in a compact form; it goes out the same.
    std::u16string Latin;
    while (Latin.size() < 100000)
        Latin += (Latin.size() % 5 == 0) ? u"\u00e9\u00ff" : u"abc";
    SendToList(F_, Both, FString(Latin), {}, false);
    const std::string ExpectedLatin = H + Utf8::Encode(Latin) + F;
    EXPECT_EQ(C1.Read(ExpectedLatin.size(), 30), ExpectedLatin);
    EXPECT_EQ(C2.Read(ExpectedLatin.size(), 30), ExpectedLatin);
    EXPECT_TRUE(C2.Silent(0.2));
}
