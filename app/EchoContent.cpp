#include "EchoContent.h"

#include "core/Utf8.h"
#include "reflection/Delegate.h"
#include "reflection/ReflectedCall.h"
#include "reflection/Registration.h"

ZV_IMPLEMENT_CLASS(UEchoContent, "/Script/ZorvitaneApp",
                   [](auto& C)
                   {
                       using namespace ZvReflect;
                       C.Function("onConnectionEvent", &UEchoContent::onConnectionEvent, FUNC_None,
                                  {In("type"), In("success"), ConstRefIn("message"), ConstRefIn("sessionID"),
                                   ConstRefIn("serverID")});
                       C.Function("onTCPMessage", &UEchoContent::onTCPMessage, FUNC_None,
                                  {ConstRefIn("sessionID"), ConstRefIn("message"), ConstRefIn("byteArray"),
                                   ConstRefIn("serverID")});
                       C.Function("onUDPConnectionEvent", &UEchoContent::onUDPConnectionEvent, FUNC_None,
                                  {In("success"), ConstRefIn("message"), ConstRefIn("serverID")});
                       C.Function("onUDPMessage", &UEchoContent::onUDPMessage, FUNC_None,
                                  {ConstRefIn("sessionID"), ConstRefIn("message"), ConstRefIn("byteArray"),
                                   ConstRefIn("serverID")});
                   })

namespace
{
// Reflected names the content relies on.
const FString FacadeClass = u"/Script/SocketServer.SocketServerBPLibrary";
const FString TcpStopped = u"TCP Server stopped. Depending on the operating system it can take some time "
                           u"until the port is free again.";
const FString UdpStopped = u"UDP Server stopped.";
constexpr uint8 ReceiveTextAndBytes = 0; // EReceiveFilterServer::E_SAB
constexpr uint8 ReceiveText = 1;         // EReceiveFilterServer::E_S
constexpr uint8 ServerSocket = 0;        // ESocketServerUDPSocketType::E_SSS_SERVER
constexpr uint8 ServerEvent = 0;         // EServerSocketConnectionEventType::E_Server

// Appends Bytes to Out escaped for a double-quoted, single-line value.
void Escape(std::string& Out, const std::string& Bytes)
{
    for (unsigned char C : Bytes)
    {
        switch (C)
        {
        case '"':
            Out += "\\\"";
            break;
        case '\\':
            Out += "\\\\";
            break;
        case '\n':
            Out += "\\n";
            break;
        case '\r':
            Out += "\\r";
            break;
        case '\t':
            Out += "\\t";
            break;
        default:
            if (C < 0x20 || C == 0x7F)
            {
                char Buf[8];
                std::snprintf(Buf, sizeof(Buf), "\\x%02X", C);
                Out += Buf;
            }
            else
            {
                Out += static_cast<char>(C);
            }
        }
    }
}

// A text as a double-quoted, escaped, single-line value, handed to Write a
// piece at a time, so that a long text is never held whole once more.
template <typename TWrite> void Quoted(const FString& Text, TWrite&& Write)
{
    constexpr size_t SliceUnits = 4096;
    Utf8::FStreamEncoder Encoder;
    std::string Bytes;
    std::string Piece = "\"";
    const std::u16string_view Units = Text.View();
    for (size_t At = 0; At < Units.size(); At += SliceUnits)
    {
        Bytes.clear();
        Encoder.Feed(Units.substr(At, SliceUnits), Bytes);
        Escape(Piece, Bytes);
        Write(Piece);
        Piece.clear();
    }
    Bytes.clear();
    Encoder.Flush(Bytes);
    Escape(Piece, Bytes);
    Piece += '"';
    Write(Piece);
}

std::string Quote(const FString& Text)
{
    std::string Out;
    Quoted(Text, [&Out](const std::string& Piece) { Out += Piece; });
    return Out;
}

void WriteQuoted(std::FILE* File, const FString& Text)
{
    Quoted(Text, [File](const std::string& Piece) { std::fwrite(Piece.data(), 1, Piece.size(), File); });
}

std::string EnumName(const char* Enum, uint8 Value)
{
    UEnum* E = FReflection::FindEnum(FString(Enum));
    const FString Name = E ? E->GetNameByValue(Value) : FString();
    return Name.IsEmpty() ? std::to_string(Value) : Name.ToUtf8();
}

void BindByName(UObject* Source, const char* Property, UObject* Target, const char* Handler)
{
    FDelegateProperty* P = Source->GetClass()->FindDelegateProperty(FString(Property));
    if (!P)
        throw std::invalid_argument(std::string("no event property ") + Property);
    P->GetDelegate(Source)->AddDynamic(Target, FString(Handler));
}
} // namespace

