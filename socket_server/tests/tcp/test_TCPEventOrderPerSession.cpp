// What content hears about one TCP session begins with "Client connected" and
// ends with one "Client disconnected", also for clients that go at once.
#include "tcp/TCPTestSupport.h"

#include <map>

using namespace TCPTest;

namespace
{
// Session ID -> its client events, in the order content received them.
std::map<FString, std::vector<std::string>> ClientEventsBySession(const FRecorder& R)
{
    std::map<FString, std::vector<std::string>> Events;
    for (const FConnectionEvent& E : R.Connections)
        if (E.Type == uint8(EServerSocketConnectionEventType::E_Client))
            Events[E.SessionID].push_back(E.Message);
    return Events;
}
} // namespace

TEST(TCPEventOrderPerSession, ClientsThatResetOrCloseAtOnce)
{
    USocketServerBPLibrary* F = Facade();
    FRecorder R(F);
    const int Port = FreePort();
    StartServer(F, u"127.0.0.1", Port);
    ASSERT_TRUE(R.WaitFor("TCP Server started."));
    constexpr int N = 40;
    for (int I = 0; I < N; ++I)
    {
        FClient C(Port);
        if (I % 2)
            C.Reset();
        else
            C.Close();
        if (I % 8 == 7) // stay within the listen backlog
        {
            ASSERT_TRUE(R.WaitFor("Client connected", I + 1));
        }
    }
    ASSERT_TRUE(R.WaitFor("Client disconnected", N, u"", 20));
    ZvTest::PumpFor(0.3);
    const auto Events = ClientEventsBySession(R);
    EXPECT_EQ(Events.size(), size_t(N));
    for (const auto& [Session, List] : Events)
    {
        ASSERT_FALSE(List.empty());
        EXPECT_EQ(List.front(), "Client connected") << Session;
        EXPECT_EQ(List.back(), "Client disconnected") << Session;
        EXPECT_EQ(std::count(List.begin(), List.end(), "Client disconnected"), 1) << Session;
    }
    StopAllAndWait(F, R);
}
