/*
 * Makes TCP and UDP load inside the benchmark process and times the echoes that come back over
 * loopback. Each measurement blocks its caller until the load is over, so the server has to be
 * served by other threads meanwhile. Threads that make load hold an FClientThreadScope, which
 * keeps their cost out of the server's figures. They hand over results through atomics or through
 * variables that a single thread writes, and are joined before those are read. Replies are checked
 * by byte or datagram count; only the many-connections run compares their content.
 */
#include "LoadClients.h"

#include "ServerCost.h"

#include "testing/LoopbackPorts.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <latch>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// A batch entry (recvmmsg/sendmmsg) for one datagram in one piece, on the connected socket.
mmsghdr OneDatagram(iovec& Piece)
{
    // The zeroed header names no destination. The entry keeps a pointer to Piece, which must
    // outlive it.
    mmsghdr Message{};
    Message.msg_hdr.msg_iov = &Piece;
    Message.msg_hdr.msg_iovlen = 1;
    return Message;
}

double SecondsSince(Clock::time_point Start)
{
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

// Returns a connected blocking socket that the caller must close, or -1 with the descriptor
// already closed.
int ConnectTcp(int Port)
{
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int One = 1;
    // Without this, Nagle's algorithm may hold back a small message while earlier data is
    // unacknowledged, and that wait would enter the timings.
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof(One));
    // A blocked send or recv fails after 10 seconds, so a lost echo ends in an incomplete result
    // and not in a hang.
    timeval Tv{10, 0};
    setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Tv, sizeof(Tv));
    setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &Tv, sizeof(Tv));
    const sockaddr_in A = ZvLoopback::Address(Port);
    if (connect(Fd, reinterpret_cast<const sockaddr*>(&A), sizeof(A)) != 0)
    {
        close(Fd);
        return -1;
    }
    return Fd;
}

// send may take only a part: of 1024 bytes a first call may take 600, and the next goes on with
// the other 424.
bool SendAll(int Fd, const char* Data, size_t Size)
{
    while (Size > 0)
    {
        const ssize_t N = send(Fd, Data, Size, MSG_NOSIGNAL);
        if (N <= 0)
            return false;
        Data += N;
        Size -= size_t(N);
    }
    return true;
}

// TCP keeps no message boundaries, so a reply is complete by its byte count alone. Zero from recv
// means that the peer has closed, and fails like an error or a timeout.
bool RecvExactly(int Fd, char* Data, size_t Size)
{
    while (Size > 0)
    {
        const ssize_t N = recv(Fd, Data, Size, 0);
        if (N <= 0)
            return false;
        Data += N;
        Size -= size_t(N);
    }
    return true;
}
} // namespace

FLatencyResult MeasureTcpRoundTrips(int Port, int Count, int Size, int MarkAt,
                                    const std::function<void()>& Mark)
{
    const FClientThreadScope Client;
    FLatencyResult R;
    const int Fd = ConnectTcp(Port);
    if (Fd < 0)
        return R;
    std::string Out(size_t(Size), 'x'), In(size_t(Size), '\0');
    R.Microseconds.reserve(size_t(Count));
    R.Complete = true;
    for (int I = 0; I < Count; ++I)
    {
        // Runs before this round trip's clock starts, so its cost is in no sample. It does not run
        // at all if the connection or an earlier round trip failed.
        if (Mark && I == MarkAt)
            Mark();
        const auto Start = Clock::now();
        if (!SendAll(Fd, Out.data(), Out.size()) || !RecvExactly(Fd, In.data(), In.size()))
        {
            R.Complete = false;
            break;
        }
        R.Microseconds.push_back(SecondsSince(Start) * 1e6);
    }
    close(Fd);
    return R;
}

