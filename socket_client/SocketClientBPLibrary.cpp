#include "SocketClientBPLibrary.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace
{
// The socket of a usable connection: not null, not pending kill, with a socket.
FSocket* UsableSocket(USocketClientSocket* Connection)
{
    if (!Connection || Connection->IsPendingKill() || !Connection->Socket)
        return nullptr;
    return Connection->Socket.get();
}

// Bytes below 0x80 become themselves, the others '?'; the text ends at the first zero.
FString BytesToText(const std::vector<uint8>& Bytes)
{
    FString Text;
    Text.Reserve(int32(Bytes.size()));
    for (const uint8 Byte : Bytes)
    {
        if (Byte == 0)
            break;
        Text.AppendChar(Byte < 0x80 ? TCHAR(Byte) : TCHAR(u'?'));
    }
    return Text;
}
} // namespace

USocketClientSocket* USocketClientBPLibrary::Connect(FString Host, int32 port, bool& success)
{
    success = false;
    ISocketSubsystem* Subsystem = ISocketSubsystem::Get(u"WINDOWS");
    if (!Subsystem)
        return nullptr;
    FSocketRef Socket =
        Subsystem->CreateSocket(ESocketType::SOCKTYPE_Streaming, u"SocketClient TCP Socket", FString());
    if (!Socket)
        return nullptr;

    const FAddressInfoResult Resolved = Subsystem->GetAddressInfo(Host, FString(), EAddressInfoFlags::Default,
                                                                  FString(), ESocketType::SOCKTYPE_Unknown);
    // Only the first address is tried.
    FInternetAddrRef Address;
    if (Resolved.ReturnCode == ESocketErrors::SE_NO_ERROR && !Resolved.Results.IsEmpty())
        Address = Resolved.Results[0].Address;
    if (Address)
        Address->SetPort(port);
    if (!Address || !Socket->Connect(*Address))
    {
        // Nobody else holds a failed attempt's socket: release it now.
        Subsystem->DestroySocket(std::move(Socket));
        return nullptr;
    }

    USocketClientSocket* Connection = NewObject<USocketClientSocket>(nullptr, FString(), RF_NoFlags);
    Connection->Socket = std::move(Socket);
    success = true;
    return Connection;
}

bool USocketClientBPLibrary::SendMessage(USocketClientSocket* Connection, FString Message)
{
    FSocket* Socket = UsableSocket(Connection);
    if (!Socket)
        return false;
    const std::string Bytes = Message.ToUtf8();
    const uint8* Data = reinterpret_cast<const uint8*>(Bytes.data());
    // One send normally takes everything; a send cut short goes on with the
    // rest, so that true always means every byte was handed over.
    size_t Offset = 0;
    do
    {
        const int32 Count = int32(std::min<size_t>(Bytes.size() - Offset, INT32_MAX));
        int32 Sent = 0;
        if (!Socket->Send(Data + Offset, Count, Sent))
            return false;
        if (Count > 0 && Sent <= 0)
            return false;
        Offset += size_t(Sent);
    } while (Offset < Bytes.size());
    return true;
}

bool USocketClientBPLibrary::GetMessage(USocketClientSocket* Connection, FString& Message)
{
    FSocket* Socket = UsableSocket(Connection);
    if (!Socket)
        return false;
    uint32 Waiting = 0;
    if (!Socket->HasPendingData(Waiting) || Waiting == 0)
        return false;

    std::vector<uint8> Collected;
    do
    {
        const size_t Want =
            std::min<size_t>({size_t(Waiting), size_t(MaxReceiveBytes), MaxMessageBytes - Collected.size()});
        const size_t Old = Collected.size();
        Collected.resize(Old + Want);
        int32 Read = 0;
        const bool bReceived =
            Socket->Recv(Collected.data() + Old, int32(Want), Read, ESocketReceiveFlags::None);
        Collected.resize(Old + (bReceived ? size_t(std::max(Read, 0)) : 0));
        // A failed or empty receive ends the loop rather than spinning on it.
        if (!bReceived || Read <= 0)
            break;
    } while (Collected.size() < MaxMessageBytes && Socket->HasPendingData(Waiting) && Waiting > 0);

    Message = BytesToText(Collected);
    return true;
}

bool USocketClientBPLibrary::HasPendingData(USocketClientSocket* Connection)
{
    FSocket* Socket = UsableSocket(Connection);
    if (!Socket)
        return false;
    uint32 Waiting = 0;
    return Socket->HasPendingData(Waiting);
}

bool USocketClientBPLibrary::CloseConnection(USocketClientSocket* Connection)
{
    FSocket* Socket = UsableSocket(Connection);
    if (!Socket)
        return false;
    return Socket->Close();
}
