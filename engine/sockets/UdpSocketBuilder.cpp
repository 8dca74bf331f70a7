#include "sockets/UdpSocketBuilder.h"

FSocketRef FUdpSocketBuilder::Build() const
{
    ISocketSubsystem* Subsystem = ISocketSubsystem::Get(u"WINDOWS");
    if (!Subsystem)
        return nullptr;
    FSocketRef Socket = Subsystem->CreateSocket(ESocketType::SOCKTYPE_Datagram, Description);
    if (!Socket)
        return nullptr;

    auto Apply = [this, &Socket]()
    {
        if (!Socket->SetNonBlocking(!Blocking))
            return false;
        if (Reusable && !Socket->SetReuseAddr(true))
            return false;
        // A reusable socket takes its port here rather than when it first
        // sends, so that the port the kernel picks is not shared.
        if ((Bound || Reusable) && !Socket->Bind(*BoundEndpoint.ToInternetAddr()))
            return false;
        if (Broadcast && !Socket->SetBroadcast(true))
            return false;
        if (!Socket->SetMulticastLoopback(MulticastLoopback) || !Socket->SetMulticastTtl(MulticastTtl))
            return false;
        for (const FIPv4Address& Group : Groups)
        {
            if (!Socket->JoinMulticastGroup(*FIPv4Endpoint(Group, 0).ToInternetAddr()))
                return false;
        }
        int32 NewSize = 0;
        if (ReceiveBufferSize > 0 && !Socket->SetReceiveBufferSize(ReceiveBufferSize, NewSize))
            return false;
        if (SendBufferSize > 0 && !Socket->SetSendBufferSize(SendBufferSize, NewSize))
            return false;
        return true;
    };
    if (!Apply())
    {
        Subsystem->DestroySocket(std::move(Socket));
        return nullptr;
    }
    return Socket;
}
