// Requests to a file server that are refused, or whose fields are odd: no
// reply, no file touched outside the file directory, and every connection
// ends with the disconnected row and the session removed.

#include "transfer/FileTransferTestSupport.h"

using namespace FileTest;

namespace
{
// The test names below hang on this empty class, whose whole setup comes from FFileServerTest.
class FileRequests : public FFileServerTest
{
};

// Reduces a list of events to a line such as "D1 D-3 D-10": the kind letter, then the code. The
// lower-case progress events are left out, so the expected strings need not say whether or when
// progress was raised. An empty list gives an empty string.
std::string StatusRows(const std::vector<FFileEvent>& Events)
{
    std::string S;
    for (const FFileEvent& E : Events)
        if (E.Kind == 'D' || E.Kind == 'U')
        {
            if (!S.empty())
                S += ' ';
            S += E.Kind;
            S += std::to_string(E.Code);
        }
    return S;
}
} // namespace

// Each refused request: its status row and message; no reply; then -10.
TEST_F(FileRequests, RefusedRequestsGetNoReplyAndTouchNothingOutside)
{
    // The served directory sits one level below the temporary one, so that "../secret.txt" names a
    // file that really exists. With no such file, the "File not found" cases would prove nothing
    // about leaving the directory.
    const fs::path Dir = Temp.Path / "files";
    fs::create_directory(Dir);
    WriteFile(Temp.Path / "secret.txt", "outside");
    WriteFile(Dir / "a.txt", "inside");
    FFileServer S(F, *R, Dir);
    ASSERT_NE(S.Object, nullptr);
    Files->Server = S.Object;

    // Expected paths are this text plus the last part of the requested name: "../secret.txt"
    // becomes DirText + "secret.txt", while "dir/" has nothing after its last separator and leaves
    // DirText alone.
    const std::string DirText = Dir.string() + "/";
    struct FCase
    {
        std::string Request;
        int32 Code;
        std::string Message;
        std::string FullPath;
    };
    // The zero byte is added as a char because a string built from one literal would end there.
    // The bytes sent hold three fields, but the text before the zero holds only two, which gives
    // -2.
    const std::string Nul = std::string("SEND_FILE_TO_SERVER|a") + '\0' + "b.txt|5";
    // The code tells which check refused the request. "A|B|C|D" has an unknown first word and
    // still gets -2, not -3, so the field count is judged before the command word. The first word
    // must match exactly, including case and leading blanks. Refusals of the name come last, with
    // -4 for an upload and -14 for a download, and only these rows carry a path.
    const std::vector<FCase> Cases = {
        {"send_file_to_server|a.txt|10", -3,
         "Client file upload/download request rejected. send_file_to_server|a.txt|10", ""},
        {" SEND_FILE_TO_SERVER|a.txt|10", -3,
         "Client file upload/download request rejected.  SEND_FILE_TO_SERVER|a.txt|10", ""},
        {"SEND_FILE_TO_SERVER||10", -2, "Client file download request rejected. SEND_FILE_TO_SERVER||10", ""},
        {"SEND_FILE_TO_SERVER|a.txt", -2, "Client file download request rejected. SEND_FILE_TO_SERVER|a.txt",
         ""},
        {"A|B|C|D", -2, "Client file download request rejected. A|B|C|D", ""},
        // Decoded up to the first zero byte: only two fields remain.
        {Nul, -2, "Client file download request rejected. SEND_FILE_TO_SERVER|a", ""},
        // Names that would leave the directory or name it.
        {"SEND_FILE_TO_SERVER|..|10", -4, "Client can't write into file", DirText + ".."},
        {"SEND_FILE_TO_SERVER|.|10", -4, "Client can't write into file", DirText + "."},
        {"SEND_FILE_TO_SERVER|sub\\..|10", -4, "Client can't write into file", DirText + ".."},
        {"SEND_FILE_TO_SERVER|dir/|10", -4, "Client can't write into file", DirText},
        {"RECEIVE_FILE_FROM_SERVER|..|0", -14, "File not found", DirText + ".."},
        {"RECEIVE_FILE_FROM_SERVER|../secret.txt|0", -14, "File not found", DirText + "secret.txt"},
        {"RECEIVE_FILE_FROM_SERVER|" + (Temp.Path / "secret.txt").string() + "|0", -14, "File not found",
         DirText + "secret.txt"},
        {"RECEIVE_FILE_FROM_SERVER|C:\\x\\..\\|0", -14, "File not found", DirText},
    };
    // All clients are started before the first result is looked at, so rows of different sessions
    // can be mixed in the recorder. That is why the loop below picks out the rows of one session
    // at a time.
    std::vector<std::unique_ptr<FPeer>> Peers;
    for (const FCase& C : Cases)
        Peers.push_back(std::make_unique<FPeer>(S.Port, C.Request, "--no-reply-wait 1"));
    ASSERT_TRUE(Files->WaitEnded(int(Cases.size())));
    for (size_t I = 0; I < Cases.size(); ++I)
    {
        const FCase& C = Cases[I];
        SCOPED_TRACE(C.Request);
        EXPECT_EQ(Peers[I]->Get("reply"), "");
        // The client's local port is the link between a peer process and the session that the
        // server made for it.
        const FString Session = Files->SessionOfPort(Peers[I]->LocalPort());
        ASSERT_FALSE(Session.IsEmpty()) << Peers[I]->Output;
        const std::vector<FFileEvent> Mine = Files->OfSession(Session);
        EXPECT_EQ(StatusRows(Mine), "D1 D" + std::to_string(C.Code) + " D-10");
        // EXPECT_EQ above does not stop the test, so this guards the indexing. Three is the full
        // count, as progress events carry no session and are not among the rows of one.
        if (Mine.size() == 3)
        {
            EXPECT_EQ(Mine[1].Message, C.Message);
            EXPECT_EQ(Mine[1].FullPath, C.FullPath);
            EXPECT_EQ(Mine[2].Message, "File Client disconnected");
        }
    }
    // Both listings are compared in full, so a file created by a refused upload fails the test
    // under whatever name it was stored.
    EXPECT_EQ(Listing(Temp.Path), (std::vector<std::string>{"files", "secret.txt"}));
    EXPECT_EQ(Listing(Dir), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(ReadFile(Temp.Path / "secret.txt"), "outside");
    // The sessions may still be there when the last end event arrives, so their removal is waited
    // for.
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return S.Object->getSessionIDs().IsEmpty(); }));
    EXPECT_TRUE(R->Messages.empty()); // nothing was served as a message
}

