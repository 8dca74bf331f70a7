#pragma once

// Support of the session tests: the four session operations called as content
// calls them, with every output preset to a sentinel so that a test sees which
// outputs a call wrote and which it left alone.

#include "SocketServerTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace SessionTest
{
using ServerTest::RegisterClientEvent;
using ServerTest::SessionIDs;

// What the outputs hold before a call.
inline const FString SentinelIP = u"sentinel-ip";
constexpr int32 SentinelPort = 4242;
constexpr EServerSocketConnectionProtocol SentinelProtocol = EServerSocketConnectionProtocol::E_TCP;
inline const FString SentinelServerID = u"sentinel-server";

// The outputs of one information call.
struct FInfo
{
    bool Found = true;
    FString IP = SentinelIP;
    int32 Port = SentinelPort;
    EServerSocketConnectionProtocol Protocol = SentinelProtocol;
    FString ServerID = SentinelServerID;

    friend bool operator==(const FInfo&, const FInfo&) = default;
    friend std::ostream& operator<<(std::ostream& Os, const FInfo& I)
    {
        return Os << "{found " << I.Found << ", IP '" << I.IP << "', port " << I.Port << ", protocol "
                  << int(I.Protocol) << ", server '" << I.ServerID << "'}";
    }
};

// The outputs as a found session writes them (serverID stays as preset).
inline FInfo Found(const FString& IP, int32 Port, EServerSocketConnectionProtocol Protocol,
                   const FString& ServerID = SentinelServerID)
{
    return FInfo{true, IP, Port, Protocol, ServerID};
}
// The not-found outputs: found false, IP empty, port -1, E_NotSet; serverID stays as preset.
inline FInfo NotFound()
{
    return FInfo{false, FString(), -1, EServerSocketConnectionProtocol::E_NotSet, SentinelServerID};
}
// Found false and nothing else written.
inline FInfo Untouched()
{
    FInfo I;
    I.Found = false;
    return I;
}

inline FInfo InfoByServerID(UObject* Facade, const FString& ServerID, const FString& SessionID)
{
    const FInfo Preset;
    ZvTest::FCall Call(Facade, u"serverPluginGetSocketSessionInfoByServerID");
    Call.Arg(u"serverID", ServerID)
        .Arg(u"sessionID", SessionID)
        .Arg(u"sessionFound", Preset.Found)
        .Arg(u"IP", Preset.IP)
        .Arg(u"port", Preset.Port)
        .Arg(u"connectionProtocol", Preset.Protocol)
        .Invoke();
    return FInfo{Call.Get<bool>(u"sessionFound"), Call.Get<FString>(u"IP"), Call.Get<int32>(u"port"),
                 Call.Get<EServerSocketConnectionProtocol>(u"connectionProtocol"), SentinelServerID};
}

inline FInfo Info(UObject* Facade, const FString& SessionID)
{
    const FInfo Preset;
    ZvTest::FCall Call(Facade, u"serverPluginGetSocketSessionInfo");
    Call.Arg(u"sessionID", SessionID)
        .Arg(u"sessionFound", Preset.Found)
        .Arg(u"IP", Preset.IP)
        .Arg(u"port", Preset.Port)
        .Arg(u"connectionProtocol", Preset.Protocol)
        .Arg(u"serverID", Preset.ServerID)
        .Invoke();
    return FInfo{Call.Get<bool>(u"sessionFound"), Call.Get<FString>(u"IP"), Call.Get<int32>(u"port"),
                 Call.Get<EServerSocketConnectionProtocol>(u"connectionProtocol"),
                 Call.Get<FString>(u"serverID")};
}

inline void Remove(UObject* Facade, const FString& SessionID, const FString& OptionalServerID)
{
    ZvTest::FCall(Facade, u"removeSessionAndCloseConnection")
        .Arg(u"sessionId", SessionID)
        .Arg(u"optionalServerID", OptionalServerID)
        .Invoke();
}

// A python3 script run as a peer process, reading nothing; its standard
// output is read line by line, every read with a deadline.
class FScriptPeer
{
public:
    FScriptPeer(const char* Script, const std::vector<std::string>& Args) : Process(Script, Args) {}

    // The next line the peer printed, without its line break; empty when none
    // came within Seconds or the peer ended first.
    std::string ReadLine(double Seconds) { return Process.ReadLine(Seconds).value_or(std::string()); }

private:
    ServerTest::FPythonProcess Process;
};

} // namespace SessionTest
