/*
 * Exercises datagram sockets over loopback: single and batched sends and receives, options, and
 * the builder that creates, configures and binds a socket in one chain. The batch tests record
 * what each receiver should get while they send, then drain the sockets and compare content, order
 * and sender. Receives are mostly preceded by a bounded wait, so a lost datagram shows up as a
 * failed check and not as a hang. The builder tests also switch subsystems on and off through
 * process-wide settings, which have to be restored before the test ends.
 */
#include "SocketTestUtil.h"
#include "sockets/UdpSocketBuilder.h"

#include <set>
#include <vector>

using namespace ZvSocketTest;

namespace
{
// Three datagram sockets on loopback with their ports.
struct FThreeSockets
{
    // The ports must be declared before the sockets. Members are initialised in declaration order
    // and MakeUdp writes each port through its argument; with the order reversed, the = 0
    // initialisers would run afterwards and wipe the numbers.
    int32 PortA = 0, PortB = 0, PortC = 0;
    FSocketRef A = MakeUdp(PortA), B = MakeUdp(PortB), C = MakeUdp(PortC);
};

TEST(SocketsDatagram, SendToAndReceiveFromWithTheSender)
{
    int32 PortA = 0, PortB = 0;
    FSocketRef A = MakeUdp(PortA);
    FSocketRef B = MakeUdp(PortB);
    ASSERT_TRUE(A && B);

    // The zero bytes inside the payload show that its length comes from the count and not from a
    // terminator.
    const uint8 Payload[] = {0, 1, 2, 0, 4};
    int32 Sent = 0;
    ASSERT_TRUE(A->SendTo(Payload, sizeof(Payload), Sent, Loopback(PortB)));
    EXPECT_EQ(Sent, 5);
    ASSERT_TRUE(A->SendTo(Payload, 0, Sent, Loopback(PortB))); // an empty datagram
    ASSERT_TRUE(B->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(5)));
    uint32 Pending = 0;
    ASSERT_TRUE(B->HasPendingData(Pending));
    EXPECT_EQ(Pending, 5u);

    uint8 Buffer[16] = {};
    int32 Read = 0;
    FInternetAddr From;
    ASSERT_TRUE(B->RecvFrom(Buffer, sizeof(Buffer), Read, From));
    EXPECT_EQ(std::vector<uint8>(Buffer, Buffer + Read), std::vector<uint8>(Payload, Payload + 5));
    EXPECT_EQ(From, Loopback(PortA));
    // An empty datagram is a successful receive with Read at 0. On a stream, by contrast, a
    // receive that gets 0 bytes because the peer closed is a failure.
    ASSERT_TRUE(B->RecvFrom(Buffer, sizeof(Buffer), Read, From));
    EXPECT_EQ(Read, 0);

    // A datagram larger than the limit is refused whole.
    std::vector<uint8> Huge(70000);
    // A UDP datagram over IPv4 carries at most 65535 - 20 - 8 = 65507 bytes, so 70000 cannot fit.
    EXPECT_FALSE(A->SendTo(Huge.data(), int32(Huge.size()), Sent, Loopback(PortB)));
    EXPECT_EQ(Subsystem().GetSocketError(), FString(u"SE_EMSGSIZE"));
}

