#pragma once

// Helpers of the facade tests: the current facade and its static functions
// reached through reflection, a recorder of events as content sees them, and
// a fixture that puts the current facade back as each test found it.

#include "SocketServerTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace FacadeTest
{
using ServerTest::RegisterClientEvent;

inline UClass* FacadeClass()
{
    return USocketServerBPLibrary::StaticClass();
}

// getSocketServerTarget, as content evaluates it.
inline USocketServerBPLibrary* Target()
{
    return ServerTest::Facade();
}

inline void ChangePlatform(uint8 Platform)
{
    ZvTest::FCall(FacadeClass(), u"changeSocketPlatform")
        .Arg(u"platform", static_cast<ESocketPlatformServer>(Platform))
        .Invoke();
}

inline void Unregister(UObject* Facade, const FString& SessionID)
{
    ZvTest::FCall(Facade, u"unregisterClientEvent").Arg(u"sessionID", SessionID).Invoke();
}

inline FSocketServerEvent MessageEvent(FSocketServerEvent::EKind Kind, const FString& SessionID,
                                       const FString& Message, TArray<uint8> Bytes = {})
{
    FSocketServerEvent E;
    E.Kind = Kind;
    E.sessionID = SessionID;
    E.message = Message;
    E.byteArray = std::move(Bytes);
    E.serverID = u"srv";
    return E;
}

// Records, in order, what content handlers received: "<tag>|<message>|<bytes>".
class FRecorder
{
public:
    FRecorder() : Listener(UContentListener::Create()) {}
    // Handlers capture this recorder: the listener takes no broadcast once it is gone.
    ~FRecorder() { Listener->MarkPendingKill(); }
    FRecorder(const FRecorder&) = delete;
    FRecorder& operator=(const FRecorder&) = delete;

    // Binds to an event property; Tag names the entries it records.
    void Listen(UObject* Source, const FString& Property, const std::string& Tag, bool bHasBytes = true)
    {
        Listener->Bind(Source, Property,
                       [this, Tag, bHasBytes](const FParamBlock& P)
                       {
                           std::string Entry = Tag + "|" + P.Get<FString>(u"message").ToUtf8();
                           if (bHasBytes)
                               Entry += "|";
                           if (bHasBytes)
                               for (uint8 B : P.Get<TArray<uint8>>(u"byteArray"))
                                   Entry += std::to_string(B) + ",";
                           Log.push_back(Entry);
                       });
    }
    // Binds an arbitrary handler.
    void Bind(UObject* Source, const FString& Property, std::function<void(const FParamBlock&)> Handler)
    {
        Listener->Bind(Source, Property, std::move(Handler));
    }

    std::vector<std::string> Log;

private:
    TStrongObjectPtr<UContentListener> Listener;
};

// A plain datagram peer on loopback; receiving waits at most 5 s.
class FUdpPeer
{
public:
    FUdpPeer()
    {
        Fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in A = ZvLoopback::Address(0);
        ::bind(Fd, reinterpret_cast<const sockaddr*>(&A), sizeof A);
        Port = ServerTest::LocalPort(Fd);
        timeval Tv{5, 0};
        ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Tv, sizeof Tv);
    }
    ~FUdpPeer() { ::close(Fd); }
    FUdpPeer(const FUdpPeer&) = delete;
    FUdpPeer& operator=(const FUdpPeer&) = delete;

    void SendTo(int32 ToPort, const std::string& Text) const
    {
        const sockaddr_in A = ZvLoopback::Address(ToPort);
        ::sendto(Fd, Text.data(), Text.size(), 0, reinterpret_cast<const sockaddr*>(&A), sizeof A);
    }
    std::string Receive() const
    {
        char Buf[256];
        const ssize_t N = ::recv(Fd, Buf, sizeof Buf, 0);
        return N > 0 ? std::string(Buf, size_t(N)) : std::string();
    }
    FString SessionID() const { return FString::Printf("127.0.0.1:%d", Port); }

    int Fd = -1;
    int32 Port = 0;
};

// startUDPServer on Facade with the text-and-bytes filter.
inline void StartUDPServer(UObject* Facade, const FString& ServerID, int32 Port)
{
    ZvTest::FCall(Facade, u"startUDPServer")
        .Arg(u"IP", FString(u"127.0.0.1"))
        .Arg(u"port", Port)
        .Arg(u"multicast", false)
        .Arg(u"receiveFilter", EReceiveFilterServer::E_SAB)
        .Arg(u"customServerID", ServerID)
        .Arg(u"maxPacketSize", int32(0))
        .Invoke();
}

inline int32 FreeUDPPort(UObject* Facade)
{
    return ZvTest::FCall(Facade, u"getRandomPort")
        .Arg(u"type", EServerSocketConnectionCheckPortType::E_UDP)
        .Arg(u"ip", FString(u"127.0.0.1"))
        .Invoke()
        .Return<int32>();
}

// Puts the platform and framing of the engine-constructed facade back and
// reclaims facades a test made.
class FFacadeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Default = Target();
        ASSERT_NE(Default, nullptr);
        ASSERT_EQ(Default, FacadeClass()->GetDefaultObject());
    }
    void TearDown() override
    {
        ZvTest::PumpFor(0); // run what is still queued
        for (USocketServerBPLibrary* F : Made)
            F->RemoveFromRoot();
        Made.clear();
        CollectGarbage();
        EXPECT_EQ(Target(), Default);
        ChangePlatform(0);
        ZvTest::FCall(Default, u"activateTCPMessageWrappingOnServerPlugin")
            .Arg(u"header", FString(u"([{UE4-Head}])"))
            .Arg(u"footer", FString(u"([{UE4-Foot}])"))
            .Invoke();
        ZvTest::FCall(Default, u"deactivateTCPMessageWrappingOnServerPlugin").Invoke();
    }

    // A new facade, as the engine's object factory makes one; rooted until TearDown.
    USocketServerBPLibrary* MakeFacade()
    {
        auto* F = static_cast<USocketServerBPLibrary*>(FacadeClass()->CreateObject());
        F->AddToRoot();
        Made.push_back(F);
        return F;
    }
    // Lets a facade made by MakeFacade go and collects it.
    void DestroyFacade(USocketServerBPLibrary* F)
    {
        std::erase(Made, F);
        F->RemoveFromRoot();
        CollectGarbage();
    }

    USocketServerBPLibrary* Default = nullptr;
    std::vector<USocketServerBPLibrary*> Made;
};
} // namespace FacadeTest
