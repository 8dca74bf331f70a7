/*
 * Echoes TCP and UDP with plain blocking sockets, as a baseline. One thread accepts connections
 * and starts a worker for each, which sends back what it receives; another returns each UDP
 * datagram to its sender. These threads run from construction to destruction, so Serve merely
 * calls the load on the caller's thread. To stop, the destructor sets Stopping before it shuts the
 * sockets down, so that a thread woken from a blocking call finds the flag set.
 */
#include "EchoServers.h"
#include "testing/LoopbackPorts.h"

#include <arpa/inet.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Asks for port 0, for which the system picks a free port, and reads the chosen number back into
// Port. The caller owns the descriptor.
int BoundSocket(int Type, int& Port)
{
    const int Fd = socket(AF_INET, Type | SOCK_CLOEXEC, 0);
    const int One = 1;
    setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof(One));
    const sockaddr_in A = ZvLoopback::Address(0);
    bind(Fd, reinterpret_cast<const sockaddr*>(&A), sizeof(A));
    Port = ZvLoopback::LocalPort(Fd);
    return Fd;
}

class FPosixEchoTarget : public IEchoTarget
{
public:
    FPosixEchoTarget()
    {
        Listener = BoundSocket(SOCK_STREAM, Tcp);
        // From here on the kernel queues connections, so a client may connect before the acceptor
        // thread first reaches accept4.
        listen(Listener, ListenBacklog);
        Udp = 0;
        UdpFd = BoundSocket(SOCK_DGRAM, Udp);
        Acceptor = std::thread([this] { AcceptLoop(); });
        UdpThread = std::thread([this] { UdpLoop(); });
    }
    ~FPosixEchoTarget() override
    {
        Stopping = true;
        shutdown(Listener, SHUT_RDWR);
        shutdown(UdpFd, SHUT_RDWR);
        // Once the acceptor has ended, nothing adds to Connections or Workers any more, so the
        // loops below see them all.
        Acceptor.join();
        UdpThread.join();
        {
            std::lock_guard Lock(Mutex);
            for (int Fd : Connections)
                shutdown(Fd, SHUT_RDWR);
        }
        for (auto& T : Workers)
            T.join();
        close(Listener);
        close(UdpFd);
    }
    const char* Name() const override { return "posix-threads"; }
    int TcpPort() const override { return Tcp; }
    int UdpPort() const override { return Udp; }
    void Serve(const std::function<void()>& Load) override { Load(); }

private:
    void AcceptLoop()
    {
        while (!Stopping)
        {
            const int Fd = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (Fd < 0)
            {
                if (Stopping)
                    return;
                continue;
            }
            const int One = 1;
            setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof(One));
            std::lock_guard Lock(Mutex);
            Connections.push_back(Fd);
            Workers.emplace_back(
                [Fd]
                {
                    char Buf[16384];
                    while (true)
                    {
                        const ssize_t N = recv(Fd, Buf, sizeof(Buf), 0);
                        if (N <= 0)
                            break;
                        // send may take a part of the chunk: if 10000 of 16384 bytes went out, the
                        // next call sends the 6384 from Off on.
                        ssize_t Off = 0;
                        while (Off < N)
                        {
                            const ssize_t S = send(Fd, Buf + Off, size_t(N - Off), MSG_NOSIGNAL);
                            if (S <= 0)
                                break;
                            Off += S;
                        }
                    }
                    close(Fd);
                });
        }
    }
    void UdpLoop()
    {
        char Buf[65536];
        while (!Stopping)
        {
            sockaddr_in From{};
            socklen_t Len = sizeof(From);
            const ssize_t N = recvfrom(UdpFd, Buf, sizeof(Buf), 0, reinterpret_cast<sockaddr*>(&From), &Len);
            if (N < 0)
                continue;
            // An empty datagram gives zero as well and is echoed as one; only together with
            // Stopping does zero end the loop.
            if (N == 0 && Stopping)
                return;
            sendto(UdpFd, Buf, size_t(N), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&From), Len);
        }
    }

    int Listener = -1, UdpFd = -1, Tcp = 0, Udp = 0;
    std::atomic<bool> Stopping{false};
    std::thread Acceptor, UdpThread;
    std::mutex Mutex; // guards Connections and Workers
    std::vector<int> Connections;
    std::vector<std::thread> Workers;
};
} // namespace

std::unique_ptr<IEchoTarget> MakePosixEchoTarget()
{
    return std::make_unique<FPosixEchoTarget>();
}
