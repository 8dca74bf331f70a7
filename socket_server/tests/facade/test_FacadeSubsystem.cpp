// The socket platform choice: which engine subsystem each platform asks for,
// an absent subsystem, and a change of platform while a socket is open.
#include "facade/FacadeTestUtil.h"

using namespace FacadeTest;

namespace
{
// A port tool call, which looks the subsystem up once.
int32 RandomPort(EServerSocketConnectionCheckPortType Type)
{
    return ZvTest::FCall(Target(), u"getRandomPort")
        .Arg(u"type", Type)
        .Arg(u"ip", FString(u"127.0.0.1"))
        .Invoke()
        .Return<int32>();
}

class FacadeSubsystem : public FFacadeTest
{
protected:
    void TearDown() override
    {
        for (const char16_t* Name : {u"WINDOWS", u"UNIX", u""})
            ISocketSubsystem::SetSubsystemAvailableForTesting(Name, true);
        ISocketSubsystem::ClearRequestedNamesForTesting();
        FFacadeTest::TearDown();
    }
};

TEST_F(FacadeSubsystem, EachPlatformAsksForItsSubsystemByName)
{
    const struct
    {
        uint8 Platform;
        const char16_t* Asked;
        bool bOffered; // the host layer answers to this name
    } Cases[] = {
        {0, u"WINDOWS", true},   {1, u"", true},          {2, u"WINDOWS", true},  {3, u"MAC", false},
        {4, u"IOS", false},      {5, u"UNIX", true},      {6, u"ANDROID", false}, {7, u"PS4", false},
        {8, u"XBOXONE", false},  {9, u"HTML5", false},    {10, u"SWITCH", false}, {11, u"WINDOWS", true},
        {200, u"WINDOWS", true}, {255, u"WINDOWS", true},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(int(Case.Platform));
        ChangePlatform(Case.Platform);
        EXPECT_EQ(Target()->socketPlatform.load(), Case.Platform); // stored untested
        ISocketSubsystem::ClearRequestedNamesForTesting();
        const int32 Port = RandomPort(EServerSocketConnectionCheckPortType::E_TCP);
        const TArray<FString> Expected = {FString(Case.Asked)};
        EXPECT_EQ(ISocketSubsystem::GetRequestedNamesForTesting(), Expected);
        if (Case.bOffered)
            EXPECT_GT(Port, 0);
        else
            EXPECT_EQ(Port, 0);
    }
}

TEST_F(FacadeSubsystem, AnAbsentSubsystemGivesNoneAndTheOthersStayUsable)
{
    ISocketSubsystem::SetSubsystemAvailableForTesting(u"WINDOWS", false);
    for (uint8 Platform : {0, 2, 11})
    {
        SCOPED_TRACE(int(Platform));
        ChangePlatform(Platform);
        EXPECT_EQ(USocketServerBPLibrary::getSocketSubsystem(), nullptr);
        EXPECT_EQ(RandomPort(EServerSocketConnectionCheckPortType::E_UDP), 0);
    }
    // The default and "UNIX" are other names.
    for (uint8 Platform : {1, 5})
    {
        SCOPED_TRACE(int(Platform));
        ChangePlatform(Platform);
        EXPECT_NE(USocketServerBPLibrary::getSocketSubsystem(), nullptr);
        EXPECT_GT(RandomPort(EServerSocketConnectionCheckPortType::E_UDP), 0);
    }
    ISocketSubsystem::SetSubsystemAvailableForTesting(u"WINDOWS", true);
    ChangePlatform(0);
    EXPECT_NE(USocketServerBPLibrary::getSocketSubsystem(), nullptr); // looked up again, nothing cached
}

TEST_F(FacadeSubsystem, ThePlatformBelongsToTheCurrentFacade)
{
    ChangePlatform(5);
    USocketServerBPLibrary* Newer = MakeFacade();
    EXPECT_EQ(Newer->socketPlatform.load(), 0);
    ChangePlatform(3);
    EXPECT_EQ(Newer->socketPlatform.load(), 3);
    EXPECT_EQ(Default->socketPlatform.load(), 5);
    ISocketSubsystem::ClearRequestedNamesForTesting();
    EXPECT_EQ(USocketServerBPLibrary::getSocketSubsystem(), nullptr);
    EXPECT_EQ(ISocketSubsystem::GetRequestedNamesForTesting(), TArray<FString>{u"MAC"});

    // Once the newer facade is gone, the default facade's choice applies again.
    DestroyFacade(Newer);
    ISocketSubsystem::ClearRequestedNamesForTesting();
    EXPECT_NE(USocketServerBPLibrary::getSocketSubsystem(), nullptr);
    EXPECT_EQ(ISocketSubsystem::GetRequestedNamesForTesting(), TArray<FString>{u"UNIX"});
}

TEST_F(FacadeSubsystem, AChangeOfPlatformLeavesAnOpenSocketWorking)
{
    ChangePlatform(5); // "UNIX"
    const int32 Port = FreeUDPPort(Default);
    ASSERT_GT(Port, 0);

    FRecorder Events;
    std::vector<std::pair<bool, std::string>> Connection;
    Events.Bind(Default, u"onsocketServerUDPConnectionEventDelegate",
                [&](const FParamBlock& P)
                { Connection.emplace_back(P.Get<bool>(u"success"), P.Get<FString>(u"serverID").ToUtf8()); });
    Events.Listen(Default, u"onserverReceiveUDPMessageEventDelegate", "udp");

    StartUDPServer(Default, u"open", Port);
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return !Connection.empty(); }));
    ASSERT_EQ(Connection[0], std::make_pair(true, std::string("open")));

    // From now on new sockets come from "MAC", which the engine does not offer.
    ChangePlatform(3);
    StartUDPServer(Default, u"later", Port + 1 <= 65535 ? Port + 1 : Port - 1);
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return Connection.size() >= 2; }));
    EXPECT_EQ(Connection[1], std::make_pair(false, std::string("later")));

    // The server's open socket still receives ...
    FUdpPeer Peer;
    Peer.SendTo(Port, "ping");
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return !Events.Log.empty(); }));
    EXPECT_EQ(Events.Log[0], "udp|ping|112,105,110,103,");

    // ... and, with a platform that offers a subsystem again, still sends.
    ChangePlatform(5);
    ZvTest::FCall(Default, u"socketServerSendUDPMessageToClient")
        .Arg(u"clientSessionID", Peer.SessionID())
        .Arg(u"message", FString(u"pong"))
        .Arg(u"byteArray", TArray<uint8>{})
        .Arg(u"addLineBreak", false)
        .Arg(u"asynchronous", false)
        .Arg(u"socketType", ESocketServerUDPSocketType::E_SSS_SERVER)
        .Arg(u"optionalServerID", FString(u"open"))
        .Invoke();
    EXPECT_EQ(Peer.Receive(), "pong");

    ZvTest::FCall(Default, u"stopAllUDPServers").Invoke();
    ZvTest::PumpFor(0.05);
}
} // namespace
