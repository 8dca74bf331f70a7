#pragma once

// The engine socket layer, over POSIX sockets. Sockets are shared between
// threads through FSocketRef: Close stops a socket (operations then fail and
// blocked waits, accepts, receives and sends return) while its descriptor stays
// reserved until the last holder drops its reference, so a descriptor number
// is never reused under a thread that still holds the socket.

#include "core/DateTime.h"
#include "core/String.h"

#include <memory>

enum class ESocketType : uint8
{
    SOCKTYPE_Unknown,
    SOCKTYPE_Datagram,
    SOCKTYPE_Streaming,
};

enum class ESocketConnectionState : uint8
{
    SCS_NotConnected,
    SCS_Connected,
    SCS_ConnectionError,
};

enum class ESocketReceiveFlags : uint8
{
    None,
    Peek,
    WaitAll,
    DontWait, // fails with SE_EWOULDBLOCK at once when nothing is there
};

enum class ESocketWaitConditions : uint8
{
    WaitForRead,
    WaitForWrite,
    WaitForReadOrWrite,
};

enum class ESocketErrors : uint8
{
    SE_NO_ERROR,
    SE_EINTR,
    SE_EBADF,
    SE_EACCES,
    SE_EFAULT,
    SE_EINVAL,
    SE_EMFILE,
    SE_EWOULDBLOCK,
    SE_EINPROGRESS,
    SE_EALREADY,
    SE_ENOTSOCK,
    SE_EDESTADDRREQ,
    SE_EMSGSIZE,
    SE_EPROTOTYPE,
    SE_ENOPROTOOPT,
    SE_EPROTONOSUPPORT,
    SE_ESOCKTNOSUPPORT,
    SE_EOPNOTSUPP,
    SE_EPFNOSUPPORT,
    SE_EAFNOSUPPORT,
    SE_EADDRINUSE,
    SE_EADDRNOTAVAIL,
    SE_ENETDOWN,
    SE_ENETUNREACH,
    SE_ENETRESET,
    SE_ECONNABORTED,
    SE_ECONNRESET,
    SE_ENOBUFS,
    SE_EISCONN,
    SE_ENOTCONN,
    SE_ESHUTDOWN,
    SE_ETOOMANYREFS,
    SE_ETIMEDOUT,
    SE_ECONNREFUSED,
    SE_ELOOP,
    SE_ENAMETOOLONG,
    SE_EHOSTDOWN,
    SE_EHOSTUNREACH,
    SE_ENOTEMPTY,
    SE_EPROCLIM,
    SE_EUSERS,
    SE_EDQUOT,
    SE_ESTALE,
    SE_EREMOTE,
    SE_EDISCON,
    SE_SYSNOTREADY,
    SE_VERNOTSUPPORTED,
    SE_NOTINITIALISED,
    SE_HOST_NOT_FOUND,
    SE_TRY_AGAIN,
    SE_NO_RECOVERY,
    SE_NO_DATA,
    SE_UDP_ERR_PORT_UNREACH,
    SE_ADDRFAMILY,
    SE_SYSTEM,
    SE_NODEV,
    SE_GET_LAST_ERROR_CODE,
};

// Protocol family names.
namespace FNetworkProtocolTypes
{
inline const FString IPv4 = u"IPv4";
}

// An IPv4 internet address with a port.
class FInternetAddr
{
public:
    // Host-order 32-bit address.
    void SetIp(uint32 InAddr) { Addr = InAddr; }
    void GetIp(uint32& OutAddr) const { OutAddr = Addr; }
    // Strict dotted-quad text ("a.b.c.d", each 0-255 in plain decimal without
    // leading zeros); bIsValid is cleared otherwise and the address is unchanged.
    void SetIp(const FString& Text, bool& bIsValid);
    void SetAnyAddress() { Addr = 0; }
    void SetLoopbackAddress() { Addr = 0x7F000001u; }
    void SetBroadcastAddress() { Addr = 0xFFFFFFFFu; }
    // Only the low 16 bits count.
    void SetPort(int32 InPort) { Port = static_cast<uint16>(InPort & 0xFFFF); }
    int32 GetPort() const { return Port; }
    // "%i.%i.%i.%i", or with bAppendPort "%s:%i".
    FString ToString(bool bAppendPort) const;
    const FString& GetProtocolType() const { return FNetworkProtocolTypes::IPv4; }
    bool IsMulticastAddress() const { return (Addr >> 28) == 0xE; }
    std::shared_ptr<FInternetAddr> Clone() const { return std::make_shared<FInternetAddr>(*this); }
    friend bool operator==(const FInternetAddr& A, const FInternetAddr& B)
    {
        return A.Addr == B.Addr && A.Port == B.Port;
    }

private:
    uint32 Addr = 0;
    uint16 Port = 0;
};
using FInternetAddrRef = std::shared_ptr<FInternetAddr>;