TEST(SocketsDatagram, ABatchGoesOutInOrderAndARefusedDatagramIsDroppedAlone)
{
    FThreeSockets S;
    ASSERT_TRUE(S.A && S.B && S.C);
    const FSocketRef &A = S.A, &B = S.B, &C = S.C;
    const int32 PortA = S.PortA, PortB = S.PortB, PortC = S.PortC;

    // More than one system call's worth, to two destinations, with too-large
    // datagrams first, inside and at the start of a later call, and last.
    constexpr int32 Num = 150;
    // Indexes 64 and 128 start later calls as long as one call carries 64 datagrams. With another
    // call size they would no longer cover that position, and this set would have to change with
    // it.
    const std::set<int32> Refused = {0, 5, 64, 128, Num - 1};
    std::vector<uint8> Huge(70000);
    std::vector<std::vector<uint8>> Payloads;
    std::vector<FDatagramToSend> Batch;
    std::vector<std::vector<uint8>> ExpectB, ExpectC;
    for (int32 I = 0; I < Num; ++I)
        Payloads.push_back({uint8(I), uint8(I + 1), uint8(I % 7)});
    for (int32 I = 0; I < Num; ++I)
    {
        const bool bToB = I % 3 != 0;
        // The entry points into Payloads, or into Huge for a refused index, so both must stay
        // alive and unchanged until SendEachTo returns. Index 3 goes to C with bytes 3, 4, 3 and
        // index 4 goes to B with bytes 4, 5, 4.
        FDatagramToSend D{Payloads[size_t(I)].data(), 3, Loopback(bToB ? PortB : PortC)};
        if (Refused.count(I))
        {
            D.Data = Huge.data();
            D.Count = int32(Huge.size());
        }
        else
            (bToB ? ExpectB : ExpectC).push_back(Payloads[size_t(I)]);
        Batch.push_back(D);
    }
    // The result counts the datagrams that went out: 150 - 5 = 145. A refused one lowers the count
    // without ending the batch.
    EXPECT_EQ(A->SendEachTo(Batch.data(), Num), Num - int32(Refused.size()));

    // C is sent the 50 multiples of 3 less the refused index 0, so 49. B is sent the other 100
    // less 5, 64, 128 and 149, so 96. Together that is the 145 from above.
    for (auto [Socket, Expected] : {std::pair{B.get(), &ExpectB}, std::pair{C.get(), &ExpectC}})
    {
        std::vector<std::vector<uint8>> Got;
        uint8 Buffer[16] = {};
        while (Got.size() < Expected->size() &&
               Socket->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(10)))
        {
            int32 Read = 0;
            FInternetAddr From;
            if (!Socket->RecvFrom(Buffer, sizeof(Buffer), Read, From))
                break;
            EXPECT_EQ(From, Loopback(PortA));
            Got.emplace_back(Buffer, Buffer + Read);
        }
        // Comparing the whole lists checks the order as well as the content, and a datagram that
        // never arrived leaves Got shorter.
        EXPECT_EQ(Got, *Expected);
    }
    EXPECT_EQ(A->SendEachTo(Batch.data(), 0), 0);
}

TEST(SocketsDatagram, ABatchReceiveTakesWhatIsThereInOrderWithEachSender)
{
    FThreeSockets S;
    ASSERT_TRUE(S.A && S.B && S.C);
    const FSocketRef &A = S.A, &B = S.B, &C = S.C;
    const int32 PortA = S.PortA, PortB = S.PortB, PortC = S.PortC;
    ASSERT_TRUE(C->SetNonBlocking(false)); // a batch receive does not wait, whatever the socket's mode

    constexpr int32 Slots = 8;
    uint8 Buffers[Slots][8] = {};
    FDatagramReceived Received[Slots];
    // Builds every slot anew before a receive, so that no byte count or sender from the previous
    // batch can be mistaken for a new result.
    const auto Arm = [&]
    {
        for (int32 I = 0; I < Slots; ++I)
            Received[I] = FDatagramReceived{Buffers[I], I == 1 ? 2 : 8}; // the second slot is short
    };
    Arm();
    EXPECT_EQ(C->RecvEachFrom(Received, Slots), 0);
    EXPECT_EQ(Subsystem().GetLastErrorCode(), ESocketErrors::SE_EWOULDBLOCK);

    // Datagrams from two senders, one of them empty; more than one batch.
    constexpr int32 Num = 19;
    std::vector<std::pair<std::vector<uint8>, int32>> Sent;
    for (int32 I = 0; I < Num; ++I)
    {
        FSocket& From = I % 2 ? *B : *A;
        // Sizes run 0 to 4 and repeat, so 0, 5, 10 and 15 are empty, while 7 is two bytes of value
        // 7 sent by B. For an empty vector data() may be null, so the send also covers a null
        // pointer with a count of 0.
        const std::vector<uint8> Payload(size_t(I % 5), uint8(I));
        int32 Count = 0;
        ASSERT_TRUE(From.SendTo(Payload.data(), int32(Payload.size()), Count, Loopback(PortC)));
        Sent.emplace_back(Payload, I % 2 ? PortB : PortA);
    }
    std::vector<std::pair<std::vector<uint8>, int32>> Got;
    // How many datagrams each batch picks up depends on timing, so the slot of each one is
    // recorded; without it the cut at slot 1 could not be predicted.
    std::vector<int32> SlotOf;
    // With 8 slots, 19 datagrams take at least three rounds. The 10 second wait ends the loop if
    // one goes missing.
    while (Got.size() < Sent.size() &&
           C->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(10)))
    {
        Arm();
        const int32 N = C->RecvEachFrom(Received, Slots);
        ASSERT_LE(N, Slots);
        for (int32 I = 0; I < N; ++I)
        {
            // Copies the bytes out at once, because the next round receives into the same buffers.
            Got.emplace_back(std::vector<uint8>(Received[I].Data, Received[I].Data + Received[I].BytesRead),
                             Received[I].Source.GetPort());
            SlotOf.push_back(I);
        }
    }
    ASSERT_EQ(Got.size(), Sent.size());
    for (size_t I = 0; I < Sent.size(); ++I)
    {
        std::vector<uint8> Expected = Sent[I].first;
        // If the batches come in full, slot 1 gets datagrams 1, 9 and 17 with 1, 4 and 2 bytes, so
        // just number 9 is cut, from 4 bytes to 2.
        if (SlotOf[I] == 1 && Expected.size() > 2)
            Expected.resize(2); // cut to its slot, as a plain receive would
        EXPECT_EQ(Got[I].first, Expected) << "datagram " << I;
        EXPECT_EQ(Got[I].second, Sent[I].second) << "datagram " << I;
    }
}

