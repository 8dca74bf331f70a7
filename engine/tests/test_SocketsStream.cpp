/*
 * Exercises connected streams over loopback: accepting, addresses, waiting, peeking, end of
 * stream, resets and the reported connection state. Most tests start from a connected pair, act on
 * the client end and observe the server end, with a wait in between so that the effect has arrived
 * before it is checked. A close or a reset by the peer counts as readable, and a later call then
 * tells it from data. Two tests share a server socket with a second thread and have to close it
 * and join that thread before their locals go away. One test uses an outside process as its
 * client.
 */
#include "SocketTestUtil.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using namespace ZvSocketTest;

namespace
{
TEST(SocketsStream, AcceptFillsThePeerAndPortsAreReported)
{
    FTcpPair Pair = MakeTcpPair();
    ASSERT_TRUE(Pair.Server);
    EXPECT_GT(Pair.Port, 0);

    FInternetAddr ClientLocal;
    Pair.Client->GetAddress(ClientLocal);
    FInternetAddr ServerPeer;
    ASSERT_TRUE(Pair.Server->GetPeerAddress(ServerPeer));
    // The server's view of its peer must match the client's view of itself, since both describe
    // the same end of one connection.
    EXPECT_EQ(ServerPeer, ClientLocal);
    EXPECT_EQ(Pair.Client->GetPortNo(), ClientLocal.GetPort());
    // An accepted socket keeps the listener's port; it does not get one of its own.
    EXPECT_EQ(Pair.Server->GetPortNo(), Pair.Port);
    EXPECT_EQ(Pair.Server->GetDescription(), FString(u"test accepted"));
    EXPECT_EQ(Pair.Server->GetSocketType(), ESocketType::SOCKTYPE_Streaming);

    // The address filled by Accept.
    FSocketRef Second = Subsystem().CreateSocket(ESocketType::SOCKTYPE_Streaming, u"second");
    // The connect can finish before Accept is called, because the kernel completes the handshake
    // and queues the connection for the listener.
    ASSERT_TRUE(Second->Connect(Loopback(Pair.Port)));
    bool bPending = false;
    ASSERT_TRUE(Pair.Listener->WaitForPendingConnection(bPending, FTimespan::FromSeconds(5)));
    EXPECT_TRUE(bPending);
    FInternetAddr Peer;
    FSocketRef Accepted = Pair.Listener->Accept(Peer, u"second accepted");
    ASSERT_TRUE(Accepted);
    EXPECT_EQ(Peer.ToString(true), FString::Printf("127.0.0.1:%d", Second->GetPortNo()));
}

TEST(SocketsStream, WaitForPendingConnectionTimesOutWithoutAClient)
{
    int32 Port = 0;
    FSocketRef Listener = MakeListener(Port);
    ASSERT_TRUE(Listener);
    bool bPending = true;
    // Running out of time is not an error here: the call returns true and the flag alone says that
    // nobody connected. The flag starts as true so that the check proves it was written.
    EXPECT_TRUE(Listener->WaitForPendingConnection(bPending, FTimespan::FromMilliseconds(20)));
    EXPECT_FALSE(bPending);
}

TEST(SocketsStream, ConnectToAPortWithoutListenerFails)
{
    int32 Port = 0;
    {
        // The listener is released at the end of this block while its number stays in Port, which
        // leaves a port that was valid a moment ago and now has no listener.
        FSocketRef Temp = MakeListener(Port);
    }
    FSocketRef Client = Subsystem().CreateSocket(ESocketType::SOCKTYPE_Streaming, u"client");
    EXPECT_FALSE(Client->Connect(Loopback(Port)));
    EXPECT_EQ(Subsystem().GetSocketError(), FString(u"SE_ECONNREFUSED"));
    EXPECT_EQ(Client->GetConnectionState(), ESocketConnectionState::SCS_NotConnected);
}

TEST(SocketsStream, PendingDataReceiveAndEndOfStream)
{
    FTcpPair Pair = MakeTcpPair();
    ASSERT_TRUE(Pair.Server);
    uint32 Pending = 99;
    // On an open but idle connection this returns false and sets the count to 0, overwriting the
    // 99.
    EXPECT_FALSE(Pair.Server->HasPendingData(Pending));
    EXPECT_EQ(Pending, 0u);
    EXPECT_EQ(Pair.Server->GetConnectionState(), ESocketConnectionState::SCS_Connected);
    // An idle connection is not readable, so the wait runs out and gives false, yet it is writable
    // because the send buffer has room.
    EXPECT_FALSE(Pair.Server->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromMilliseconds(10)));
    EXPECT_TRUE(Pair.Server->Wait(ESocketWaitConditions::WaitForWrite, FTimespan::FromSeconds(5)));