// Four octets, leftmost first.
struct FIPv4Address
{
    uint8 A = 0, B = 0, C = 0, D = 0;

    FIPv4Address() = default;
    FIPv4Address(uint8 InA, uint8 InB, uint8 InC, uint8 InD) : A(InA), B(InB), C(InC), D(InD) {}
    explicit FIPv4Address(uint32 HostOrder)
        : A(uint8(HostOrder >> 24)), B(uint8(HostOrder >> 16)), C(uint8(HostOrder >> 8)), D(uint8(HostOrder))
    {
    }
    uint32 Value() const { return (uint32(A) << 24) | (uint32(B) << 16) | (uint32(C) << 8) | uint32(D); }
    static const FIPv4Address Any;
    // "%i.%i.%i.%i"
    FString ToString() const;
    // Strict dotted-quad parse (as FInternetAddr::SetIp).
    static bool Parse(const FString& Text, FIPv4Address& Out);
    bool IsMulticastAddress() const { return (A & 0xF0) == 0xE0; }
    friend bool operator==(const FIPv4Address&, const FIPv4Address&) = default;
};

struct FIPv4Endpoint
{
    FIPv4Address Address;
    uint16 Port = 0;

    FIPv4Endpoint() = default;
    FIPv4Endpoint(FIPv4Address InAddress, uint16 InPort) : Address(InAddress), Port(InPort) {}
    explicit FIPv4Endpoint(const FInternetAddr& Addr);
    // "%s:%i" of the address text and the port.
    FString ToString() const;
    FInternetAddrRef ToInternetAddr() const;
    friend bool operator==(const FIPv4Endpoint&, const FIPv4Endpoint&) = default;
};

// One datagram of a batch: Count bytes at Data, for Destination.
struct FDatagramToSend
{
    const uint8* Data = nullptr;
    int32 Count = 0;
    FInternetAddr Destination;
};

// One slot of a batch receive: BufferSize bytes at Data; the receive fills
// BytesRead and Source.
struct FDatagramReceived
{
    uint8* Data = nullptr;
    int32 BufferSize = 0;
    int32 BytesRead = 0;
    FInternetAddr Source;
};

class FSocket
{
public:
    FSocket(int Descriptor, ESocketType Type, FString Description);
    // Releases the descriptor.
    ~FSocket();
    FSocket(const FSocket&) = delete;
    FSocket& operator=(const FSocket&) = delete;

    // Stops the socket: later operations fail; waits, accepts, receives and
    // sends blocked in other threads return. The descriptor stays reserved
    // until the socket is destroyed. True unless already closed.
    bool Close();
    bool IsClosed() const;

    bool Bind(const FInternetAddr& Addr);
    // Blocking connect.
    bool Connect(const FInternetAddr& Addr);
    bool Listen(int32 MaxBacklog);
    // Waits up to WaitTime for a connection to accept. False on error or when closed.
    bool WaitForPendingConnection(bool& bHasPendingConnection, const FTimespan& WaitTime);
    // Bytes that can be read now; false when none can (also after the peer closed).
    bool HasPendingData(uint32& PendingDataSize);
    // Wait(WaitForRead, WaitTime), then HasPendingData: true when the wait
    // ended readable, with the pending count (0 at the end of the stream or on
    // an error). A blocking stream does both in one call, and keeps WaitTime
    // as its receive timeout for later blocking receives.
    bool WaitForPendingData(uint32& PendingDataSize, FTimespan WaitTime);
    // The new socket, or null; OutAddr receives the peer's address and port.
    std::shared_ptr<FSocket> Accept(FInternetAddr& OutAddr, const FString& InSocketDescription);
    std::shared_ptr<FSocket> Accept(const FString& InSocketDescription);

