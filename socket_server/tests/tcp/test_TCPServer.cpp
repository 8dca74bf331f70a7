// Starting and stopping TCP servers, the client lifecycle and the listener's failures.
#include "tcp/TCPTestSupport.h"

#include "threads/RunnableThread.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/time.h>

using namespace TCPTest;

namespace
{
// Accepts exactly 32 digits or capital letters A to F. One lower-case letter, a hyphen or a brace
// makes it fail. The tests use it on server and session IDs they didn't choose themselves.
bool IsGuidText(const FString& S)
{
    if (S.Len() != 32)
        return false;
    for (TCHAR C : S.Str())
        if (!((C >= u'0' && C <= u'9') || (C >= u'A' && C <= u'F')))
            return false;
    return true;
}

// Some connection with the local port Port waits in TIME_WAIT.
bool HasTimeWait(int Port)
{
    // The kernel's table of IPv4 sockets, one row per socket after the heading. A TIME_WAIT entry
    // belongs to no process, so it shows up here but not among the test's own descriptors.
    std::ifstream Table("/proc/net/tcp");
    std::string Line;
    std::getline(Table, Line); // the heading
    while (std::getline(Table, Line))
    {
        std::istringstream Fields(Line);
        std::string Slot, Local, Remote, State;
        Fields >> Slot >> Local >> Remote >> State;
        // Address and port are both hexadecimal: in "0100007F:1F90" the part after the colon is
        // 0x1F90, port 8080. State 06 is TIME_WAIT.
        const size_t Colon = Local.find(':');
        if (Colon != std::string::npos && std::stoi(Local.substr(Colon + 1), nullptr, 16) == Port &&
            State == "06")
            return true;
    }
    return false;
}

// Calls checkPort by its reflected name, so the argument names have to match the function's
// parameters. The tests expect true for a port that can be bound and false while a listener holds
// it.
bool CheckTCPPort(UObject* F, int Port)
{
    return ZvTest::FCall(F, u"checkPort")
        .Arg(u"type", EServerSocketConnectionCheckPortType::E_TCP)
        .Arg(u"ip", FString(u"127.0.0.1"))
        .Arg(u"port", Port)
        .Invoke()
        .Return<bool>();
}

class TCPServer : public FTCPServerTest
{
protected:
    void TearDown() override
    {
        // The failure count is static and outlives a test. If an ASSERT leaves a test early with a
        // failure still pending, the next thread created, perhaps in another test, would fail, so
        // it is cleared before the base class tears down.
        FRunnableThread::FailNextCreationsForTesting(0);
        FTCPServerTest::TearDown();
    }
};
} // namespace

