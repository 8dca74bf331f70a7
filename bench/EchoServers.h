#pragma once

// Echo servers the benchmark compares against, written for the benchmark only.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// Every target listens with the system's TCP backlog.
constexpr int ListenBacklog = 8;

// How the system's TCP server filters what it receives.
enum class EBenchReceiveFilter
{
    TextAndBytes, // as the echo content starts it
    BytesOnly,    // as the baselines, which do not decode text
};

// The server side of one benchmark target: TCP and UDP echo on loopback.
class IEchoTarget
{
public:
    virtual ~IEchoTarget() = default;
    virtual const char* Name() const = 0;
    virtual int TcpPort() const = 0;
    virtual int UdpPort() const = 0;
    // Runs Load (the clients) to its end while the target serves. The system
    // under test ticks its game thread on the calling thread meanwhile.
    virtual void Serve(const std::function<void()>& Load) = 0;
};

// Blocking POSIX sockets: one thread per TCP connection, one thread for UDP.
std::unique_ptr<IEchoTarget> MakePosixEchoTarget();
// Boost.Asio: asynchronous TCP and UDP echo on one io_context thread.
std::unique_ptr<IEchoTarget> MakeAsioEchoTarget();
// The system: the echo content's handlers on the game thread, echoing for a
// TCP server with the given filter (and, with the content's own filter, a UDP
// server), started through the reflected interface.
std::unique_ptr<IEchoTarget> MakeSystemEchoTarget(EBenchReceiveFilter Filter);
