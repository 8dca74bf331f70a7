/*
 * Sends real datagrams over loopback to FUdpSocketReceiver, which reads a socket on a thread of
 * its own and hands each datagram, with its sender, to a bound handler. The delivery tests bind
 * the handler before Start, send, poll with PumpUntil until the handler has run often enough, and
 * stop the receiver before they look at the results. Handler and test run on different threads, so
 * what they share is atomic or behind a mutex. The remaining tests cover how the thread ends: by
 * Stop, by the socket closing, by destruction from outside and by destruction from within its own
 * handler.
 */
#include "SocketTestUtil.h"
#include "reflection/Registration.h"
#include "sockets/UdpSocketBuilder.h"
#include "sockets/UdpSocketReceiver.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace ZvSocketTest;

// Receives datagrams through a weakly bound handler.
class UDatagramSink : public UObject
{
    ZV_DECLARE_CLASS(UDatagramSink, UObject)
public:
    std::atomic<int>* Calls = nullptr; // outlives the sink

    void OnDatagram(const FArrayReaderPtr&, const FIPv4Endpoint&)
    {
        // Calls stays null until a test sets it, and the increment runs on the receiver's thread,
        // hence the check and the atomic.
        if (Calls)
            ++*Calls;
    }
};
ZV_IMPLEMENT_CLASS(UDatagramSink, "/Script/ZvEngineTests", [](auto&) {})

namespace
{
// Wait time given to the receivers. A stopped thread may need about this long to notice, so a
// larger value would slow down the tests that stop one.
const FTimespan ReceiverWait = FTimespan::FromMilliseconds(100);

// Collects what a receiver delivers so that another thread can look at it. The handler keeps a
// bare pointer to this object, so it must outlive the receiver; the tests declare it first, which
// destroys it last.
struct FDelivered
{
    std::mutex Mutex; // guards Items
    std::vector<std::pair<std::vector<uint8>, FIPv4Endpoint>> Items;
    // Overwritten at each delivery, under Mutex, so it names the thread that made the latest one.
    FString ThreadName;

