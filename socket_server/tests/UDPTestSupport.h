/*
 * Lets a UDP test play both ends of a conversation. FPythonPeer is the remote end: it writes one
 * command line to a child process and waits for the one line that answers it, so a call returns
 * after the peer has acted. FUDPContent is the content end: it calls the facade's operations by
 * name and records events while the test pumps the game thread. SessionOf links the two by turning
 * a peer's port into the session ID the server uses for it. The counting helpers read /proc and
 * therefore need Linux.
 */
#pragma once

// Support of the UDP server tests: a python3 UDP peer driven over pipes, a
// recorder of the facade's UDP events, content-style calls of the UDP
// operations, and descriptor and thread counts.

#include "SocketServerBPLibrary.h"
#include "UEventBean.h"
#include "USocketServerPluginUDPServer.h"
#include "testing/ContentTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the child
// runs with this process's environment.
extern char** environ;

namespace UDPTest
{
// One datagram as a peer saw it.
struct FDatagram
{
    std::vector<uint8> Bytes;
    // The port the sender used, as recvfrom reported it. It shows which socket a server's datagram
    // left through.
    int SourcePort = 0;
    std::string Text() const { return std::string(Bytes.begin(), Bytes.end()); }
};

// Writes two digits per byte, high half first: 0x4f gives 4 from the shift and f from the mask.
inline std::string ToHex(const std::vector<uint8>& Bytes)
{
    static const char* Digits = "0123456789abcdef";
    std::string Out;
    Out.reserve(Bytes.size() * 2);
    for (uint8 B : Bytes)
    {
        Out += Digits[B >> 4];
        Out += Digits[B & 15];
    }
    return Out;
}

inline std::vector<uint8> FromHex(const std::string& Hex)
{
    std::vector<uint8> Out;
    // Stops before a lone last digit, so abc yields just 0xab. An empty text yields no bytes,
    // which is how an empty datagram comes back. A pair that does not start with a hex digit makes
    // stoi throw.
    for (size_t I = 0; I + 1 < Hex.size(); I += 2)
        Out.push_back(static_cast<uint8>(std::stoi(Hex.substr(I, 2), nullptr, 16)));
    return Out;
}

// Takes the characters as they are, with no terminating zero added.
inline std::vector<uint8> Bytes(const std::string& Text)
{
    return std::vector<uint8>(Text.begin(), Text.end());
}

// A python3 process with UDP sockets on 127.0.0.1, driven line by line.
// Every read has a deadline; the process is killed when the peer goes.
class FPythonPeer
{
public:
    // Sockets is the number of sockets the peer binds (each on a port of its own).
    explicit FPythonPeer(int Sockets = 1)
    {
        // Without this, writing to a peer that has already ended would kill the test process by
        // signal. With it, write returns an error that WriteLine can handle. The setting is
        // process-wide and is not put back.
        std::signal(SIGPIPE, SIG_IGN);
        int ToChild[2], FromChild[2];
        // Close-on-exec keeps the child from inheriting these four descriptors. The two it needs
        // survive because the file actions below duplicate them onto 0 and 1, and a duplicate does
        // not carry the flag. If the child also held the writing end of its own input, it would
        // never see end of file there.
        if (::pipe2(ToChild, O_CLOEXEC) != 0 || ::pipe2(FromChild, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, ToChild[0], 0);
        posix_spawn_file_actions_adddup2(&Actions, FromChild[1], 1);
        // Kept in a named variable because Argv holds a pointer into it that must stay valid until
        // the spawn call returns.
        const std::string Count = std::to_string(Sockets);
        // The count becomes sys.argv[1] of the script. The null entry ends the list, as
        // posix_spawnp requires.
        const char* Argv[] = {"python3", "-u", "-c", Script, Count.c_str(), nullptr};
        // Reports failure through its return value, an error number, and not through errno. The
        // name is looked up along PATH.
        if (posix_spawnp(&Pid, "python3", &Actions, nullptr, const_cast<char* const*>(Argv), environ) != 0)
            throw std::runtime_error("python3 could not be started");
        // Once the child runs, the actions are finished with and the parent drops the child's two
        // pipe ends. A writing end left open here would hide the peer's death, since read would
        // wait instead of reporting end of file.
        posix_spawn_file_actions_destroy(&Actions);
        ::close(ToChild[0]);
        ::close(FromChild[1]);
        In = ToChild[1];
        Out = FromChild[0];
        // The script prints this line after binding its sockets, for example: ports 40001 40002.
        // Waiting for it means that every port is bound by the time the constructor returns, so a
        // server may send to it at once.
        std::istringstream Line(ReadLine(10.0));
        std::string Word;
        Line >> Word;
        if (Word != "ports")
            throw std::runtime_error("python peer did not start");
        int Port = 0;
        // Extraction fails at the end of the line, which ends the loop; the ports stay in socket
        // order.
        while (Line >> Port)
            Ports.push_back(Port);
    }
    ~FPythonPeer()
    {
        // WriteLine gives up silently when the peer is already gone, so this cannot throw out of
        // the destructor.
        WriteLine("quit");
        ::close(In);
        ::close(Out);
        // Polls for up to about one second, 100 times 10 ms, and then kills. The kill is needed
        // when a flood is still running: its thread is not a daemon thread, so the interpreter
        // would not exit after quit. The last waitpid reaps the process so that no zombie remains.
        for (int I = 0; I < 100; ++I)
        {
            if (::waitpid(Pid, nullptr, WNOHANG) == Pid)
                return;
            ::usleep(10'000);
        }
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, nullptr, 0);
    }
    // A copy would close the same descriptors and wait for the same process a second time.
    FPythonPeer(const FPythonPeer&) = delete;
    FPythonPeer& operator=(const FPythonPeer&) = delete;

    // Throws out_of_range for an index outside the sockets asked for in the constructor.
    int Port(int Socket = 0) const { return Ports.at(static_cast<size_t>(Socket)); }
    const std::vector<int>& AllPorts() const { return Ports; }

    // One datagram from socket Socket to 127.0.0.1:ToPort.
    void Send(const std::vector<uint8>& Data, int ToPort, int Socket = 0)
    {
        // The dash stands for an empty datagram, because the script splits the line at blanks and
        // an empty field would vanish. The bytes of hi sent to port 5000 from socket 0 become:
        // send 0 5000 6869.
        Command("send " + std::to_string(Socket) + " " + std::to_string(ToPort) + " " +
                (Data.empty() ? std::string("-") : ToHex(Data)));
    }
    // Count datagrams, from every socket in turn, each carrying its number as text.
    void Burst(int Count, int ToPort, int Socket = 0)
    {
        // Numbering starts at 0, so a count of 3 sends the texts 0, 1 and 2, all from the socket
        // with index Socket. The answer comes after the last one was sent.
        Command("burst " + std::to_string(Socket) + " " + std::to_string(ToPort) + " " +
                std::to_string(Count));
    }
    // Numbered datagrams sent by a background thread of the peer until StopFlood.
    void Flood(int ToPort, int Socket = 0)
    {
        // Answers as soon as the thread has started, so the test goes on while datagrams keep
        // arriving. The thread sleeps half a millisecond after every 50 datagrams.
        Command("flood " + std::to_string(Socket) + " " + std::to_string(ToPort));
    }
    // Call it only after Flood, which creates the flag and the thread used here. The answer comes
    // after the thread has been joined, so nothing more is sent once this returns.
    void StopFlood() { Command("unflood", 30.0); }
    // One datagram from each socket, in socket order.
    void SendFromAll(const std::vector<uint8>& Data, int ToPort)
    {
        Command("sendall " + std::to_string(ToPort) + " " + ToHex(Data));
    }
    // Up to Max datagrams arriving on socket Socket, each awaited for at most WaitEach seconds.
    std::vector<FDatagram> Receive(int Max, double WaitEach = 3.0, int Socket = 0)
    {
        // The script waits up to WaitEach for each datagram and stops at the first wait that stays
        // empty. The reply may thus take Max times WaitEach; the 10 seconds on top cover
        // everything else. With Max 5 and the default wait the limit is 25 seconds.
        std::istringstream Line(Command("recv " + std::to_string(Socket) + " " + std::to_string(Max) + " " +
                                            std::to_string(WaitEach),
                                        Max * WaitEach + 10.0));
        std::string Word;
        Line >> Word; // "got"
        int N = 0;
        Line >> N;
        std::vector<FDatagram> Got;
        for (int I = 0; I < N; ++I)
        {
            std::string Item;
            Line >> Item;
            // An item is the payload in hex, a colon and the source port: 6869:5000 is hi from
            // port 5000. An empty datagram is :5000, where the colon is at index 0 and FromHex
            // receives an empty text.
            const size_t Colon = Item.find(':');
            Got.push_back(FDatagram{FromHex(Item.substr(0, Colon)), std::stoi(Item.substr(Colon + 1))});
        }
        return Got;
    }
    // A socket of the peer that is bound without address reuse, kept open.
    int HoldPort()
    {
        // The script keeps the socket in a list, so the port stays taken until the peer process
        // ends.
        std::istringstream Line(Command("hold"));
        std::string Word;
        int Port = 0;
        Line >> Word >> Port;
        return Port;
    }
    // Whether the peer can bind 127.0.0.1:Port without address reuse (released again at once).
    bool CanBind(int Port) { return Command("canbind " + std::to_string(Port)) == "yes"; }
    // Joins Group on the default interface and sends Data there with TTL 0 (stays on this host).
    void SendMulticast(const std::string& Group, int ToPort, const std::vector<uint8>& Data)
    {
        Command("mcast " + Group + " " + std::to_string(ToPort) + " " + ToHex(Data));
    }

private:
    // Every command but quit prints exactly one line, which keeps requests and answers in step.
    // Keep that when adding a command to the script: a missing line runs into the timeout, and an
    // extra one would be taken as the answer to the next command.
    std::string Command(const std::string& Text, double Timeout = 10.0)
    {
        WriteLine(Text);
        return ReadLine(Timeout);
    }
    void WriteLine(const std::string& Text)
    {
        const std::string Line = Text + "\n";
        size_t Done = 0;
        while (Done < Line.size())
        {
            // A pipe may accept only part of a long line, so the loop goes on from the first
            // unwritten byte.
            const ssize_t N = ::write(In, Line.data() + Done, Line.size() - Done);
            // A failed write is not reported here. For a command, the ReadLine that follows finds
            // the output closed and throws.
            if (N <= 0)
                return;
            Done += static_cast<size_t>(N);
        }
    }
    std::string ReadLine(double Timeout)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Timeout);
        while (true)
        {
            // Looks in the buffer before waiting, since an earlier read may already have brought
            // in this line.
            const size_t End = Buffer.find('\n');
            if (End != std::string::npos)
            {
                std::string Line = Buffer.substr(0, End);
                Buffer.erase(0, End + 1);
                return Line;
            }
            const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                Deadline - std::chrono::steady_clock::now());
            // The time left is cut to whole milliseconds, so less than one counts as expired.
            // Throwing makes a silent peer fail the test instead of hanging it.
            if (Left.count() <= 0)
                throw std::runtime_error("python peer did not answer in time");
            pollfd P{Out, POLLIN, 0};
            // Covers both a timeout and an interrupted wait. The loop then works out the remaining
            // time afresh, so interruptions do not extend the deadline.
            if (::poll(&P, 1, static_cast<int>(Left.count())) <= 0)
                continue;
            char Chunk[65536];
            const ssize_t N = ::read(Out, Chunk, sizeof(Chunk));
            // Zero means that the peer closed its output, normally by ending. A last line without
            // a line break is dropped.
            if (N <= 0)
                throw std::runtime_error("python peer ended");
            Buffer.append(Chunk, static_cast<size_t>(N));
        }
    }

    // Runs until quit or the end of its input. Each answer is flushed at once because the parent
    // is waiting for it. The sockets ask for a 4 MiB receive buffer so that datagrams can queue
    // there until a recv command collects them; the system may grant less.
    static constexpr const char* Script = R"PY(
