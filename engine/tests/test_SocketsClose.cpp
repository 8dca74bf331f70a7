/*
 * Checks what a closed socket does: later calls fail, a thread blocked inside a call comes back
 * with a failure, and the descriptor is given up with the last reference. The first test closes
 * sockets in four different states and passes each to one shared list of expectations. The release
 * tests keep a strict order: start the blocking call on another thread, confirm that it is
 * blocked, close from the test thread, then collect the result. The descriptor tests compare
 * numbers and counts taken before and after, and the last test makes a raised SIGPIPE fatal so
 * that it cannot go unnoticed.
 */
#include "SocketTestUtil.h"

#include <csignal>
#include <vector>

using namespace ZvSocketTest;

namespace
{
// Every operation of a closed socket fails.
void ExpectAllOperationsFail(FSocket& Socket)
{
    uint8 Buffer[16] = {1, 2, 3};
    // Count, Pending and bPendingConnection start at values other than the expected ones, so the
    // later checks for 0 and false show that the failing calls wrote their outputs.
    int32 Count = -1;
    uint32 Pending = 7;
    bool bPendingConnection = true;
    int32 NewSize = -1;
    FInternetAddr Addr = Loopback(9);
    FInternetAddr Group;
    Group.SetIp(0xEF000001u);

    EXPECT_TRUE(Socket.IsClosed());
    EXPECT_FALSE(Socket.Close());
    EXPECT_FALSE(Socket.Bind(Loopback(0)));
    EXPECT_FALSE(Socket.Connect(Addr));
    EXPECT_FALSE(Socket.Listen(1));
    // On an open listener a plain timeout returns true with the flag false, as the stream tests
    // expect. The false result is therefore what tells a closed socket from a quiet one.
    EXPECT_FALSE(Socket.WaitForPendingConnection(bPendingConnection, FTimespan::FromSeconds(5)));
    EXPECT_FALSE(bPendingConnection);
    EXPECT_FALSE(Socket.HasPendingData(Pending));
    EXPECT_EQ(Pending, 0u);
    EXPECT_EQ(Socket.Accept(Addr, u"x"), nullptr);
    EXPECT_FALSE(Socket.SendTo(Buffer, 3, Count, Addr));
    EXPECT_FALSE(Socket.Send(Buffer, 3, Count));
    EXPECT_EQ(Count, 0);
    EXPECT_FALSE(Socket.RecvFrom(Buffer, 16, Count, Addr));
    EXPECT_FALSE(Socket.Recv(Buffer, 16, Count));
    EXPECT_FALSE(Socket.Recv(Buffer, 16, Count, ESocketReceiveFlags::Peek));
    EXPECT_FALSE(Socket.Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(5)));
    EXPECT_FALSE(Socket.Wait(ESocketWaitConditions::WaitForWrite, FTimespan::FromSeconds(5)));
    // Compared with "not connected" left open on purpose: either of the other states passes, as
    // long as a closed socket never counts as connected.
    EXPECT_NE(Socket.GetConnectionState(), ESocketConnectionState::SCS_Connected);
    EXPECT_FALSE(Socket.GetPeerAddress(Addr));
    EXPECT_EQ(Socket.GetPortNo(), 0);
    EXPECT_FALSE(Socket.SetNonBlocking(true));
    EXPECT_FALSE(Socket.SetBroadcast(true));
    EXPECT_FALSE(Socket.SetReuseAddr(true));
    EXPECT_FALSE(Socket.SetLinger(false, 0));
    EXPECT_FALSE(Socket.SetMulticastLoopback(true));
    EXPECT_FALSE(Socket.SetMulticastTtl(2));
    EXPECT_FALSE(Socket.JoinMulticastGroup(Group));
    EXPECT_FALSE(Socket.SetSendBufferSize(4096, NewSize));
    EXPECT_FALSE(Socket.SetReceiveBufferSize(4096, NewSize));
}

TEST(SocketsClose, OperationsOfAClosedSocketFail)
{
    {
        SCOPED_TRACE("connected stream, with data waiting");
        FTcpPair Pair = MakeTcpPair();
        ASSERT_TRUE(Pair.Server);
        int32 Sent = 0;
        ASSERT_TRUE(Pair.Client->Send(reinterpret_cast<const uint8*>("abc"), 3, Sent));
        // Without this wait the close could run before the bytes arrive, and the case would no
        // longer cover a socket with unread data.
        ASSERT_TRUE(Pair.Server->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(5)));
        EXPECT_TRUE(Pair.Server->Close());
        ExpectAllOperationsFail(*Pair.Server);
        // Reads the code in place after the helper's list of failing calls, so no other socket
        // call may come between the two.
        EXPECT_EQ(Subsystem().GetLastErrorCode(), ESocketErrors::SE_EBADF);
    }
    {
        SCOPED_TRACE("listening stream");
        int32 Port = 0;
        FSocketRef Listener = MakeListener(Port);
        ASSERT_TRUE(Listener);
        // Passed without std::move, so Listener still refers to the object and can be dereferenced
        // below. The helper's first check then proves that destroying closed it.
        Subsystem().DestroySocket(Listener);
        ExpectAllOperationsFail(*Listener);
    }
    {
        SCOPED_TRACE("bound datagram");
        int32 Port = 0;
        FSocketRef Udp = MakeUdp(Port);
        ASSERT_TRUE(Udp);
        Udp->Close();
        ExpectAllOperationsFail(*Udp);
    }
    {
        SCOPED_TRACE("fresh stream");
        FSocketRef Fresh = Subsystem().CreateSocket(ESocketType::SOCKTYPE_Streaming, u"fresh");
        Fresh->Close();
        ExpectAllOperationsFail(*Fresh);
    }
}