    auto Handler()
    {
        return [this](const FArrayReaderPtr& Data, const FIPv4Endpoint& Sender)
        {
            std::lock_guard Lock(Mutex);
            // The bytes are copied, so the record does not depend on what becomes of the buffer
            // after the handler returns.
            Items.emplace_back(std::vector<uint8>(Data->begin(), Data->end()), Sender);
            ThreadName = FRunnableThread::GetCurrentThreadName();
        };
    }
    size_t Count()
    {
        std::lock_guard Lock(Mutex);
        return Items.size();
    }
};

// A failed ASSERT_TRUE leaves only this helper: the failure is recorded, but the calling test goes
// on to its own wait.
void SendText(FSocket& From, const std::string& Text, int32 Port)
{
    int32 Sent = 0;
    ASSERT_TRUE(
        From.SendTo(reinterpret_cast<const uint8*>(Text.data()), int32(Text.size()), Sent, Loopback(Port)));
}

TEST(SocketsUdpReceiver, DeliversInArrivalOrderWithSenders)
{
    int32 Port = 0, PortA = 0, PortB = 0;
    FSocketRef Socket = MakeUdp(Port);
    FSocketRef A = MakeUdp(PortA);
    FSocketRef B = MakeUdp(PortB);
    ASSERT_TRUE(Socket && A && B);

    FDelivered Delivered;
    // Far longer than the 15 characters Linux keeps of a thread's name; the last check of this
    // test passes only if the name comes back whole.
    const FString Name = u"SocketServerBPLibUDPReceiverThread_-123456789";
    FUdpSocketReceiver Receiver(Socket, ReceiverWait, Name);
    Receiver.BindCallable(Delivered.Handler());
    ASSERT_TRUE(Receiver.Start());
    EXPECT_TRUE(Receiver.IsRunning());
    EXPECT_EQ(Receiver.GetThreadName(), Name);

    std::vector<std::pair<std::string, int32>> Sent;
    for (int I = 0; I < 50; ++I)
    {
        const std::string Text = "datagram " + std::to_string(I);
        // Datagrams 0, 3, 6 and so on come from B, the others from A, so a mixed-up sender shows.
        // All sends are made one after another on this thread, which fixes the order expected at
        // the other end.
        FSocket& From = (I % 3 == 0) ? *B : *A;
        SendText(From, Text, Port);
        Sent.emplace_back(Text, I % 3 == 0 ? PortB : PortA);
    }
    // An empty datagram is a valid one: it must reach the handler as zero bytes and not be taken
    // for a closed socket.
    SendText(*A, "", Port);
    Sent.emplace_back("", PortA);
    // The most a UDP datagram over IPv4 can carry: 65535 less 20 bytes of IP header and 8 of UDP
    // header.
    std::string Largest(65507, 'x');
    SendText(*B, Largest, Port);
    Sent.emplace_back(Largest, PortB);

    ASSERT_TRUE(ZvTest::PumpUntil([&] { return Delivered.Count() == Sent.size(); }, 10.0));
    Receiver.StopAndWait();
    EXPECT_FALSE(Receiver.IsRunning());
    std::lock_guard Lock(Delivered.Mutex);
    for (size_t I = 0; I < Sent.size(); ++I)
    {
        SCOPED_TRACE(I);
        const auto& [Bytes, Sender] = Delivered.Items[I];
        EXPECT_EQ(std::string(Bytes.begin(), Bytes.end()), Sent[I].first);
        EXPECT_EQ(Sender, FIPv4Endpoint(FIPv4Address(127, 0, 0, 1), uint16(Sent[I].second)));
    }
    EXPECT_EQ(Delivered.ThreadName, Name);
}

TEST(SocketsUdpReceiver, ReadsAtMostTheMaximumSize)
{
    int32 Port = 0, From = 0;
    FSocketRef Socket = MakeUdp(Port);
    FSocketRef Sender = MakeUdp(From);
    FDelivered Delivered;
    // The last argument caps a read at 4 bytes. A UDP read discards what does not fit, so efgh
    // does not follow as a second delivery.
    FUdpSocketReceiver Receiver(Socket, ReceiverWait, u"small", 4);
    Receiver.BindCallable(Delivered.Handler());
    ASSERT_TRUE(Receiver.Start());
    SendText(*Sender, "abcdefgh", Port);
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return Delivered.Count() == 1; }));
    Receiver.StopAndWait();
    // Read without the mutex, because the receiver's thread has ended by now.
    EXPECT_EQ(Delivered.Items[0].first, (std::vector<uint8>{'a', 'b', 'c', 'd'}));
}

TEST(SocketsUdpReceiver, BuffersKeptOrTakenByTheHandlerStayIntact)
{
    int32 Port = 0, From = 0;
    FSocketRef Socket = MakeUdp(Port);
    FSocketRef Sender = MakeUdp(From);
    ASSERT_TRUE(Socket && Sender);

    // Every third buffer is kept by reference, every other one has its bytes
    // moved out; neither may see a later datagram's bytes.
    std::mutex Mutex; // guards Kept, Taken, Calls
    std::vector<std::pair<int, FArrayReaderPtr>> Kept;
    std::vector<std::pair<int, TArray<uint8>>> Taken;
    int Calls = 0;
    FUdpSocketReceiver Receiver(Socket, ReceiverWait, u"keeps");
    Receiver.BindCallable(
        [&](const FArrayReaderPtr& Data, const FIPv4Endpoint&)
        {
            std::lock_guard Lock(Mutex);
            // The call number equals the number of the datagram sent as long as none is lost or
            // reordered, so the expected text can be worked out from it later.
            const int Index = Calls++;
            // Keeping the pointer holds the buffer alive past the call. The other branches move
            // the bytes out if this is the sole reference and copy them otherwise, since a move
            // would empty the buffer for whoever else holds it.
            if (Index % 3 == 0)
                Kept.emplace_back(Index, Data);
            else if (Data.use_count() == 1)
                Taken.emplace_back(Index, std::move(*Data));
            else
                Taken.emplace_back(Index, *Data);
        });
    ASSERT_TRUE(Receiver.Start());

    // Length and letter both depend on I, so a buffer reused too early shows up. I = 10 gives 1 +
    // 370 % 300 = 71 times the letter k.
    const auto TextOf = [](int I) { return std::string(size_t(1 + (I * 37) % 300), char('a' + I % 26)); };
    constexpr int Count = 60;
    for (int I = 0; I < Count; ++I)
        SendText(*Sender, TextOf(I), Port);
    ASSERT_TRUE(ZvTest::PumpUntil(
        [&]
        {
            std::lock_guard Lock(Mutex);
            return Calls == Count;
        },
        10.0));
    Receiver.StopAndWait();

    std::lock_guard Lock(Mutex);
    for (const auto& [Index, Data] : Kept)
    {
        SCOPED_TRACE(Index);
        EXPECT_EQ(std::string(Data->begin(), Data->end()), TextOf(Index));
    }
    for (const auto& [Index, Bytes] : Taken)
    {
        SCOPED_TRACE(Index);
        EXPECT_EQ(std::string(Bytes.begin(), Bytes.end()), TextOf(Index));
    }
    EXPECT_EQ(Kept.size() + Taken.size(), size_t(Count));
}

