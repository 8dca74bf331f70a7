#include "sockets/SocketErrors.h"
#include "sockets/Sockets.h"
#include "threads/SpinBudget.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

using ZvSocketErrors::SetLast;
using ZvSocketErrors::SetLastFromErrno;

struct FSocket::FImpl
{
    explicit FImpl(int InFd) : Fd(InFd) {}

    const int Fd;
    // Set once by Close; every operation tests it before and after blocking.
    std::atomic<bool> Closed{false};
    // What the socket knows of its connection without asking the kernel, for
    // GetConnectionState: set once a stream is known connected (accepted or
    // connected here); EndSeen once a wait, receive or send met the end of the
    // stream, a hang-up or an error; ReadWaits counts the threads blocked in
    // a read wait right now, which the kernel wakes on any such change.
    std::atomic<bool> Connected{false};
    std::atomic<bool> EndSeen{false};
    std::atomic<int> ReadWaits{0};
    std::atomic<bool> NonBlocking{false};
    int64 ReceiveTimeoutMs = -1; // as set on the descriptor by WaitForPendingData (-1: none); its caller only
    FSpinBudget ReadSpin;        // WaitForPendingData's caller only
};

namespace
{
sockaddr_in ToSockAddr(const FInternetAddr& Addr)
{
    sockaddr_in Out{};
    Out.sin_family = AF_INET;
    uint32 Ip = 0;
    Addr.GetIp(Ip);
    Out.sin_addr.s_addr = htonl(Ip);
    Out.sin_port = htons(uint16(Addr.GetPort()));
    return Out;
}

void FromSockAddr(const sockaddr_in& In, FInternetAddr& Out)
{
    Out.SetIp(ntohl(In.sin_addr.s_addr));
    Out.SetPort(ntohs(In.sin_port));
}

constexpr short ReadableEvents = POLLIN | POLLRDHUP | POLLHUP | POLLERR;
constexpr short WritableEvents = POLLOUT | POLLHUP | POLLERR;

enum class EPollResult
{
    Ready,
    TimedOut,
    Failed,
};

// poll on one descriptor for up to Timeout (negative: no limit), retried with
// the remaining time when interrupted.
EPollResult PollOne(int Fd, short Events, int64 TimeoutMs, short& Revents)
{
    using Clock = std::chrono::steady_clock;
    const bool bForever = TimeoutMs < 0;
    const int64 LimitMs = bForever ? 0 : std::min<int64>(TimeoutMs, INT_MAX);
    const Clock::time_point Deadline = Clock::now() + std::chrono::milliseconds(LimitMs);
    while (true)
    {
        int WaitMs = -1;
        if (!bForever)
        {
            const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Clock::now()).count();
            WaitMs = int(std::max<int64>(0, Left));
        }
        pollfd Pfd{Fd, Events, 0};
        const int Result = ::poll(&Pfd, 1, WaitMs);
        if (Result < 0)
        {
            if (errno == EINTR)
                continue;
            SetLastFromErrno(errno);
            return EPollResult::Failed;
        }
        Revents = Pfd.revents;
        return Result == 0 ? EPollResult::TimedOut : EPollResult::Ready;
    }
}

// Rounds up so that a wait never ends before its time.
int64 ToPollMs(const FTimespan& Span)
{
    if (Span.GetTicks() <= 0)
        return 0;
    return (Span.GetTicks() + FTimespan::TicksPerMillisecond - 1) / FTimespan::TicksPerMillisecond;
}

int ToRecvFlags(ESocketReceiveFlags Flags)
{
    switch (Flags)
    {
    case ESocketReceiveFlags::Peek:
        return MSG_PEEK;
    case ESocketReceiveFlags::WaitAll:
        return MSG_WAITALL;
    case ESocketReceiveFlags::DontWait:
        return MSG_DONTWAIT;
    default:
        return 0;
    }
}