TEST_F(TCPServer, RefusedStartsLeaveRegistryAndLastIDAlone)
{
    const int Port = FreePort();
    ASSERT_EQ(StartServer(F, u"127.0.0.1", Port, EReceiveFilterServer::E_SAB, u"srv1"), FString(u"srv1"));
    ASSERT_TRUE(R.WaitFor("TCP Server started."));
    // Drops srv1's own start event, so that the loop below sees nothing but the event of the case
    // it runs.
    R.Connections.clear();

    struct FCase
    {
        const char16_t* IP;
        int32 Port;
        const char16_t* ID;
        std::string Message;
    };
    // The rows also pin the order of the checks. The first has both a taken ID and a malformed
    // address, and the ID is what gets reported; "SRV1" against "srv1" shows that IDs clash in any
    // case. The last row has a good address and a new ID, so only the port held by srv1 is left to
    // refuse it.
    const std::vector<FCase> Cases = {
        {u"1.2.3", Port, u"SRV1", "An server with this serverID is already started."},
        {u"1.2.3", 80, u"x2", "Can't start server on: 1.2.3:80"},
        {u"127.0.0.1", -1, u"x3", "Can't start server on: 127.0.0.1:-1"},
        {u"127.0.0.1", Port, u"x4", "Can't start server. Address is already used by: srv1"},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Message);
        EXPECT_EQ(StartServer(F, C.IP, C.Port, EReceiveFilterServer::E_SAB, C.ID), FString(C.ID));
        EXPECT_TRUE(R.Connections.empty()) << "events reach content after the call has returned";
        ASSERT_TRUE(ZvTest::PumpUntil([&] { return !R.Connections.empty(); }));
        ASSERT_EQ(R.Connections.size(), 1u);
        const FConnectionEvent& E = R.Connections[0];
        EXPECT_EQ(E.Type, uint8(EServerSocketConnectionEventType::E_Server));
        EXPECT_FALSE(E.Success);
        EXPECT_EQ(E.Message, C.Message);
        EXPECT_TRUE(E.SessionID.IsEmpty());
        EXPECT_EQ(E.ServerID, FString(C.ID));
        EXPECT_EQ(F->tcpServers.Num(), 1);
        // A refused start still returns the requested ID, but it must not become the default
        // target of later calls that name no server.
        EXPECT_EQ(F->lastTCPServerID, FString(u"srv1"));
        R.Connections.clear();
    }

    // A port that another program holds: the listener reports and the server leaves the registry.
    FPortHolder Taken;
    // No ID is passed, so the returned one is generated. The start passes the checks made during
    // the call and fails only when the listener tries to bind, which is why two events follow
    // instead of one.
    const FString Failed = StartServer(F, u"127.0.0.1", Taken.Port);
    EXPECT_TRUE(IsGuidText(Failed));
    ASSERT_TRUE(R.WaitFor(StoppedText(), 1, Failed));
    ASSERT_EQ(R.Connections.size(), 2u);
    EXPECT_EQ(R.Connections[0].Message, "TCP Server not started. Please check IP,Port or your firewall.");
    EXPECT_FALSE(R.Connections[1].Success);
    EXPECT_EQ(R.Connections[1].ServerID, Failed);
    EXPECT_EQ(Server(F, Failed), nullptr);
    EXPECT_EQ(F->tcpServers.Num(), 1);
    // Unlike the refused starts above, this server was registered before it failed, so it did
    // become the last ID and stays so after leaving the registry.
    EXPECT_EQ(F->lastTCPServerID, Failed);
    StopServer(F, u""); // names the failed server: nothing happens
    EXPECT_EQ(F->tcpServers.Num(), 1);
}

TEST_F(TCPServer, NotStartedStopsOnlyTheServerObjectThatFailed)
{
    FPortHolder Taken;
    StartServer(F, u"127.0.0.1", Taken.Port, EReceiveFilterServer::E_SAB, u"dup");
    // Kept only to be compared with the new object. Nothing pumps events between here and the
    // second start, so the first server's failure is still undelivered when the ID changes hands.
    USocketServerPluginTCPServer* FailedServer = Server(F, u"dup");
    // Before the failure reaches the game thread, a new server takes the ID.
    StopServer(F, u"dup");
    const int Port = FreePort();
    StartServer(F, u"127.0.0.1", Port, EReceiveFilterServer::E_SAB, u"dup");
    USocketServerPluginTCPServer* NewServer = Server(F, u"dup");
    ASSERT_NE(NewServer, FailedServer);
    ASSERT_TRUE(R.WaitFor("TCP Server not started. Please check IP,Port or your firewall."));
    ASSERT_TRUE(R.WaitFor("TCP Server started."));
    // Leaves time for a late removal by ID. If the failure were matched by ID alone, "dup" would
    // now be missing from the registry or its new server stopped.
    ZvTest::PumpFor(0.2);
    EXPECT_EQ(Server(F, u"dup"), NewServer);
    EXPECT_TRUE(NewServer->running);
    FClient C(Port);
    EXPECT_TRUE(R.WaitFor("Client connected"));
}

