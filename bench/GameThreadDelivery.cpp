#include "GameThreadDelivery.h"

#include "SocketServerBPLibrary.h"
#include "launch/EngineLoop.h"
#include "objects/ObjectPtr.h"
#include "reflection/Registration.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Content that counts the message events it receives.
class UBenchEventCounter : public UObject
{
    ZV_DECLARE_CLASS(UBenchEventCounter, UObject)
public:
    int64 Count = 0;
    void onUDPMessage(FString, FString, const TArray<uint8>&, FString) { ++Count; }
};

ZV_IMPLEMENT_CLASS(UBenchEventCounter, "/Script/ZorvitaneBench",
                   [](auto& C)
                   {
                       using namespace ZvReflect;
                       C.Function("onUDPMessage", &UBenchEventCounter::onUDPMessage, FUNC_None,
                                  {In("sessionID"), In("message"), ConstRefIn("byteArray"), In("serverID")});
                   })

namespace
{
using Clock = std::chrono::steady_clock;

// Events per second: Producers threads each call Produce PerProducer times
// while Consume(Total) runs on the calling thread until all have been delivered.
double TimeDelivery(int Producers, int Events, const std::function<void()>& Produce,
                    const std::function<void(int64 Total)>& Consume)
{
    const int PerProducer = Events / Producers;
    const int64 Total = int64(PerProducer) * Producers;
    const auto Start = Clock::now();
    std::vector<std::thread> Threads;
    for (int T = 0; T < Producers; ++T)
        Threads.emplace_back(
            [&]
            {
                for (int I = 0; I < PerProducer; ++I)
                    Produce();
            });
    Consume(Total);
    const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
    for (auto& T : Threads)
        T.join();
    return double(Total) / Seconds;
}
} // namespace

double MeasureGameThreadDelivery(int Producers, int Events)
{
    TStrongObjectPtr<UBenchEventCounter> Counter(NewObject<UBenchEventCounter>());
    UObject* Facade = USocketServerBPLibrary::getSocketServerTarget();
    FDelegateProperty* P =
        Facade->GetClass()->FindDelegateProperty(u"onserverReceiveUDPMessageEventDelegate");
    P->GetDelegate(Facade)->AddDynamic(Counter.Get(), u"onUDPMessage");
    const double Rate = TimeDelivery(
        Producers, Events,
        []
        {
            FSocketServerEvent E;
            E.Kind = FSocketServerEvent::EKind::UDPMessage;
            E.sessionID = u"127.0.0.1:1";
            E.message = u"0123456789abcdef";
            E.serverID = u"bench";
            USocketServerBPLibrary::postGameThreadEvent(std::move(E));
        },
        [&](int64 Total)
        {
            while (Counter->Count < Total)
                FEngineLoop::TickWaiting(0.1);
        });
    P->GetDelegate(Facade)->RemoveAll(Counter.Get());
    return Rate;
}

double MeasureMutexQueueDelivery(int Producers, int Events)
{
    std::mutex Mutex; // guards Queue
    std::condition_variable Cv;
    std::deque<std::function<void()>> Queue;
    int64 Count = 0;
    return TimeDelivery(
        Producers, Events,
        [&]
        {
            FString Message(u"0123456789abcdef");
            {
                std::lock_guard Lock(Mutex);
                Queue.push_back([&Count, Message] { Count += Message.Len() > 0; });
            }
            Cv.notify_one();
        },
        [&](int64 Total)
        {
            while (Count < Total)
            {
                std::deque<std::function<void()>> Batch;
                {
                    std::unique_lock Lock(Mutex);
                    Cv.wait(Lock, [&] { return !Queue.empty(); });
                    Batch.swap(Queue);
                }
                for (auto& F : Batch)
                    F();
            }
        });
}