    int32 Sent = 0;
    ASSERT_TRUE(Pair.Client->Send(reinterpret_cast<const uint8*>("hello"), 5, Sent));
    EXPECT_EQ(Sent, 5);
    ASSERT_TRUE(Pair.Server->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(5)));
    ASSERT_TRUE(Pair.Server->HasPendingData(Pending));
    EXPECT_EQ(Pending, 5u);

    uint8 Buffer[16] = {};
    int32 Read = 0;
    // Peek copies bytes without taking them, so the plain receive that follows still gets the
    // whole "hello" and not just "llo".
    ASSERT_TRUE(Pair.Server->Recv(Buffer, 2, Read, ESocketReceiveFlags::Peek));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer), size_t(Read)), "he");
    ASSERT_TRUE(Pair.Server->Recv(Buffer, sizeof(Buffer), Read));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer), size_t(Read)), "hello");

    // Non-blocking with nothing there.
    ASSERT_TRUE(Pair.Server->SetNonBlocking(true));
    EXPECT_FALSE(Pair.Server->Recv(Buffer, sizeof(Buffer), Read));
    // Recv also returns false at the end of the stream, so the error code is what marks this
    // failure as "nothing there yet".
    EXPECT_EQ(Subsystem().GetLastErrorCode(), ESocketErrors::SE_EWOULDBLOCK);
    // Back to blocking, so that the failing receive after the peer's close comes from the end of
    // the stream and not from an empty queue.
    ASSERT_TRUE(Pair.Server->SetNonBlocking(false));

    // The peer closes: readable at once, nothing pending, receive fails.
    Subsystem().DestroySocket(std::move(Pair.Client));
    EXPECT_TRUE(Pair.Server->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(60)));
    EXPECT_FALSE(Pair.Server->HasPendingData(Pending));
    EXPECT_FALSE(Pair.Server->Recv(Buffer, sizeof(Buffer), Read));
    EXPECT_EQ(Read, 0);
    EXPECT_EQ(Pair.Server->GetConnectionState(), ESocketConnectionState::SCS_NotConnected);
}

TEST(SocketsStream, ConnectionStateAfterAReset)
{
    FTcpPair Pair = MakeTcpPair();
    ASSERT_TRUE(Pair.Server);
    // Linger with zero seconds makes the destroy below send a reset, which the server must report
    // as an error and not as an ordinary close.
    ASSERT_TRUE(Pair.Client->SetLinger(true, 0));
    Subsystem().DestroySocket(std::move(Pair.Client));
    ASSERT_TRUE(Pair.Server->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(60)));
    EXPECT_EQ(Pair.Server->GetConnectionState(), ESocketConnectionState::SCS_ConnectionError);
    // Read directly after the state query, which is expected to leave the reset's code as the last
    // error.
    EXPECT_EQ(Subsystem().GetLastErrorCode(), ESocketErrors::SE_ECONNRESET);
}

