#pragma once

// What the socket server tests share: the current facade, free loopback
// ports, thread and descriptor counts of this process, and peer
// processes (a shell command, a python3 script driven line by line).

#include "SocketServerBPLibrary.h"
#include "UEventBean.h"
#include "testing/ContentTestKit.h"
#include "testing/LoopbackPorts.h"
#include "testing/ProcessCounts.h"
#include "testing/ReadLine.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ServerTest
{
// The current facade, as content reaches it (getSocketServerTarget).
inline USocketServerBPLibrary* Facade()
{
    return ZvTest::FCall(USocketServerBPLibrary::StaticClass(), u"getSocketServerTarget")
        .Invoke()
        .Return<USocketServerBPLibrary*>();
}

// registerClientEvent: the new bean of the session.
inline UEventBean* RegisterClientEvent(UObject* Facade, const FString& SessionID)
{
    return ZvTest::FCall(Facade, u"registerClientEvent")
        .Arg(u"sessionID", SessionID)
        .Invoke()
        .Get<UEventBean*>(u"event");
}

// serverPluginGetSocketSessionIds into an array that holds Preset on entry.
inline TArray<FString> SessionIDs(UObject* Facade, const FString& OptionalServerID,
                                  const TArray<FString>& Preset = {})
{
    ZvTest::FCall Call(Facade, u"serverPluginGetSocketSessionIds");
    Call.Arg(u"optionalServerID", OptionalServerID).Arg(u"sessionIDs", Preset).Invoke();
    return Call.Get<TArray<FString>>(u"sessionIDs");
}

using ZvLoopback::FreePort;
using ZvLoopback::LocalPort;

// The entries of a directory, without "." and "..".
inline std::vector<std::string> ListDir(const char* Dir)
{
    std::vector<std::string> Names;
    if (DIR* D = ::opendir(Dir))
    {
        while (const dirent* E = ::readdir(D))
            if (E->d_name[0] != '.')
                Names.emplace_back(E->d_name);
        ::closedir(D);
    }
    return Names;
}
using ZvTest::CountsNow;
using ZvTest::CountsReturnTo;
using ZvTest::DescriptorCount;
using ZvTest::FProcessCounts;
using ZvTest::SettledCounts;
using ZvTest::ThreadCount;
// The names of this process's threads (the system keeps 15 characters of each).
inline std::vector<std::string> ThreadNames()
{
    std::vector<std::string> Names;
    for (const std::string& Tid : ListDir("/proc/self/task"))
    {
        std::ifstream Comm("/proc/self/task/" + Tid + "/comm");
        std::string Name;
        if (std::getline(Comm, Name))
            Names.push_back(Name);
    }
    return Names;
}
// How many threads carry Name (as far as the system keeps it).
inline int ThreadsNamed(const std::string& Name)
{
    int N = 0;
    for (const std::string& Thread : ThreadNames())
        N += Thread == Name.substr(0, 15);
    return N;
}
// How many threads have a name beginning with Prefix (as far as the system keeps it).
inline int ThreadsNamedStartingWith(const std::string& Prefix)
{
    int N = 0;
    for (const std::string& Thread : ThreadNames())
        N += Thread.rfind(Prefix.substr(0, 15), 0) == 0;
    return N;
}

// Bytes (any container of byte-sized values) as lower-case hex digits.
template <typename TBytes> std::string ToHex(const TBytes& Bytes)
{
    static const char* Digits = "0123456789abcdef";
    std::string Out;
    for (const auto Value : Bytes)
    {
        const unsigned char B = static_cast<unsigned char>(Value);
        Out += Digits[B >> 4];
        Out += Digits[B & 15];
    }
    return Out;
}

// A shell command running in the background; pclose waits for it.
class FShellPeer
{
public:
    explicit FShellPeer(const std::string& Command) { Pipe = ::popen(Command.c_str(), "r"); }
    ~FShellPeer() { Finish(); }
    FShellPeer(const FShellPeer&) = delete;
    FShellPeer& operator=(const FShellPeer&) = delete;
    // The peer's standard output and exit status once it has ended.
    std::string Finish()
    {
        std::string Out;
        if (!Pipe)
            return Out;
        char Buf[4096];
        size_t N;
        while ((N = std::fread(Buf, 1, sizeof(Buf), Pipe)) > 0)
            Out.append(Buf, N);
        Status = ::pclose(Pipe);
        Pipe = nullptr;
        return Out;
    }
    int Status = -1;

private:
    FILE* Pipe = nullptr;
};

// A python3 script run as a child process; its standard output is read line
// by line, every read with a deadline. With bTakesInput its standard input
// takes lines from WriteLine, otherwise it reads /dev/null. The process is
// killed if it outlives the object by more than a second.
class FPythonProcess
{
public:
    FPythonProcess(const char* Script, const std::vector<std::string>& Args, bool bTakesInput = false)
    {
        std::signal(SIGPIPE, SIG_IGN);
        int ToChild[2] = {-1, -1};
        int FromChild[2];
        if ((bTakesInput && ::pipe2(ToChild, O_CLOEXEC) != 0) || ::pipe2(FromChild, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        if (bTakesInput)
            posix_spawn_file_actions_adddup2(&Actions, ToChild[0], 0);
        else
            posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&Actions, FromChild[1], 1);
        std::vector<const char*> Argv = {"python3", "-u", "-c", Script};
        for (const std::string& Arg : Args)
            Argv.push_back(Arg.c_str());
        Argv.push_back(nullptr);
        const int Spawned =
            posix_spawnp(&Pid, "python3", &Actions, nullptr, const_cast<char* const*>(Argv.data()), environ);
        posix_spawn_file_actions_destroy(&Actions);
        if (bTakesInput)
            ::close(ToChild[0]);
        ::close(FromChild[1]);
        In = ToChild[1];
        Out = FromChild[0];
        if (Spawned != 0)
        {
            Pid = -1;
            CloseAndReap();
            throw std::runtime_error("python3 could not be started");
        }
    }
    ~FPythonProcess() { CloseAndReap(); }
    FPythonProcess(const FPythonProcess&) = delete;
    FPythonProcess& operator=(const FPythonProcess&) = delete;

    void WriteLine(const std::string& Text)
    {
        const std::string Line = Text + "\n";
        size_t Done = 0;
        while (In >= 0 && Done < Line.size())
        {
            const ssize_t N = ::write(In, Line.data() + Done, Line.size() - Done);
            if (N <= 0)
                return;
            Done += static_cast<size_t>(N);
        }
    }

    // The next line the script printed, without its line break; nothing when
    // none came within Seconds or the script ended first.
    std::optional<std::string> ReadLine(double Seconds) { return ZvTest::ReadLine(Out, Buffer, Seconds); }

private:
    void CloseAndReap()
    {
        if (In >= 0)
            ::close(In);
        if (Out >= 0)
            ::close(Out);
        In = Out = -1;
        if (Pid <= 0)
            return;
        for (int I = 0; I < 100; ++I)
        {
            if (::waitpid(Pid, nullptr, WNOHANG) == Pid)
                return;
            ::usleep(10'000);
        }
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, nullptr, 0);
    }

    pid_t Pid = -1;
    int In = -1;
    int Out = -1;
    std::string Buffer;
};
} // namespace ServerTest