TEST_F(TCPServer, ClientLifecycleOnCloseWithNetcat)
{
    const int Port = FreePort();
    const FString ID = StartServer(F, u"127.0.0.1", Port);
    ASSERT_TRUE(R.WaitFor("TCP Server started."));
    // nc sends, shuts its side down, and ends when the server closes.
    FShellPeer Peer("printf hi | timeout 10 nc -N 127.0.0.1 " + std::to_string(Port));
    ASSERT_TRUE(R.WaitFor("Client disconnected"));
    ASSERT_EQ(R.Connected().size(), 1u);
    const FString Session = R.Connected()[0];
    EXPECT_TRUE(IsGuidText(Session));
    ASSERT_EQ(R.Messages.size(), 1u);
    EXPECT_EQ(R.Messages[0].SessionID, Session);
    EXPECT_EQ(R.Messages[0].Message, FString(u"hi"));
    EXPECT_EQ(R.Messages[0].Bytes, (std::vector<uint8>{0x68, 0x69}));
    EXPECT_EQ(R.Messages[0].ServerID, ID);
    Peer.Finish();
    // timeout would end a hanging nc with status 124, so 0 means that nc finished by itself within
    // the ten seconds.
    EXPECT_EQ(Peer.Status, 0) << "nc saw the server close the connection";
    // Keeps pumping after the first disconnect event, so that a second one for the same session
    // would be counted.
    ZvTest::PumpFor(0.3);
    EXPECT_EQ(R.Count("Client disconnected"), 1);
    for (const FConnectionEvent& E : R.Connections)
    {
        if (E.Message == "Client disconnected")
        {
            EXPECT_EQ(E.Type, uint8(EServerSocketConnectionEventType::E_Client));
        }
    }
    EXPECT_FALSE(Server(F, ID)->findSession(Session).has_value());
}

TEST_F(TCPServer, ClientLifecycleOnResetAndSessionRecord)
{
    const int Port = FreePort();
    const FString ID = StartServer(F, u"127.0.0.1", Port);
    ASSERT_TRUE(R.WaitFor("TCP Server started."));
    FClient A(Port), B(Port);
    ASSERT_TRUE(R.WaitFor("Client connected", 2));
    USocketServerPluginTCPServer* S = Server(F, ID);
    FString SessionA;
    for (const FString& Session : R.Connected())
    {
        // Session IDs are upper-case hexadecimal, so the lowered text finds the record only if the
        // lookup ignores case.
        const std::optional<FClientSocketSession> Found = S->findSession(Session.ToLower());
        ASSERT_TRUE(Found.has_value()) << "session IDs match in any ASCII case";
        EXPECT_EQ(Found->IP, FString(u"127.0.0.1"));
        EXPECT_EQ(Found->serverID, ID);
        EXPECT_EQ(Found->connectionProtocol, EServerSocketConnectionProtocol::E_TCP);
        EXPECT_TRUE(Found->sendThread && Found->receiveThread) << "the record is complete";
        // Connect events need not arrive in the order the clients were made. The peer port in the
        // record equals the client's local port, which tells A's session from B's.
        if (Found->port == A.LocalPort())
            SessionA = Session;
    }
    ASSERT_FALSE(SessionA.IsEmpty());
    A.Reset();
    ASSERT_TRUE(R.WaitFor("Client disconnected", 1, SessionA));
    ZvTest::PumpFor(0.3);
    EXPECT_EQ(R.Count("Client disconnected"), 1) << "the other session is not affected";
    EXPECT_FALSE(S->findSession(SessionA).has_value());
    EXPECT_EQ(S->getSessionIDs().Num(), 1);
}