TEST(SocketsDatagram, ReceiveWithoutWaitingOnABlockingSocket)
{
    int32 PortA = 0, PortB = 0;
    FSocketRef A = MakeUdp(PortA);
    FSocketRef B = MakeUdp(PortB);
    ASSERT_TRUE(A && B);
    // Blocking mode makes sure that the immediate return below is the work of the DontWait flag
    // and not of the socket's own mode.
    ASSERT_TRUE(B->SetNonBlocking(false));

    uint8 Buffer[16] = {};
    int32 Read = 0;
    FInternetAddr From;
    // Nothing there: fails at once instead of blocking.
    EXPECT_FALSE(B->RecvFrom(Buffer, sizeof(Buffer), Read, From, ESocketReceiveFlags::DontWait));
    EXPECT_EQ(Subsystem().GetLastErrorCode(), ESocketErrors::SE_EWOULDBLOCK);
    EXPECT_EQ(Read, 0);

    const uint8 Payload[] = {7, 8, 9};
    int32 Sent = 0;
    ASSERT_TRUE(A->SendTo(Payload, sizeof(Payload), Sent, Loopback(PortB)));
    ASSERT_TRUE(B->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(5)));
    ASSERT_TRUE(B->RecvFrom(Buffer, sizeof(Buffer), Read, From, ESocketReceiveFlags::DontWait));
    EXPECT_EQ(std::vector<uint8>(Buffer, Buffer + Read), std::vector<uint8>(Payload, Payload + 3));
    EXPECT_EQ(From, Loopback(PortA));
    // The queue is empty again, so the flag has to give the same immediate failure after a
    // successful receive.
    EXPECT_FALSE(B->RecvFrom(Buffer, sizeof(Buffer), Read, From, ESocketReceiveFlags::DontWait));
}

TEST(SocketsDatagram, OptionsApply)
{
    int32 Port = 0;
    FSocketRef Udp = MakeUdp(Port);
    ASSERT_TRUE(Udp);
    EXPECT_TRUE(Udp->SetBroadcast(true));
    EXPECT_TRUE(Udp->SetMulticastLoopback(true));
    EXPECT_TRUE(Udp->SetMulticastLoopback(false));
    EXPECT_TRUE(Udp->SetMulticastTtl(4));
    FInternetAddr NotAGroup = Loopback(0);
    EXPECT_FALSE(Udp->JoinMulticastGroup(NotAGroup));
    EXPECT_EQ(Subsystem().GetSocketError(), FString(u"SE_EINVAL"));
}

TEST(SocketsDatagram, BuilderDefaultsAndBinding)
{
    // The list of requested names is shared by the process; clearing it lets the check below see
    // what this one build asked for.
    ISocketSubsystem::ClearRequestedNamesForTesting();
    FSocketRef Built = FUdpSocketBuilder(u"built").BoundToAddress(FIPv4Address(127, 0, 0, 1)).Build();
    ASSERT_TRUE(Built);
    EXPECT_EQ(Built->GetDescription(), FString(u"built"));
    EXPECT_EQ(Built->GetSocketType(), ESocketType::SOCKTYPE_Datagram);
    FInternetAddr Local;
    Built->GetAddress(Local);
    EXPECT_EQ(Local.ToString(false), FString(u"127.0.0.1"));
    // Just an address was given, so the port is picked when the socket is bound and merely has to
    // be above 0.
    EXPECT_GT(Local.GetPort(), 0);
    EXPECT_EQ(ISocketSubsystem::GetRequestedNamesForTesting(), TArray<FString>{u"WINDOWS"});

    // Non-blocking by default.
    uint8 Buffer[4];
    int32 Read = 0;
    FInternetAddr From;
    EXPECT_FALSE(Built->RecvFrom(Buffer, sizeof(Buffer), Read, From));
    EXPECT_EQ(Subsystem().GetLastErrorCode(), ESocketErrors::SE_EWOULDBLOCK);

    // Two reusable sockets share a port.
    FSocketRef First =
        FUdpSocketBuilder(u"first").AsReusable().BoundToAddress(FIPv4Address(127, 0, 0, 1)).Build();
    ASSERT_TRUE(First);
    // Uses the port that First was actually given. Asking for port 0 again would let the system
    // pick another one, and nothing would be shared.
    const FIPv4Endpoint Endpoint(FIPv4Address(127, 0, 0, 1), uint16(First->GetPortNo()));
    FSocketRef Second = FUdpSocketBuilder(u"second")
                            .AsReusable()
                            .AsBlocking()
                            .WithBroadcast()
                            .BoundToEndpoint(Endpoint)
                            .WithMulticastLoopback()
                            .WithMulticastTtl(3)
                            .WithReceiveBufferSize(65536)
                            .WithSendBufferSize(65536)
                            .Build();
    ASSERT_TRUE(Second);
    EXPECT_EQ(Second->GetPortNo(), int32(Endpoint.Port));
}

