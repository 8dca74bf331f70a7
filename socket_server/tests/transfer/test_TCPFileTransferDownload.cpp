// Downloads from a file server: a client asks for a file of the server's file
// directory, which a file-send thread sends from a start position.

#include "transfer/FileTransferTestSupport.h"

#include <unistd.h>

using namespace FileTest;

namespace
{
std::string DownloadRequest(const std::string& Name, const std::string& Start)
{
    return "RECEIVE_FILE_FROM_SERVER|" + Name + "|" + Start + "\r\n";
}

std::vector<FFileEvent> OfKind(const std::vector<FFileEvent>& Events, char Kind)
{
    std::vector<FFileEvent> Out;
    for (const FFileEvent& E : Events)
        if (E.Kind == Kind)
            Out.push_back(E);
    return Out;
}

class FileDownload : public FFileServerTest
{
};
} // namespace

TEST_F(FileDownload, WholeFileThenTheServerClosesTheConnection)
{
    const std::string Data = Pattern(2500);
    WriteFile(Temp.Path / "a.bin", Data);
    FFileServer S(F, *R, Temp.Path);
    ASSERT_NE(S.Object, nullptr);

    // The client does not know the size: it reads until the server closes.
    FPeer Peer(S.Port, DownloadRequest("a.bin", "0"), "--recv " + Q(Temp.Path / "got"));
    ASSERT_TRUE(Files->WaitEnded(1));
    EXPECT_EQ(Peer.Get("reply"), "OK|0\\r\\n");
    EXPECT_EQ(Peer.Get("closed"), "1");
    EXPECT_EQ(ReadFile(Temp.Path / "got"), Data);

    // The request thread hands over: it raises no end event of its own.
    EXPECT_EQ(Files->Sequence(), "D1 U1 u U2");
    const FFileEvent& Started = Files->Events[1];
    EXPECT_EQ(Started.Message, "Client connected");
    EXPECT_EQ(Started.FullPath, (Temp.Path / "a.bin").string());
    EXPECT_EQ(Started.SessionID, Files->Events[0].SessionID);
    const FFileEvent& Final = Files->Events[2];
    EXPECT_EQ(Final.Percent, 100.0f);
    EXPECT_FLOAT_EQ(Final.Done, Final.Size);
    EXPECT_FLOAT_EQ(Final.Size, 2500.0f / 1048576.0f);
    EXPECT_EQ(Final.Left, 0.0f);
    EXPECT_FLOAT_EQ(Final.MegaBit, 2500 * 8e-6f);
    EXPECT_EQ(Final.FileName, "a.bin");
    EXPECT_EQ(Final.ServerID, S.ID);
    EXPECT_EQ(Files->Events[3].Message, "File successfully sent");
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return !S.Object->findSession(Started.SessionID); }));
}

// Start positions: inside the file, negative, at and past its end, beyond int64.
TEST_F(FileDownload, StartPositions)
{
    const std::string Data = Pattern(2500, 4);
    WriteFile(Temp.Path / "a.bin", Data);
    WriteFile(Temp.Path / "empty.bin", "");
    FFileServer S(F, *R, Temp.Path);
    ASSERT_NE(S.Object, nullptr);
    Files->Server = S.Object;
    struct FCase
    {
        std::string Name, Start, Reply, Received, Upload;
    };
    const std::vector<FCase> Cases = {
        {"a.bin", "1000", "OK|1000\\r\\n", Data.substr(1000), "U1 u U2"},
        {"a.bin", "-5", "OK|-5\\r\\n", Data, "U1 u U2"},
        {"a.bin", " 2499xyz", "OK|2499\\r\\n", Data.substr(2499), "U1 u U2"},
        {"a.bin", "2500", "OK|2500\\r\\n", "", "U1 U-3 u U2"},
        {"a.bin", "99999999999999999999999", "OK|9223372036854775807\\r\\n", "", "U1 U-3 u U2"},
        {"empty.bin", "0", "OK|0\\r\\n", "", "U1 U-3 u U-10"},
    };
    std::vector<std::unique_ptr<FPeer>> Peers;
    for (size_t I = 0; I < Cases.size(); ++I)
        Peers.push_back(std::make_unique<FPeer>(S.Port, DownloadRequest(Cases[I].Name, Cases[I].Start),
                                                "--recv " + Q(Temp.Path / ("got" + std::to_string(I))) +
                                                    " --expect " + std::to_string(Cases[I].Received.size())));
    ASSERT_TRUE(Files->WaitEnded(int(Cases.size())));
    for (size_t I = 0; I < Cases.size(); ++I)
    {
        const FCase& C = Cases[I];
        SCOPED_TRACE(C.Name + " from " + C.Start);
        EXPECT_EQ(Peers[I]->Get("reply"), C.Reply);
        EXPECT_EQ(Peers[I]->Get("total"), std::to_string(C.Received.size()));
        EXPECT_EQ(ReadFile(Temp.Path / ("got" + std::to_string(I))), C.Received);
        const std::vector<FFileEvent> Mine = Files->OfSession(Files->SessionOfPort(Peers[I]->LocalPort()));
        std::string Upload;
        for (const FFileEvent& E : Mine)
            if (E.Kind == 'U')
            {
                if (!Upload.empty())
                    Upload += ' ';
                Upload += 'U';
                Upload += std::to_string(E.Code);
            }
        std::string Expected;
        std::istringstream Words(C.Upload);
        for (std::string W; Words >> W;)
            if (W[0] == 'U')
                Expected += (Expected.empty() ? "" : " ") + W;
        EXPECT_EQ(Upload, Expected);
        if (C.Upload.find("U-3") != std::string::npos)
        {
            const auto It =
                std::find_if(Mine.begin(), Mine.end(), [](const FFileEvent& E) { return E.Code == -3; });
            ASSERT_NE(It, Mine.end());
            EXPECT_EQ(It->Message,
                      "Upload aborted because the start position is equal or higher than the file size ");
        }
    }
    // Progress events carry no session; every final one names its file.
    const auto Progress = OfKind(Files->Events, 'u');
    EXPECT_EQ(Progress.size(), Cases.size());
    EXPECT_EQ(std::count_if(Progress.begin(), Progress.end(),
                            [](const FFileEvent& E) { return E.Percent == 100.0f; }),
              5);
}