bool UEchoContent::Start(const FAppOptions& Options, std::string& Error)
{
    UClass* Class = FReflection::FindClass(FacadeClass);
    if (!Class)
    {
        Error = "the socket server is not registered";
        return false;
    }
    Facade = FReflectedCall(Class, u"getSocketServerTarget").Invoke().Return<UObject*>();
    if (!Facade)
    {
        Error = "no socket server facade";
        return false;
    }
    Framing = Options.Framing;
    BindByName(Facade, "onsocketServerConnectionEventDelegate", this, "onConnectionEvent");
    BindByName(Facade, "onserverReceiveTCPMessageEventDelegate", this, "onTCPMessage");
    BindByName(Facade, "onsocketServerUDPConnectionEventDelegate", this, "onUDPConnectionEvent");
    BindByName(Facade, "onserverReceiveUDPMessageEventDelegate", this, "onUDPMessage");

    if (Framing)
        FReflectedCall(Facade, u"activateTCPMessageWrappingOnServerPlugin")
            .Arg<FString>(u"header", u"([{UE4-Head}])")
            .Arg<FString>(u"footer", u"([{UE4-Foot}])")
            .Invoke();

    for (const FEndpointOption& E : Options.Tcp)
    {
        FReflectedCall(Facade, u"startTCPServer")
            .Arg<FString>(u"IP", FString(E.Ip))
            .Arg<int32>(u"port", E.Port)
            .Arg<uint8>(u"receiveFilter", Framing ? ReceiveText : ReceiveTextAndBytes)
            .Arg<FString>(u"customServerID", FString())
            .Invoke();
        ++Requested;
    }
    for (const FEndpointOption& E : Options.Udp)
    {
        FReflectedCall(Facade, u"startUDPServer")
            .Arg<FString>(u"IP", FString(E.Ip))
            .Arg<int32>(u"port", E.Port)
            .Arg<bool>(u"multicast", false)
            .Arg<uint8>(u"receiveFilter", ReceiveTextAndBytes)
            .Arg<FString>(u"customServerID", FString())
            .Arg<int32>(u"maxPacketSize", 65507)
            .Invoke();
        ++Requested;
    }
    return true;
}

void UEchoContent::StopAll()
{
    if (!Facade)
        return;
    StopsExpected = Started;
    FReflectedCall(Facade, u"stopAllTCPServers").Invoke();
    FReflectedCall(Facade, u"stopAllUDPServers").Invoke();
}

void UEchoContent::onConnectionEvent(uint8 type, bool success, const FString& message,
                                     const FString& sessionID, const FString& serverID)
{
    if (Out)
        std::fprintf(Out, "tcp-connection type=%s success=%s server=%s session=%s message=%s\n",
                     EnumName("EServerSocketConnectionEventType", type).c_str(), success ? "true" : "false",
                     serverID.ToUtf8().c_str(), sessionID.ToUtf8().c_str(), Quote(message).c_str());
    if (Out)
        std::fflush(Out);
    if (type != ServerEvent)
        return;
    if (message == TcpStopped)
        ++StopsReported;
    else if (success)
    {
        ++Reported;
        ++Started;
    }
    else if (message.StartsWith(u"TCP Server not started") || message.StartsWith(u"Can't start") ||
             message.StartsWith(u"An server"))
    {
        ++Reported;
        if (Failure.empty())
            Failure = "TCP server " + serverID.ToUtf8() + ": " + message.ToUtf8();
    }
}

void UEchoContent::onTCPMessage(const FString& sessionID, const FString& message,
                                const TArray<uint8>& byteArray, const FString& serverID)
{
    if (Out)
    {
        // Written a piece at a time: a message may be long.
        std::fprintf(Out, "tcp-message server=%s session=%s bytes=%d message=", serverID.ToUtf8().c_str(),
                     sessionID.ToUtf8().c_str(), byteArray.Num());
        WriteQuoted(Out, message);
        std::fputc('\n', Out);
        std::fflush(Out);
    }
    ++Echoed;
    // Framed: echo the message's text, framed again by the send. Unframed: echo the bytes unchanged.
    FReflectedCall Send(Facade, u"socketServerSendTCPMessageToClient");
    Send.Arg<FString>(u"clientSessionID", sessionID);
    if (Framing)
        Send.Arg<FString>(u"message", message);
    else
        Send.Arg(u"byteArray", byteArray);
    Send.Arg<bool>(u"addLineBreak", false).Arg<FString>(u"optionalServerID", serverID).Invoke();
}

void UEchoContent::onUDPConnectionEvent(bool success, const FString& message, const FString& serverID)
{
    if (Out)
        std::fprintf(Out, "udp-connection success=%s server=%s message=%s\n", success ? "true" : "false",
                     serverID.ToUtf8().c_str(), Quote(message).c_str());
    if (Out)
        std::fflush(Out);
    if (message == UdpStopped)
        ++StopsReported;
    else if (success)
    {
        ++Reported;
        ++Started;
    }
    else if (message.StartsWith(u"Unable") || message.StartsWith(u"Can't start") ||
             message.StartsWith(u"An server"))
    {
        ++Reported;
        if (Failure.empty())
            Failure = "UDP server " + serverID.ToUtf8() + ": " + message.ToUtf8();
    }
}

void UEchoContent::onUDPMessage(const FString& sessionID, const FString& message,
                                const TArray<uint8>& byteArray, const FString& serverID)
{
    if (Out)
        std::fprintf(Out, "udp-message server=%s session=%s bytes=%d message=%s\n", serverID.ToUtf8().c_str(),
                     sessionID.ToUtf8().c_str(), byteArray.Num(), Quote(message).c_str());
    if (Out)
        std::fflush(Out);
    ++Echoed;
    // The reply goes out on the server's send thread, so the game thread goes on to the next datagram.
    FReflectedCall(Facade, u"socketServerSendUDPMessageToClient")
        .Arg<FString>(u"clientSessionID", sessionID)
        .Arg<FString>(u"message", FString())
        .Arg(u"byteArray", byteArray)
        .Arg<bool>(u"addLineBreak", false)
        .Arg<bool>(u"asynchronous", true)
        .Arg<uint8>(u"socketType", ServerSocket)
        .Arg<FString>(u"optionalServerID", serverID)
        .Invoke();
}
