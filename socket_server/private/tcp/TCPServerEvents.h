#pragma once

#include "SocketServerBPLibrary.h"

#include <functional>

// The connection events of the TCP side, posted to the game thread. Any thread.
// FollowUp runs on the game thread after the event has been delivered.
namespace TCPServerEvents
{
inline void postServer(bool success, FString message, FString serverID, std::function<void()> FollowUp = {})
{
    FSocketServerEvent Event;
    Event.Kind = FSocketServerEvent::EKind::Connection;
    Event.type = EServerSocketConnectionEventType::E_Server;
    Event.success = success;
    Event.message = std::move(message);
    Event.serverID = std::move(serverID);
    Event.FollowUp = std::move(FollowUp);
    USocketServerBPLibrary::postGameThreadEvent(std::move(Event));
}

inline void postClient(bool success, FString message, FString sessionID, FString serverID,
                       std::function<void()> FollowUp = {})
{
    FSocketServerEvent Event;
    Event.Kind = FSocketServerEvent::EKind::Connection;
    Event.type = EServerSocketConnectionEventType::E_Client;
    Event.success = success;
    Event.message = std::move(message);
    Event.sessionID = std::move(sessionID);
    Event.serverID = std::move(serverID);
    Event.FollowUp = std::move(FollowUp);
    USocketServerBPLibrary::postGameThreadEvent(std::move(Event));
}
} // namespace TCPServerEvents