FThroughputResult MeasureTcpThroughput(int Port, int Clients, int Messages, int Size)
{
    const FClientThreadScope Client;
    FThroughputResult R;
    std::atomic<int64_t> Echoed{0};
    std::atomic<int> Failed{0};
    std::vector<int> Fds;
    // Each client's first message comes back before the next connects: every
    // session is served before the clock starts, and no connect meets a full
    // accept queue.
    std::string First(size_t(Size), 'f');
    for (int C = 0; C < Clients; ++C)
    {
        const int Fd = ConnectTcp(Port);
        if (Fd < 0 || !SendAll(Fd, First.data(), First.size()) ||
            !RecvExactly(Fd, First.data(), First.size()))
            ++Failed;
        // A client whose first echo failed still takes part below; Failed already marks the result
        // as incomplete.
        if (Fd >= 0)
            Fds.push_back(Fd);
    }
    const int64_t PerClient = int64_t(Messages) * Size;
    // Every client thread is started before the clock and waits for it, so
    // that starting threads is not part of the timed section.
    std::latch Go(1);
    std::vector<std::thread> Threads;
    for (int Fd : Fds)
    {
        // Sending and reading the same socket need two threads: one blocking thread that sent
        // everything first could fill the buffers both ways, with the server stuck in its send and
        // the client in its own.
        Threads.emplace_back(
            [Fd, Messages, Size, &Failed, &Go]
            {
                const FClientThreadScope Client;
                std::string Msg(size_t(Size), 'm');
                Go.wait();
                for (int I = 0; I < Messages; ++I)
                    if (!SendAll(Fd, Msg.data(), Msg.size()))
                    {
                        ++Failed;
                        return;
                    }
            });
        Threads.emplace_back(
            [Fd, PerClient, &Echoed, &Failed, &Go]
            {
                const FClientThreadScope Client;
                char Buf[65536];
                int64_t Got = 0;
                Go.wait();
                while (Got < PerClient)
                {
                    const ssize_t N = recv(Fd, Buf, sizeof(Buf), 0);
                    if (N <= 0)
                    {
                        ++Failed;
                        break;
                    }
                    Got += N;
                }
                // Added once at the end, partial counts too, so that receivers do not contend for
                // the atomic while timed.
                Echoed += Got;
            });
    }
    const auto Start = Clock::now();
    Go.count_down();
    for (auto& T : Threads)
        T.join();
    R.Seconds = SecondsSince(Start);
    for (int Fd : Fds)
        close(Fd);
    // Worked out from the connected clients, not counted; it is exact when Complete is true.
    R.MessagesSent = int64_t(Fds.size()) * Messages;
    R.BytesEchoed = Echoed;
    R.Complete = Failed == 0 && R.BytesEchoed == int64_t(Clients) * PerClient;
    return R;
}

FConnectionsResult MeasureManyConnections(int Port, int Count, const std::function<void()>& Hold)
{
    const FClientThreadScope Client;
    FConnectionsResult R;
    std::vector<int> Fds(size_t(Count), -1);
    R.SessionSeconds.assign(size_t(Count), 0);
    std::atomic<int> Answered{0};
    // Workers share the indices by stride: worker 3 takes connections 3, 19, 35 and so on. Each
    // slot of Fds and SessionSeconds is written by one worker, so neither vector needs a lock.
    const int Workers = 16;
    const auto Start = Clock::now();
    std::vector<std::thread> Threads;
    for (int W = 0; W < Workers; ++W)
        Threads.emplace_back(
            [&, W]
            {
                const FClientThreadScope Client;
                for (int I = W; I < Count; I += Workers)
                {
                    const auto Begin = Clock::now();
                    const int Fd = ConnectTcp(Port);
                    Fds[size_t(I)] = Fd;
                    // 15 characters and the terminating zero fill the 16 bytes.
                    char Msg[16] = "hello-echo-0123", Back[16];
                    if (Fd >= 0 && SendAll(Fd, Msg, sizeof(Msg)) && RecvExactly(Fd, Back, sizeof(Back)) &&
                        std::memcmp(Msg, Back, sizeof(Msg)) == 0)
                        ++Answered;
                    R.SessionSeconds[size_t(I)] = SecondsSince(Begin);
                }
            });
    for (auto& T : Threads)
        T.join();
    R.ConnectSeconds = SecondsSince(Start);
    R.Answered = Answered;
    // The workers have been joined, so a thread count taken by Hold leaves them out. Hold must not
    // be empty, as calling an empty std::function throws.
    Hold();
    for (int Fd : Fds)
        if (Fd >= 0)
            close(Fd);
    return R;
}