// One receive, retried while interrupted and not closed; From (may be null)
// takes the source. False, with the last error set, on a failure, a close, or
// the end of a stream (when there was room to read).
bool ReceiveOnce(int Fd, const std::atomic<bool>& Closed, std::atomic<bool>& EndSeen, ESocketType Type,
                 uint8* Data, int32 BufferSize, int32& BytesRead, ESocketReceiveFlags Flags,
                 sockaddr_in* From)
{
    BytesRead = 0;
    const auto FailedClosed = [&Closed]
    {
        if (!Closed.load())
            return false;
        SetLast(ESocketErrors::SE_EBADF);
        return true;
    };
    if (FailedClosed())
        return false;
    if (BufferSize < 0 || (BufferSize > 0 && !Data))
    {
        SetLast(ESocketErrors::SE_EINVAL);
        return false;
    }
    ssize_t Read;
    do
    {
        socklen_t Len = sizeof(sockaddr_in);
        Read = ::recvfrom(Fd, Data, size_t(BufferSize), ToRecvFlags(Flags), reinterpret_cast<sockaddr*>(From),
                          From ? &Len : nullptr);
    } while (Read < 0 && errno == EINTR && !Closed.load());
    if (Read < 0)
    {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            EndSeen.store(true);
        SetLastFromErrno(errno);
        FailedClosed();
        return false;
    }
    if (Read == 0)
    {
        if (FailedClosed())
            return false;
        // End of the stream.
        if (Type == ESocketType::SOCKTYPE_Streaming && BufferSize > 0)
        {
            EndSeen.store(true);
            SetLast(ESocketErrors::SE_ENOTCONN);
            return false;
        }
    }
    BytesRead = int32(Read);
    return true;
}

// The socket's pending error (SO_ERROR, cleared by reading it), or errno when it cannot be read.
int PendingError(int Fd)
{
    int Error = 0;
    socklen_t Len = sizeof(Error);
    if (::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Len) != 0)
        Error = errno;
    return Error;
}

// setsockopt with the last error set on a failure.
template <typename T> bool SetOption(int Fd, int Level, int Name, const T& Value)
{
    if (::setsockopt(Fd, Level, Name, &Value, sizeof(Value)) != 0)
    {
        SetLastFromErrno(errno);
        return false;
    }
    return true;
}

bool SetIntOption(int Fd, int Level, int Name, int Value)
{
    return SetOption(Fd, Level, Name, Value);
}
} // namespace

FSocket::FSocket(int Descriptor, ESocketType Type, FString InDescription)
    : Impl(std::make_unique<FImpl>(Descriptor)), SocketType(Type), Description(std::move(InDescription))
{
}

FSocket::~FSocket()
{
    if (Impl->Fd >= 0)
        ::close(Impl->Fd);
}

// Shuts the descriptor down so that threads blocked on it wake; the number
// itself stays taken until the destructor.
bool FSocket::Close()
{
    if (Impl->Closed.exchange(true))
        return false;
    ::shutdown(Impl->Fd, SHUT_RDWR);
    return true;
}

bool FSocket::IsClosed() const
{
    return Impl->Closed.load();
}

#define ZV_FAIL_IF_CLOSED(...)                                                                               \
    do                                                                                                       \
    {                                                                                                        \
        if (Impl->Closed.load())                                                                             \
        {                                                                                                    \
            SetLast(ESocketErrors::SE_EBADF);                                                                \
            return __VA_ARGS__;                                                                              \
        }                                                                                                    \
    } while (0)

