#pragma once

#include "SocketServerBPLibrary.h"

// The two events of the UDP side, posted to the game thread. Any thread.
// A message's Delivered hook runs on the game thread right after its delivery.
namespace UDPServerEvents
{
inline void postConnection(bool success, FString message, FString serverID)
{
    FSocketServerEvent Event;
    Event.Kind = FSocketServerEvent::EKind::UDPConnection;
    Event.success = success;
    Event.message = std::move(message);
    Event.serverID = std::move(serverID);
    USocketServerBPLibrary::postGameThreadEvent(std::move(Event));
}

inline void postMessage(FString sessionID, FString message, TArray<uint8> byteArray, FString serverID,
                        FSocketServerDeliveredHook Delivered)
{
    FSocketServerEvent Event;
    Event.Kind = FSocketServerEvent::EKind::UDPMessage;
    Event.sessionID = std::move(sessionID);
    Event.message = std::move(message);
    Event.byteArray = std::move(byteArray);
    Event.serverID = std::move(serverID);
    Event.Delivered = std::move(Delivered);
    USocketServerBPLibrary::postGameThreadEvent(std::move(Event));
}
} // namespace UDPServerEvents