// Upload sizes that are no size, or not a sensible one.
TEST_F(FileRequests, OddSizeFields)
{
    FFileServer S(F, *R, Temp.Path);
    ASSERT_NE(S.Object, nullptr);
    Files->Server = S.Object;
    WriteFile(Temp.Path / "src", Pattern(20, 2));
    struct FCase
    {
        // Number is sent as text, exactly as written. Stored serves twice: it limits what the
        // client sends and is the length expected on disk afterwards.
        std::string File, Number;
        int32 End;
        size_t Stored;
    };
    // The first read of data is written whole; only a positive size reached in full is success.
    const std::vector<FCase> Cases = {
        {"none.bin", "abc", -10, 20},
        {"twelve.bin", " 12xy", 2, 12},
        {"negative.bin", "-5", -10, 20},
        {"huge.bin", "99999999999999999999999", -10, 20},
    };
    std::vector<std::unique_ptr<FPeer>> Peers;
    for (const FCase& C : Cases)
        Peers.push_back(std::make_unique<FPeer>(S.Port, "SEND_FILE_TO_SERVER|" + C.File + "|" + C.Number,
                                                "--send " + Q(Temp.Path / "src") + " --send-limit " +
                                                    std::to_string(C.Stored)));
    ASSERT_TRUE(Files->WaitEnded(int(Cases.size())));
    for (size_t I = 0; I < Cases.size(); ++I)
    {
        const FCase& C = Cases[I];
        SCOPED_TRACE(C.File);
        EXPECT_EQ(Peers[I]->Get("reply"), "OK|0\\r\\n");
        const std::vector<FFileEvent> Mine = Files->OfSession(Files->SessionOfPort(Peers[I]->LocalPort()));
        EXPECT_EQ(StatusRows(Mine), "D1 D" + std::to_string(C.End));
        EXPECT_EQ(ReadFile(Temp.Path / C.File), Pattern(20, 2).substr(0, C.Stored));
    }
}

