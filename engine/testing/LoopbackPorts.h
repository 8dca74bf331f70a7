#pragma once

// Loopback addresses and free ports over plain POSIX sockets, for tests and
// benchmarks that talk to the system from outside.

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ZvLoopback
{
// Addr:Port (both in host order) as a socket address; 127.0.0.1 by default.
inline sockaddr_in Address(int Port, uint32_t Addr = INADDR_LOOPBACK)
{
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(Addr);
    A.sin_port = htons(static_cast<uint16_t>(Port));
    return A;
}

// The local port a socket is bound to.
inline int LocalPort(int Fd)
{
    sockaddr_in A{};
    socklen_t L = sizeof(A);
    ::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &L);
    return ntohs(A.sin_port);
}

// A loopback port of Type (SOCK_STREAM or SOCK_DGRAM) that the kernel had free a moment ago.
inline int FreePort(int Type = SOCK_STREAM)
{
    const int Fd = ::socket(AF_INET, Type | SOCK_CLOEXEC, 0);
    const sockaddr_in A = Address(0);
    ::bind(Fd, reinterpret_cast<const sockaddr*>(&A), sizeof(A));
    const int Port = LocalPort(Fd);
    ::close(Fd);
    return Port;
}
} // namespace ZvLoopback
