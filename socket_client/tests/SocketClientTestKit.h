#pragma once

// What the socket client tests share: a scripted python3 TCP peer on loopback,
// and the client's five functions called by name, as content calls them.

#include "SocketClientSocket.h"
#include "testing/ContentTestKit.h"
#include "testing/ReadLine.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ZvClientTest
{
// A python3 TCP server on one loopback address, driven line by line: each
// command gets one reply line. Commands: "accept [seconds]" (-> "accepted <ip>"),
// "send <hex>" (-> "sent"), "recv" (everything until the client closes ->
// "got <hex>"), "count [delay]" (waits, then reads until the client closes ->
// "count <bytes> <letters a>"), "close" (-> "closed"). Every wait of the peer is bounded.
class FPeer
{
public:
    explicit FPeer(const std::string& Host = "127.0.0.1")
    {
        static const char* Script = R"PY(
import signal, socket, sys, time
signal.alarm(120)
io = socket.socket(fileno=0)
reader = io.makefile("r")
def reply(*words):
    io.sendall((" ".join(str(w) for w in words) + "\n").encode())
srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
srv.bind((sys.argv[1], 0))
srv.listen(8)
srv.settimeout(10)
reply("port", srv.getsockname()[1])
conn = None
for line in reader:
    cmd, _, arg = line.strip().partition(" ")
    try:
        if cmd == "accept":
            srv.settimeout(float(arg) if arg else 10)
            conn, addr = srv.accept()
            conn.settimeout(10)
            reply("accepted", addr[0])
        elif cmd == "send":
            conn.sendall(bytes.fromhex(arg))
            reply("sent")
        elif cmd == "recv":
            data = bytearray()
            while True:
                part = conn.recv(65536)
                if not part:
                    break
                data += part
            reply("got", data.hex())
        elif cmd == "count":
            time.sleep(float(arg) if arg else 0)
            data = bytearray()
            while True:
                part = conn.recv(1 << 20)
                if not part:
                    break
                data += part
            reply("count", len(data), data.count(b"a"))
        elif cmd == "close":
            conn.close()
            reply("closed")
        else:
            reply("unknown", cmd)
    except OSError as e:
        reply("error", e)
)PY";
        int Pair[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair) != 0)
            return;
        Control = Pair[0];
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, Pair[1], 0);
        posix_spawn_file_actions_adddup2(&Actions, Pair[1], 1);
        const std::string Python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        std::string Arg0 = Python, Arg1 = "-c", Arg2 = Script, Arg3 = Host;
        char* Argv[] = {Arg0.data(), Arg1.data(), Arg2.data(), Arg3.data(), nullptr};
        if (::posix_spawnp(&Pid, Python.c_str(), &Actions, nullptr, Argv, environ) != 0)
            Pid = -1;
        posix_spawn_file_actions_destroy(&Actions);
        ::close(Pair[1]);
        const std::string Line = ReadLine(15.0);
        if (Line.rfind("port ", 0) == 0)
            PortNumber = std::stoi(Line.substr(5));
    }

    ~FPeer()
    {
        if (Control >= 0)
            ::close(Control);
        if (Pid > 0)
        {
            ::kill(Pid, SIGKILL);
            int Status = 0;
            while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR)
            {
            }
        }
    }

    FPeer(const FPeer&) = delete;
    FPeer& operator=(const FPeer&) = delete;

    // 0 when the peer did not start.
    int32 Port() const { return PortNumber; }

    void Write(const std::string& Line)
    {
        const std::string Text = Line + "\n";
        size_t Done = 0;
        while (Control >= 0 && Done < Text.size())
        {
            const ssize_t N = ::send(Control, Text.data() + Done, Text.size() - Done, MSG_NOSIGNAL);
            if (N < 0 && errno == EINTR)
                continue;
            if (N <= 0)
                return;
            Done += size_t(N);
        }
    }

    // The next reply line, or "" when none comes in time.
    std::string ReadLine(double TimeoutSeconds = 10.0)
    {
        if (Control < 0)
            return std::string();
        return ZvTest::ReadLine(Control, Buffer, TimeoutSeconds).value_or(std::string());
    }

    std::string Command(const std::string& Line, double TimeoutSeconds = 10.0)
    {
        Write(Line);
        return ReadLine(TimeoutSeconds);
    }

private:
    int Control = -1;
    pid_t Pid = -1;
    int32 PortNumber = 0;
    std::string Buffer;
};

inline std::string ToHex(const std::string& Bytes)
{
    static const char* Digits = "0123456789abcdef";
    std::string Out;
    for (const unsigned char C : Bytes)
    {
        Out += Digits[C >> 4];
        Out += Digits[C & 15];
    }
    return Out;
}

inline UClass* LibraryClass()
{
    return FReflection::FindClass(u"/Script/SocketClient.SocketClientBPLibrary");
}

struct FConnectResult
{
    TStrongObjectPtr<USocketClientSocket> Connection;
    bool bSuccess = false;
};

inline FConnectResult Connect(const FString& Host, int32 Port)
{
    ZvTest::FCall Call(LibraryClass(), u"Connect");
    Call.Arg(u"Host", Host).Arg<int32>(u"port", Port).Arg(u"success", false).Invoke();
    return {TStrongObjectPtr<USocketClientSocket>(Call.Return<USocketClientSocket*>()),
            Call.Get<bool>(u"success")};
}

inline bool SendMessage(USocketClientSocket* Connection, const FString& Message)
{
    return ZvTest::FCall(LibraryClass(), u"SendMessage")
        .Arg(u"Connection", Connection)
        .Arg(u"Message", Message)
        .Invoke()
        .Return<bool>();
}

// Message goes in as the caller's variable and comes back as the function left it.
inline bool GetMessage(USocketClientSocket* Connection, FString& Message)
{
    ZvTest::FCall Call(LibraryClass(), u"GetMessage");
    Call.Arg(u"Connection", Connection).Arg(u"Message", Message).Invoke();
    Message = Call.Get<FString>(u"Message");
    return Call.Return<bool>();
}

inline bool HasPendingData(USocketClientSocket* Connection)
{
    return ZvTest::FCall(LibraryClass(), u"HasPendingData")
        .Arg(u"Connection", Connection)
        .Invoke()
        .Return<bool>();
}

inline bool CloseConnection(USocketClientSocket* Connection)
{
    return ZvTest::FCall(LibraryClass(), u"CloseConnection")
        .Arg(u"Connection", Connection)
        .Invoke()
        .Return<bool>();
}

// Waits until at least Count bytes have arrived at the connection's socket.
inline bool WaitForWaitingBytes(USocketClientSocket* Connection, uint32 Count, double TimeoutSeconds = 10.0)
{
    return ZvTest::PumpUntil(
        [&]
        {
            uint32 Waiting = 0;
            Connection->Socket->HasPendingData(Waiting);
            return Waiting >= Count;
        },
        TimeoutSeconds);
}
} // namespace ZvClientTest
