#include "sockets/UdpSocketReceiver.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace
{
constexpr int32 MaxDatagramSize = 65507;
}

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
        std::vector<uint8> Buffer(static_cast<size_t>(BufferSize));
        FArrayReaderPtr Data; // what the handler is given; it may take the bytes
        const auto End =
            std::chrono::steady_clock::now() + std::chrono::microseconds(Lifetime.GetTicks() / 10);
        while (!Stopping.load())
        {
            if (Lifetime.GetTicks() > 0 && std::chrono::steady_clock::now() >= End)
            {
                if (OnLifetimeEnd)
                    OnLifetimeEnd();
                break;
            }
            if (!Socket->Wait(ESocketWaitConditions::WaitForRead, WaitTime))
            {
                if (Socket->IsClosed())
                    break;
                continue;
            }
            // Drain what is there, one datagram per receive, without a wait
            // between them: the first receive that finds nothing (or an error)
            // ends the drain.
            while (!Stopping.load())
            {
                FInternetAddr Sender;
                int32 Read = 0;
                if (!Socket->RecvFrom(Buffer.data(), BufferSize, Read, Sender, ESocketReceiveFlags::DontWait))
                    break;
                if (!Handler)
                    continue;
                // The holder is reused unless the handler kept a reference to it.
                if (!Data || Data.use_count() != 1)
                    Data = std::make_shared<TArray<uint8>>();
                *Data = TArray<uint8>(Buffer.data(), Read);
                Handler(Data, FIPv4Endpoint(Sender));
            }
            if (Socket->IsClosed())
                break;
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