TEST_F(FileDownload, MissingFileIsRefusedWithoutReply)
{
    FFileServer S(F, *R, Temp.Path);
    ASSERT_NE(S.Object, nullptr);
    FPeer Peer(S.Port, DownloadRequest("missing.bin", "0"), "--recv /dev/null --no-reply-wait 1");
    ASSERT_TRUE(Files->WaitEnded(1));
    EXPECT_EQ(Peer.Get("reply"), "");
    EXPECT_EQ(Files->Sequence(), "D1 D-14 d D-10");
    EXPECT_EQ(Files->Events[1].Message, "File not found");
    EXPECT_EQ(Files->Events[1].FullPath, (Temp.Path / "missing.bin").string());
    EXPECT_EQ(Files->Events[3].Message, "File Client disconnected");
}

TEST_F(FileDownload, ClientThatGoesAwayEndsTheTransfer)
{
    // Larger than what the loopback connection buffers, so the server is still sending.
    WriteFile(Temp.Path / "big.bin", Pattern(24u << 20, 8));
    FFileServer S(F, *R, Temp.Path);
    ASSERT_NE(S.Object, nullptr);
    FPeer Peer(S.Port, DownloadRequest("big.bin", "0"), "--recv /dev/null --expect 65536");
    ASSERT_TRUE(Files->WaitEnded(1, 30));
    EXPECT_EQ(Files->Events.back().Kind, 'U');
    EXPECT_EQ(Files->Events.back().Code, -10);
    EXPECT_EQ(Files->Events.back().Message, "File Upload Client disconnected");
}

TEST_F(FileDownload, StoppingTheServerEndsADownloadThatIsNotRead)
{
    WriteFile(Temp.Path / "big.bin", Pattern(24u << 20, 9));
    FFileServer S(F, *R, Temp.Path);
    ASSERT_NE(S.Object, nullptr);
    // The client reads a little and then stops reading, the connection open.
    FPeer Peer(S.Port, DownloadRequest("big.bin", "0"), "--recv /dev/null --recv-limit 4096 --stall 6");
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return Files->Count('U', 1) == 1; }, 10));
    // The request thread has handed the connection over and ended. (A thread
    // names itself once it first runs, which on a loaded machine can be late.)
    EXPECT_TRUE(ZvTest::PumpUntil(
        []
        {
            return ThreadsNamed("FTCPClientReceiveFilesFromServerThread") == 0 &&
                   ThreadsNamed("FTCPClientSendFileToClientThread") == 1 &&
                   ThreadsNamed("FTCPClientSendDataToServerThread_") == 1;
        }));
    TCPTest::StopServer(F, S.ID);
    ASSERT_TRUE(Files->WaitEnded(1, 15));
    EXPECT_EQ(Files->Events.back().Code, -10);
}

TEST_F(FileDownload, FileThatShrinksWhileSentIsNotPaddedOrReportedAsSent)
{
    const std::string Data = Pattern(32u << 20, 10);
    WriteFile(Temp.Path / "big.bin", Data);
    FFileServer S(F, *R, Temp.Path);
    ASSERT_NE(S.Object, nullptr);
    // The client waits before reading, so the server blocks with most of the file still to send.
    FPeer Peer(S.Port, DownloadRequest("big.bin", "0"),
               "--recv " + Q(Temp.Path / "got") + " --recv-delay 1.5");
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return Files->Count('U', 1) == 1; }, 10));
    ZvTest::PumpFor(0.5); // the reader is open and the sends are blocked
    ASSERT_EQ(::truncate((Temp.Path / "big.bin").c_str(), 0), 0);
    ASSERT_TRUE(Files->WaitEnded(1, 30));
    EXPECT_EQ(Files->Events.back().Code, -10);
    const std::string Got = ReadFile(Temp.Path / "got");
    EXPECT_LT(Got.size(), Data.size());
    EXPECT_EQ(Got, Data.substr(0, Got.size()));
}