// The kernel would give one ephemeral port to several sockets that allow
// reuse; each datagram would then reach only one of them.
TEST(SocketsDatagram, ReusableSocketsOnPickedPortsNeverShareAPort)
{
    // Keeps every socket open to the end. A closed socket would free its port, and handing that
    // number out again would be no fault.
    std::vector<FSocketRef> Sockets;
    std::set<int32> Ports;
    for (int I = 0; I < 500; ++I)
    {
        FSocketRef Socket;
        if (I % 2 == 0)
        {
            // Left unbound by the caller: the builder binds it.
            Socket = FUdpSocketBuilder(u"picked").AsReusable().Build();
        }
        else
        {
            Socket = Subsystem().CreateSocket(ESocketType::SOCKTYPE_Datagram, u"picked");
            // Reuse has to be on before the bind, because the case under test is a picked port on
            // a socket that already allows sharing.
            ASSERT_TRUE(Socket && Socket->SetReuseAddr(true));
            ASSERT_TRUE(Socket->Bind(Loopback(0)));
        }
        ASSERT_TRUE(Socket);
        ASSERT_GT(Socket->GetPortNo(), 0);
        // insert reports false in second when the port is already in the set, that is, when an
        // earlier socket holds it.
        EXPECT_TRUE(Ports.insert(Socket->GetPortNo()).second) << "port " << Socket->GetPortNo() << " shared";
        Sockets.push_back(std::move(Socket));
    }

    // Reuse is still on afterwards: another reusable socket may join a port on purpose.
    FSocketRef Joiner = Subsystem().CreateSocket(ESocketType::SOCKTYPE_Datagram, u"joiner");
    ASSERT_TRUE(Joiner && Joiner->SetReuseAddr(true));
    // Index 1 is odd, so that socket was bound to loopback directly, the same address that the
    // joiner asks for.
    EXPECT_TRUE(Joiner->Bind(Loopback(Sockets[1]->GetPortNo())));
}

TEST(SocketsDatagram, BuilderLeavesNothingOpenWhenAStepFails)
{
    int32 Port = 0;
    FSocketRef Taken = MakeUdp(Port);
    ASSERT_TRUE(Taken);
    // Taken after the first socket is open, so the baseline includes it and any extra descriptor
    // later on belongs to the failed build.
    const int Start = SettledCounts().Descriptors;
    EXPECT_EQ(FUdpSocketBuilder(u"clash")
                  .BoundToEndpoint(FIPv4Endpoint(FIPv4Address(127, 0, 0, 1), uint16(Port)))
                  .Build(),
              nullptr);
    // The bind error must still be readable after Build has cleaned up, so that cleanup may not
    // replace the code.
    EXPECT_EQ(Subsystem().GetSocketError(), FString(u"SE_EADDRINUSE"));
    EXPECT_EQ(DescriptorCount(), Start);
}

TEST(SocketsDatagram, BuilderAlwaysUsesTheWindowsSubsystem)
{
    // Availability is a process-wide setting. The checks between the switches use EXPECT, not
    // ASSERT, so that a failure still lets the test run on to the lines that turn everything back
    // on.
    ISocketSubsystem::SetSubsystemAvailableForTesting(u"", false);
    ISocketSubsystem::SetSubsystemAvailableForTesting(u"UNIX", false);
    EXPECT_TRUE(FUdpSocketBuilder(u"").Build());
    ISocketSubsystem::SetSubsystemAvailableForTesting(u"", true);
    ISocketSubsystem::SetSubsystemAvailableForTesting(u"UNIX", true);

    ISocketSubsystem::SetSubsystemAvailableForTesting(u"WINDOWS", false);
    // With WINDOWS off the builder gives null and does not fall back to either of the other two,
    // which are on again by now.
    EXPECT_EQ(FUdpSocketBuilder(u"").Build(), nullptr);
    ISocketSubsystem::SetSubsystemAvailableForTesting(u"WINDOWS", true);
}
} // namespace
