#include "sockets/SocketErrors.h"
#include "sockets/Sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <mutex>
#include <netdb.h>
#include <set>
#include <sys/socket.h>
#include <vector>

namespace
{
// The host's socket layer over POSIX sockets.
class FSocketSubsystemPosix final : public ISocketSubsystem
{
public:
    const FString& GetSubsystemName() const override { return Name; }

    FSocketRef CreateSocket(ESocketType Type, const FString& Description,
                            const FString& ProtocolType) override
    {
        if (!ProtocolType.IsEmpty() && ProtocolType != FNetworkProtocolTypes::IPv4)
        {
            ZvSocketErrors::SetLast(ESocketErrors::SE_EAFNOSUPPORT);
            return nullptr;
        }
        int Kind = 0;
        switch (Type)
        {
        case ESocketType::SOCKTYPE_Streaming:
            Kind = SOCK_STREAM;
            break;
        case ESocketType::SOCKTYPE_Datagram:
            Kind = SOCK_DGRAM;
            break;
        default:
            ZvSocketErrors::SetLast(ESocketErrors::SE_ESOCKTNOSUPPORT);
            return nullptr;
        }
        const int Fd = ::socket(AF_INET, Kind | SOCK_CLOEXEC, 0);
        if (Fd < 0)
        {
            ZvSocketErrors::SetLastFromErrno(errno);
            return nullptr;
        }
        return std::make_shared<FSocket>(Fd, Type, Description);
    }

    void DestroySocket(FSocketRef Socket) override
    {
        if (Socket)
            Socket->Close();
    }

    FInternetAddrRef CreateInternetAddr() override { return std::make_shared<FInternetAddr>(); }

    FAddressInfoResult GetAddressInfo(const FString& HostName, const FString& ServiceName, EAddressInfoFlags,
                                      const FString& ProtocolType, ESocketType SocketType) override
    {
        FAddressInfoResult Result;
        Result.QueryHostName = HostName;
        auto Fail = [&Result](ESocketErrors Code)
        {
            Result.ReturnCode = Code;
            ZvSocketErrors::SetLast(Code);
            return Result;
        };
        if (!ProtocolType.IsEmpty() && ProtocolType != FNetworkProtocolTypes::IPv4)
            return Fail(ESocketErrors::SE_EAFNOSUPPORT);
        const std::string Host = HostName.ToUtf8();
        const std::string Service = ServiceName.ToUtf8();
        // An embedded NUL would silently shorten the name asked for.
        if (Host.find('\0') != std::string::npos || Service.find('\0') != std::string::npos)
            return Fail(ESocketErrors::SE_HOST_NOT_FOUND);

        addrinfo Hints{};
        Hints.ai_family = AF_INET;
        if (SocketType == ESocketType::SOCKTYPE_Streaming)
            Hints.ai_socktype = SOCK_STREAM;
        else if (SocketType == ESocketType::SOCKTYPE_Datagram)
            Hints.ai_socktype = SOCK_DGRAM;
        addrinfo* List = nullptr;
        errno = 0;
        const int Code = ::getaddrinfo(Host.empty() ? nullptr : Host.c_str(),
                                       Service.empty() ? nullptr : Service.c_str(), &Hints, &List);
        if (Code != 0)
            return Fail(ZvSocketErrors::FromAddrInfoError(Code, errno));

        // Without a socket type every address comes once per type; keep the first.
        for (const addrinfo* Entry = List; Entry; Entry = Entry->ai_next)
        {
            if (Entry->ai_family != AF_INET || !Entry->ai_addr)
                continue;
            const auto* Sa = reinterpret_cast<const sockaddr_in*>(Entry->ai_addr);
            auto Addr = std::make_shared<FInternetAddr>();
            Addr->SetIp(ntohl(Sa->sin_addr.s_addr));
            Addr->SetPort(ntohs(Sa->sin_port));
            bool bSeen = false;
            for (const FAddressInfoResultData& Existing : Result.Results)
                bSeen = bSeen || *Existing.Address == *Addr;
            if (!bSeen)
                Result.Results.Add(FAddressInfoResultData{Addr});
        }
        ::freeaddrinfo(List);
        if (Result.Results.IsEmpty())
            return Fail(ESocketErrors::SE_HOST_NOT_FOUND);
        Result.ReturnCode = ESocketErrors::SE_NO_ERROR;
        return Result;
    }

    ESocketErrors GetLastErrorCode() override { return ZvSocketErrors::GetLast(); }

    FString GetSocketError(ESocketErrors Code) override
    {
        if (Code == ESocketErrors::SE_GET_LAST_ERROR_CODE)
            Code = GetLastErrorCode();
        return ZvSocketErrors::Name(Code);
    }

private:
    const FString Name = u"POSIX";
};

// Which names answer, and the names asked for (tests).
struct FSubsystemTable
{
    static constexpr size_t MaxRecordedNames = 1024;

    std::mutex Mutex;                     // guards Unavailable and the requested names
    std::set<std::u16string> Unavailable; // upper-case names made to answer none
    // The names asked for, the last MaxRecordedNames of them, in a ring made once:
    // a look-up (one per synchronous datagram send) allocates nothing.
    std::vector<FString> Requested = std::vector<FString>(MaxRecordedNames);
    size_t NextRequested = 0;  // the slot the next name goes to
    size_t RequestedCount = 0; // names held, at most MaxRecordedNames

    void Record(const FString& Name)
    {
        Requested[NextRequested] = Name;
        NextRequested = (NextRequested + 1) % MaxRecordedNames;
        RequestedCount = std::min(RequestedCount + 1, MaxRecordedNames);
    }

    static FSubsystemTable& Get()
    {
        static FSubsystemTable Table;
        return Table;
    }
};

FSocketSubsystemPosix& HostSubsystem()
{
    static FSocketSubsystemPosix Subsystem;
    return Subsystem;
}

bool IsHostName(const std::u16string& Upper)
{
    return Upper.empty() || Upper == u"WINDOWS" || Upper == u"UNIX";
}
} // namespace

ISocketSubsystem* ISocketSubsystem::Get(const FString& SubsystemName)
{
    const std::u16string Upper = SubsystemName.ToUpper().Str();
    FSubsystemTable& Table = FSubsystemTable::Get();
    std::lock_guard Lock(Table.Mutex);
    Table.Record(SubsystemName);
    if (!IsHostName(Upper) || Table.Unavailable.count(Upper) != 0)
        return nullptr;
    return &HostSubsystem();
}

void ISocketSubsystem::SetSubsystemAvailableForTesting(const FString& SubsystemName, bool bAvailable)
{
    const std::u16string Upper = SubsystemName.ToUpper().Str();
    FSubsystemTable& Table = FSubsystemTable::Get();
    std::lock_guard Lock(Table.Mutex);
    if (bAvailable)
        Table.Unavailable.erase(Upper);
    else
        Table.Unavailable.insert(Upper);
}

TArray<FString> ISocketSubsystem::GetRequestedNamesForTesting()
{
    FSubsystemTable& Table = FSubsystemTable::Get();
    std::lock_guard Lock(Table.Mutex);
    TArray<FString> Out;
    const size_t N = FSubsystemTable::MaxRecordedNames;
    for (size_t I = 0; I < Table.RequestedCount; ++I)
        Out.Add(Table.Requested[(Table.NextRequested + N - Table.RequestedCount + I) % N]);
    return Out;
}

void ISocketSubsystem::ClearRequestedNamesForTesting()
{
    FSubsystemTable& Table = FSubsystemTable::Get();
    std::lock_guard Lock(Table.Mutex);
    Table.RequestedCount = 0;
}
