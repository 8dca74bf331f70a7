#include "udp/ServerUDPThread.h"

#include "SocketServerBPLibrary.h"
#include "USocketServerPluginUDPServer.h"
#include "core/DateTime.h"
#include "core/Guid.h"
#include "udp/UDPServerEvents.h"

std::shared_ptr<FServerUDPThread_> FServerUDPThread_::start(USocketServerPluginUDPServer* server,
                                                            bool multicast)
{
    auto SetUp = std::make_shared<FServerUDPThread_>(server, multicast);
    SetUp->thread = FRunnableThread::Create(SetUp.get(), u"FServerUDPThread_" + FGuid::NewGuid().ToString());
    if (!SetUp->thread)
        return nullptr;
    return SetUp;
}

FServerUDPThread_::FServerUDPThread_(USocketServerPluginUDPServer* InServer, bool InMulticast)
    : server(InServer), multicast(InMulticast)
{
}

FServerUDPThread_::~FServerUDPThread_()
{
    waitForEnd();
}

void FServerUDPThread_::waitForEnd()
{
    if (thread)
        thread->WaitForCompletion();
}

uint32 FServerUDPThread_::openUDPServer()
{
    const FString Dotted = FString::Printf("%d.%d.%d.%d", server->ipParts[0], server->ipParts[1],
                                           server->ipParts[2], server->ipParts[3]);
    const FString AddressText = Dotted + u":" + FString::FromInt(server->port);
    const FString ServerID = server->serverID;
    ISocketSubsystem* Subsystem = USocketServerBPLibrary::getSocketSubsystem();
    if (!Subsystem)
    {
        UDPServerEvents::postConnection(
            false, u"Unable to open UDP Server: " + AddressText + u" | No socket subsystem.", ServerID);
        return 0;
    }

    FSocketRef Socket;
    // Reports a failed step and releases what the set-up opened.
    auto Fail = [&](const TCHAR* Literal, const FString& Detail)
    {
        // Released first, so that the port is free when content hears of the failure.
        if (Socket)
            Subsystem->DestroySocket(std::move(Socket));
        UDPServerEvents::postConnection(false, Literal + AddressText + Detail, ServerID);
        return 0u;
    };
    auto ErrorName = [&] { return u" | " + Subsystem->GetSocketError(); };
    const FString CantSetIp = u" | Can't set ip.";

    FInternetAddrRef Address = Subsystem->CreateInternetAddr();
    if (!multicast)
    {
        Address->SetPort(server->port);
        bool bIpAccepted = true;
        Address->SetIp(Dotted, bIpAccepted);
        Socket =
            Subsystem->CreateSocket(ESocketType::SOCKTYPE_Datagram, FString(), Address->GetProtocolType());
        if (!Socket)
            return Fail(u"Unable to open UDP Server: ", ErrorName());
        if (!bIpAccepted)
            return Fail(u"Unable to open UDP Server: ", CantSetIp);
        Socket->SetReuseAddr(true);
        Socket->SetNonBlocking(true);
        if (!Socket->Bind(*Address))
            return Fail(u"Unable to open UDP Server: ", ErrorName());
    }
    else
    {
        Address->SetAnyAddress();
        Address->SetPort(server->port);
        Socket =
            Subsystem->CreateSocket(ESocketType::SOCKTYPE_Datagram, FString(), Address->GetProtocolType());
        if (!Socket)
            return Fail(u"Unable to open UDP Server: ", ErrorName());
        if (!Socket->Bind(*Address))
            return Fail(u"Unable to open UDP Server: ", ErrorName());
        if (!Socket->SetBroadcast(true))
            return Fail(u"Unable to set Broadcast: ", ErrorName());
        if (!Socket->SetMulticastLoopback(true))
            return Fail(u"Unable to set Multicast Loopback: ", ErrorName());
        bool bIpAccepted = true;
        Address->SetIp(Dotted, bIpAccepted);
        if (!bIpAccepted)
            return Fail(u"Unable to open UDP Server: ", CantSetIp);
        if (!Socket->JoinMulticastGroup(*Address))
            return Fail(u"Unable to join Multicast Group: ", ErrorName());
    }

    // The low 32 bits of the local time in ticks, read as a signed number.
    const int32 Stamp = static_cast<int32>(static_cast<uint32>(FDateTime::Now().GetTicks()));
    auto Receiver = std::make_unique<FUdpSocketReceiver>(Socket, FTimespan::FromMilliseconds(100),
                                                         u"SocketServerBPLibUDPReceiverThread_" +
                                                             FString::FromInt(Stamp));
    Receiver->BindWeak(server, &USocketServerPluginUDPServer::onUDPDatagram);

    switch (server->installSocket(Socket, Receiver, u"UDP Server started: " + AddressText))
    {
    case USocketServerPluginUDPServer::EInstallResult::Installed:
        return 0;
    case USocketServerPluginUDPServer::EInstallResult::ReceiverFailed:
        Receiver.reset();
        return Fail(u"Unable to open UDP Server: ", u" | Can't start the receiver thread.");
    case USocketServerPluginUDPServer::EInstallResult::Stopped:
        // The stop has been reported already; the server keeps nothing.
        Receiver.reset();
        Subsystem->DestroySocket(std::move(Socket));
        return 0;
    }
    return 0;
}