TEST_F(FileRequests, RequestSplitOverTwoReadsIsRefused)
{
    FFileServer S(F, *R, Temp.Path);
    ASSERT_NE(S.Object, nullptr);
    // The first 21 bytes are "SEND_FILE_TO_SERVER|a": 19 for the word, one for the bar and one for
    // the name. The server judges that piece alone, finds two fields and refuses with -2; it does
    // not wait for the rest.
    FPeer Peer(S.Port, "SEND_FILE_TO_SERVER|a.txt|10\r\n", "--split-after 21 --no-reply-wait 1");
    ASSERT_TRUE(Files->WaitEnded(1));
    EXPECT_EQ(Peer.Get("reply"), "");
    // This is an ASSERT because the next line reads Events[1].
    ASSERT_EQ(StatusRows(Files->Events), "D1 D-2 D-10");
    EXPECT_EQ(Files->Events[1].Message, "Client file download request rejected. SEND_FILE_TO_SERVER|a");
    EXPECT_EQ(Listing(Temp.Path), std::vector<std::string>{});
}

TEST_F(FileRequests, ContentCanStillSendMessagesToAFileClient)
{
    FFileServer S(F, *R, Temp.Path);
    ASSERT_NE(S.Object, nullptr);
    WriteFile(Temp.Path / "a.bin", "0123456789");
    // The client first reads a greeting that content sends when it connects.
    FPeer Peer(S.Port, "RECEIVE_FILE_FROM_SERVER|a.bin|0", "--read-before 5 --recv /dev/null --expect 10");
    // The session ID needed for the greeting comes from the connected row, so that row has to
    // exist before Events[0] is read.
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return Files->Count('D', 1) == 1; }, 10));
    TCPTest::SendTo(F, Files->Events[0].SessionID, u"hello", {}, false, S.ID);
    ASSERT_TRUE(Files->WaitEnded(1));
    EXPECT_EQ(Peer.Get("before"), "hello");
    EXPECT_EQ(Peer.Get("received"), "10");
    // The greeting does not count as file data: ten bytes are received and the transfer still ends
    // as a success.
    EXPECT_EQ(Files->Events.back().Code, 2);
}

TEST_F(FileRequests, ServerOutsideFileModeServesRequestsAsMessages)
{
    const int Port = TCPTest::FreePort();
    const FString ID = TCPTest::StartServer(F, u"127.0.0.1", Port);
    // The client connects only after the start was reported, so that the connection cannot be
    // refused for coming too early.
    ASSERT_TRUE(R->WaitFor("TCP Server started.", 1, ID));
    EXPECT_FALSE(TCPTest::Server(F, ID)->fileServerMode);
    TCPTest::FClient Client(Port);
    ASSERT_TRUE(Client.Send("SEND_FILE_TO_SERVER|a.txt|3"));
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return !R->Messages.empty(); }));
    EXPECT_EQ(R->Messages[0].Message, u"SEND_FILE_TO_SERVER|a.txt|3");
    Client.Close();
    // Waiting for the disconnect first gives a wrongly raised file event time to show up before
    // the list is checked for being empty.
    EXPECT_TRUE(R->WaitFor("Client disconnected"));
    EXPECT_TRUE(Files->Events.empty());
    EXPECT_EQ(Listing(Temp.Path), std::vector<std::string>{});
}