// A thread that waits to read the socket lets the state be answered from what
// the socket has seen; once the peer has ended the connection it is never
// reported connected, even while the reader keeps waiting.
TEST(SocketsStream, ConnectionStateWhileAnotherThreadWaitsToRead)
{
    struct FCase
    {
        const char* Name;
        bool bReset;
        // The state that the first query must give once the peer has gone.
        ESocketConnectionState After;
    };
    for (const FCase& Case : {FCase{"close", false, ESocketConnectionState::SCS_NotConnected},
                              FCase{"reset", true, ESocketConnectionState::SCS_ConnectionError}})
    {
        SCOPED_TRACE(Case.Name);
        FTcpPair Pair = MakeTcpPair();
        ASSERT_TRUE(Pair.Server);
        std::atomic<bool> bStop{false};
        std::atomic<int> Waits{0};
        // The thread uses locals by reference, so it must be joined before they go. From here to
        // the join the checks are EXPECT: an ASSERT would return early and destroy a joinable
        // std::thread, which ends the process.
        std::thread Reader(
            [&]
            {
                // Once the peer has gone every wait returns at once; the reader
                // goes on waiting, so it is inside a wait most of the time.
                while (!bStop.load())
                {
                    Pair.Server->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(60));
                    ++Waits;
                }
            });
        EXPECT_EQ(Pair.Server->GetConnectionState(), ESocketConnectionState::SCS_Connected);

        if (Case.bReset)
        {
            EXPECT_TRUE(Pair.Client->SetLinger(true, 0));
        }
        Subsystem().DestroySocket(std::move(Pair.Client));
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The first finished wait shows that the server has noticed the peer's end; before that,
        // "connected" could still be a correct answer. The deadline keeps a wait that never
        // finishes from spinning this loop forever.
        while (Waits.load() < 1 && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::yield();
        EXPECT_GE(Waits.load(), 1);
        // A reset is reported once as an error (reading it clears it), then as not connected.
        EXPECT_EQ(Pair.Server->GetConnectionState(), Case.After);
        int Connected = 0;
        // Asks many times while the reader goes in and out of its waits, and counts the wrong
        // answers so that a failure gives one number and not thousands of messages.
        for (int I = 0; I < 2000; ++I)
            if (Pair.Server->GetConnectionState() == ESocketConnectionState::SCS_Connected)
                ++Connected;
        EXPECT_EQ(Connected, 0);

        // Must be set before the join. Without it the reader would go on looping over waits on a
        // closed socket and never finish.
        bStop = true;
        Pair.Server->Close(); // ends a wait that is still blocked
        Reader.join();
    }
}

// The readable wait and the pending count in one call, on a blocking and on a
// non-blocking stream: a timeout, data, the peer's close and a reset, and a
// Close from another thread that ends a wait in progress.
TEST(SocketsStream, WaitForPendingDataWaitsAndCounts)
{
    for (const bool bNonBlocking : {false, true})
    {
        SCOPED_TRACE(bNonBlocking ? "non-blocking" : "blocking");
        const auto MakePair = [bNonBlocking]
        {
            FTcpPair Pair = MakeTcpPair();
            // Drops the server if its mode cannot be set, so the callers' single check of
            // Pair.Server covers this failure too.
            if (Pair.Server && !Pair.Server->SetNonBlocking(bNonBlocking))
                Pair.Server.reset();
            return Pair;
        };
        uint32 Pending = 99;
        {
            FTcpPair Pair = MakePair();
            ASSERT_TRUE(Pair.Server);
            const auto Start = std::chrono::steady_clock::now();
            EXPECT_FALSE(Pair.Server->WaitForPendingData(Pending, FTimespan::FromMilliseconds(30)));
            // The lower bound proves that the call really waited, on the non-blocking socket as
            // well. It is 25 and not 30 milliseconds to leave room for timer rounding.
            EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(25));
            EXPECT_EQ(Pending, 0u);

            int32 Sent = 0;
            ASSERT_TRUE(Pair.Client->Send(reinterpret_cast<const uint8*>("hello"), 5, Sent));
            ASSERT_TRUE(Pair.Server->WaitForPendingData(Pending, FTimespan::FromSeconds(60)));
            EXPECT_EQ(Pending, 5u);
            // Counting takes nothing: the bytes are all still there.
            uint8 Buffer[16] = {};
            int32 Read = 0;
            ASSERT_TRUE(Pair.Server->Recv(Buffer, sizeof(Buffer), Read));
            EXPECT_EQ(Read, 5);

            Subsystem().DestroySocket(std::move(Pair.Client));
            // Unlike HasPendingData, which returns false after the peer's close, this returns true
            // with a count of 0. So false means no event came, and true with 0 means that the
            // connection has ended.
            EXPECT_TRUE(Pair.Server->WaitForPendingData(Pending, FTimespan::FromSeconds(60)));
            EXPECT_EQ(Pending, 0u);
            EXPECT_EQ(Pair.Server->GetConnectionState(), ESocketConnectionState::SCS_NotConnected);
        }
        {
            FTcpPair Pair = MakePair();
            ASSERT_TRUE(Pair.Server);
            ASSERT_TRUE(Pair.Client->SetLinger(true, 0));
            Subsystem().DestroySocket(std::move(Pair.Client));
            EXPECT_TRUE(Pair.Server->WaitForPendingData(Pending, FTimespan::FromSeconds(60)));
            EXPECT_EQ(Pending, 0u);
            // Accepts either remaining state, because the wait itself may already have taken the
            // reset's error, which is reported once.
            EXPECT_NE(Pair.Server->GetConnectionState(), ESocketConnectionState::SCS_Connected);
        }
        {
            FTcpPair Pair = MakePair();
            ASSERT_TRUE(Pair.Server);
            // Stays at -1 until the thread stores 1 for true or 0 for false, so a result that was
            // never written cannot pass as a failed wait.
            std::atomic<int> Result{-1};
            std::thread Waiter(
                [&]
                {
                    uint32 Count = 0;
                    Result = Pair.Server->WaitForPendingData(Count, FTimespan::FromSeconds(60)) ? 1 : 0;
                });
            const auto Start = std::chrono::steady_clock::now();
            // Nothing makes sure that the thread is already waiting. The close may come before or
            // during the call, and the result must be 0 either way.
            Pair.Server->Close();
            Waiter.join();
            EXPECT_EQ(Result.load(), 0);
            // A wait that ran its full 60 seconds would also store 0, so the elapsed time is what
            // shows that the close ended it.
            EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(30))
                << "not the whole wait";
        }
    }
}

