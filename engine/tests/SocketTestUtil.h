#pragma once

// Helpers of the socket layer tests: loopback sockets, descriptor and thread
// counts, and a call run on its own thread that must end in bounded time.

#include "sockets/Sockets.h"
#include "testing/ContentTestKit.h"
#include "testing/ProcessCounts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace ZvSocketTest
{
inline ISocketSubsystem& Subsystem()
{
    ISocketSubsystem* S = ISocketSubsystem::Get(u"WINDOWS");
    if (!S)
        std::abort();
    return *S;
}

inline FInternetAddr Loopback(int32 Port)
{
    FInternetAddr Addr;
    Addr.SetLoopbackAddress();
    Addr.SetPort(Port);
    return Addr;
}

inline std::set<int> ListDir(const char* Path)
{
    std::set<int> Out;
    if (DIR* Dir = ::opendir(Path))
    {
        while (dirent* Entry = ::readdir(Dir))
        {
            if (Entry->d_name[0] != '.')
                Out.insert(std::atoi(Entry->d_name));
        }
        ::closedir(Dir);
    }
    return Out;
}

inline std::set<int> OpenFds()
{
    return ListDir("/proc/self/fd");
}
using ZvTest::CountsNow;
using ZvTest::CountsReturnTo;
using ZvTest::DescriptorCount;
using ZvTest::SettledCounts;
using ZvTest::ThreadCount;

// "socket:[inode]" of a descriptor, or empty when it is not open.
inline std::string FdTarget(int Fd)
{
    char Buffer[256] = {};
    const std::string Path = "/proc/self/fd/" + std::to_string(Fd);
    const ssize_t Len = ::readlink(Path.c_str(), Buffer, sizeof(Buffer) - 1);
    return Len > 0 ? std::string(Buffer, size_t(Len)) : std::string();
}

// The one socket descriptor opened by Make.
inline int NewSocketFd(const std::function<void()>& Make)
{
    std::set<std::string> Before;
    for (int Fd : OpenFds())
        Before.insert(FdTarget(Fd));
    Make();
    for (int Fd : OpenFds())
    {
        const std::string Target = FdTarget(Fd);
        if (!Before.count(Target) && Target.rfind("socket:", 0) == 0)
            return Fd;
    }
    return -1;
}

// A listening TCP socket on 127.0.0.1 with an ephemeral port.
inline FSocketRef MakeListener(int32& OutPort)
{
    FSocketRef Listener = Subsystem().CreateSocket(ESocketType::SOCKTYPE_Streaming, u"test listener");
    if (!Listener || !Listener->Bind(Loopback(0)) || !Listener->Listen(8))
        return nullptr;
    OutPort = Listener->GetPortNo();
    return Listener;
}

struct FTcpPair
{
    FSocketRef Listener;
    FSocketRef Client;
    FSocketRef Server; // the accepted end
    int32 Port = 0;
};

inline FTcpPair MakeTcpPair()
{
    FTcpPair Pair;
    Pair.Listener = MakeListener(Pair.Port);
    if (!Pair.Listener)
        return Pair;
    Pair.Client = Subsystem().CreateSocket(ESocketType::SOCKTYPE_Streaming, u"test client");
    if (!Pair.Client->Connect(Loopback(Pair.Port)))
        return Pair;
    FInternetAddr Peer;
    Pair.Server = Pair.Listener->Accept(Peer, u"test accepted");
    return Pair;
}

// A datagram socket bound to 127.0.0.1 with an ephemeral port.
inline FSocketRef MakeUdp(int32& OutPort)
{
    FSocketRef Socket = Subsystem().CreateSocket(ESocketType::SOCKTYPE_Datagram, u"test udp");
    if (!Socket || !Socket->Bind(Loopback(0)))
        return nullptr;
    OutPort = Socket->GetPortNo();
    return Socket;
}

inline char ThreadState(pid_t Tid)
{
    std::ifstream Stat("/proc/self/task/" + std::to_string(Tid) + "/stat");
    std::string Line;
    std::getline(Stat, Line);
    const size_t Paren = Line.rfind(')');
    return Paren != std::string::npos && Paren + 2 < Line.size() ? Line[Paren + 2] : '?';
}

// Runs Call on a thread of its own. BlockedInKernel waits until that thread
// sleeps (normally inside the call); Finish waits for the result and ends the
// process rather than hang when the call never returns.
template <typename R> class FBlockingCall
{
public:
    explicit FBlockingCall(std::function<R()> Call)
    {
        Result = Promise.get_future();
        Thread = std::thread(
            [this, Call = std::move(Call)]
            {
                Tid = pid_t(::syscall(SYS_gettid));
                Started.set_value();
                Promise.set_value(Call());
            });
        Started.get_future().wait();
    }
    ~FBlockingCall()
    {
        if (Thread.joinable())
            Thread.join();
    }

    bool BlockedInKernel() const
    {
        return ZvTest::PumpUntil([this] { return ThreadState(Tid) == 'S'; }, 5.0);
    }

    R Finish(double Seconds = 10.0)
    {
        if (Result.wait_for(std::chrono::duration<double>(Seconds)) != std::future_status::ready)
        {
            std::fprintf(stderr, "blocked call did not return\n");
            std::_Exit(1);
        }
        Thread.join();
        return Result.get();
    }

private:
    std::promise<R> Promise;
    std::future<R> Result;
    std::promise<void> Started;
    pid_t Tid = 0;
    std::thread Thread;
};
} // namespace ZvSocketTest
