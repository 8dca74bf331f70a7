#pragma once

// Support of the session tests: the four session operations called as content
// calls them, with every output preset to a sentinel so that a test sees which
// outputs a call wrote and which it left alone.

#include "SocketServerBPLibrary.h"
#include "UEventBean.h"
#include "testing/ContentTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace SessionTest
{
// What the outputs hold before a call.
inline const FString SentinelIP = u"sentinel-ip";
constexpr int32 SentinelPort = 4242;
constexpr EServerSocketConnectionProtocol SentinelProtocol = EServerSocketConnectionProtocol::E_TCP;
inline const FString SentinelServerID = u"sentinel-server";

// The outputs of one information call.
struct FInfo
{
    bool Found = true;
    FString IP = SentinelIP;
    int32 Port = SentinelPort;
    EServerSocketConnectionProtocol Protocol = SentinelProtocol;
    FString ServerID = SentinelServerID;

    friend bool operator==(const FInfo&, const FInfo&) = default;
    friend std::ostream& operator<<(std::ostream& Os, const FInfo& I)
    {
        return Os << "{found " << I.Found << ", IP '" << I.IP << "', port " << I.Port << ", protocol "
                  << int(I.Protocol) << ", server '" << I.ServerID << "'}";
    }
};

// The outputs as a found session writes them (serverID stays as preset).
inline FInfo Found(const FString& IP, int32 Port, EServerSocketConnectionProtocol Protocol,
                   const FString& ServerID = SentinelServerID)
{
    return FInfo{true, IP, Port, Protocol, ServerID};
}
// The not-found outputs: found false, IP empty, port -1, E_NotSet; serverID stays as preset.
inline FInfo NotFound()
{
    return FInfo{false, FString(), -1, EServerSocketConnectionProtocol::E_NotSet, SentinelServerID};
}
// Found false and nothing else written.
inline FInfo Untouched()
{
    FInfo I;
    I.Found = false;
    return I;
}

inline FInfo InfoByServerID(UObject* Facade, const FString& ServerID, const FString& SessionID)
{
    const FInfo Preset;
    ZvTest::FCall Call(Facade, u"serverPluginGetSocketSessionInfoByServerID");
    Call.Arg(u"serverID", ServerID)
        .Arg(u"sessionID", SessionID)
        .Arg(u"sessionFound", Preset.Found)
        .Arg(u"IP", Preset.IP)
        .Arg(u"port", Preset.Port)
        .Arg(u"connectionProtocol", Preset.Protocol)
        .Invoke();
    return FInfo{Call.Get<bool>(u"sessionFound"), Call.Get<FString>(u"IP"), Call.Get<int32>(u"port"),
                 Call.Get<EServerSocketConnectionProtocol>(u"connectionProtocol"), SentinelServerID};
}

inline FInfo Info(UObject* Facade, const FString& SessionID)
{
    const FInfo Preset;
    ZvTest::FCall Call(Facade, u"serverPluginGetSocketSessionInfo");
    Call.Arg(u"sessionID", SessionID)
        .Arg(u"sessionFound", Preset.Found)
        .Arg(u"IP", Preset.IP)
        .Arg(u"port", Preset.Port)
        .Arg(u"connectionProtocol", Preset.Protocol)
        .Arg(u"serverID", Preset.ServerID)
        .Invoke();
    return FInfo{Call.Get<bool>(u"sessionFound"), Call.Get<FString>(u"IP"), Call.Get<int32>(u"port"),
                 Call.Get<EServerSocketConnectionProtocol>(u"connectionProtocol"),
                 Call.Get<FString>(u"serverID")};
}

// serverPluginGetSocketSessionIds into an array that holds Preset on entry.
inline TArray<FString> SessionIDs(UObject* Facade, const FString& OptionalServerID,
                                  const TArray<FString>& Preset = {})
{
    ZvTest::FCall Call(Facade, u"serverPluginGetSocketSessionIds");
    Call.Arg(u"optionalServerID", OptionalServerID).Arg(u"sessionIDs", Preset).Invoke();
    return Call.Get<TArray<FString>>(u"sessionIDs");
}

inline void Remove(UObject* Facade, const FString& SessionID, const FString& OptionalServerID)
{
    ZvTest::FCall(Facade, u"removeSessionAndCloseConnection")
        .Arg(u"sessionId", SessionID)
        .Arg(u"optionalServerID", OptionalServerID)
        .Invoke();
}

// registerClientEvent: the new bean of the session.
inline UEventBean* RegisterBean(UObject* Facade, const FString& SessionID)
{
    return ZvTest::FCall(Facade, u"registerClientEvent")
        .Arg(u"sessionID", SessionID)
        .Invoke()
        .Get<UEventBean*>(u"event");
}

// A python3 script run as a peer process; its standard output is read line
// by line, every read with a deadline. The process is killed if it outlives
// the object by more than a second.
class FScriptPeer
{
public:
    FScriptPeer(const char* Script, const std::vector<std::string>& Args)
    {
        std::signal(SIGPIPE, SIG_IGN);
        int FromChild[2];
        if (::pipe2(FromChild, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&Actions, FromChild[1], 1);
        std::vector<const char*> Argv = {"python3", "-u", "-c", Script};
        for (const std::string& Arg : Args)
            Argv.push_back(Arg.c_str());
        Argv.push_back(nullptr);
        const int Spawned =
            posix_spawnp(&Pid, "python3", &Actions, nullptr, const_cast<char* const*>(Argv.data()), environ);
        posix_spawn_file_actions_destroy(&Actions);
        ::close(FromChild[1]);
        Out = FromChild[0];
        if (Spawned != 0)
            throw std::runtime_error("python3 could not be started");
    }
    ~FScriptPeer()
    {
        ::close(Out);
        for (int I = 0; I < 100; ++I)
        {
            if (::waitpid(Pid, nullptr, WNOHANG) == Pid)
                return;
            ::usleep(10'000);
        }
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, nullptr, 0);
    }
    FScriptPeer(const FScriptPeer&) = delete;
    FScriptPeer& operator=(const FScriptPeer&) = delete;

    // The next line the peer printed, without its line break; empty when none
    // came within Seconds or the peer ended first.
    std::string ReadLine(double Seconds)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        while (true)
        {
            const size_t End = Buffer.find('\n');
            if (End != std::string::npos)
            {
                std::string Line = Buffer.substr(0, End);
                Buffer.erase(0, End + 1);
                return Line;
            }
            const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                Deadline - std::chrono::steady_clock::now());
            const int Ms = std::max(0, static_cast<int>(Left.count()));
            pollfd P{Out, POLLIN, 0};
            if (::poll(&P, 1, Ms) <= 0)
            {
                if (Ms == 0)
                    return std::string();
                continue;
            }
            char Chunk[4096];
            const ssize_t N = ::read(Out, Chunk, sizeof(Chunk));
            if (N <= 0)
                return std::string();
            Buffer.append(Chunk, static_cast<size_t>(N));
        }
    }

private:
    pid_t Pid = -1;
    int Out = -1;
    std::string Buffer;
};

} // namespace SessionTest