TEST_F(TCPServer, StopWithClientsThenRestartOnTheSamePort)
{
    const int Port = FreePort();
    StartServer(F, u"127.0.0.1", Port, EReceiveFilterServer::E_SAB, u"first");
    ASSERT_TRUE(R.WaitFor("TCP Server started."));
    {
        // The clients outlive the stop, so the server is the side that closes first. Were they
        // destroyed earlier, TIME_WAIT would fall on their ends and the wait for it on the
        // server's port would prove nothing.
        std::vector<std::unique_ptr<FClient>> Clients;
        for (int I = 0; I < 3; ++I)
            Clients.push_back(std::make_unique<FClient>(Port));
        ASSERT_TRUE(R.WaitFor("Client connected", 3));
        for (auto& C : Clients)
            C->Send("x");
        ASSERT_TRUE(ZvTest::PumpUntil([&] { return R.Messages.size() == 3; }));
        StopServer(F, u"first");
        EXPECT_EQ(F->tcpServers.Num(), 0);
        for (auto& C : Clients)
            EXPECT_TRUE(C->WaitClosed()) << "the server closed the connection";
        ASSERT_TRUE(R.WaitFor(StoppedText(), 1, u"first", 10));
        EXPECT_EQ(R.Count("Client disconnected"), 3);
        // Every session ended before the listener's last word.
        EXPECT_EQ(R.Connections.back().Message, StoppedText());
    }
    // The server closed first, so its side of each connection waits in
    // TIME_WAIT: the port check agrees with the listener that the port is free.
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return HasTimeWait(Port); }));
    EXPECT_TRUE(CheckTCPPort(F, Port));
    R.Connections.clear();
    StartServer(F, u"127.0.0.1", Port, EReceiveFilterServer::E_SAB, u"second");
    ASSERT_TRUE(R.WaitFor("TCP Server started.", 1, u"second")) << R.Connections[0].Message;
    EXPECT_FALSE(CheckTCPPort(F, Port)) << "a live listener keeps the port busy";
    FClient C(Port);
    ASSERT_TRUE(R.WaitFor("Client connected"));
    C.Send("again");
    // Messages were not cleared with the connection events: three from the first server plus this
    // one make four.
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return R.Messages.size() == 4; }));
    EXPECT_EQ(R.Messages.back().Message, FString(u"again"));
    EXPECT_EQ(R.Messages.back().ServerID, FString(u"second"));
}

TEST_F(TCPServer, ThreadsAndDescriptorsReturnAfterServersWithClientsStop)
{
    {
        const int PortA = FreePort();
        const int PortB = FreePort();
        StartServer(F, u"127.0.0.1", PortA);
        StartServer(F, u"127.0.0.1", PortB);
        ASSERT_TRUE(R.WaitFor("TCP Server started.", 2));
        std::vector<std::unique_ptr<FClient>> Clients;
        // Clients 0, 2 and 4 go to PortB, 1 and 3 to PortA, so both servers have connections when
        // they stop.
        for (int I = 0; I < 5; ++I)
            Clients.push_back(std::make_unique<FClient>(I % 2 ? PortA : PortB));
        ASSERT_TRUE(R.WaitFor("Client connected", 5));
        Clients[0]->Close(); // one ends on its own
        ASSERT_TRUE(R.WaitFor("Client disconnected"));
        StopAllAndWait(F, R);
        // One disconnect from the client that closed by itself and four from the stop; the first
        // must not be reported again.
        EXPECT_EQ(R.Count("Client disconnected"), 5);
    }
    // Checked after the block, because the clients' own sockets count as descriptors until they
    // are destroyed.
    ExpectCountsRestored();
}

TEST_F(TCPServer, ThreadCreationFailuresAreReported)
{
    // The listener's thread.
    FRunnableThread::FailNextCreationsForTesting(1);
    const FString ID = StartServer(F, u"127.0.0.1", FreePort());
    ASSERT_TRUE(R.WaitFor(StoppedText(), 1, ID));
    ASSERT_EQ(R.Connections.size(), 2u);
    EXPECT_EQ(R.Connections[0].Message, "TCP Server not started. Please check IP,Port or your firewall.");
    EXPECT_EQ(Server(F, ID), nullptr);

    // A connection's threads: the client is closed, content hears nothing.
    R.Connections.clear();
    const int Port = FreePort();
    StartServer(F, u"127.0.0.1", Port);
    ASSERT_TRUE(R.WaitFor("TCP Server started."));
    {
        // Set only after the listener is running, so the single failure falls on a thread of the
        // next connection. It is then used up, and the second client gets its threads.
        FRunnableThread::FailNextCreationsForTesting(1);
        FClient Refused(Port);
        EXPECT_TRUE(Refused.WaitClosed());
        ZvTest::PumpFor(0.3);
        EXPECT_EQ(R.Count("Client connected"), 0);
        EXPECT_EQ(R.Count("Client disconnected"), 0);
        FClient Served(Port);
        EXPECT_TRUE(R.WaitFor("Client connected"));
        StopAllAndWait(F, R);
    }
    ExpectCountsRestored();
}