import socket, sys, select, struct
def make():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 * 1024 * 1024)
    s.bind(('127.0.0.1', 0))
    return s
socks = [make() for _ in range(int(sys.argv[1]))]
held = []
print('ports', *[s.getsockname()[1] for s in socks], flush=True)
for line in sys.stdin:
    p = line.split()
    if not p:
        continue
    c = p[0]
    if c == 'quit':
        break
    if c == 'send':
        data = b'' if p[3] == '-' else bytes.fromhex(p[3])
        socks[int(p[1])].sendto(data, ('127.0.0.1', int(p[2])))
        print('ok', flush=True)
    elif c == 'sendall':
        for s in socks:
            s.sendto(bytes.fromhex(p[2]), ('127.0.0.1', int(p[1])))
        print('ok', flush=True)
    elif c == 'burst':
        s = socks[int(p[1])]
        for i in range(int(p[3])):
            s.sendto(str(i).encode(), ('127.0.0.1', int(p[2])))
        print('ok', flush=True)
    elif c == 'flood':
        import threading, time
        s = socks[int(p[1])]
        flooding = [True]
        def run(s=s, port=int(p[2])):
            i = 0
            while flooding[0]:
                s.sendto(str(i).encode(), ('127.0.0.1', port))
                i += 1
                if i % 50 == 0:
                    time.sleep(0.0005)
        bg = threading.Thread(target=run)
        bg.start()
        print('ok', flush=True)
    elif c == 'unflood':
        flooding[0] = False
        bg.join()
        print('ok', flush=True)
    elif c == 'recv':
        s = socks[int(p[1])]
        out = []
        for _ in range(int(p[2])):
            r, _, _ = select.select([s], [], [], float(p[3]))
            if not r:
                break
            d, a = s.recvfrom(70000)
            out.append(d.hex() + ':' + str(a[1]))
        print('got', len(out), *out, flush=True)
    elif c == 'hold':
        h = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        h.bind(('127.0.0.1', 0))
        held.append(h)
        print('port', h.getsockname()[1], flush=True)
    elif c == 'canbind':
        h = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            h.bind(('127.0.0.1', int(p[1])))
            print('yes', flush=True)
        except OSError:
            print('no', flush=True)
        h.close()
    elif c == 'mcast':
        m = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        m.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 0)
        m.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
        m.sendto(bytes.fromhex(p[3]), (p[1], int(p[2])))
        m.close()
        print('ok', flush=True)
)PY";

    pid_t Pid = -1;
    int In = -1;
    int Out = -1;
    // Bytes read from the peer but not yet returned as a line.
    std::string Buffer;
    std::vector<int> Ports;
};