TEST(SocketsUdpReceiver, HandlerOfACollectedObjectIsNotCalled)
{
    int32 Port = 0, From = 0;
    FSocketRef Socket = MakeUdp(Port);
    FSocketRef Sender = MakeUdp(From);
    std::atomic<int> Calls{0};
    UDatagramSink* Sink = NewObject<UDatagramSink>();
    Sink->Calls = &Calls;
    TWeakObjectPtr<UDatagramSink> WeakSink(Sink);

    FUdpSocketReceiver Receiver(Socket, ReceiverWait, u"weak handler");
    // The binding must not keep the sink alive, or the wait for its collection below would run
    // out.
    Receiver.BindWeak(Sink, &UDatagramSink::OnDatagram);
    ASSERT_TRUE(Receiver.Start());
    // One delivery to the live sink proves that the binding works, which gives the later silence
    // its meaning.
    SendText(*Sender, "one", Port);
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return Calls.load() == 1; }));

    ASSERT_TRUE(ZvTest::PumpUntil(
        [&]
        {
            // Repeated at each poll, since a first pass may come while the receiver's thread is
            // still returning from the handler.
            CollectGarbage();
            return !WeakSink.Get();
        }));
    ASSERT_FALSE(WeakSink.Get());

    // Once the receiver has taken the datagram off the socket and stopped, the
    // handler has not run for it.
    SendText(*Sender, "two", Port);
    uint32 Pending = 0;
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return !Socket->HasPendingData(Pending); }));
    // An empty socket shows that the datagram was read, not that its delivery is over. Joining the
    // thread settles that before the count is compared.
    Receiver.StopAndWait();
    EXPECT_EQ(Calls.load(), 1);
}

TEST(SocketsUdpReceiver, StopEndsTheThreadAfterItsWait)
{
    int32 Port = 0;
    FSocketRef Socket = MakeUdp(Port);
    FUdpSocketReceiver Receiver(Socket, ReceiverWait, u"stop");
    // No handler is bound; starting and stopping must work without one.
    ASSERT_TRUE(Receiver.Start());
    EXPECT_FALSE(Receiver.Start()); // one thread per receiver
    Receiver.Stop();
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return !Receiver.IsRunning(); }));
    EXPECT_FALSE(Socket->IsClosed()); // stopping leaves the socket to its owner
}

TEST(SocketsUdpReceiver, ClosingTheSocketEndsTheThread)
{
    int32 Port = 0;
    FSocketRef Socket = MakeUdp(Port);
    // With a wait of 60 seconds the close itself has to wake the thread, which could otherwise sit
    // there for up to a minute.
    FUdpSocketReceiver Receiver(Socket, FTimespan::FromSeconds(60), u"closed under it");
    ASSERT_TRUE(Receiver.Start());
    Subsystem().DestroySocket(Socket);
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return !Receiver.IsRunning(); }));
}

