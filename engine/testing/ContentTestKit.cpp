/*
 * Ticks the engine for tests and routes reflected events to test lambdas. Bind stores a lambda in
 * a process-wide table under a generated name, adds a native function of that name to the
 * listener's class and binds it to the event. A broadcast then looks the lambda up by name.
 */
#include "testing/ContentTestKit.h"

#include "reflection/Registration.h"

#include <map>
#include <mutex>

ZV_IMPLEMENT_CLASS(UContentListener, "/Script/ZvTesting", [](auto&) {})

namespace ZvTest
{
namespace
{
struct FHandlerTable
{
    std::mutex Mutex; // guards Handlers
    std::map<std::u16string, std::function<void(const FParamBlock&)>> Handlers;
    // Also changed under Mutex. Listeners share the class their functions are added to, so one
    // counter serves them all: the first two binds get Handler_0 and Handler_1.
    int Next = 0;
};
FHandlerTable& Handlers()
{
    static FHandlerTable T;
    return T;
}
} // namespace

bool PumpUntil(const std::function<bool()>& Condition, double TimeoutSeconds)
{
    using Clock = std::chrono::steady_clock;
    const auto Deadline = Clock::now() + std::chrono::duration<double>(TimeoutSeconds);
    while (true)
    {
        FEngineLoop::Tick();
        if (Condition())
            return true;
        const double Left = std::chrono::duration<double>(Deadline - Clock::now()).count();
        if (Left <= 0)
            return Condition();
        // The cap gets Condition checked again about every 0.05 s even when no task is posted;
        // with 0.02 s left, the wait is at most 0.02 s.
        FGameThread::Get().WaitForTasks(std::min(Left, 0.05));
    }
}

void PumpFor(double Seconds)
{
    // Ticks at least once, even for zero Seconds.
    PumpUntil([] { return false; }, Seconds);
}

} // namespace ZvTest

void UContentListener::Bind(UObject* Source, const FString& Property,
                            std::function<void(const FParamBlock&)> Handler)
{
    FDelegateProperty* Prop = Source ? Source->GetClass()->FindDelegateProperty(Property) : nullptr;
    if (!Prop)
        throw std::invalid_argument("no event property " + Property.ToUtf8());
    auto& T = ZvTest::Handlers();
    FString Name;
    {
        std::lock_guard Lock(T.Mutex);
        Name = FString::Printf("Handler_%d", T.Next++);
        T.Handlers[Name.Str()] = std::move(Handler);
    }
    // A handler function with the event's parameters, added to this test class.
    UFunction* F = GetClass()->AddFunction(Name, FUNC_Native | FUNC_Final | FUNC_Public);
    for (const FParamInfo& P : Prop->Signature->GetParams())
        F->AddParam(P);
    F->SetNative(
        [Key = Name.Str()](UObject*, FParamBlock& Block)
        {
            // Copied out so the handler runs with the lock released and may itself call Bind,
            // which takes the same mutex.
            std::function<void(const FParamBlock&)> Fn;
            {
                auto& Table = ZvTest::Handlers();
                std::lock_guard Lock(Table.Mutex);
                Fn = Table.Handlers[Key];
            }
            if (Fn)
                Fn(Block);
        });
    Prop->GetDelegate(Source)->AddDynamic(this, Name);
}

namespace ZvTest
{
// A null Source or unknown property throws, so 0 means an existing event without bindings.
int32 NumBindings(UObject* Source, const FString& Property)
{
    FDelegateProperty* Prop = Source ? Source->GetClass()->FindDelegateProperty(Property) : nullptr;
    if (!Prop)
        throw std::invalid_argument("no event property " + Property.ToUtf8());
    return Prop->GetDelegate(Source)->NumBindings();
}
} // namespace ZvTest
