// Runs the application as a separate process and talks to it over loopback.

#include "testing/LoopbackPorts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

using ZvLoopback::FreePort;

// The application process with its standard output read through a pipe.
class FAppProcess
{
public:
    // With bErrors the pipe reads standard error instead (standard output is dropped).
    explicit FAppProcess(std::vector<std::string> Args, bool bErrors = false)
    {
        int Pipe[2];
        EXPECT_EQ(pipe(Pipe), 0);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, Pipe[1], bErrors ? STDERR_FILENO : STDOUT_FILENO);
        if (bErrors)
            posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
        Args.insert(Args.begin(), ZV_APP_PATH);
        std::vector<char*> Argv;
        for (auto& A : Args)
            Argv.push_back(A.data());
        Argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&Pid, ZV_APP_PATH, &Actions, nullptr, Argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&Actions);
        close(Pipe[1]);
        Out = Pipe[0];
    }
    ~FAppProcess()
    {
        if (Pid > 0)
        {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        close(Out);
    }

    // Reads output until it contains Needle or Seconds pass.
    bool WaitForOutput(const std::string& Needle, double Seconds)
    {
        const auto Deadline = Clock::now() + std::chrono::duration<double>(Seconds);
        while (Output.find(Needle) == std::string::npos)
        {
            const auto Left =
                std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
            if (Left <= 0)
                return false;
            pollfd P{Out, POLLIN, 0};
            if (poll(&P, 1, static_cast<int>(Left)) <= 0)
                continue;
            char Buf[4096];
            const ssize_t N = read(Out, Buf, sizeof(Buf));
            if (N <= 0)
                return Output.find(Needle) != std::string::npos;
            Output.append(Buf, static_cast<size_t>(N));
        }
        return true;
    }

    // Waits for the exit status (or -1 after Seconds).
    int WaitForExit(double Seconds)
    {
        const auto Deadline = Clock::now() + std::chrono::duration<double>(Seconds);
        while (Clock::now() < Deadline)
        {
            int Status = 0;
            if (waitpid(Pid, &Status, WNOHANG) == Pid)
            {
                Pid = -1;
                WaitForOutput("\x01", 0.5); // drain what is left
                return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
            }
            usleep(20000);
        }
        return -1;
    }

    pid_t Pid = -1;
    int Out = -1;
    std::string Output;
};

std::string Echo(int Type, int Port, const std::string& Payload)
{
    const int Fd = socket(AF_INET, Type, 0);
    timeval Tv{5, 0};
    setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Tv, sizeof(Tv));
    const sockaddr_in A = ZvLoopback::Address(Port);
    std::string Got;
    if (connect(Fd, reinterpret_cast<const sockaddr*>(&A), sizeof(A)) == 0 &&
        send(Fd, Payload.data(), Payload.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Payload.size()))
    {
        char Buf[4096];
        while (Got.size() < Payload.size())
        {
            const ssize_t N = recv(Fd, Buf, sizeof(Buf), 0);
            if (N <= 0)
                break;
            Got.append(Buf, static_cast<size_t>(N));
        }
    }
    close(Fd);
    return Got;
}
} // namespace

TEST(App, EchoesOverTcpAndUdpAndExitsCleanlyOnSigint)
{
    const int TcpPort = FreePort(SOCK_STREAM);
    const int UdpPort = FreePort(SOCK_DGRAM);
    FAppProcess App(
        {"--tcp", "127.0.0.1:" + std::to_string(TcpPort), "--udp", "127.0.0.1:" + std::to_string(UdpPort)});
    ASSERT_TRUE(App.WaitForOutput("TCP Server started.", 10)) << App.Output;
    ASSERT_TRUE(App.WaitForOutput("UDP Server started: 127.0.0.1", 10)) << App.Output;

    const std::string Binary("hello\0\xff world", 13);
    EXPECT_EQ(Echo(SOCK_STREAM, TcpPort, Binary), Binary);
    EXPECT_EQ(Echo(SOCK_DGRAM, UdpPort, "datagram \xc3\xa9"), "datagram \xc3\xa9");
    EXPECT_TRUE(App.WaitForOutput("udp-message", 5)) << App.Output;

    kill(App.Pid, SIGINT);
    EXPECT_EQ(App.WaitForExit(15), 0) << App.Output;
    EXPECT_NE(App.Output.find("tcp-connection type=EServerSocketConnectionEventType::E_Server success=false"),
              std::string::npos)
        << App.Output;
    EXPECT_NE(App.Output.find("TCP Server stopped."), std::string::npos) << App.Output;
    EXPECT_NE(App.Output.find("UDP Server stopped."), std::string::npos) << App.Output;
}