TEST(SocketsClose, ClosingReleasesAThreadBlockedInAWait)
{
    const struct
    {
        const char* Name;
        // Yields the socket to wait on: the server end of the given pair, or a new datagram socket
        // that has nothing to do with the pair.
        std::function<FSocketRef(FTcpPair&)> Make;
    } Cases[] = {
        {"stream", [](FTcpPair& Pair) { return Pair.Server; }},
        {"datagram",
         [](FTcpPair&)
         {
             int32 Port = 0;
             return MakeUdp(Port);
         }},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // The pair lives until the end of the iteration, so the client end stays open and cannot
        // end the server's wait by closing.
        FTcpPair Pair = MakeTcpPair();
        FSocketRef Socket = Case.Make(Pair);
        ASSERT_TRUE(Socket);
        // The lambda holds its own reference, which keeps the socket object alive for as long as
        // the other thread is inside the call.
        FBlockingCall<bool> Waiter(
            [Socket]
            { return Socket->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(60)); });
        // Must come before Close. If the socket were closed before the thread got into its wait,
        // the test would cover a call on a closed socket instead of a release.
        EXPECT_TRUE(Waiter.BlockedInKernel());
        Socket->Close();
        EXPECT_FALSE(Waiter.Finish());
    }
}

TEST(SocketsClose, ClosingReleasesAThreadWaitingForAConnectionOrAccepting)
{
    for (bool bAccept : {false, true})
    {
        SCOPED_TRACE(bAccept ? "accept" : "wait for pending connection");
        int32 Port = 0;
        FSocketRef Listener = MakeListener(Port);
        ASSERT_TRUE(Listener);
        FBlockingCall<bool> Waiter(
            [Listener, bAccept]
            {
                if (bAccept)
                    return Listener->Accept(u"never") != nullptr;
                bool bPending = false;
                // False needs both a failed call and an unset flag. A wait that ran its full 60
                // seconds would return true, so a timeout cannot pass for a release.
                return Listener->WaitForPendingConnection(bPending, FTimespan::FromSeconds(60)) || bPending;
            });
        EXPECT_TRUE(Waiter.BlockedInKernel());
        Subsystem().DestroySocket(Listener);
        EXPECT_FALSE(Waiter.Finish());
    }
}

TEST(SocketsClose, ClosingReleasesABlockingReceive)
{
    {
        SCOPED_TRACE("stream");
        FTcpPair Pair = MakeTcpPair();
        ASSERT_TRUE(Pair.Server);
        FSocketRef Server = Pair.Server;
        FBlockingCall<bool> Reader(
            [Server]
            {
                uint8 Buffer[64];
                int32 Read = 0;
                // No data is ever sent and the client end stays open through Pair, so the close
                // below is what ends this receive.
                return Server->Recv(Buffer, sizeof(Buffer), Read);
            });
        EXPECT_TRUE(Reader.BlockedInKernel());
        Server->Close();
        EXPECT_FALSE(Reader.Finish());
    }
    {
        SCOPED_TRACE("datagram");
        int32 Port = 0;
        FSocketRef Udp = MakeUdp(Port);
        ASSERT_TRUE(Udp);
        FBlockingCall<bool> Reader(
            [Udp]
            {
                uint8 Buffer[64];
                int32 Read = 0;
                FInternetAddr From;
                return Udp->RecvFrom(Buffer, sizeof(Buffer), Read, From);
            });
        EXPECT_TRUE(Reader.BlockedInKernel());
        Udp->Close();
        EXPECT_FALSE(Reader.Finish());
    }
}

TEST(SocketsClose, ClosingReleasesASendBlockedOnAFullBuffer)
{
    FTcpPair Pair = MakeTcpPair();
    ASSERT_TRUE(Pair.Server);
    int32 Size = 0;
    // Small buffers on both ends make the send fill up early. The granted sizes are not checked,
    // since the 8 << 20 = 8388608 bytes sent below leave a wide margin.
    Pair.Client->SetSendBufferSize(4096, Size);
    Pair.Server->SetReceiveBufferSize(4096, Size);
    FSocketRef Client = Pair.Client;
    FBlockingCall<bool> Sender(
        [Client]
        {
            // Far more than both buffers hold while nobody reads.
            std::vector<uint8> Data(8 << 20, 0x5A);
            int32 Sent = 0;
            return Client->Send(Data.data(), int32(Data.size()), Sent);
        });
    EXPECT_TRUE(Sender.BlockedInKernel());
    Client->Close();
    // Part of the data may have gone out before the close; the interrupted send must still report
    // failure.
    EXPECT_FALSE(Sender.Finish());
}