bool FSocket::Bind(const FInternetAddr& Addr)
{
    ZV_FAIL_IF_CLOSED(false);
    const sockaddr_in Sa = ToSockAddr(Addr);
    // Linux hands the same ephemeral datagram port to two sockets that both
    // allow address reuse, and each datagram then reaches only one of them.
    // A port picked by the kernel is taken with reuse off, so it is ours alone.
    int Reuse = 0;
    socklen_t ReuseLen = sizeof(Reuse);
    const bool bPickedPortAlone = SocketType == ESocketType::SOCKTYPE_Datagram && Sa.sin_port == 0 &&
                                  ::getsockopt(Impl->Fd, SOL_SOCKET, SO_REUSEADDR, &Reuse, &ReuseLen) == 0 &&
                                  Reuse != 0 && SetIntOption(Impl->Fd, SOL_SOCKET, SO_REUSEADDR, 0);
    const bool bBound = ::bind(Impl->Fd, reinterpret_cast<const sockaddr*>(&Sa), sizeof(Sa)) == 0;
    const int BindError = errno;
    if (bPickedPortAlone)
        SetIntOption(Impl->Fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (!bBound)
    {
        SetLastFromErrno(BindError);
        return false;
    }
    return true;
}

bool FSocket::Connect(const FInternetAddr& Addr)
{
    ZV_FAIL_IF_CLOSED(false);
    const sockaddr_in Sa = ToSockAddr(Addr);
    if (::connect(Impl->Fd, reinterpret_cast<const sockaddr*>(&Sa), sizeof(Sa)) == 0)
    {
        ZV_FAIL_IF_CLOSED(false);
        Impl->Connected.store(true);
        return true;
    }
    if (errno != EINTR && errno != EINPROGRESS)
    {
        SetLastFromErrno(errno);
        return false;
    }
    // Interrupted, or a non-blocking socket: the attempt goes on in the
    // background; wait for its end (Close ends the wait too).
    short Revents = 0;
    if (PollOne(Impl->Fd, POLLOUT, -1, Revents) != EPollResult::Ready)
        return false;
    ZV_FAIL_IF_CLOSED(false);
    if (const int Error = PendingError(Impl->Fd); Error != 0)
    {
        SetLastFromErrno(Error);
        return false;
    }
    Impl->Connected.store(true);
    return true;
}

bool FSocket::Listen(int32 MaxBacklog)
{
    ZV_FAIL_IF_CLOSED(false);
    if (::listen(Impl->Fd, MaxBacklog) != 0)
    {
        SetLastFromErrno(errno);
        return false;
    }
    return true;
}

bool FSocket::WaitForPendingConnection(bool& bHasPendingConnection, const FTimespan& WaitTime)
{
    bHasPendingConnection = false;
    ZV_FAIL_IF_CLOSED(false);
    short Revents = 0;
    const EPollResult Result = PollOne(Impl->Fd, POLLIN, ToPollMs(WaitTime), Revents);
    ZV_FAIL_IF_CLOSED(false);
    if (Result == EPollResult::Failed)
        return false;
    if (Result == EPollResult::TimedOut)
        return true;
    if (Revents & POLLIN)
    {
        bHasPendingConnection = true;
        return true;
    }
    // Hang-up or error without a connection: not a listening socket.
    SetLast(ESocketErrors::SE_EINVAL);
    return false;
}

bool FSocket::HasPendingData(uint32& PendingDataSize)
{
    PendingDataSize = 0;
    ZV_FAIL_IF_CLOSED(false);
    int Count = 0;
    if (::ioctl(Impl->Fd, FIONREAD, &Count) != 0)
    {
        SetLastFromErrno(errno);
        return false;
    }
    PendingDataSize = uint32(std::max(Count, 0));
    return PendingDataSize > 0;
}

bool FSocket::WaitForPendingData(uint32& PendingDataSize, FTimespan WaitTime)
{
    PendingDataSize = 0;
    ZV_FAIL_IF_CLOSED(false);
    const int64 WaitMs = ToPollMs(WaitTime);
    if (SocketType == ESocketType::SOCKTYPE_Streaming && !Impl->NonBlocking.load() && WaitMs > 0 &&
        WaitMs <= int64(INT_MAX))
    {
        // A blocking peek that copies nothing waits like the readable wait and
        // counts what is pending.
        if (Impl->ReceiveTimeoutMs != WaitMs)
        {
            const timeval Timeout{static_cast<time_t>(WaitMs / 1000),
                                  static_cast<suseconds_t>(WaitMs % 1000 * 1000)};
            if (SetOption(Impl->Fd, SOL_SOCKET, SO_RCVTIMEO, Timeout))
                Impl->ReceiveTimeoutMs = WaitMs;
        }
        if (Impl->ReceiveTimeoutMs == WaitMs)
        {
            // While data keeps coming, the next piece is looked for a little
            // while before the kernel puts this thread to sleep, so that the
            // peer's send rarely has to wake it. The look sees an end, a reset
            // or an error as the sleep would, so it counts as a read wait.
            Impl->ReadWaits.fetch_add(1);
            const bool bCaught = Impl->ReadSpin.SpinUntil(
                [this]
                {
                    pollfd Pfd{Impl->Fd, ReadableEvents, 0};
                    return Impl->Closed.load(std::memory_order_relaxed) || ::poll(&Pfd, 1, 0) > 0;
                });
            // Straight to the kernel: a sanitizer's recv would take the count as bytes written.
            const ssize_t Peeked = ::syscall(SYS_recvfrom, Impl->Fd, nullptr, size_t(INT_MAX),
                                             MSG_PEEK | MSG_TRUNC, nullptr, nullptr);
            const int Error = errno;
            if (Peeked <= 0 && !(Peeked < 0 && (Error == EAGAIN || Error == EWOULDBLOCK || Error == EINTR)))
                Impl->EndSeen.store(true);
            Impl->ReadWaits.fetch_sub(1);
            if (!bCaught)
                Impl->ReadSpin.AfterPark(Peeked > 0);
            ZV_FAIL_IF_CLOSED(false);
            if (Peeked > 0)
            {
                PendingDataSize = uint32(Peeked);
                return true;
            }
            if (Peeked == 0)
                return true; // the end of the stream
            if (Error == EAGAIN || Error == EWOULDBLOCK)
                return false; // timed out
            if (Error != EINTR)
            {
                SetLastFromErrno(Error);
                return true; // readable with an error, nothing to read
            }
            // Interrupted: the plain wait below, for the whole time again.
        }
    }
    if (!Wait(ESocketWaitConditions::WaitForRead, WaitTime))
        return false;
    HasPendingData(PendingDataSize);
    return true;
}

std::shared_ptr<FSocket> FSocket::Accept(FInternetAddr& OutAddr, const FString& InSocketDescription)
{
    ZV_FAIL_IF_CLOSED(nullptr);
    while (true)
    {
        sockaddr_in Peer{};
        socklen_t Len = sizeof(Peer);
        const int NewFd = ::accept4(Impl->Fd, reinterpret_cast<sockaddr*>(&Peer), &Len, SOCK_CLOEXEC);
        if (NewFd < 0)
        {
            if (errno == EINTR && !Impl->Closed.load())
                continue;
            SetLastFromErrno(errno);
            ZV_FAIL_IF_CLOSED(nullptr);
            return nullptr;
        }
        auto Accepted =
            std::make_shared<FSocket>(NewFd, ESocketType::SOCKTYPE_Streaming, InSocketDescription);
        Accepted->Impl->Connected.store(true);
        ZV_FAIL_IF_CLOSED(nullptr);
        FromSockAddr(Peer, OutAddr);
        return Accepted;
    }
}

std::shared_ptr<FSocket> FSocket::Accept(const FString& InSocketDescription)
{
    FInternetAddr Ignored;
    return Accept(Ignored, InSocketDescription);
}

bool FSocket::SendTo(const uint8* Data, int32 Count, int32& BytesSent, const FInternetAddr& Destination)
{
    BytesSent = 0;
    ZV_FAIL_IF_CLOSED(false);
    if (Count < 0 || (Count > 0 && !Data))
    {
        SetLast(ESocketErrors::SE_EINVAL);
        return false;
    }
    const sockaddr_in Sa = ToSockAddr(Destination);
    ssize_t Sent;
    do
    {
        Sent = ::sendto(Impl->Fd, Data, size_t(Count), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&Sa),
                        sizeof(Sa));
    } while (Sent < 0 && errno == EINTR && !Impl->Closed.load());
    if (Sent < 0)
    {
        SetLastFromErrno(errno);
        return false;
    }
    BytesSent = int32(Sent);
    ZV_FAIL_IF_CLOSED(false);
    if (Sent != Count)
    {
        SetLast(ESocketErrors::SE_EMSGSIZE);
        return false;
    }
    return true;
}