TEST_F(TCPServer, FailedAcceptMakesNoSessionAndBacksOff)
{
    const int Port = FreePort();
    StartServer(F, u"127.0.0.1", Port);
    ASSERT_TRUE(R.WaitFor("TCP Server started."));
    FClient C;
    // Created while descriptors are still available; under the tight limit below, this call would
    // fail. Connecting later needs no new number.
    C.Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    // No descriptor is left for the accepted connection.
    rlimit Old{};
    ::getrlimit(RLIMIT_NOFILE, &Old);
    int Highest = 0;
    for (int Fd = 0; Fd < 65536 && Fd < int(Old.rlim_cur); ++Fd)
        if (::fcntl(Fd, F_GETFD) != -1)
            Highest = Fd;
    rlimit Tight = Old;
    // The limit is one above the highest usable number. With 9 as the highest open descriptor it
    // becomes 10, and dup then fills any gaps below until it fails, leaving accept nothing to
    // return.
    Tight.rlim_cur = rlim_t(Highest + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &Tight), 0);
    std::vector<int> Fillers; // take the free numbers below the limit
    for (int Fd; (Fd = ::dup(C.Fd)) >= 0;)
        Fillers.push_back(Fd);

    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(uint16_t(Port));
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel finishes the handshake without accept, so the client counts as connected while
    // the server cannot take it.
    ASSERT_EQ(::connect(C.Fd, reinterpret_cast<sockaddr*>(&A), sizeof(A)), 0); // completes in the backlog
    rusage Before{};
    ::getrusage(RUSAGE_SELF, &Before);
    const auto Start = std::chrono::steady_clock::now();
    ZvTest::PumpFor(1.5);
    rusage After{};
    ::getrusage(RUSAGE_SELF, &After);
    const double Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    // Read now but checked later. The fillers are closed and the old limit restored before the
    // checks, so a failed one doesn't leave the process short of descriptors.
    const int Sessions = Server(F, R.Connections[0].ServerID)->getSessionIDs().Num();
    for (int Fd : Fillers)
        ::close(Fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &Old), 0);

    const auto Cpu = [](const rusage& U)
    {
        return double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
               double(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
    };
    EXPECT_EQ(R.Count("Client connected"), 0);
    EXPECT_EQ(Sessions, 0);
    // The times cover all threads of the process. Over about 1.5 seconds the bound is some 0.75
    // seconds of processor time, while a loop retrying accept without a pause would use close to
    // the full 1.5.
    EXPECT_LT(Cpu(After) - Cpu(Before), 0.5 * Wall) << "the listener does not spin";
    // With descriptors back, the waiting client is served.
    EXPECT_TRUE(R.WaitFor("Client connected"));
}

TEST_F(TCPServer, RemovedSessionEndsOnceAndNeverComesBack)
{
    const int Port = FreePort();
    const FString ID = StartServer(F, u"127.0.0.1", Port);
    ASSERT_TRUE(R.WaitFor("TCP Server started."));
    USocketServerPluginTCPServer* S = Server(F, ID);
    FClient C(Port);
    // Removed as soon as it is in the map, before its events have reached content.
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return S->getSessionIDs().Num() == 1; }));
    const FString Session = S->getSessionIDs()[0];
    ZvTest::FCall(F, u"registerClientEvent").Arg(u"sessionID", Session).Invoke();
    ASSERT_NE(F->getClientEvent(Session), nullptr);
    // The ID is given in lower case and the server ID is empty, so the call has to find the
    // session's server by itself and ignore case.
    ZvTest::FCall(F, u"removeSessionAndCloseConnection")
        .Arg(u"sessionId", Session.ToLower())
        .Arg(u"optionalServerID", FString())
        .Invoke();
    EXPECT_EQ(F->getClientEvent(Session), nullptr) << "its event object is unregistered";
    EXPECT_TRUE(C.WaitClosed()) << "the peer sees the connection closed";
    ASSERT_TRUE(R.WaitFor("Client disconnected", 1, Session));
    ZvTest::PumpFor(0.3);
    // The connect event was possibly still queued at the removal. It must arrive exactly once all
    // the same, so that content sees a matched pair of events.
    EXPECT_EQ(R.Count("Client connected", Session), 1);
    EXPECT_EQ(R.Count("Client disconnected", Session), 1);
    EXPECT_EQ(S->getSessionIDs().Num(), 0);
}
