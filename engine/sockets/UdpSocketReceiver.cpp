#include "sockets/UdpSocketReceiver.h"

#include "threads/SpinBudget.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace
{
constexpr int32 MaxDatagramSize = 65507;
constexpr int32 BatchSize = 16; // datagrams taken per receive
} // namespace

struct FUdpSocketReceiver::FLoop : FRunnable
{
    FSocketRef Socket;
    FTimespan WaitTime;
    int32 BufferSize = MaxDatagramSize;
    std::function<void(const FArrayReaderPtr&, const FIPv4Endpoint&)>
        Handler;                         // written before the thread starts
    FTimespan Lifetime;                  // written before the thread starts; none when zero
    std::function<void()> OnLifetimeEnd; // written before the thread starts
    std::atomic<bool> Stopping{false};

    uint32 Run() override
    {
        if (!Socket)
            return 0;
        // Uninitialised: a slot's pages are touched only by what is received into it.
        const std::unique_ptr<uint8[]> Buffers(new uint8[size_t(BufferSize) * size_t(BatchSize)]);
        FDatagramReceived Slots[BatchSize];
        FArrayReaderPtr Data; // what the handler is given; it may take the bytes
        const auto End =
            std::chrono::steady_clock::now() + std::chrono::microseconds(Lifetime.GetTicks() / 10);
        // While datagrams keep coming, the thread looks for the next one for a
        // little while before it sleeps, so that a sender rarely has to wake it.
        FSpinBudget Spin;
        bool bCaught = false; // the spin saw the next datagram: no wait needed
        while (!Stopping.load())
        {
            if (Lifetime.GetTicks() > 0 && std::chrono::steady_clock::now() >= End)
            {
                if (OnLifetimeEnd)
                    OnLifetimeEnd();
                break;
            }
            if (!bCaught)
            {
                const bool bReadable = Socket->Wait(ESocketWaitConditions::WaitForRead, WaitTime);
                Spin.AfterPark(bReadable);
                if (!bReadable)
                {
                    if (Socket->IsClosed())
                        break;
                    continue;
                }
            }
            // Drain what is there, a batch per receive, without a wait between
            // them; each datagram is still handed over on its own, in order.
            // The first receive that finds nothing (or an error) ends the drain.
            while (!Stopping.load())
            {
                for (int32 I = 0; I < BatchSize; ++I)
                    Slots[I] = FDatagramReceived{Buffers.get() + size_t(I) * size_t(BufferSize), BufferSize};
                const int32 Got = Socket->RecvEachFrom(Slots, BatchSize);
                if (Got == 0)
                    break;
                for (int32 I = 0; I < Got && Handler && !Stopping.load(); ++I)
                {
                    // The holder is reused unless the handler kept a reference to it.
                    if (!Data || Data.use_count() != 1)
                        Data = std::make_shared<TArray<uint8>>();
                    *Data = TArray<uint8>(Slots[I].Data, Slots[I].BytesRead);
                    Handler(Data, FIPv4Endpoint(Slots[I].Source));
                }
            }
            if (Socket->IsClosed())
                break;
            bCaught = Spin.SpinUntil(
                // The same readiness as the wait, without waiting: a datagram
                // (empty ones too), an error, or the socket closed.
                [this]
                {
                    return Stopping.load(std::memory_order_relaxed) || Socket->IsClosed() ||
                           Socket->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromMilliseconds(0));
                });
        }
        return 0;
    }

    void Stop() override { Stopping = true; }
};

namespace
{
// A receiver destroyed on its own thread: its loop and thread object are kept
// until that thread has left them.
struct FEndedOnOwnThread
{
    std::unique_ptr<FRunnableThread> Thread;
    std::shared_ptr<FRunnable> Loop;
    ~FEndedOnOwnThread() { Thread.reset(); } // does not wait: this is that thread
};
} // namespace

FUdpSocketReceiver::FUdpSocketReceiver(FSocketRef InSocket, const FTimespan& InWaitTime,
                                       const FString& InThreadName, int32 InMaxReadBufferSize)
    : Socket(std::move(InSocket)), WaitTime(InWaitTime), ThreadName(InThreadName),
      MaxReadBufferSize(std::clamp(InMaxReadBufferSize, 1, MaxDatagramSize)), Loop(std::make_shared<FLoop>())
{
    Loop->Socket = Socket;
    Loop->WaitTime = WaitTime;
    Loop->BufferSize = MaxReadBufferSize;
}

FUdpSocketReceiver::~FUdpSocketReceiver()
{
    Loop->Stop();
    if (!Thread)
        return;
    if (Thread->IsCurrentThread())
    {
        auto Kept = std::make_shared<FEndedOnOwnThread>();
        Kept->Thread = std::move(Thread);
        Kept->Loop = Loop;
        FRunnableThread::KeepUntilBodyEnds(std::move(Kept));
    }
    else
        Thread.reset(); // waits for the body
}

bool FUdpSocketReceiver::Start()
{
    if (Thread || !Socket || Loop->Stopping.load())
        return false;
    Loop->Handler = DataHandler;
    Loop->Lifetime = Lifetime;
    Loop->OnLifetimeEnd = OnLifetimeEnd;
    Thread = FRunnableThread::Create(Loop.get(), ThreadName);
    return Thread != nullptr;
}

void FUdpSocketReceiver::EndAfter(const FTimespan& InLifetime, std::function<void()> OnEnd)
{
    Lifetime = InLifetime;
    OnLifetimeEnd = std::move(OnEnd);
}

void FUdpSocketReceiver::Stop()
{
    Loop->Stop();
}

void FUdpSocketReceiver::StopAndWait()
{
    Loop->Stop();
    if (Thread && !Thread->IsCurrentThread())
        Thread->WaitForCompletion();
}

bool FUdpSocketReceiver::IsRunning() const
{
    return Thread && !Thread->IsFinished();
}

uint32 FUdpSocketReceiver::Run()
{
    if (Thread)
        return 0; // the engine thread runs the loop
    Loop->Handler = DataHandler;
    Loop->Lifetime = Lifetime;
    Loop->OnLifetimeEnd = OnLifetimeEnd;
    return Loop->Run();
}