bool FSocket::Send(const uint8* Data, int32 Count, int32& BytesSent)
{
    BytesSent = 0;
    ZV_FAIL_IF_CLOSED(false);
    if (Count < 0 || (Count > 0 && !Data))
    {
        SetLast(ESocketErrors::SE_EINVAL);
        return false;
    }
    ssize_t Sent;
    do
    {
        Sent = ::send(Impl->Fd, Data, size_t(Count), MSG_NOSIGNAL);
    } while (Sent < 0 && errno == EINTR && !Impl->Closed.load());
    if (Sent < 0)
    {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            Impl->EndSeen.store(true);
        SetLastFromErrno(errno);
        ZV_FAIL_IF_CLOSED(false);
        return false;
    }
    BytesSent = int32(Sent);
    // Closed while blocked: the send was cut short.
    ZV_FAIL_IF_CLOSED(false);
    return true;
}

namespace
{
// A batch entry for one datagram in one piece, to or from Address.
mmsghdr OneDatagram(sockaddr_in& Address, iovec& Piece)
{
    mmsghdr Message{};
    Message.msg_hdr.msg_name = &Address;
    Message.msg_hdr.msg_namelen = sizeof(sockaddr_in);
    Message.msg_hdr.msg_iov = &Piece;
    Message.msg_hdr.msg_iovlen = 1;
    return Message;
}
} // namespace

