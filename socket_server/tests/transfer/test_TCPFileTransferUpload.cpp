// Uploads to a file server: a client sends one file, which is stored in the
// server's file directory, with progress and status events.

#include "transfer/FileTransferTestSupport.h"

using namespace FileTest;
using EResume = EHTTPSocketServerFileDownloadResumeType;

namespace
{
constexpr float MiB = 1.0f / 1048576.0f;

std::string UploadRequest(const std::string& Name, const std::string& Number)
{
    return "SEND_FILE_TO_SERVER|" + Name + "|" + Number + "\r\n";
}

// The server side of the one connection to Port has received Count bytes and
// read them all (ss reports what the kernel counted and what waits unread).
bool ServerHasRead(int Port, size_t Count)
{
    std::istringstream Out(ServerTest::FShellPeer("ss -tinH state established '( sport = :" +
                                                  std::to_string(Port) + " )' 2>/dev/null")
                               .Finish());
    std::string Queue, Word;
    Out >> Queue; // Recv-Q
    bool bAll = false;
    while (Out >> Word)
        if (Word.starts_with("bytes_received:"))
            bAll = Word == "bytes_received:" + std::to_string(Count);
    return Queue == "0" && bAll;
}

class FileUpload : public FFileServerTest
{
};
} // namespace

TEST_F(FileUpload, SmallFileIsStoredUnderItsNameAndReportedInOrder)
{
    // The directory does not exist yet and has no trailing separator.
    const fs::path Dir = Temp.Path / "in";
    FFileServer S(F, *R, Dir);
    ASSERT_NE(S.Object, nullptr);
    Files->Server = S.Object;
    const std::string Data = Pattern(1000);
    WriteFile(Temp.Path / "src", Data);

    FPeer Peer(S.Port, UploadRequest("../x/report.pdf", "1000"), "--send " + Q(Temp.Path / "src"));
    ASSERT_TRUE(Files->WaitEnded(1));
    EXPECT_EQ(Peer.Get("reply"), "OK|0\\r\\n");
    EXPECT_EQ(ReadFile(Dir / "report.pdf"), Data);
    EXPECT_EQ(Listing(Temp.Path), (std::vector<std::string>{"in", "src"}));

    ASSERT_EQ(Files->Sequence(), "D1 d D2");
    const FFileEvent& Connected = Files->Events[0];
    EXPECT_EQ(Connected.Message, "Client connected");
    EXPECT_EQ(Connected.FullPath, "");
    EXPECT_EQ(Connected.ServerID, S.ID);
    const FFileEvent& Final = Files->Events[1];
    EXPECT_FLOAT_EQ(Final.Size, 1000 * MiB);
    EXPECT_FLOAT_EQ(Final.Done, 1000 * MiB);
    EXPECT_FLOAT_EQ(Final.Left, 0);
    EXPECT_EQ(Final.Percent, 100.0f);
    EXPECT_FLOAT_EQ(Final.MegaBit, 1000 * 8e-6f);
    EXPECT_EQ(Final.FileName, "report.pdf");
    EXPECT_EQ(Final.ServerID, S.ID);
    const FFileEvent& End = Files->Events[2];
    EXPECT_EQ(End.Message, "File successfully received");
    EXPECT_EQ(End.SessionID, Connected.SessionID);
    EXPECT_EQ(End.FullPath, (Dir / "report.pdf").string());

    // The end task removed the session; no receive thread's message events came.
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return !S.Object->findSession(Connected.SessionID); }));
    EXPECT_TRUE(R->Messages.empty());
    Peer.Finish();
}