TEST(SocketsUdpReceiver, DescriptorsAndThreadsReturnAfterStartStopCycles)
{
    const ZvTest::FProcessCounts Start = SettledCounts();
    for (int I = 0; I < 20; ++I)
    {
        FSocketRef Socket = FUdpSocketBuilder(u"cycle").BoundToAddress(FIPv4Address(127, 0, 0, 1)).Build();
        ASSERT_TRUE(Socket);
        auto Receiver = std::make_unique<FUdpSocketReceiver>(Socket, ReceiverWait, u"cycle receiver");
        ASSERT_TRUE(Receiver->Start());
        // Even cycles destroy a receiver that has already stopped, odd ones a running receiver, so
        // both ways of ending are counted.
        if (I % 2 == 0)
            Receiver->StopAndWait();
        Receiver.reset(); // stops and joins
        // The receiver is gone by now, so the socket is closed with no thread reading it.
        Subsystem().DestroySocket(std::move(Socket));
    }
    EXPECT_EQ(DescriptorCount(), Start.Descriptors);
    EXPECT_TRUE(CountsReturnTo(Start)) << CountsNow() << " (start " << Start << ")";
}

// The receiver's owner dies inside the handler, so the receiver is destroyed
// on its own thread.
TEST(SocketsUdpReceiver, DestroyedOnItsOwnThread)
{
    // Sole owner of the receiver, so dropping the last reference to an FOwner destroys the
    // receiver with it.
    struct FOwner
    {
        std::unique_ptr<FUdpSocketReceiver> Receiver;
    };
    const int StartThreads = SettledCounts().Threads;
    int32 Port = 0, From = 0;
    FSocketRef Socket = MakeUdp(Port);
    FSocketRef Sender = MakeUdp(From);
    // Counted once the sockets exist but before Start, so the final comparison shows only what the
    // receiver itself opened.
    const int StartFdsWithSockets = DescriptorCount();

    std::mutex Mutex;
    std::condition_variable Cv;
    bool bInHandler = false, bDropped = false;
    std::atomic<bool> bReturned{false};

    auto Owner = std::make_shared<FOwner>();
    Owner->Receiver = std::make_unique<FUdpSocketReceiver>(Socket, ReceiverWait, u"own thread");
    // A shared reference in the handler would form a ring from owner to receiver to handler and
    // back, and the owner would not be freed.
    std::weak_ptr<FOwner> WeakOwner = Owner;
    Owner->Receiver->BindCallable(
        [&, WeakOwner](const FArrayReaderPtr&, const FIPv4Endpoint&)
        {
            // Pinned is taken before bInHandler is set, and the test drops its own reference only
            // after seeing that flag. So lock() still finds the owner, and Pinned becomes the last
            // reference.
            std::shared_ptr<FOwner> Pinned = WeakOwner.lock();
            std::unique_lock Lock(Mutex);
            bInHandler = true;
            Cv.notify_all();
            Cv.wait(Lock, [&] { return bDropped; });
            Lock.unlock();
            // The handler goes on to use its captures after this, so destroying the receiver must
            // not destroy the handler that is still running.
            Pinned.reset(); // the last reference: the receiver goes here
            bReturned = true;
        });
    ASSERT_TRUE(Owner->Receiver->Start());
    SendText(*Sender, "last", Port);
    {
        std::unique_lock Lock(Mutex);
        ASSERT_TRUE(Cv.wait_for(Lock, std::chrono::seconds(10), [&] { return bInHandler; }));
    }
    Owner.reset();
    {
        std::lock_guard Lock(Mutex);
        bDropped = true;
    }
    Cv.notify_all();
    // bReturned shows that the handler outlived its receiver; the thread count shows that the
    // thread went away although nobody else was left to join it.
    EXPECT_TRUE(ZvTest::PumpUntil([&] { return bReturned.load() && ThreadCount() == StartThreads; }));
    EXPECT_EQ(DescriptorCount(), StartFdsWithSockets);
    Socket.reset(); // the thread held it until its end
}
} // namespace