int32 FSocket::SendEachTo(const FDatagramToSend* Datagrams, int32 Num)
{
    constexpr int32 MaxPerCall = 64;
    sockaddr_in Addresses[MaxPerCall];
    iovec Pieces[MaxPerCall];
    mmsghdr Messages[MaxPerCall];
    int32 Whole = 0;
    int32 Next = 0;
    while (Next < Num)
    {
        ZV_FAIL_IF_CLOSED(Whole);
        const int32 Count = std::min(MaxPerCall, Num - Next);
        for (int32 I = 0; I < Count; ++I)
        {
            const FDatagramToSend& D = Datagrams[Next + I];
            Addresses[I] = ToSockAddr(D.Destination);
            Pieces[I] = iovec{const_cast<uint8*>(D.Data), size_t(std::max(D.Count, 0))};
            Messages[I] = OneDatagram(Addresses[I], Pieces[I]);
        }
        int Result;
        do
        {
            Result = ::sendmmsg(Impl->Fd, Messages, unsigned(Count), MSG_NOSIGNAL);
        } while (Result < 0 && errno == EINTR && !Impl->Closed.load());
        if (Result < 0)
        {
            // The first one was refused: dropped, the others go on.
            SetLastFromErrno(errno);
            ++Next;
            continue;
        }
        for (int32 I = 0; I < Result; ++I)
            if (Messages[I].msg_len == unsigned(std::max(Datagrams[Next + I].Count, 0)))
                ++Whole;
        Next += Result;
        // The system stops at a datagram it refuses: that one is dropped.
        if (Result < Count)
            ++Next;
    }
    return Whole;
}

bool FSocket::RecvFrom(uint8* Data, int32 BufferSize, int32& BytesRead, FInternetAddr& Source,
                       ESocketReceiveFlags Flags)
{
    sockaddr_in From{};
    if (!ReceiveOnce(Impl->Fd, Impl->Closed, Impl->EndSeen, SocketType, Data, BufferSize, BytesRead, Flags,
                     &From))
        return false;
    if (From.sin_family == AF_INET)
        FromSockAddr(From, Source);
    return true;
}

