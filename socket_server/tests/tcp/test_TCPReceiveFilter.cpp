// What one read delivers, by framing and receive filter.
#include "tcp/TCPTestSupport.h"

using namespace TCPTest;

namespace
{
// One row of the table: what a client sends in a single write under one framing setting and
// filter, and the one event that must come of it. An empty Bytes is a demand too: the event must
// carry no bytes.
struct FFilterCase
{
    const char* Name;
    bool Framing;
    EReceiveFilterServer Filter;
    // A value with a zero byte needs its length given: built from the bare literal "a\0b", the
    // string would end after "a".
    std::string Sent;
    std::string Message;
    std::vector<uint8> Bytes;
};
} // namespace

TEST(TCPReceiveFilter, Table)
{
    const std::string H = "([{UE4-Head}])", F = "([{UE4-Foot}])";
    const std::vector<FFilterCase> Cases = {
        {"text and bytes", false, EReceiveFilterServer::E_SAB, "hi", "hi", {0x68, 0x69}},
        {"text only", false, EReceiveFilterServer::E_S, "hi", "hi", {}},
        {"text stops at a zero byte", false, EReceiveFilterServer::E_S, std::string("\0ab", 3), "", {}},
        {"zero byte kept in bytes",
         false,
         EReceiveFilterServer::E_SAB,
         std::string("a\0b", 3),
         "a",
         {'a', 0, 'b'}},
        {"bytes only", false, EReceiveFilterServer::E_B, "hi", "", {0x68, 0x69}},
        {"framed text carries no bytes", true, EReceiveFilterServer::E_SAB, H + "hi" + F, "hi", {}},
        {"framed text only", true, EReceiveFilterServer::E_S, H + "hi" + F, "hi", {}},
        {"framing with bytes only gives an empty event",
         true,
         EReceiveFilterServer::E_B,
         H + "hi" + F,
         "",
         {}},
    };
    USocketServerBPLibrary* Fac = Facade();
    FRecorder R(Fac);
    for (const FFilterCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        SetFraming(Fac, C.Framing); // read by a receive thread when it starts
        const int Port = FreePort();
        const FString ID = StartServer(Fac, u"127.0.0.1", Port, C.Filter);
        // The recorder serves all rows, so the ID ties this wait to the server of the current row.
        ASSERT_TRUE(R.WaitFor("TCP Server started.", 1, ID));
        // Drops what earlier rows recorded, since the checks below count the messages and look at
        // index 0.
        R.Messages.clear();
        {
            FClient Client(Port);
            ASSERT_TRUE(R.WaitFor("Client connected", 1, ID));
            ASSERT_TRUE(Client.Send(C.Sent));
            ASSERT_TRUE(ZvTest::PumpUntil([&] { return !R.Messages.empty(); }));
            // Pumps on after the first event, so that a surplus second event from the same write
            // would fail the size check.
            ZvTest::PumpFor(0.1);
            ASSERT_EQ(R.Messages.size(), 1u);
            EXPECT_EQ(R.Messages[0].Message.ToUtf8(), C.Message);
            EXPECT_EQ(R.Messages[0].Bytes, C.Bytes);
        }
        StopServer(Fac, ID);
    }
    SetFraming(Fac, false);
    StopAllAndWait(Fac, R);
}

// The first client connects before the markers change and the second after it. The same kind of
// text then arrives with its markers from one ("<a>") and without them from the other ("b").
TEST(TCPReceiveFilter, FramingChangeReachesOnlyLaterConnections)
{
    USocketServerBPLibrary* Fac = Facade();
    FRecorder R(Fac);
    const int Port = StartOnFreePort(Fac, R, EReceiveFilterServer::E_S);
    ASSERT_NE(Port, 0) << "the server did not start";
    FClient Before(Port);
    ASSERT_TRUE(R.WaitFor("Client connected"));
    SetFraming(Fac, true, u"<", u">");
    FClient After(Port);
    ASSERT_TRUE(R.WaitFor("Client connected", 2));
    Before.Send("<a>");
    // Waiting here fixes the order of the two messages, as separate connections have none between
    // them.
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return R.Messages.size() == 1; }));
    After.Send("<b>");
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return R.Messages.size() == 2; }));
    EXPECT_EQ(R.Texts(), "<a>|b|");
    SetFraming(Fac, false);
    StopAllAndWait(Fac, R);
}

// Without framing each event's text is its own bytes decoded: a character
// split between two reads is not carried into the second. With framing a
// message spans reads, and the character is decoded whole.
TEST(TCPReceiveFilter, SplitCharacterIsCarriedOnlyWhileFramingIsOn)
{
    USocketServerBPLibrary* Fac = Facade();
    FRecorder R(Fac);
    for (const bool bFraming : {false, true})
    {
        SCOPED_TRACE(bFraming ? "framing" : "no framing");
        SetFraming(Fac, bFraming, u"<", u">");
        const int Port = StartOnFreePort(Fac, R, EReceiveFilterServer::E_SAB);
        ASSERT_NE(Port, 0) << "the server did not start";
        R.Messages.clear();
        FClient C(Port);
        ASSERT_TRUE(R.WaitFor("Client connected"));
        // Each write waits for the event of the one before, so each is a read of its own.
        const std::vector<std::string> Writes =
            bFraming ? std::vector<std::string>{"<a\xC3", "\xA9>", "<\xE2", "\x82\xAC>"}
                     : std::vector<std::string>{"a\xC3", std::string("\0b", 2), "\xA9z"};
        for (size_t I = 0; I < Writes.size(); ++I)
        {
            ASSERT_TRUE(C.Send(Writes[I]));
            if (!bFraming)
                ASSERT_TRUE(ZvTest::PumpUntil([&] { return R.Messages.size() == I + 1; })) << I;
            else
                ZvTest::PumpFor(0.1);
        }
        if (bFraming)
        {
            ASSERT_TRUE(ZvTest::PumpUntil([&] { return R.Messages.size() == 2; }));
            // C3 from the first read and A9 from the second join into U+00E9; below, E2 and 82 AC
            // join into U+20AC.
            EXPECT_EQ(R.Messages[0].Message, FString(u"a\u00e9"));
            EXPECT_EQ(R.Messages[1].Message, FString(u"\u20ac"));
        }
        else
        {
            // The lone lead byte C3 decodes to the replacement character, while the byte array
            // keeps it as it came.
            EXPECT_EQ(R.Messages[0].Message, FString(u"a\uFFFD"));
            EXPECT_EQ(R.Messages[0].Bytes, (std::vector<uint8>{'a', 0xC3}));
            EXPECT_EQ(R.Messages[1].Message, FString(u"")) << "a read that begins with a zero byte";
            EXPECT_EQ(R.Messages[1].Bytes, (std::vector<uint8>{0, 'b'}));
            // A9 continues a character whose start went with the first event, so it is replaced as
            // well; the "z" after it is kept.
            EXPECT_EQ(R.Messages[2].Message, FString(u"\uFFFDz"));
        }
        StopAll(Fac);
        ASSERT_TRUE(R.WaitFor("Client disconnected"));
        // Clears the first pass's rows, so that the next pass waits for its own connection.
        R.Connections.clear();
    }
    SetFraming(Fac, false);
    StopAllAndWait(Fac, R);
}