TEST(App, FramingEchoesEachMessageFramed)
{
    const int TcpPort = FreePort(SOCK_STREAM);
    FAppProcess App({"--tcp", "127.0.0.1:" + std::to_string(TcpPort), "--framing", "--seconds", "30"});
    ASSERT_TRUE(App.WaitForOutput("TCP Server started.", 10)) << App.Output;
    const std::string Framed = "([{UE4-Head}])hi there([{UE4-Foot}])";
    EXPECT_EQ(Echo(SOCK_STREAM, TcpPort, Framed), Framed);
    EXPECT_TRUE(App.WaitForOutput("message=\"hi there\"", 5)) << App.Output;
    kill(App.Pid, SIGTERM);
    EXPECT_EQ(App.WaitForExit(15), 0) << App.Output;
}

TEST(App, BadOptionsAndUnusableAddressesFailWithOneLine)
{
    struct FCase
    {
        std::vector<std::string> Args;
    };
    const int Busy = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in A = ZvLoopback::Address(0);
    ASSERT_EQ(bind(Busy, reinterpret_cast<const sockaddr*>(&A), sizeof(A)), 0);
    ASSERT_EQ(listen(Busy, 1), 0);
    const std::string BusyPort = std::to_string(ZvLoopback::LocalPort(Busy));

    const std::vector<FCase> Cases = {
        {{"--bogus"}},
        {{"--tcp"}},
        {{"--tcp", "127.0.0.1"}},
        {{"--tcp", "127.0.0.1:70000"}},
        {{"--udp", "127.0.0.1:x"}},
        {{"--seconds", "-1"}},
        {{"--tcp", "999.1.1.1:80"}},
        {{"--tcp", "127.0.0.1:" + BusyPort}},
    };
    for (const FCase& C : Cases)
    {
        FAppProcess App(C.Args, true);
        const int Code = App.WaitForExit(15);
        EXPECT_GT(Code, 0) << C.Args.back();
        EXPECT_LT(Code, 128) << "crashed: " << C.Args.back();
        EXPECT_EQ(App.Output.rfind("zorvitane: ", 0), 0u) << App.Output;
        EXPECT_EQ(App.Output.find('\n'), App.Output.size() - 1) << App.Output;
    }
    close(Busy);
}

TEST(App, HelpListsEveryOptionAndExitsZero)
{
    FAppProcess App({"--help"});
    EXPECT_EQ(App.WaitForExit(15), 0);
    for (const char* Option : {"--tcp IP:PORT", "--udp IP:PORT", "--framing", "--seconds N", "--help"})
        EXPECT_NE(App.Output.find(Option), std::string::npos) << Option << " in " << App.Output;
}

TEST(App, SigtermDuringAUdpFloodExitsWithinTheStopTime)
{
    const int TcpPort = FreePort(SOCK_STREAM);
    const int UdpPort = FreePort(SOCK_DGRAM);
    FAppProcess App(
        {"--tcp", "127.0.0.1:" + std::to_string(TcpPort), "--udp", "127.0.0.1:" + std::to_string(UdpPort)});
    ASSERT_TRUE(App.WaitForOutput("UDP Server started: 127.0.0.1", 10)) << App.Output;

    // Four python3 senders flood the UDP port with 1 KiB datagrams until their input ends.
    const std::string Flood = "python3 -c '"
                              "import os, select, socket, sys\n"
                              "for _ in range(3):\n"
                              "    if os.fork() == 0: break\n"
                              "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                              "d = b\"x\" * 1024\n"
                              "while not select.select([sys.stdin], [], [], 0)[0]:\n"
                              "    for _ in range(200):\n"
                              "        try: s.sendto(d, (\"127.0.0.1\", int(sys.argv[1])))\n"
                              "        except OSError: pass\n"
                              "' " +
                              std::to_string(UdpPort);
    FILE* Flooder = popen(Flood.c_str(), "w");
    ASSERT_NE(Flooder, nullptr);

    // The program's output is read (and counted) on a thread of its own while the flood is on.
    std::atomic<long> Lines{0};
    std::thread Reader(
        [&]
        {
            char Buf[65536];
            ssize_t N;
            while ((N = read(App.Out, Buf, sizeof(Buf))) > 0)
                Lines += std::count(Buf, Buf + N, '\n');
        });
    const auto FloodDeadline = Clock::now() + std::chrono::seconds(60);
    while (Lines < 20000 && Clock::now() < FloodDeadline)
        usleep(10000);
    EXPECT_GE(Lines, 20000) << "the flood did not reach the program";

    const auto Signalled = Clock::now();
    kill(App.Pid, SIGTERM);
    const int Code = App.WaitForExit(15);
    const double Seconds = std::chrono::duration<double>(Clock::now() - Signalled).count();
    pclose(Flooder);
    Reader.join();
    EXPECT_EQ(Code, 0);
    EXPECT_LT(Seconds, 10.0) << "the stop time is 5 s";
}