int32 FSocket::RecvEachFrom(FDatagramReceived* Datagrams, int32 Num)
{
    constexpr int32 MaxPerCall = 64;
    ZV_FAIL_IF_CLOSED(0);
    const int32 Count = std::clamp(Num, 0, MaxPerCall);
    sockaddr_in From[MaxPerCall];
    iovec Pieces[MaxPerCall];
    mmsghdr Messages[MaxPerCall];
    for (int32 I = 0; I < Count; ++I)
    {
        FDatagramReceived& D = Datagrams[I];
        D.BytesRead = 0;
        if (D.BufferSize < 0 || (D.BufferSize > 0 && !D.Data))
        {
            SetLast(ESocketErrors::SE_EINVAL);
            return 0;
        }
        From[I] = sockaddr_in{};
        Pieces[I] = iovec{D.Data, size_t(D.BufferSize)};
        Messages[I] = OneDatagram(From[I], Pieces[I]);
    }
    if (Count == 0)
        return 0;
    int Result;
    do
    {
        Result = ::recvmmsg(Impl->Fd, Messages, unsigned(Count), MSG_DONTWAIT, nullptr);
    } while (Result < 0 && errno == EINTR && !Impl->Closed.load());
    if (Result < 0)
    {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            Impl->EndSeen.store(true);
        SetLastFromErrno(errno);
        ZV_FAIL_IF_CLOSED(0);
        return 0;
    }
    for (int32 I = 0; I < Result; ++I)
    {
        FDatagramReceived& D = Datagrams[I];
        D.BytesRead = int32(std::min<size_t>(Messages[I].msg_len, size_t(D.BufferSize)));
        if (From[I].sin_family == AF_INET)
            FromSockAddr(From[I], D.Source);
    }
    return Result;
}

bool FSocket::Recv(uint8* Data, int32 BufferSize, int32& BytesRead, ESocketReceiveFlags Flags)
{
    return ReceiveOnce(Impl->Fd, Impl->Closed, Impl->EndSeen, SocketType, Data, BufferSize, BytesRead, Flags,
                       nullptr);
}

