#pragma once

#include "sockets/Sockets.h"

#include <vector>

// Builds a datagram socket from the "WINDOWS" subsystem, whatever the socket
// platform. Defaults: non-blocking, unbound (a reusable socket is bound to
// the any-address and a port of its own), no address reuse, no broadcast,
// multicast loopback off, multicast time-to-live 1, no group memberships.
class FUdpSocketBuilder
{
public:
    explicit FUdpSocketBuilder(const FString& InDescription) : Description(InDescription) {}

    FUdpSocketBuilder& AsBlocking()
    {
        Blocking = true;
        return *this;
    }
    FUdpSocketBuilder& AsNonBlocking()
    {
        Blocking = false;
        return *this;
    }
    FUdpSocketBuilder& AsReusable()
    {
        Reusable = true;
        return *this;
    }
    FUdpSocketBuilder& BoundToAddress(const FIPv4Address& Address)
    {
        BoundEndpoint.Address = Address;
        Bound = true;
        return *this;
    }
    FUdpSocketBuilder& BoundToEndpoint(const FIPv4Endpoint& Endpoint)
    {
        BoundEndpoint = Endpoint;
        Bound = true;
        return *this;
    }
    FUdpSocketBuilder& BoundToPort(int32 Port)
    {
        BoundEndpoint.Port = uint16(Port);
        Bound = true;
        return *this;
    }
    FUdpSocketBuilder& JoinedToGroup(const FIPv4Address& GroupAddress)
    {
        Groups.push_back(GroupAddress);
        return *this;
    }
    FUdpSocketBuilder& WithBroadcast()
    {
        Broadcast = true;
        return *this;
    }
    FUdpSocketBuilder& WithMulticastLoopback()
    {
        MulticastLoopback = true;
        return *this;
    }
    FUdpSocketBuilder& WithMulticastTtl(uint8 TimeToLive)
    {
        MulticastTtl = TimeToLive;
        return *this;
    }
    FUdpSocketBuilder& WithReceiveBufferSize(int32 Size)
    {
        ReceiveBufferSize = Size;
        return *this;
    }
    FUdpSocketBuilder& WithSendBufferSize(int32 Size)
    {
        SendBufferSize = Size;
        return *this;
    }

    // The socket, or null when a step fails (nothing is left open then).
    FSocketRef Build() const;

private:
    FString Description;
    bool Blocking = false;
    bool Reusable = false;
    bool Bound = false;
    FIPv4Endpoint BoundEndpoint;
    bool Broadcast = false;
    bool MulticastLoopback = false;
    uint8 MulticastTtl = 1;
    std::vector<FIPv4Address> Groups;
    int32 ReceiveBufferSize = 0; // 0: the system's default
    int32 SendBufferSize = 0;
};