// Meant for directories whose entries are numbers, such as those read below: atoi turns any other
// name into 0, and equal numbers merge in the set. A directory that cannot be opened gives an
// empty set.
inline std::set<int> ListDir(const char* Path)
{
    std::set<int> Entries;
    if (DIR* Dir = ::opendir(Path))
    {
        while (dirent* Entry = ::readdir(Dir))
            if (Entry->d_name[0] != '.')
                Entries.insert(std::atoi(Entry->d_name));
        ::closedir(Dir);
    }
    return Entries;
}
// Open descriptors (without the one that lists them) and threads of this process.
inline int CountFds()
{
    // With just descriptors 0, 1 and 2 open the listing shows four entries, and the result is 3.
    return static_cast<int>(ListDir("/proc/self/fd").size()) - 1;
}
inline int CountThreads()
{
    // Includes the calling thread, so the result is at least 1 when /proc is readable. Compare it
    // with an earlier count, not with a fixed number.
    return static_cast<int>(ListDir("/proc/self/task").size());
}

// How many threads of this process have a name beginning with Prefix (the
// system keeps 15 characters of a name).
inline int CountThreadsNamed(const std::string& Prefix)
{
    int Count = 0;
    for (int Tid : ListDir("/proc/self/task"))
    {
        // A thread can end between the listing and this open. The name then stays empty and does
        // not match a non-empty prefix.
        std::ifstream Comm("/proc/self/task/" + std::to_string(Tid) + "/comm");
        std::string Name;
        std::getline(Comm, Name);
        // The prefix is cut to 15 characters because a longer one could never match a stored name.
        // Searching backwards from position 0 tests the beginning of the name only.
        if (Name.rfind(Prefix.substr(0, 15), 0) == 0)
            ++Count;
    }
    return Count;
}