TEST_F(FileUpload, MultiMegabyteFileRaisesProgressAboutOncePerSecond)
{
    FFileServer S(F, *R, Temp.Path.string() + "/");
    ASSERT_NE(S.Object, nullptr);
    const size_t Size = 3u << 20;
    const std::string Data = Pattern(Size, 11);
    WriteFile(Temp.Path / "big.src", Data);

    // 24 pieces of 128 KiB, 0.1 s apart: the upload lasts more than two seconds.
    const auto Before = std::chrono::steady_clock::now();
    FPeer Peer(S.Port, UploadRequest("big.bin", std::to_string(Size)),
               "--send " + Q(Temp.Path / "big.src") + " --chunk 131072 --interval 0.1");
    ASSERT_TRUE(Files->WaitEnded(1, 30));
    EXPECT_EQ(Peer.Get("reply"), "OK|0\\r\\n");
    EXPECT_EQ(ReadFile(Temp.Path / "big.bin"), Data);

    std::vector<FFileEvent> Progress;
    for (const FFileEvent& E : Files->Events)
        if (E.Kind == 'd')
            Progress.push_back(E);
    ASSERT_GE(Progress.size(), 2u) << Files->Sequence();
    EXPECT_EQ(Files->Events.front().Code, 1);
    EXPECT_EQ(Files->Events.back().Kind, 'D');
    EXPECT_EQ(Files->Events.back().Code, 2);
    float Previous = -1;
    float MegaBits = 0;
    for (size_t I = 0; I < Progress.size(); ++I)
    {
        EXPECT_GT(Progress[I].Percent, Previous);
        EXPECT_FLOAT_EQ(Progress[I].Done + Progress[I].Left, Progress[I].Size);
        Previous = Progress[I].Percent;
        MegaBits += Progress[I].MegaBit;
    }
    // Progress while receiving comes at most once a second from the start of
    // the transfer, so the n-th comes at least n seconds after it (a late
    // delivery only adds to that); the last one is the final event.
    for (size_t I = 0; I + 1 < Progress.size(); ++I)
        EXPECT_GE(std::chrono::duration<double>(Progress[I].At - Before).count(), double(I + 1) - 0.01)
            << "progress event " << I;
    EXPECT_LT(Progress.front().Percent, 100.0f);
    EXPECT_EQ(Progress.back().Percent, 100.0f);
    // The megabits of all events add up to the whole file.
    EXPECT_NEAR(MegaBits, float(Size) * 8e-6f, 0.01f);
    Peer.Finish();
}

// What an upload does to a file of the same name that already exists.
TEST_F(FileUpload, ResumeTypesOnAnExistingFile)
{
    const std::string Full = Pattern(1000, 3);
    const std::string Old = Pattern(300, 99);
    struct FCase
    {
        const char* Name;
        EResume Resume;
        std::string Existing; // empty: no file before the request
        bool bReadOnly;
        std::string Reply;
        std::string Sequence;
        std::string After;
    };
    const std::vector<FCase> Cases = {
        {"overwrite", EResume::E_OVERWRITE, Old, false, "OK|0\\r\\n", "D1 d D2", Full},
        {"keep", EResume::E_NOT_OVERWRITE, Old, false, "", "D1 D-5 d D-10", Old},
        {"resume", EResume::E_RESUME, Full.substr(0, 300), false, "OK|300\\r\\n", "D1 d D2", Full},
        {"resume-new", EResume::E_RESUME, "", false, "OK|0\\r\\n", "D1 d D2", Full},
        // Already complete: the client has nothing left to send.
        {"resume-done", EResume::E_RESUME, Full, false, "OK|1000\\r\\n", "D1 d D2", Full},
        {"read-only", EResume::E_OVERWRITE, Old, true, "", "D1 D-4 d D-10", Old},
        {"read-only-resume", EResume::E_RESUME, Old, true, "", "D1 D-4 d D-10", Old},
    };
    WriteFile(Temp.Path / "src", Full);
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        const fs::path Dir = Temp.Path / C.Name;
        fs::create_directory(Dir);
        if (!C.Existing.empty())
            WriteFile(Dir / "f.bin", C.Existing);
        if (C.bReadOnly)
            fs::permissions(Dir / "f.bin", fs::perms::owner_read);
        FFileServer S(F, *R, Dir, C.Resume);
        ASSERT_NE(S.Object, nullptr);
        Files->Events.clear();

        FPeer Peer(S.Port, UploadRequest("f.bin", "1000"),
                   "--send " + Q(Temp.Path / "src") + " --no-reply-wait 1");
        ASSERT_TRUE(Files->WaitEnded(1));
        EXPECT_EQ(Peer.Get("reply"), C.Reply);
        EXPECT_EQ(Files->Sequence(), C.Sequence);
        EXPECT_EQ(ReadFile(Dir / "f.bin"), C.After);
        if (C.Sequence.find("D-") != std::string::npos)
        {
            EXPECT_EQ(Files->Events[1].FullPath, (Dir / "f.bin").string());
        }
        if (C.Resume == EResume::E_NOT_OVERWRITE)
        {
            EXPECT_EQ(Files->Events[1].Message,
                      "Download aborted because the file exists and the server has been "
                      "started with 'Cancel Download' ");
        }
        if (C.bReadOnly)
        {
            EXPECT_EQ(Files->Events[1].Message, "Client can't write into file");
        }
        if (C.Resume == EResume::E_RESUME && C.Sequence == "D1 d D2")
        {
            EXPECT_EQ(Files->Events[1].Percent, 100.0f);
        }
        TCPTest::StopServer(F, S.ID);
    }
}