FUdpResult MeasureUdpEcho(int Port, int Count, int Size, double RatePerSecond)
{
    const FClientThreadScope Client;
    FUdpResult R;
    const int Fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int Big = 4 << 20;
    setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &Big, sizeof(Big));
    const sockaddr_in A = ZvLoopback::Address(Port);
    connect(Fd, reinterpret_cast<const sockaddr*>(&A), sizeof(A));
    std::atomic<int> Received{0};
    std::atomic<bool> SendingDone{false};
    // Written by the receiver alone and read after its join, so it needs no atomic.
    Clock::time_point LastReceive = Clock::now();
    std::thread Receiver(
        [&]
        {
            const FClientThreadScope Client;
            // Echoes are taken in batches, so that this client is not what limits the rate.
            constexpr int Batch = 64;
            std::vector<char> Bufs(size_t(Batch) * 65536);
            iovec Iov[Batch];
            mmsghdr Msgs[Batch];
            for (int I = 0; I < Batch; ++I)
            {
                Iov[I] = {Bufs.data() + size_t(I) * 65536, 65536};
                Msgs[I] = OneDatagram(Iov[I]);
            }
            auto LastActivity = Clock::now();
            while (true)
            {
                pollfd P{Fd, POLLIN, 0};
                // The 50 ms limit lets the loop notice SendingDone when nothing arrives. After
                // that it ends at the first empty wait if all Count echoes are in, otherwise once
                // a second has passed without one.
                if (poll(&P, 1, 50) > 0)
                {
                    const int Got = recvmmsg(Fd, Msgs, Batch, MSG_DONTWAIT, nullptr);
                    if (Got > 0)
                    {
                        Received += Got;
                        LastActivity = LastReceive = Clock::now();
                    }
                }
                else if (SendingDone && (Received >= Count || SecondsSince(LastActivity) > 1.0))
                    break;
            }
        });
    std::string Msg(size_t(Size), 'u');
    // Unpaced, datagrams go out in batches (sendmmsg), so that the sender is
    // not what limits the rate either.
    constexpr int SendBatch = 64;
    iovec SendIov{Msg.data(), Msg.size()};
    mmsghdr Out[SendBatch];
    for (mmsghdr& M : Out)
        M = OneDatagram(SendIov);
    const auto Start = Clock::now();
    for (int I = 0; I < Count;)
    {
        if (RatePerSecond > 0)
        {
            // Due times count from Start: at 20000 per second, datagram 100 is due after 5 ms. A
            // late wake-up is made up by the next sends and does not lower the rate for good.
            const auto Due = Start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(I / RatePerSecond));
            std::this_thread::sleep_until(Due);
            if (send(Fd, Msg.data(), Msg.size(), MSG_NOSIGNAL) > 0)
                ++R.Sent;
            ++I;
            continue;
        }
        const int Sent = sendmmsg(Fd, Out, unsigned(std::min(SendBatch, Count - I)), MSG_NOSIGNAL);
        if (Sent <= 0)
        {
            ++I; // counted as not sent, as a failed send above
            continue;
        }
        R.Sent += Sent;
        I += Sent;
    }
    SendingDone = true;
    Receiver.join();
    // Up to the last echo, not the idle wait that ends the receiver.
    R.Seconds = std::max(std::chrono::duration<double>(LastReceive - Start).count(), 1e-9);
    R.Received = Received;
    close(Fd);
    return R;
}