// A UDP port on 127.0.0.1 that was free a moment ago.
inline int FreeUdpPort()
{
    const int S = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which tells bind to pick a free one; getsockname
    // then writes the chosen port into the same structure.
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof(A);
    ::bind(S, reinterpret_cast<sockaddr*>(&A), sizeof(A));
    ::getsockname(S, reinterpret_cast<sockaddr*>(&A), &Len);
    ::close(S);
    // Nothing reserves the port after the close, so start the server on it soon.
    return ntohs(A.sin_port);
}

struct FConnectionEvent
{
    bool success = false;
    FString message;
    FString serverID;
};
struct FMessageEvent
{
    FString sessionID;
    FString message;
    std::vector<uint8> byteArray;
    FString serverID;
};

// Asks for the facade on every call and keeps no pointer, so callers get whichever one is current.
inline USocketServerBPLibrary* Facade()
{
    return ZvTest::FCall(USocketServerBPLibrary::StaticClass(), u"getSocketServerTarget")
        .Invoke()
        .Return<USocketServerBPLibrary*>();
}

// Content bound to the facade's two UDP events, recording what it hears.
class FUDPContent
{
public:
    FUDPContent()
        : State(std::make_shared<FState>()), Connections(State->Connections), Messages(State->Messages),
          Order(State->Order), Listener(UContentListener::Create())
    {
        // The handlers hold the state, not this object, and go quiet once it is gone.
        Listener->Bind(Facade(), u"onsocketServerUDPConnectionEventDelegate",
                       [S = State](const FParamBlock& P)
                       {
                           if (!S->Active)
                               return;
                           S->Connections.push_back({P.Get<bool>(u"success"), P.Get<FString>(u"message"),
                                                     P.Get<FString>(u"serverID")});
                           // Connections and Messages are separate lists, so only this shared list
                           // shows how the two kinds of event were interleaved.
                           S->Order.push_back(u"connection");
                       });
        Listener->Bind(Facade(), u"onserverReceiveUDPMessageEventDelegate",
                       [S = State](const FParamBlock& P)
                       {
                           if (!S->Active)
                               return;
                           const TArray<uint8> Bytes = P.Get<TArray<uint8>>(u"byteArray");
                           S->Messages.push_back({P.Get<FString>(u"sessionID"), P.Get<FString>(u"message"),
                                                  Bytes.Std(), P.Get<FString>(u"serverID")});
                           S->Order.push_back(u"message");
                       });
    }
    ~FUDPContent()
    {
        // Stops every UDP server of the facade, not just those started through this object. The
        // short pump lets events already on their way run while recording is still on, before
        // Active shuts the handlers off.
        StopAll();
        ZvTest::PumpFor(0.05);
        State->Active = false;
    }

