#pragma once

#include "AppOptions.h"
#include "objects/Object.h"
#include "reflection/Reflection.h"

#include <cstdio>
#include <string>

// The application's built-in content: an echo service written only against the
// reflected interface, as content would be. It reaches the socket server's
// facade through getSocketServerTarget, calls its functions by name and binds
// its own reflected handlers by name to the facade's event properties.
class UEchoContent : public UObject
{
    ZV_DECLARE_CLASS(UEchoContent, UObject)
public:
    // Handlers bound to the facade's events.
    void onConnectionEvent(uint8 type, bool success, const FString& message, const FString& sessionID,
                           const FString& serverID);
    void onTCPMessage(const FString& sessionID, const FString& message, const TArray<uint8>& byteArray,
                      const FString& serverID);
    void onUDPConnectionEvent(bool success, const FString& message, const FString& serverID);
    void onUDPMessage(const FString& sessionID, const FString& message, const TArray<uint8>& byteArray,
                      const FString& serverID);

    // Binds the handlers and starts the servers the options name. False with
    // Error set when the facade cannot be reached.
    bool Start(const FAppOptions& Options, std::string& Error);
    // A server that failed to start, or empty.
    const std::string& StartFailure() const { return Failure; }
    // How many servers have reported their start, successful or not.
    int StartsReported() const { return Reported; }
    int ServersRequested() const { return Requested; }
    // Stops every server; the stop events follow on later ticks.
    void StopAll();
    bool AllStopsReported() const { return StopsReported >= StopsExpected; }
    // Where event lines go; null prints nothing.
    void SetOutput(std::FILE* Stream) { Out = Stream; }
    // Messages echoed so far.
    int64 MessagesEchoed() const { return Echoed; }

private:
    UObject* Facade = nullptr;
    bool Framing = false;
    int Requested = 0;
    int Reported = 0;
    int Started = 0;
    int StopsExpected = 0;
    int StopsReported = 0;
    std::string Failure;
    std::FILE* Out = stdout;
    int64 Echoed = 0;
};