TEST(SocketsStream, ARealClientSendsAndCloses)
{
    int32 Port = 0;
    FSocketRef Listener = MakeListener(Port);
    ASSERT_TRUE(Listener);
    // The trailing & lets the shell return at once, which leaves this thread free to accept;
    // without it std::system would wait for the client. The 0 checked below is thus the shell's
    // status. Whether the client came is seen from the pending connection.
    const std::string Command =
        "timeout 10 python3 -c \"import socket; s=socket.create_connection(('127.0.0.1'," +
        std::to_string(Port) + ")); s.sendall(b'from python'); s.close()\" &";
    ASSERT_EQ(std::system(Command.c_str()), 0);

    bool bPending = false;
    ASSERT_TRUE(Listener->WaitForPendingConnection(bPending, FTimespan::FromSeconds(10)));
    ASSERT_TRUE(bPending);
    FInternetAddr Peer;
    FSocketRef Conn = Listener->Accept(Peer, u"python");
    ASSERT_TRUE(Conn);
    EXPECT_EQ(Peer.ToString(false), FString(u"127.0.0.1"));
    EXPECT_GT(Peer.GetPort(), 0);

    std::string Received;
    uint8 Buffer[64];
    int32 Read = 0;
    // The text may arrive in several pieces, so they are joined until Recv fails at the client's
    // close. A wait that runs out after 10 seconds ends the loop too.
    while (Conn->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(10)) &&
           Conn->Recv(Buffer, sizeof(Buffer), Read))
        Received.append(reinterpret_cast<char*>(Buffer), size_t(Read));
    EXPECT_EQ(Received, "from python");
    uint32 Pending = 0;
    EXPECT_FALSE(Conn->HasPendingData(Pending));
}

TEST(SocketsStream, OptionsApply)
{
    FSocketRef Socket = Subsystem().CreateSocket(ESocketType::SOCKTYPE_Streaming, u"options");
    EXPECT_TRUE(Socket->SetReuseAddr(true));
    EXPECT_TRUE(Socket->SetLinger(false, 0));
    EXPECT_TRUE(Socket->SetLinger(true, 3));
    EXPECT_TRUE(Socket->SetNonBlocking(true));
    EXPECT_TRUE(Socket->SetNonBlocking(false));
    int32 NewSize = 0;
    EXPECT_TRUE(Socket->SetReceiveBufferSize(65536, NewSize));
    // The system may grant more than was asked for, so the reported size is checked as a minimum.
    EXPECT_GE(NewSize, 65536);
    EXPECT_TRUE(Socket->SetSendBufferSize(32768, NewSize));
    EXPECT_GE(NewSize, 32768);
    EXPECT_EQ(Socket->GetConnectionState(), ESocketConnectionState::SCS_NotConnected);
}
} // namespace