    // Returns the server ID from the call's output. Whether the server opened is known only later,
    // from its connection event. The default packet size equals
    // USocketServerPluginUDPServer::MaxDatagramSize.
    FString Start(const FString& IP, int32 Port, EReceiveFilterServer Filter = EReceiveFilterServer::E_SAB,
                  const FString& CustomID = FString(), int32 MaxPacketSize = 65507, bool Multicast = false)
    {
        ZvTest::FCall Call(Facade(), u"startUDPServer");
        Call.Arg(u"IP", IP)
            .Arg(u"port", Port)
            .Arg(u"multicast", Multicast)
            .Arg(u"receiveFilter", Filter)
            .Arg(u"customServerID", CustomID)
            .Arg(u"maxPacketSize", MaxPacketSize)
            .Invoke();
        return Call.Get<FString>(u"serverID");
    }
    // The first connection event of ServerID from index From on.
    FConnectionEvent WaitConnection(const FString& ServerID, size_t From = 0, double Timeout = 5.0)
    {
        // Points into Connections, which may reallocate when another event is recorded. The event
        // is therefore copied out right after the wait, before anything pumps again.
        const FConnectionEvent* Found = nullptr;
        ZvTest::PumpUntil(
            [&]
            {
                for (size_t I = From; I < Connections.size(); ++I)
                    if (Connections[I].serverID == ServerID)
                        return (Found = &Connections[I]) != nullptr;
                return false;
            },
            Timeout);
        // A timeout yields a failed event with a recognisable message, so the caller's checks fail
        // with a readable text and need no separate timeout case.
        return Found ? *Found : FConnectionEvent{false, u"<no event>", ServerID};
    }
    // Starts a server and waits for the outcome of its set-up; fails the test unless it started.
    FString StartOpen(const FString& IP, int32 Port,
                      EReceiveFilterServer Filter = EReceiveFilterServer::E_SAB,
                      const FString& CustomID = FString(), int32 MaxPacketSize = 65507)
    {
        // Taken before the start so that no event of this start can be skipped, while older events
        // of a server with the same ID are.
        const size_t From = Connections.size();
        const FString ID = Start(IP, Port, Filter, CustomID, MaxPacketSize);
        const FConnectionEvent E = WaitConnection(ID, From);
        EXPECT_TRUE(E.success) << E.message.ToUtf8();
        EXPECT_EQ(E.message, u"UDP Server started: " + IP + u":" + FString::FromInt(Port));
        return ID;
    }
    // Count is the total recorded since this object was made, not the number of new messages.
    // After 2 messages, waiting for 3 more takes a Count of 5. False means that the time ran out.
    bool WaitMessages(size_t Count, double Timeout = 5.0)
    {
        return ZvTest::PumpUntil([&] { return Messages.size() >= Count; }, Timeout);
    }
    bool WaitConnections(size_t Count, double Timeout = 5.0)
    {
        return ZvTest::PumpUntil([&] { return Connections.size() >= Count; }, Timeout);
    }