bool FSocket::Wait(ESocketWaitConditions Condition, FTimespan WaitTime)
{
    ZV_FAIL_IF_CLOSED(false);
    short Events = 0;
    switch (Condition)
    {
    case ESocketWaitConditions::WaitForRead:
        Events = ReadableEvents;
        break;
    case ESocketWaitConditions::WaitForWrite:
        Events = WritableEvents;
        break;
    case ESocketWaitConditions::WaitForReadOrWrite:
        Events = ReadableEvents | WritableEvents;
        break;
    }
    short Revents = 0;
    const bool bRead = Condition != ESocketWaitConditions::WaitForWrite;
    if (bRead)
        Impl->ReadWaits.fetch_add(1);
    const EPollResult Result = PollOne(Impl->Fd, Events, ToPollMs(WaitTime), Revents);
    if (Result == EPollResult::Failed || (Revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0)
        Impl->EndSeen.store(true);
    if (bRead)
        Impl->ReadWaits.fetch_sub(1);
    ZV_FAIL_IF_CLOSED(false);
    return Result == EPollResult::Ready && (Revents & Events) != 0;
}

ESocketConnectionState FSocket::GetConnectionState()
{
    ZV_FAIL_IF_CLOSED(ESocketConnectionState::SCS_ConnectionError);
    if (SocketType == ESocketType::SOCKTYPE_Streaming)
    {
        // A connected stream while another thread waits to read it: the kernel
        // wakes that wait on an end, a reset or an error, which it then records.
        if (Impl->Connected.load() && Impl->ReadWaits.load() > 0 && !Impl->EndSeen.load())
            return ESocketConnectionState::SCS_Connected;
        // The common case in one call: an established stream has no pending
        // error and its peer has not ended it. Any other state takes the full
        // look below.
        tcp_info Info{};
        socklen_t InfoLen = sizeof(Info);
        if (::getsockopt(Impl->Fd, IPPROTO_TCP, TCP_INFO, &Info, &InfoLen) == 0 &&
            InfoLen >= offsetof(tcp_info, tcpi_state) + sizeof(Info.tcpi_state) &&
            Info.tcpi_state == TCP_ESTABLISHED)
            return ESocketConnectionState::SCS_Connected;
    }
    if (const int Error = PendingError(Impl->Fd); Error != 0)
    {
        SetLastFromErrno(Error);
        return ESocketConnectionState::SCS_ConnectionError;
    }
    sockaddr_in Peer{};
    socklen_t PeerLen = sizeof(Peer);
    if (::getpeername(Impl->Fd, reinterpret_cast<sockaddr*>(&Peer), &PeerLen) != 0)
        return ESocketConnectionState::SCS_NotConnected;
    if (SocketType != ESocketType::SOCKTYPE_Streaming)
        return ESocketConnectionState::SCS_Connected;

    short Revents = 0;
    if (PollOne(Impl->Fd, POLLIN | POLLRDHUP, 0, Revents) == EPollResult::Failed)
        return ESocketConnectionState::SCS_ConnectionError;
    if (Revents & POLLERR)
        return ESocketConnectionState::SCS_ConnectionError;
    if (Revents & POLLIN)
    {
        // Readable: data still to read, or the peer's end of stream or reset.
        uint8 Byte = 0;
        ssize_t Peeked;
        do
        {
            Peeked = ::recv(Impl->Fd, &Byte, 1, MSG_PEEK | MSG_DONTWAIT);
        } while (Peeked < 0 && errno == EINTR);
        if (Peeked == 0)
            return ESocketConnectionState::SCS_NotConnected;
        if (Peeked < 0 && errno != EAGAIN)
        {
            SetLastFromErrno(errno);
            return ESocketConnectionState::SCS_ConnectionError;
        }
        return ESocketConnectionState::SCS_Connected;
    }
    if (Revents & (POLLHUP | POLLRDHUP))
        return ESocketConnectionState::SCS_NotConnected;
    return ESocketConnectionState::SCS_Connected;
}

void FSocket::GetAddress(FInternetAddr& OutAddr)
{
    ZV_FAIL_IF_CLOSED();
    sockaddr_in Local{};
    socklen_t Len = sizeof(Local);
    if (::getsockname(Impl->Fd, reinterpret_cast<sockaddr*>(&Local), &Len) != 0)
    {
        SetLastFromErrno(errno);
        return;
    }
    FromSockAddr(Local, OutAddr);
}

bool FSocket::GetPeerAddress(FInternetAddr& OutAddr)
{
    ZV_FAIL_IF_CLOSED(false);
    sockaddr_in Peer{};
    socklen_t Len = sizeof(Peer);
    if (::getpeername(Impl->Fd, reinterpret_cast<sockaddr*>(&Peer), &Len) != 0)
    {
        SetLastFromErrno(errno);
        return false;
    }
    FromSockAddr(Peer, OutAddr);
    return true;
}

int32 FSocket::GetPortNo()
{
    ZV_FAIL_IF_CLOSED(0);
    sockaddr_in Local{};
    socklen_t Len = sizeof(Local);
    if (::getsockname(Impl->Fd, reinterpret_cast<sockaddr*>(&Local), &Len) != 0)
    {
        SetLastFromErrno(errno);
        return 0;
    }
    return ntohs(Local.sin_port);
}

bool FSocket::SetNonBlocking(bool bIsNonBlocking)
{
    ZV_FAIL_IF_CLOSED(false);
    const int Flags = ::fcntl(Impl->Fd, F_GETFL, 0);
    if (Flags < 0)
    {
        SetLastFromErrno(errno);
        return false;
    }
    const int NewFlags = bIsNonBlocking ? (Flags | O_NONBLOCK) : (Flags & ~O_NONBLOCK);
    if (NewFlags != Flags && ::fcntl(Impl->Fd, F_SETFL, NewFlags) != 0)
    {
        SetLastFromErrno(errno);
        return false;
    }
    Impl->NonBlocking.store(bIsNonBlocking);
    return true;
}

bool FSocket::SetBroadcast(bool bAllowBroadcast)
{
    ZV_FAIL_IF_CLOSED(false);
    return SetIntOption(Impl->Fd, SOL_SOCKET, SO_BROADCAST, bAllowBroadcast ? 1 : 0);
}

bool FSocket::SetReuseAddr(bool bAllowReuse)
{
    ZV_FAIL_IF_CLOSED(false);
    return SetIntOption(Impl->Fd, SOL_SOCKET, SO_REUSEADDR, bAllowReuse ? 1 : 0);
}

bool FSocket::SetLinger(bool bShouldLinger, int32 Timeout)
{
    ZV_FAIL_IF_CLOSED(false);
    linger Value{};
    Value.l_onoff = bShouldLinger ? 1 : 0;
    Value.l_linger = std::max(Timeout, 0);
    return SetOption(Impl->Fd, SOL_SOCKET, SO_LINGER, Value);
}

bool FSocket::SetKeepAlive(int32 IdleSeconds, int32 IntervalSeconds, int32 ProbeCount)
{
    ZV_FAIL_IF_CLOSED(false);
    return SetIntOption(Impl->Fd, IPPROTO_TCP, TCP_KEEPIDLE, IdleSeconds) &&
           SetIntOption(Impl->Fd, IPPROTO_TCP, TCP_KEEPINTVL, IntervalSeconds) &&
           SetIntOption(Impl->Fd, IPPROTO_TCP, TCP_KEEPCNT, ProbeCount) &&
           SetIntOption(Impl->Fd, SOL_SOCKET, SO_KEEPALIVE, 1);
}

bool FSocket::SetNoDelay(bool bIsNoDelay)
{
    ZV_FAIL_IF_CLOSED(false);
    return SetIntOption(Impl->Fd, IPPROTO_TCP, TCP_NODELAY, bIsNoDelay ? 1 : 0);
}

bool FSocket::SetMulticastLoopback(bool bLoopback)
{
    ZV_FAIL_IF_CLOSED(false);
    return SetIntOption(Impl->Fd, IPPROTO_IP, IP_MULTICAST_LOOP, bLoopback ? 1 : 0);
}

bool FSocket::SetMulticastTtl(uint8 TimeToLive)
{
    ZV_FAIL_IF_CLOSED(false);
    return SetIntOption(Impl->Fd, IPPROTO_IP, IP_MULTICAST_TTL, TimeToLive);
}

bool FSocket::JoinMulticastGroup(const FInternetAddr& GroupAddress)
{
    FInternetAddr AnyInterface;
    AnyInterface.SetAnyAddress();
    return JoinMulticastGroup(GroupAddress, AnyInterface);
}

bool FSocket::JoinMulticastGroup(const FInternetAddr& GroupAddress, const FInternetAddr& InterfaceAddress)
{
    ZV_FAIL_IF_CLOSED(false);
    uint32 Group = 0, Interface = 0;
    GroupAddress.GetIp(Group);
    InterfaceAddress.GetIp(Interface);
    ip_mreq Request{};
    Request.imr_multiaddr.s_addr = htonl(Group);
    Request.imr_interface.s_addr = htonl(Interface);
    return SetOption(Impl->Fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, Request);
}

namespace
{
bool SetBufferSize(int Fd, int Name, int32 Size, int32& NewSize)
{
    const bool bSet = SetIntOption(Fd, SOL_SOCKET, Name, Size);
    int Actual = 0;
    socklen_t Len = sizeof(Actual);
    if (::getsockopt(Fd, SOL_SOCKET, Name, &Actual, &Len) == 0)
        NewSize = Actual;
    return bSet;
}
} // namespace

bool FSocket::SetSendBufferSize(int32 Size, int32& NewSize)
{
    NewSize = 0;
    ZV_FAIL_IF_CLOSED(false);
    return SetBufferSize(Impl->Fd, SO_SNDBUF, Size, NewSize);
}

bool FSocket::SetReceiveBufferSize(int32 Size, int32& NewSize)
{
    NewSize = 0;
    ZV_FAIL_IF_CLOSED(false);
    return SetBufferSize(Impl->Fd, SO_RCVBUF, Size, NewSize);
}