TEST(SocketsClose, DescriptorStaysReservedWhileAnotherHolderKeepsTheSocket)
{
    FSocketRef Socket;
    // The lambda stores the socket in the outer variable, so it stays open after its descriptor
    // number has been worked out.
    const int Fd =
        NewSocketFd([&] { Socket = Subsystem().CreateSocket(ESocketType::SOCKTYPE_Datagram, u"held"); });
    ASSERT_GE(Fd, 0);
    const std::string Target = FdTarget(Fd);

    FSocketRef OtherHolder = Socket; // as a worker thread would hold it
    // Moving gives up this reference, which leaves OtherHolder as the one that keeps the closed
    // socket's descriptor reserved.
    Subsystem().DestroySocket(std::move(Socket));
    EXPECT_TRUE(OtherHolder->IsClosed());

    // New sockets get other numbers; the old one still names the same socket.
    std::vector<FSocketRef> Fresh;
    // POSIX hands out the lowest free descriptor, so a released Fd would soon turn up again here.
    // Fresh keeps the new sockets open, which makes each round take a further number.
    for (int I = 0; I < 8; ++I)
    {
        const int NewFd = NewSocketFd(
            [&] { Fresh.push_back(Subsystem().CreateSocket(ESocketType::SOCKTYPE_Datagram, u"new")); });
        EXPECT_NE(NewFd, Fd);
    }
    EXPECT_EQ(FdTarget(Fd), Target);

    // Dropping the last reference is what releases the descriptor; an empty target shows that the
    // number no longer names anything.
    OtherHolder.reset();
    EXPECT_TRUE(FdTarget(Fd).empty());
}

TEST(SocketsClose, DescriptorCountReturnsAfterManyCycles)
{
    const int Start = SettledCounts().Descriptors;
    // Each cycle ends its sockets in different ways: Close, DestroySocket with a reference kept,
    // DestroySocket with the reference moved in, and simply leaving scope. A leak of one
    // descriptor per cycle would put the final count 200 above Start.
    for (int I = 0; I < 200; ++I)
    {
        FTcpPair Pair = MakeTcpPair();
        ASSERT_TRUE(Pair.Server);
        int32 Port = 0;
        FSocketRef Udp = MakeUdp(Port);
        ASSERT_TRUE(Udp);
        FSocketRef Unused = Subsystem().CreateSocket(ESocketType::SOCKTYPE_Streaming, u"unused");
        Pair.Client->Close();
        Subsystem().DestroySocket(Pair.Server);
        Pair.Server.reset();
        Subsystem().DestroySocket(std::move(Udp));
    }
    EXPECT_EQ(DescriptorCount(), Start);
}

TEST(SocketsClose, SendingToAPeerThatResetNeverRaisesSigpipe)
{
    // The default action would end the process.
    struct sigaction Default = {};
    Default.sa_handler = SIG_DFL;
    struct sigaction Previous = {};
    ASSERT_EQ(sigaction(SIGPIPE, &Default, &Previous), 0);

    FTcpPair Pair = MakeTcpPair();
    ASSERT_TRUE(Pair.Server);
    // Linger on with zero seconds turns the close into a reset instead of an orderly end of
    // stream.
    ASSERT_TRUE(Pair.Server->SetLinger(true, 0));
    Subsystem().DestroySocket(std::move(Pair.Server)); // the last reference: reset
    // Waits for the reset to reach the client, so that the sends below meet a broken connection.
    ASSERT_TRUE(Pair.Client->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(5)));

    const uint8 Data[256] = {};
    int32 Sent = 0;
    bool bFailed = false;
    // Stops at the first failed send and gives up after 100, so the test ends even if sending
    // keeps succeeding.
    for (int I = 0; I < 100 && !bFailed; ++I)
        bFailed = !Pair.Client->Send(Data, sizeof(Data), Sent);
    EXPECT_TRUE(bFailed);
    EXPECT_NE(Subsystem().GetLastErrorCode(), ESocketErrors::SE_NO_ERROR);

    int32 UdpPort = 0;
    FSocketRef Udp = MakeUdp(UdpPort);
    // Tries the second send call on the same broken stream. The destination is an open datagram
    // socket, so the failure does not come from a missing receiver.
    EXPECT_FALSE(Pair.Client->SendTo(Data, sizeof(Data), Sent, Loopback(UdpPort)));
    // Signal handling belongs to the whole process, so the earlier action is put back for the
    // tests that follow.
    sigaction(SIGPIPE, &Previous, nullptr);
}
} // namespace