TEST_F(FileUpload, ClientThatGoesAwayMidwayLeavesWhatArrivedForALaterResume)
{
    FFileServer S(F, *R, Temp.Path, EResume::E_RESUME);
    ASSERT_NE(S.Object, nullptr);
    const std::string Data = Pattern(100000, 5);
    WriteFile(Temp.Path / "src", Data);

    FPeer First(S.Port, UploadRequest("part.bin", "100000"),
                "--send " + Q(Temp.Path / "src") + " --send-limit 40000");
    ASSERT_TRUE(Files->WaitEnded(1));
    EXPECT_EQ(First.Get("reply"), "OK|0\\r\\n");
    EXPECT_EQ(Files->Sequence(), "D1 d D-10");
    EXPECT_EQ(Files->Events[2].Message, "File Client disconnected");
    EXPECT_FLOAT_EQ(Files->Events[1].Percent, 40.0f);
    EXPECT_EQ(ReadFile(Temp.Path / "part.bin"), Data.substr(0, 40000));

    FPeer Second(S.Port, UploadRequest("part.bin", "100000"), "--send " + Q(Temp.Path / "src"));
    ASSERT_TRUE(Files->WaitEnded(2));
    EXPECT_EQ(Second.Get("reply"), "OK|40000\\r\\n");
    EXPECT_EQ(Files->Events.back().Code, 2);
    EXPECT_EQ(ReadFile(Temp.Path / "part.bin"), Data);
}

TEST_F(FileUpload, FileThatCannotBeWrittenIsNotReportedAsReceived)
{
    // Every write to /dev/full fails; the file exists, so under E_RESUME it is appended to.
    fs::create_symlink("/dev/full", Temp.Path / "full.bin");
    FFileServer S(F, *R, Temp.Path, EResume::E_RESUME);
    ASSERT_NE(S.Object, nullptr);
    WriteFile(Temp.Path / "src", Pattern(500));

    FPeer Peer(S.Port, UploadRequest("full.bin", "500"), "--send " + Q(Temp.Path / "src"));
    ASSERT_TRUE(Files->WaitEnded(1));
    EXPECT_EQ(Peer.Get("reply"), "OK|0\\r\\n");
    EXPECT_EQ(Files->Sequence(), "D1 D-4 d D-10");
    EXPECT_TRUE(fs::is_symlink(Temp.Path / "full.bin"));
}

TEST_F(FileUpload, RefusedOrEmptyUploadsRemoveOnlyTheFileTheyMade)
{
    FFileServer S(F, *R, Temp.Path, EResume::E_NOT_OVERWRITE);
    ASSERT_NE(S.Object, nullptr);
    WriteFile(Temp.Path / "empty.bin", ""); // existed before: refused and kept although empty

    FPeer Kept(S.Port, UploadRequest("empty.bin", "10"), "--no-reply-wait 1");
    // A new file that receives no byte before the client goes away is removed.
    FPeer Made(S.Port, UploadRequest("made.bin", "10"), "--send /dev/null");
    ASSERT_TRUE(Files->WaitEnded(2));
    EXPECT_EQ(Made.Get("reply"), "OK|0\\r\\n");
    EXPECT_EQ(Kept.Get("reply"), "");
    EXPECT_EQ(Listing(Temp.Path), (std::vector<std::string>{"empty.bin"}));
}

TEST_F(FileUpload, StoppingTheServerEndsAStalledUpload)
{
    FFileServer S(F, *R, Temp.Path);
    ASSERT_NE(S.Object, nullptr);
    WriteFile(Temp.Path / "src", Pattern(50000));

    // The client sends part of the file and then keeps the connection open without sending.
    FPeer Peer(S.Port, UploadRequest("stall.bin", "50000"),
               "--send " + Q(Temp.Path / "src") + " --send-limit 20000 --stall 7");
    // The stop comes once the server has read the request and all that was sent.
    const size_t Sent = UploadRequest("stall.bin", "50000").size() + 20000;
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return ServerHasRead(S.Port, Sent); }, 10));
    TCPTest::StopServer(F, S.ID);
    ASSERT_TRUE(Files->WaitEnded(1, 15));
    EXPECT_EQ(Files->Sequence(), "D1 d D-10");
    EXPECT_EQ(Files->Events.back().Message, "File Client disconnected");
    // What arrived before the stop stays stored.
    EXPECT_EQ(ReadFile(Temp.Path / "stall.bin"), Pattern(50000).substr(0, 20000));
    EXPECT_EQ(Peer.Get("sent"), "20000");
}
