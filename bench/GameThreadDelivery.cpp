#include "GameThreadDelivery.h"

#include "ServerCost.h"
#include "SocketServerBPLibrary.h"
#include "launch/EngineLoop.h"
#include "objects/ObjectPtr.h"
#include "reflection/Registration.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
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

struct FPass
{
    double Seconds = 0;
    int64 Events = 0;
    uint64_t Allocations = 0;
};

// Producers threads each call Produce Events/Producers times while Consume(N)
// runs on the calling thread until N more have been delivered.
FPass RunPass(int Producers, int Events, const std::function<void()>& Produce,
              const std::function<void(int64 N)>& Consume, bool CountAllocations)
{
    const int PerProducer = std::max(1, Events / Producers);
    FPass P;
    P.Events = int64(PerProducer) * Producers;
    std::atomic<bool> Go{false};
    std::vector<std::thread> Threads;
    for (int T = 0; T < Producers; ++T)
        Threads.emplace_back(
            [&]
            {
                while (!Go)
                    std::this_thread::yield();
                for (int I = 0; I < PerProducer; ++I)
                    Produce();
            });
    std::optional<FAllocationCount> Counted;
    if (CountAllocations)
        Counted.emplace();
    const auto Start = Clock::now();
    Go = true;
    Consume(P.Events);
    P.Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
    if (Counted)
        P.Allocations = Counted->Count();
    Counted.reset();
    for (auto& T : Threads)
        T.join();
    return P;
}

// How one side produces an event and consumes N of them.
struct FSide
{
    std::function<void()> Produce;
    std::function<void(int64 N)> Consume;
};

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    const size_t N = Values.size();
    return N % 2 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2;
}
} // namespace

FDeliveryComparison MeasureDelivery(int Producers, int Events, int Passes, bool bWithBaseline)
{
    // The system: a real message event posted through postGameThreadEvent to a
    // reflected binding of content on the facade, beside the facade's own.
    TStrongObjectPtr<UBenchEventCounter> Counter(NewObject<UBenchEventCounter>());
    UObject* Facade = USocketServerBPLibrary::getSocketServerTarget();
    FDelegateProperty* P =
        Facade->GetClass()->FindDelegateProperty(u"onserverReceiveUDPMessageEventDelegate");
    P->GetDelegate(Facade)->AddDynamic(Counter.Get(), u"onUDPMessage");
    const FSide System{[]
                       {
                           FSocketServerEvent E;
                           E.Kind = FSocketServerEvent::EKind::UDPMessage;
                           E.sessionID = u"127.0.0.1:1";
                           E.message = u"0123456789abcdef";
                           E.serverID = u"bench";
                           USocketServerBPLibrary::postGameThreadEvent(std::move(E));
                       },
                       [&](int64 N)
                       {
                           const int64 Until = Counter->Count + N;
                           while (Counter->Count < Until)
                               FEngineLoop::TickWaiting(0.1);
                       }};

    // The baseline: a closure holding a copy of the message text per event.
    std::mutex Mutex; // guards Queue
    std::condition_variable Cv;
    std::deque<std::function<void()>> Queue;
    int64 Count = 0;
    const FSide Baseline{[&]
                         {
                             FString Message(u"0123456789abcdef");
                             {
                                 std::lock_guard Lock(Mutex);
                                 Queue.push_back([&Count, Message] { Count += Message.Len() > 0; });
                             }
                             Cv.notify_one();
                         },
                         [&](int64 N)
                         {
                             const int64 Until = Count + N;
                             while (Count < Until)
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
                         }};

    std::vector<const FSide*> Sides{&System};
    if (bWithBaseline)
        Sides.push_back(&Baseline);
    const int Tenth = std::max(Producers, Events / 10);
    for (const FSide* Side : Sides)
        RunPass(Producers, Tenth, Side->Produce, Side->Consume, false);
    std::vector<std::vector<double>> Rates(Sides.size());
    for (int Pass = 0; Pass < std::max(1, Passes); ++Pass)
        for (size_t I = 0; I < Sides.size(); ++I)
        {
            const FPass Timed = RunPass(Producers, Events, Sides[I]->Produce, Sides[I]->Consume, false);
            Rates[I].push_back(double(Timed.Events) / Timed.Seconds);
        }
    FDeliveryResult Results[2];
    for (size_t I = 0; I < Sides.size(); ++I)
    {
        std::fprintf(stderr, "  %s passes (M events/s):", I == 0 ? "system" : "baseline");
        for (const double Rate : Rates[I])
            std::fprintf(stderr, " %.2f", Rate / 1e6);
        std::fprintf(stderr, "\n");
        const FPass Counted = RunPass(Producers, Tenth, Sides[I]->Produce, Sides[I]->Consume, true);
        Results[I] = {Median(Rates[I]), double(Counted.Allocations) / double(Counted.Events)};
    }
    P->GetDelegate(Facade)->RemoveAll(Counter.Get());
    return {Results[0], Results[1]};
}
