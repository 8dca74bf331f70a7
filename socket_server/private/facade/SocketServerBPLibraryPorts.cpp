// Address validation and the port tools of the facade.
#include "SocketServerBPLibrary.h"

#include <optional>

namespace
{
// Builds the IPv4 address of a successful validation.
FInternetAddrRef MakeValidatedAddress(const IPAndPortValidation& Valid)
{
    const FIPv4Address Address(static_cast<uint8>(Valid.ipParts[0]), static_cast<uint8>(Valid.ipParts[1]),
                               static_cast<uint8>(Valid.ipParts[2]), static_cast<uint8>(Valid.ipParts[3]));
    return FIPv4Endpoint(Address, static_cast<uint16>(Valid.port & 0xFFFF)).ToInternetAddr();
}

// Closes and destroys a socket made by a port tool.
void ReleaseSocket(ISocketSubsystem* Subsystem, FSocketRef& Socket)
{
    Socket->Close();
    Subsystem->DestroySocket(std::move(Socket));
}

// TCP branch of both tools: bind and listen with a backlog of 1. Returns the
// bound port (bReportBoundPort) or the requested one, or -1 on failure.
int32 ProbeTCP(USocketServerBPLibrary& Facade, const FString& ip, int32 port, bool bReportBoundPort)
{
    const IPAndPortValidation Valid = Facade.validateIPAndPort(ip, port);
    if (!Valid.success)
        return -1;
    ISocketSubsystem* Subsystem = USocketServerBPLibrary::getSocketSubsystem();
    if (!Subsystem)
        return -1;
    const FInternetAddrRef Address = MakeValidatedAddress(Valid);
    FSocketRef Socket =
        Subsystem->CreateSocket(ESocketType::SOCKTYPE_Streaming,
                                u"USocketServerBPLibraryListenerCheckTCPPort", Address->GetProtocolType());
    if (!Socket)
        return -1;
    Socket->SetLinger(false, 0);
    // As the listener does: connections of a stopped server in TIME_WAIT do
    // not make the port busy; a socket listening on it still does.
    Socket->SetReuseAddr(true);
    if (!Socket->Bind(*Address) || !Socket->Listen(1))
    {
        ReleaseSocket(Subsystem, Socket);
        return -1;
    }
    const int32 Bound = bReportBoundPort ? Socket->GetPortNo() : port;
    ReleaseSocket(Subsystem, Socket);
    return Bound;
}

// UDP branch of both tools: the subsystem's parser reads the address, the port
// is taken unchecked (its low 16 bits count, so any int32 can succeed). The
// bound port, or none on failure.
std::optional<int32> ProbeUDP(const FString& ip, int32 port)
{
    ISocketSubsystem* Subsystem = USocketServerBPLibrary::getSocketSubsystem();
    if (!Subsystem)
        return std::nullopt;
    const FInternetAddrRef Address = Subsystem->CreateInternetAddr();
    if (!Address)
        return std::nullopt;
    Address->SetPort(port);
    bool bIsValid = true;
    Address->SetIp(ip, bIsValid);
    if (!bIsValid)
        return std::nullopt;
    FSocketRef Socket =
        Subsystem->CreateSocket(ESocketType::SOCKTYPE_Datagram, FString(), Address->GetProtocolType());
    if (!Socket)
        return std::nullopt;
    Socket->SetReuseAddr(true);
    Socket->SetNonBlocking(true);
    const bool bBound = Socket->Bind(*Address);
    const int32 Bound = bBound ? Socket->GetPortNo() : 0;
    ReleaseSocket(Subsystem, Socket);
    return bBound ? std::optional<int32>(Bound) : std::nullopt;
}
} // namespace

IPAndPortValidation USocketServerBPLibrary::validateIPAndPort(const FString& ip, int32 port)
{
    IPAndPortValidation Result;
    TArray<FString> Pieces;
    ip.ParseIntoArray(Pieces, u".", true);
    if (Pieces.Num() != 4)
        return Result;

    TArray<int32> Parts;
    for (const FString& Piece : Pieces)
    {
        bool bOverflowed = false;
        const int32 Value = FCString::Atoi(*Piece, &bOverflowed);
        if (bOverflowed || static_cast<uint32>(Value) > 255u)
            return Result;
        Parts.Add(Value);
    }
    if (static_cast<uint32>(port) > 65535u)
        return Result;

    Result.success = true;
    Result.ipParts = std::move(Parts);
    Result.port = port;
    return Result;
}

bool USocketServerBPLibrary::checkPort(EServerSocketConnectionCheckPortType type, FString ip, int32 port)
{
    if (type == EServerSocketConnectionCheckPortType::E_TCP)
        return ProbeTCP(*this, ip, port, false) >= 0;
    return ProbeUDP(ip, port).has_value();
}

int32 USocketServerBPLibrary::getRandomPort(EServerSocketConnectionCheckPortType type, FString ip)
{
    const int32 Port = type == EServerSocketConnectionCheckPortType::E_TCP ? ProbeTCP(*this, ip, 0, true)
                                                                           : ProbeUDP(ip, 0).value_or(0);
    return Port > 0 ? Port : 0;
}