    // One datagram of exactly Count bytes. Never raises SIGPIPE.
    bool SendTo(const uint8* Data, int32 Count, int32& BytesSent, const FInternetAddr& Destination);
    // Each of Datagrams as one datagram of its own, in order, in as few calls
    // as the system takes. A datagram that is refused is dropped and the rest
    // still go out. Returns how many went out whole. Never raises SIGPIPE.
    int32 SendEachTo(const FDatagramToSend* Datagrams, int32 Num);
    // One send call; may send fewer bytes than asked. Never raises SIGPIPE.
    bool Send(const uint8* Data, int32 Count, int32& BytesSent);
    bool RecvFrom(uint8* Data, int32 BufferSize, int32& BytesRead, FInternetAddr& Source,
                  ESocketReceiveFlags Flags = ESocketReceiveFlags::None);
    // Without waiting, up to Num of the datagrams there now, one into each
    // slot, in order of arrival; as RecvFrom, a datagram longer than its
    // slot's buffer is cut. Returns how many (0 when none, on an error and
    // when closed).
    int32 RecvEachFrom(FDatagramReceived* Datagrams, int32 Num);
    // False on error, when closed, and (stream sockets) on the end of the stream.
    bool Recv(uint8* Data, int32 BufferSize, int32& BytesRead,
              ESocketReceiveFlags Flags = ESocketReceiveFlags::None);
    // Returns at once when the condition holds (for reading also on end of stream or error).
    bool Wait(ESocketWaitConditions Condition, FTimespan WaitTime);
    // Connected; not connected (never connected, or the peer has closed); or
    // an error (a pending socket error, a reset, or this socket closed).
    ESocketConnectionState GetConnectionState();
    void GetAddress(FInternetAddr& OutAddr);
    bool GetPeerAddress(FInternetAddr& OutAddr);
    int32 GetPortNo();

    bool SetNonBlocking(bool bIsNonBlocking = true);
    bool SetBroadcast(bool bAllowBroadcast = true);
    bool SetReuseAddr(bool bAllowReuse = true);
    bool SetLinger(bool bShouldLinger = true, int32 Timeout = 0);
    // TCP keep-alive: a probe after IdleSeconds without traffic, then every
    // IntervalSeconds; ProbeCount unanswered probes fail the connection.
    bool SetKeepAlive(int32 IdleSeconds, int32 IntervalSeconds, int32 ProbeCount);
    // TCP: each send goes out at once, not held back until earlier data is acknowledged.
    bool SetNoDelay(bool bIsNoDelay = true);
    bool SetMulticastLoopback(bool bLoopback);
    bool SetMulticastTtl(uint8 TimeToLive);
    bool JoinMulticastGroup(const FInternetAddr& GroupAddress);
    bool JoinMulticastGroup(const FInternetAddr& GroupAddress, const FInternetAddr& InterfaceAddress);
    bool SetSendBufferSize(int32 Size, int32& NewSize);
    bool SetReceiveBufferSize(int32 Size, int32& NewSize);

    ESocketType GetSocketType() const { return SocketType; }
    const FString& GetDescription() const { return Description; }

private:
    struct FImpl;
    std::unique_ptr<FImpl> Impl;
    const ESocketType SocketType;
    const FString Description;
};
using FSocketRef = std::shared_ptr<FSocket>;

struct FAddressInfoResultData
{
    FInternetAddrRef Address;
};

struct FAddressInfoResult
{
    FString QueryHostName;
    ESocketErrors ReturnCode = ESocketErrors::SE_HOST_NOT_FOUND;
    TArray<FAddressInfoResultData> Results;
};

enum class EAddressInfoFlags : uint16
{
    Default = 0,
};

// A socket subsystem of the engine, looked up by name.
class ISocketSubsystem
{
public:
    virtual ~ISocketSubsystem() = default;

    // The subsystem of that name ("WINDOWS", "UNIX" and an empty name give the
    // host's POSIX layer; other platform names give none).
    static ISocketSubsystem* Get(const FString& SubsystemName = FString());
    // Tests: makes a name answer none (or answer again).
    static void SetSubsystemAvailableForTesting(const FString& SubsystemName, bool bAvailable);
    // Names asked for through Get, most recent last (the latest 1024; tests).
    static TArray<FString> GetRequestedNamesForTesting();
    static void ClearRequestedNamesForTesting();

    virtual const FString& GetSubsystemName() const = 0;
    virtual FSocketRef CreateSocket(ESocketType Type, const FString& Description,
                                    const FString& ProtocolType = FNetworkProtocolTypes::IPv4) = 0;
    // Closes the socket and drops this reference; the descriptor goes with the last reference.
    virtual void DestroySocket(FSocketRef Socket) = 0;
    virtual FInternetAddrRef CreateInternetAddr() = 0;
    virtual FAddressInfoResult GetAddressInfo(const FString& HostName, const FString& ServiceName = FString(),
                                              EAddressInfoFlags Flags = EAddressInfoFlags::Default,
                                              const FString& ProtocolType = FString(),
                                              ESocketType SocketType = ESocketType::SOCKTYPE_Unknown) = 0;
    // The last socket error of the calling thread: each failing operation
    // records its own; successful ones leave it.
    virtual ESocketErrors GetLastErrorCode() = 0;
    // "SE_EADDRINUSE" and the like; "Unknown Error" when there is none.
    virtual FString GetSocketError(ESocketErrors Code = ESocketErrors::SE_GET_LAST_ERROR_CODE) = 0;
};