    void Stop(const FString& ServerID)
    {
        ZvTest::FCall(Facade(), u"stopUDPServer").Arg(u"optionalServerID", ServerID).Invoke();
    }
    void StopAll() { ZvTest::FCall(Facade(), u"stopAllUDPServers").Invoke(); }

    // Arguments are matched by name, so the names here must equal the parameter names of the
    // facade's function. The server delivers the bytes ahead of the text, so a call with both
    // reaches the peer in separate datagrams.
    void SendToClient(const FString& SessionID, const FString& Message, const std::vector<uint8>& Bytes,
                      bool LineBreak, bool Async, ESocketServerUDPSocketType Type, const FString& ServerID)
    {
        ZvTest::FCall(Facade(), u"socketServerSendUDPMessageToClient")
            .Arg(u"clientSessionID", SessionID)
            .Arg(u"message", Message)
            .Arg(u"byteArray", TArray<uint8>(std::vector<uint8>(Bytes)))
            .Arg(u"addLineBreak", LineBreak)
            .Arg(u"asynchronous", Async)
            .Arg(u"socketType", Type)
            .Arg(u"optionalServerID", ServerID)
            .Invoke();
    }
    // The line break is fixed to false, so the text goes out as given; use SendToClient or SendTo
    // to test the break.
    void SendToSessions(const TArray<FString>& SessionIDs, const FString& Message,
                        const std::vector<uint8>& Bytes, bool Async, ESocketServerUDPSocketType Type,
                        const FString& ServerID)
    {
        ZvTest::FCall(Facade(), u"socketServerSendUDPMessage")
            .Arg(u"clientSessionIDs", SessionIDs)
            .Arg(u"message", Message)
            .Arg(u"byteArray", TArray<uint8>(std::vector<uint8>(Bytes)))
            .Arg(u"addLineBreak", false)
            .Arg(u"asynchronous", Async)
            .Arg(u"socketType", Type)
            .Arg(u"optionalServerID", ServerID)
            .Invoke();
    }
    // Addresses the peer directly by IP and port, so no session has to exist for it.
    void SendTo(const FString& IP, int32 Port, const FString& Message, const std::vector<uint8>& Bytes,
                bool Async, const FString& ServerID, bool LineBreak = false)
    {
        ZvTest::FCall(Facade(), u"socketServerSendUDPMessageTo")
            .Arg(u"ip", IP)
            .Arg(u"port", Port)
            .Arg(u"message", Message)
            .Arg(u"byteArray", TArray<uint8>(std::vector<uint8>(Bytes)))
            .Arg(u"addLineBreak", LineBreak)
            .Arg(u"asynchronous", Async)
            .Arg(u"optionalServerID", ServerID)
            .Invoke();
    }
    TArray<FString> SessionIDs(const FString& ServerID)
    {
        ZvTest::FCall Call(Facade(), u"serverPluginGetSocketSessionIds");
        Call.Arg(u"optionalServerID", ServerID).Arg(u"sessionIDs", TArray<FString>()).Invoke();
        return Call.Get<TArray<FString>>(u"sessionIDs");
    }

    struct FState
    {
        // Cleared by the destructor; a handler that still runs afterwards sees it and records
        // nothing.
        bool Active = true;
        std::vector<FConnectionEvent> Connections;
        std::vector<FMessageEvent> Messages;
        std::vector<FString> Order;
    };
    // Must stay declared before the three references, because members are initialised in
    // declaration order and the references bind to its contents.
    std::shared_ptr<FState> State;
    std::vector<FConnectionEvent>& Connections;
    std::vector<FMessageEvent>& Messages;
    std::vector<FString>& Order;
    // Holds the listener against garbage collection for as long as this object lives.
    TStrongObjectPtr<UContentListener> Listener;
};

inline FString SessionOf(int Port)
{
    return u"127.0.0.1:" + FString::FromInt(Port);
}
} // namespace UDPTest
