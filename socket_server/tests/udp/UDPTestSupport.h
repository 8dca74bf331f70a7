/*
 * Plays both ends of a UDP conversation for the tests. On the far end a python3 process owns the
 * sockets and obeys one text command at a time, answering each with one line, so a send call
 * returns only after the datagrams were passed to its socket. On the near end a content object
 * calls the facade's operations by name and records the events that come back, which arrive while
 * the waiting methods pump. The two ends meet in the port number: a peer's port, turned into text
 * by SessionOf, is the session ID that the server's side uses for it.
 */
#pragma once

// Support of the UDP server tests: a python3 UDP peer driven over pipes, a
// recorder of the facade's UDP events and content-style calls of the UDP
// operations (counts and free ports come from SocketServerTestSupport.h).

#include "SocketServerTestSupport.h"
#include "USocketServerPluginUDPServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace UDPTest
{
using ServerTest::DescriptorCount;
using ServerTest::Facade;
using ServerTest::FProcessCounts;
using ServerTest::SettledCounts;
using ServerTest::ThreadCount;
using ServerTest::ThreadsNamedStartingWith;
using ServerTest::ToHex;

// One datagram as a peer saw it.
struct FDatagram
{
    std::vector<uint8> Bytes;
    // The sender's port as recvfrom reported it, which tells from which of a server's sockets an
    // answer came.
    int SourcePort = 0;
    std::string Text() const { return std::string(Bytes.begin(), Bytes.end()); }
};

// Reads two digits at a time, so "0aff" gives 10 and 255. The bound I + 1 < Hex.size() drops a
// single digit left at the end and gives no bytes for an empty string.
inline std::vector<uint8> FromHex(const std::string& Hex)
{
    std::vector<uint8> Out;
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
// The number after the first word of a peer's reply ("flooded 12" gives 12).
inline long NumberAfterWord(const std::string& Reply)
{
    // A reply without a number gives 0, the same as a reply that really says 0.
    std::istringstream Line(Reply);
    std::string Word;
    long Number = 0;
    Line >> Word >> Number;
    return Number;
}

// Commands and replies are matched only by their order on the pipe, so calls on one peer must not
// overlap. Once a call has thrown, the peer should not be used again, because a late reply would
// be taken for the answer to the next command.
class FPythonPeer
{
public:
    // Sockets is the number of sockets the peer binds (each on a port of its own).
    explicit FPythonPeer(int Sockets = 1) : Process(Script, {std::to_string(Sockets)}, true)
    {
        // The script prints this line after binding its sockets, so a constructed peer can already
        // receive. With two sockets it reads like "ports 40001 40002", and the loop below stops
        // when no further number follows.
        std::istringstream Line(ReadLine(10.0));
        std::string Word;
        Line >> Word;
        if (Word != "ports")
            throw std::runtime_error("python peer did not start");
        int Port = 0;
        while (Line >> Port)
            Ports.push_back(Port);
    }
    // No reply is read here, since the script leaves its loop on "quit" without printing.
    ~FPythonPeer() { Process.WriteLine("quit"); }
    FPythonPeer(const FPythonPeer&) = delete;
    FPythonPeer& operator=(const FPythonPeer&) = delete;

    // An index out of range throws; a negative one does too, as the cast makes it a huge number.
    int Port(int Socket = 0) const { return Ports.at(static_cast<size_t>(Socket)); }
    const std::vector<int>& AllPorts() const { return Ports; }

    // One datagram from socket Socket to 127.0.0.1:ToPort.
    void Send(const std::vector<uint8>& Data, int ToPort, int Socket = 0)
    {
        // The script splits the line at blanks, so empty data would leave it one word short. The
        // "-" stands in for it and is sent as a datagram of zero bytes.
        Command("send " + std::to_string(Socket) + " " + std::to_string(ToPort) + " " +
                (Data.empty() ? std::string("-") : ToHex(Data)));
    }
    // Count datagrams, from every socket in turn, each carrying its number as text.
    void Burst(int Count, int ToPort, int Socket = 0)
    {
        // All of them leave from the one socket given. Count 3 sends the texts "0", "1" and "2",
        // and the reply comes after the last one was sent.
        Command("burst " + std::to_string(Socket) + " " + std::to_string(ToPort) + " " +
                std::to_string(Count));
    }
    // Numbered datagrams sent by a background thread of the peer until StopFlood.
    void Flood(int ToPort, int Socket = 0)
    {
        // The reply comes as soon as the thread has started. The script keeps one flag and one
        // counter for floods, so end a flood with StopFlood before starting another.
        Command("flood " + std::to_string(Socket) + " " + std::to_string(ToPort));
    }
    // The script answers after its thread has ended, hence the longer deadline. From then on the
    // number given by Flooded is final. Both calls need an earlier Flood, which creates what they
    // read.
    void StopFlood() { Command("unflood", 30.0); }
    // How many datagrams the flood has sent so far.
    long Flooded() { return NumberAfterWord(Command("flooded")); }
    // One datagram from each socket, in socket order.
    void SendFromAll(const std::vector<uint8>& Data, int ToPort)
    {
        // Data must hold at least one byte here, because there is no "-" for empty data as there
        // is in Send.
        Command("sendall " + std::to_string(ToPort) + " " + ToHex(Data));
    }
    // Up to Max datagrams arriving on socket Socket, each awaited for at most WaitEach seconds.
    std::vector<FDatagram> Receive(int Max, double WaitEach = 3.0, int Socket = 0)
    {
        // The deadline covers the worst case, in which the script waits the full time for each
        // datagram: Max 5 at 3 seconds gives 15 + 10 = 25 seconds. The script stops at the first
        // wait that brings nothing, so fewer than Max can come back, and checking for silence
        // costs just one wait.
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
            // An item looks like "6869:40001". An empty datagram is ":40001", where the part
            // before the colon is empty and gives no bytes.
            const size_t Colon = Item.find(':');
            Got.push_back(FDatagram{FromHex(Item.substr(0, Colon)), std::stoi(Item.substr(Colon + 1))});
        }
        return Got;
    }
    // A socket of the peer that is bound without address reuse, kept open.
    int HoldPort() { return static_cast<int>(NumberAfterWord(Command("hold"))); }
    // Whether the peer can bind 127.0.0.1:Port without address reuse (released again at once).
    bool CanBind(int Port) { return Command("canbind " + std::to_string(Port)) == "yes"; }
    // Joins Group on the default interface and sends Data there with TTL 0 (stays on this host).
    void SendMulticast(const std::string& Group, int ToPort, const std::vector<uint8>& Data)
    {
        // Sent from a socket opened just for this datagram, so its source port is none of
        // AllPorts(). As with SendFromAll, Data must not be empty.
        Command("mcast " + Group + " " + std::to_string(ToPort) + " " + ToHex(Data));
    }

private:
    // Writes one line and takes exactly one back. Even a plain "ok" has to be read, or it would be
    // mistaken for the next command's reply.
    std::string Command(const std::string& Text, double Timeout = 10.0)
    {
        Process.WriteLine(Text);
        return ReadLine(Timeout);
    }
    std::string ReadLine(double Timeout)
    {
        std::optional<std::string> Line = Process.ReadLine(Timeout);
        // Without a line the test ends with an exception here instead of going on with made-up
        // data.
        if (!Line)
            throw std::runtime_error("python peer did not answer in time or ended");
        return *Line;
    }

    // Python buffers output to a pipe, so each print flushes; without that a reply would stay in
    // the script until the deadline passed. The sockets ask for a 4 MiB receive buffer so that
    // datagrams can queue while the test is busy elsewhere. A flood rests for half a millisecond
    // after every 50 datagrams. An unknown command gets no reply, so a new one needs its own
    // print.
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
        flooded = [0]
        def run(s=s, port=int(p[2])):
            i = 0
            while flooding[0]:
                s.sendto(str(i).encode(), ('127.0.0.1', port))
                i += 1
                flooded[0] = i
                if i % 50 == 0:
                    time.sleep(0.0005)
        bg = threading.Thread(target=run)
        bg.start()
        print('ok', flush=True)
    elif c == 'flooded':
        print('sent', flooded[0], flush=True)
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

    ServerTest::FPythonProcess Process;
    std::vector<int> Ports;
};

// A UDP port on 127.0.0.1 that was free a moment ago.
inline int FreeUdpPort()
{
    // The socket type matters because TCP and UDP ports are separate: a port free for one can be
    // taken for the other. Nothing reserves the port, so bind it soon.
    return ServerTest::FreePort(SOCK_DGRAM);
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

// Content bound to the facade's two UDP events, recording what it hears.
class FUDPContent
{
public:
    // The state is made first, and the public vectors are references into it, so tests read the
    // very lists that the handlers fill.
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
                           // The two lists alone cannot show whether a message came before or
                           // after a connection event; this shared list keeps that order.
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
    // The order matters: servers are stopped, then 50 ms of pumping lets events already under way
    // arrive, and only then are the handlers silenced. A handler called later finds Active false
    // and records nothing.
    ~FUDPContent()
    {
        StopAll();
        ZvTest::PumpFor(0.05);
        State->Active = false;
    }

    // Returns the server's ID without waiting; whether the set-up worked is told later by a
    // connection event. The default size of 65507 is the largest UDP payload over IPv4: 65535 less
    // 20 bytes of IP header and 8 of UDP header.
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
    FConnectionEvent WaitConnection(const FString& ServerID, size_t From = 0, double Timeout = 20.0)
    {
        const FConnectionEvent* Found = nullptr;
        ZvTest::PumpUntil(
            [&]
            {
                // From keeps older events out, which matters when a custom ID is used again: an
                // earlier event of the same ID would otherwise be taken for the new outcome.
                for (size_t I = From; I < Connections.size(); ++I)
                    if (Connections[I].serverID == ServerID)
                        return (Found = &Connections[I]) != nullptr;
                return false;
            },
            Timeout);
        // A copy is returned because a later event can make the vector move its elements. After a
        // timeout the result is a failed event with the text "<no event>", so callers need no
        // separate check.
        return Found ? *Found : FConnectionEvent{false, u"<no event>", ServerID};
    }
    // Starts a server and waits for the outcome of its set-up; fails the test unless it started.
    FString StartOpen(const FString& IP, int32 Port,
                      EReceiveFilterServer Filter = EReceiveFilterServer::E_SAB,
                      const FString& CustomID = FString(), int32 MaxPacketSize = 65507)
    {
        // Taken before the start, so that even an event raised during the call itself lies in the
        // searched range.
        const size_t From = Connections.size();
        const FString ID = Start(IP, Port, Filter, CustomID, MaxPacketSize);
        const FConnectionEvent E = WaitConnection(ID, From);
        // These checks mark the test as failed but do not stop it, and the ID is returned either
        // way.
        EXPECT_TRUE(E.success) << E.message.ToUtf8();
        EXPECT_EQ(E.message, u"UDP Server started: " + IP + u":" + FString::FromInt(Port));
        return ID;
    }
    // Count is the total since this object was made, not the number of new messages. To wait for
    // two more, pass Messages.size() + 2.
    bool WaitMessages(size_t Count, double Timeout = 20.0)
    {
        return ZvTest::PumpUntil([&] { return Messages.size() >= Count; }, Timeout);
    }
    bool WaitConnections(size_t Count, double Timeout = 20.0)
    {
        return ZvTest::PumpUntil([&] { return Connections.size() >= Count; }, Timeout);
    }

    void Stop(const FString& ServerID)
    {
        ZvTest::FCall(Facade(), u"stopUDPServer").Arg(u"optionalServerID", ServerID).Invoke();
    }
    void StopAll() { ZvTest::FCall(Facade(), u"stopAllUDPServers").Invoke(); }

    // Text and bytes are separate arguments and both are always passed on, so a caller that means
    // only one leaves the other empty.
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
    // One call addresses several sessions with the same content. The line break is fixed to off
    // here, unlike in the other two send methods.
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
    // Addresses the receiver by IP and port instead of by session ID, and so offers no choice of
    // socket type.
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
    TArray<FString> SessionIDs(const FString& ServerID) { return ServerTest::SessionIDs(Facade(), ServerID); }

    // Held jointly by the content object and its two handlers, so a handler that runs after the
    // object is gone still finds valid memory and can read Active.
    struct FState
    {
        bool Active = true;
        std::vector<FConnectionEvent> Connections;
        std::vector<FMessageEvent> Messages;
        std::vector<FString> Order;
    };
    // Must stay declared ahead of the three references, since members are initialised in the order
    // of declaration and the references are bound to what State points to.
    std::shared_ptr<FState> State;
    std::vector<FConnectionEvent>& Connections;
    std::vector<FMessageEvent>& Messages;
    std::vector<FString>& Order;
    // The strong pointer keeps garbage collection from taking the listener while the content
    // object lives.
    TStrongObjectPtr<UContentListener> Listener;
};

inline FString SessionOf(int Port)
{
    return u"127.0.0.1:" + FString::FromInt(Port);
}
} // namespace UDPTest
