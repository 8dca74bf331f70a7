#pragma once

// Support of the file-transfer tests: a file server in a temporary directory,
// a recorder of the four file-transfer events (which have no reflected
// property, so handlers are bound on the facade's fields), and the python3
// peer that speaks the request/reply protocol.

#include "tcp/TCPTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

namespace FileTest
{
namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed at the end.
class FTempDir
{
public:
    FTempDir()
    {
        std::string Pattern = (fs::temp_directory_path() / "zv-ftp-XXXXXX").string();
        Path = ::mkdtemp(Pattern.data()) ? fs::path(Pattern) : fs::path();
    }
    ~FTempDir()
    {
        std::error_code Ignored;
        fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add, Ignored);
        fs::remove_all(Path, Ignored);
    }
    FTempDir(const FTempDir&) = delete;
    FTempDir& operator=(const FTempDir&) = delete;
    fs::path Path;
};

inline std::string Pattern(size_t Size, uint32 Seed = 7)
{
    std::string S(Size, '\0');
    std::mt19937 Gen(Seed);
    for (char& C : S)
        C = char(Gen() & 0xFF);
    return S;
}
inline void WriteFile(const fs::path& P, const std::string& Bytes)
{
    std::ofstream(P, std::ios::binary).write(Bytes.data(), std::streamsize(Bytes.size()));
}
inline std::string ReadFile(const fs::path& P)
{
    std::ifstream In(P, std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}
inline std::vector<std::string> Listing(const fs::path& Dir)
{
    std::vector<std::string> Names;
    for (const auto& E : fs::directory_iterator(Dir))
        Names.push_back(E.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

// One file-transfer event as content sees it, in arrival order.
struct FFileEvent
{
    char Kind = 0; // 'D' download status, 'd' download progress, 'U' upload status, 'u' upload progress
    int32 Code = 0;
    std::string Message;
    FString SessionID;
    FString ServerID;
    std::string FullPath;
    float Size = 0, Done = 0, Left = 0, Percent = 0, MegaBit = 0;
    std::string FileName;
    std::chrono::steady_clock::time_point At; // when content heard it
};

// Records the four file-transfer events of a facade. For each "Client
// connected" of a request thread it also notes the client's port, read from
// the session while it still exists, to tell the clients apart.
class FFileRecorder
{
public:
    explicit FFileRecorder(USocketServerBPLibrary* InFacade)
        : Facade(InFacade), Listener(UContentListener::Create())
    {
        Bind(Facade->onserverReceiveTCPFileDownloadEventDelegate,
             u"serverReceiveTCPFileDownloadEventDelegate__DelegateSignature",
             [this](const FParamBlock& P) { OnStatus('D', P); });
        Bind(Facade->onserverSendTCPFileUploadEventDelegate,
             u"serverSendTCPFileUploadEventDelegate__DelegateSignature",
             [this](const FParamBlock& P) { OnStatus('U', P); });
        Bind(Facade->onserverReceiveTCPFileDownloadProgressEventDelegate,
             u"serverReceiveTCPFileDownloadProgressEventDelegate__DelegateSignature",
             [this](const FParamBlock& P)
             {
                 const auto I = P.Get<FSocketServerDownloadFileInfo>(u"fileDownloadInfo");
                 OnProgress('d', I, I.megaBytesReceived, I.percentDownload);
             });
        Bind(Facade->onserverSendTCPFileUploadProgressEventDelegate,
             u"serverSendTCPFileUploadProgressEventDelegate__DelegateSignature",
             [this](const FParamBlock& P)
             {
                 const auto I = P.Get<FSocketServerUploadFileInfo>(u"fileUploadInfo");
                 OnProgress('u', I, I.megaBytesSend, I.percentUpload);
             });
    }
    ~FFileRecorder()
    {
        Facade->onserverReceiveTCPFileDownloadEventDelegate.RemoveAll(Listener.Get());
        Facade->onserverSendTCPFileUploadEventDelegate.RemoveAll(Listener.Get());
        Facade->onserverReceiveTCPFileDownloadProgressEventDelegate.RemoveAll(Listener.Get());
        Facade->onserverSendTCPFileUploadProgressEventDelegate.RemoveAll(Listener.Get());
        Listener->MarkPendingKill();
    }
    FFileRecorder(const FFileRecorder&) = delete;
    FFileRecorder& operator=(const FFileRecorder&) = delete;

    int Count(char Kind, int32 Code) const
    {
        int N = 0;
        for (const FFileEvent& E : Events)
            N += E.Kind == Kind && E.Code == Code;
        return N;
    }
    // Transfers ended (2 or -10), of either direction.
    int Ended() const { return Count('D', 2) + Count('D', -10) + Count('U', 2) + Count('U', -10); }
    bool WaitEnded(int N, double Seconds = 20)
    {
        return ZvTest::PumpUntil([&] { return Ended() >= N; }, Seconds);
    }
    // The events of one session (progress events carry no session: those
    // between the session's first and last status event are included when
    // they name the session's file).
    std::vector<FFileEvent> OfSession(const FString& SessionID) const
    {
        std::vector<FFileEvent> Out;
        for (const FFileEvent& E : Events)
            if (E.SessionID == SessionID)
                Out.push_back(E);
        return Out;
    }
    FString SessionOfPort(int Port) const
    {
        auto It = PortToSession.find(Port);
        return It == PortToSession.end() ? FString() : It->second;
    }
    // "D1 d D2" and the like: kinds and status codes in order.
    std::string Sequence() const
    {
        std::string S;
        for (const FFileEvent& E : Events)
        {
            if (!S.empty())
                S += ' ';
            S += E.Kind;
            if (E.Kind == 'D' || E.Kind == 'U')
                S += std::to_string(E.Code);
        }
        return S;
    }

    USocketServerPluginTCPServer* Server = nullptr; // where ports are looked up
    std::vector<FFileEvent> Events;

private:
    void OnStatus(char Kind, const FParamBlock& P)
    {
        FFileEvent E;
        E.Kind = Kind;
        E.Code = P.Get<int32>(u"statusCode");
        E.Message = P.Get<FString>(u"statusMessage").ToUtf8();
        E.SessionID = P.Get<FString>(u"sessionID");
        E.ServerID = P.Get<FString>(u"serverID");
        E.FullPath = P.Get<FString>(u"fullPath").ToUtf8();
        if (Kind == 'D' && E.Code == 1 && Server)
            if (const auto S = Server->findSession(E.SessionID))
                PortToSession[S->port] = E.SessionID;
        Events.push_back(E);
    }

    // A progress event of either direction; Done and Percent are the fields of its direction.
    template <typename TInfo> void OnProgress(char Kind, const TInfo& I, float Done, float Percent)
    {
        FFileEvent E;
        E.Kind = Kind;
        E.ServerID = I.serverID;
        E.Size = I.size;
        E.Done = Done;
        E.Left = I.megaBytesLeft;
        E.Percent = Percent;
        E.MegaBit = I.megaBit;
        E.FileName = I.fileName.ToUtf8();
        E.At = std::chrono::steady_clock::now();
        Events.push_back(E);
    }

    void Bind(FMulticastScriptDelegate& Delegate, const char16_t* Signature,
              std::function<void(const FParamBlock&)> Handler)
    {
        static std::atomic<int> Next{0};
        const UFunction* Sig = USocketServerBPLibrary::StaticClass()->FindFunctionByName(Signature);
        const FString Name = FString::Printf("FileHandler_%d", Next++);
        UFunction* F = Listener->GetClass()->AddFunction(Name, FUNC_Native | FUNC_Final | FUNC_Public);
        for (const FParamInfo& Param : Sig->GetParams())
            F->AddParam(Param);
        F->SetNative([Handler = std::move(Handler)](UObject*, FParamBlock& Block) { Handler(Block); });
        Delegate.AddDynamic(Listener.Get(), Name);
    }

    USocketServerBPLibrary* const Facade;
    TStrongObjectPtr<UContentListener> Listener;
    std::map<int, FString> PortToSession;
};

// A TCP server in file-server mode on a free loopback port.
struct FFileServer
{
    FFileServer(USocketServerBPLibrary* F, TCPTest::FRecorder& R, const fs::path& Directory,
                EHTTPSocketServerFileDownloadResumeType ResumeType =
                    EHTTPSocketServerFileDownloadResumeType::E_OVERWRITE)
    {
        Port = TCPTest::FreePort();
        ID = TCPTest::StartServer(F, u"127.0.0.1", Port);
        Object = TCPTest::Server(F, ID);
        if (!Object)
            return;
        // The directory and the resume type first: setting the mode publishes them.
        Object->fileDirectory = FString(Directory.string());
        Object->fileDownloadResumeType = ResumeType;
        Object->fileServerMode = true;
        R.WaitFor("TCP Server started.", 1, ID);
    }
    int Port = 0;
    FString ID;
    USocketServerPluginTCPServer* Object = nullptr;
};

// The python3 peer, running in the background until Finish.
class FPeer
{
public:
    FPeer(int Port, const std::string& Request, const std::string& Options = "")
        : Shell("python3 " ZV_SOURCE_DIR "/socket_server/tests/transfer/file_transfer_peer.py " +
                std::to_string(Port) + " " + ServerTest::ToHex(Request) + " " + Options + " 2>&1")
    {
    }
    // Waits for the peer to end and parses its report ("key=value" lines).
    const std::map<std::string, std::string>& Finish()
    {
        if (!bDone)
        {
            Output = Shell.Finish();
            std::istringstream Lines(Output);
            for (std::string L; std::getline(Lines, L);)
                if (const size_t Eq = L.find('='); Eq != std::string::npos)
                    Report[L.substr(0, Eq)] = L.substr(Eq + 1);
            bDone = true;
        }
        return Report;
    }
    std::string Get(const std::string& Key) { return Finish().count(Key) ? Report.at(Key) : "<none>"; }
    int LocalPort() { return std::atoi(Get("local_port").c_str()); }
    std::string Output;

private:
    ServerTest::FShellPeer Shell;
    std::map<std::string, std::string> Report;
    bool bDone = false;
};

// Thread and descriptor counts at the start of a test, and the wait for them to come back.
struct FCounts
{
    ServerTest::FProcessCounts Start = ServerTest::SettledCounts();
    bool Back(double Seconds = 20) const { return ServerTest::CountsReturnTo(Start, Seconds); }
};

using ServerTest::ThreadsNamed;

// A test of a file server: the facade, recorders, a temporary directory, and
// the thread and descriptor counts, which must be back when the test ends.
class FFileServerTest : public ::testing::Test
{
protected:
    USocketServerBPLibrary* F = TCPTest::Facade();
    FCounts Counts;
    FTempDir Temp;
    std::unique_ptr<TCPTest::FRecorder> R = std::make_unique<TCPTest::FRecorder>(F);
    std::unique_ptr<FFileRecorder> Files = std::make_unique<FFileRecorder>(F);

    void TearDown() override
    {
        TCPTest::StopAllAndWait(F, *R);
        EXPECT_TRUE(Counts.Back()) << ServerTest::CountsNow() << " (start " << Counts.Start << ")";
    }
};

inline std::string Q(const fs::path& P)
{
    std::string Out = "'";
    Out += P.string();
    Out += '\'';
    return Out;
}
} // namespace FileTest
