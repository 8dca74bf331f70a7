#include "reflection/Registration.h"
#include "testing/ContentTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

ZV_DECLARE_DYNAMIC_MULTICAST_DELEGATE(FpingEventDelegate)

// An object that raises an event, and one whose reflected functions handle it.
class UPingSource : public UObject
{
    ZV_DECLARE_CLASS(UPingSource, UObject)
public:
    FpingEventDelegate onpingEventDelegate;
};

class UPingHandler : public UObject
{
    ZV_DECLARE_CLASS(UPingHandler, UObject)
public:
    std::vector<std::string>* Log = nullptr;
    std::string Tag;
    std::function<void()> Extra;

    const TArray<uint8>* LastBytes = nullptr; // where the last handlePing read the bytes

    void handlePing(const FString message, const TArray<uint8>& byteArray)
    {
        LastBytes = &byteArray;
        if (Log)
            Log->push_back(Tag + ":" + message.ToUtf8() + ":" + std::to_string(byteArray.Num()));
        if (Extra)
            Extra();
    }
    // Writes to its own copy of the event's text.
    void rewritePing(FString& message, const TArray<uint8>& byteArray)
    {
        handlePing(message, byteArray);
        message = u"rewritten";
    }
};

// Binds itself twice to a source's event while it is being constructed.
UPingSource* GSourceToBindInConstructor = nullptr;
class USelfBindingHandler : public UPingHandler
{
    ZV_DECLARE_CLASS(USelfBindingHandler, UPingHandler)
public:
    USelfBindingHandler()
    {
        if (GSourceToBindInConstructor)
        {
            GSourceToBindInConstructor->onpingEventDelegate.AddDynamic(this, u"handlePing");
            GSourceToBindInConstructor->onpingEventDelegate.AddDynamic(this, u"handlePing");
        }
    }
};

ZV_IMPLEMENT_CLASS(UPingSource, "/Script/ZvEngineTests",
                   [](auto& C)
                   {
                       using namespace ZvReflect;
                       UFunction* Sig = C.template Signature<FString, const TArray<uint8>&>(
                           "pingEventDelegate__DelegateSignature", {In("message"), ConstRefIn("byteArray")});
                       C.EventProperty("onpingEventDelegate", &UPingSource::onpingEventDelegate, Sig);
                   })

ZV_IMPLEMENT_CLASS(UPingHandler, "/Script/ZvEngineTests",
                   [](auto& C)
                   {
                       using namespace ZvReflect;
                       C.Function("handlePing", &UPingHandler::handlePing, FUNC_None,
                                  {ConstIn("message"), ConstRefIn("byteArray")});
                       C.Function("rewritePing", &UPingHandler::rewritePing, FUNC_None,
                                  {Out("message"), ConstRefIn("byteArray")});
                   })

ZV_IMPLEMENT_CLASS(USelfBindingHandler, "/Script/ZvEngineTests", [](auto&) {})

namespace
{
struct FPingFixture : testing::Test
{
    const int32 Leftovers = CollectGarbage(); // objects released by earlier tests
    TStrongObjectPtr<UPingSource> Source{NewObject<UPingSource>()};
    std::vector<std::string> Log;

    FMulticastScriptDelegate& Event()
    {
        // Reached through reflection, as content reaches it.
        FDelegateProperty* Property = Source->GetClass()->FindDelegateProperty(u"onpingEventDelegate");
        EXPECT_NE(Property, nullptr);
        return *Property->GetDelegate(Source.Get());
    }
    TStrongObjectPtr<UPingHandler> MakeHandler(const std::string& Tag)
    {
        TStrongObjectPtr<UPingHandler> H(NewObject<UPingHandler>());
        H->Log = &Log;
        H->Tag = Tag;
        return H;
    }
    FParamBlock MakeBlock(const FString& Message, const TArray<uint8>& Bytes)
    {
        FParamBlock Block(Source->GetClass()->FindFunctionByName(u"pingEventDelegate__DelegateSignature"));
        Block.Set(u"message", Message);
        Block.Set(u"byteArray", Bytes);
        return Block;
    }
    void Broadcast(const FString& Message, TArray<uint8> Bytes = {})
    {
        Event().ProcessMulticastDelegate(MakeBlock(Message, Bytes));
    }
};
} // namespace

TEST_F(FPingFixture, BroadcastInvokesEachBindingInTurnWithTheEventsValues)
{
    auto A = MakeHandler("a");
    auto B = MakeHandler("b");
    Event().AddDynamic(A.Get(), u"handlePing");
    Event().AddDynamic(B.Get(), u"handlePing");
    Broadcast(u"hi", {1, 2, 3});
    EXPECT_EQ(Log, (std::vector<std::string>{"a:hi:3", "b:hi:3"}));
    EXPECT_TRUE(Event().IsBound());
}

// Handlers that only read share the event's block: a const reference is the
// block's own value. A handler that writes to a parameter gets a block of its
// own, so the bindings after it see the event as it was.
TEST_F(FPingFixture, ReadingHandlersShareTheBlockAndWritingOnesGetTheirOwn)
{
    auto Reader = MakeHandler("r");
    auto Writer = MakeHandler("w");
    Event().AddDynamic(Writer.Get(), u"rewritePing");
    Event().AddDynamic(Reader.Get(), u"handlePing");
    Event().AddDynamic(Writer.Get(), u"rewritePing");
    for (int Round = 0; Round < 2; ++Round) // the second round uses what the first resolved
    {
        Log.clear();
        const FParamBlock Block = MakeBlock(u"hi", {7, 8});
        Event().ProcessMulticastDelegate(Block);
        EXPECT_EQ(Log, (std::vector<std::string>{"w:hi:2", "r:hi:2", "w:hi:2"}));
        EXPECT_EQ(Reader->LastBytes, &std::get<TArray<uint8>>(Block.Value(1)));
        EXPECT_NE(Writer->LastBytes, &std::get<TArray<uint8>>(Block.Value(1)));
        EXPECT_EQ(std::get<FString>(Block.Value(0)), FString(u"hi"));
    }
}

TEST_F(FPingFixture, BindingTwiceIsNotDeduplicated)
{
    auto A = MakeHandler("a");
    Event().AddDynamic(A.Get(), u"handlePing");
    Event().AddDynamic(A.Get(), u"handlePing");
    EXPECT_EQ(Event().NumBindings(), 2);
    Broadcast(u"x");
    EXPECT_EQ(Log, (std::vector<std::string>{"a:x:0", "a:x:0"}));
    Event().Remove(A.Get(), u"handlePing"); // removes one binding
    EXPECT_EQ(Event().NumBindings(), 1);
    Event().RemoveAll(A.Get());
    EXPECT_EQ(Event().NumBindings(), 0);
    EXPECT_FALSE(Event().IsBound());
}

TEST_F(FPingFixture, AddingDropsBindingsOfObjectsThatNoLongerExist)
{
    auto Kept = MakeHandler("kept");
    Event().AddDynamic(Kept.Get(), u"handlePing");
    {
        auto Gone = MakeHandler("gone");
        Event().AddDynamic(Gone.Get(), u"handlePing");
        Event().AddDynamic(Gone.Get(), u"handlePing");
    }
    auto Killed = MakeHandler("killed");
    Event().AddDynamic(Killed.Get(), u"handlePing");
    Killed->MarkPendingKill();
    EXPECT_EQ(CollectGarbage(), 1);
    EXPECT_EQ(Event().NumBindings(), 4); // nothing is dropped before the next binding

    Broadcast(u"1"); // dead and pending-kill objects are skipped
    EXPECT_EQ(Log, (std::vector<std::string>{"kept:1:0"}));

    auto Late = MakeHandler("late");
    Event().AddDynamic(Late.Get(), u"handlePing");
    // The collected object's two bindings went; the pending-kill object still exists.
    ASSERT_EQ(Event().NumBindings(), 3);
    EXPECT_TRUE(Event().GetBindings()[1].Object.HasSameObject(Killed.Get()));
    Log.clear();
    Broadcast(u"2");
    EXPECT_EQ(Log, (std::vector<std::string>{"kept:2:0", "late:2:0"}));
}

TEST_F(FPingFixture, BroadcastUsesTheBindingsAsTheyWereWhenItStarted)
{
    auto A = MakeHandler("a");
    auto Added = MakeHandler("added");
    A->Extra = [&] { Event().AddDynamic(Added.Get(), u"handlePing"); };
    Event().AddDynamic(A.Get(), u"handlePing");
    Event().AddDynamic(A.Get(), u"noSuchFunction"); // skipped
    Broadcast(u"first");
    EXPECT_EQ(Log, (std::vector<std::string>{"a:first:0"}));
    A->Extra = nullptr;
    Log.clear();
    Broadcast(u"second");
    EXPECT_EQ(Log, (std::vector<std::string>{"a:second:0", "added:second:0"}));
}

// A handler may collect garbage: the object it runs on stays until it
// returns, the broadcast goes on over its list even when the event's owner
// was collected, and a collected handler is skipped.
TEST_F(FPingFixture, AHandlerThatCollectsGarbageKeepsItselfAndTheBroadcastsList)
{
    TStrongObjectPtr<UPingSource> Owner(NewObject<UPingSource>());
    auto Collector = MakeHandler("collector");
    auto Later = MakeHandler("later");
    const TWeakObjectPtr<UPingHandler> WeakCollector(Collector.Get());
    const TWeakObjectPtr<UPingHandler> WeakLater(Later.Get());
    Owner->onpingEventDelegate.AddDynamic(Collector.Get(), u"handlePing");
    Owner->onpingEventDelegate.AddDynamic(Later.Get(), u"handlePing");
    int32 Collected = -1;
    bool bCollectorStayed = false;
    Collector->Extra = [&]
    {
        Owner.Reset();
        Collector.Reset();
        Later.Reset();
        Collected = CollectGarbage();
        bCollectorStayed = WeakCollector.Get() != nullptr;
    };
    UPingSource* RawOwner = Owner.Get();
    RawOwner->onpingEventDelegate.ProcessMulticastDelegate(MakeBlock(u"m", {1}));
    EXPECT_EQ(Collected, 2); // the owner and the later handler
    EXPECT_TRUE(bCollectorStayed);
    EXPECT_EQ(WeakLater.Get(), nullptr);
    EXPECT_EQ(Log, (std::vector<std::string>{"collector:m:1"}));
    EXPECT_EQ(CollectGarbage(), 1); // the collector, once its call returned
    EXPECT_EQ(WeakCollector.Get(), nullptr);
}

TEST_F(FPingFixture, ContentListenerReceivesTheEvent)
{
    TStrongObjectPtr<UContentListener> Listener(UContentListener::Create());
    std::vector<std::string> Seen;
    Listener->Bind(Source.Get(), u"onpingEventDelegate",
                   [&](const FParamBlock& P)
                   {
                       Seen.push_back(P.Get<FString>(u"message").ToUtf8() +
                                      std::to_string(P.Get<TArray<uint8>>(u"byteArray").Num()));
                   });
    Broadcast(u"m", {9, 9});
    EXPECT_EQ(Seen, (std::vector<std::string>{"m2"}));
    EXPECT_THROW(Listener->Bind(Source.Get(), u"onnoSuchEvent", [](const FParamBlock&) {}),
                 std::invalid_argument);
}

TEST_F(FPingFixture, AnObjectUnderConstructionExistsForBinding)
{
    GSourceToBindInConstructor = Source.Get();
    TStrongObjectPtr<USelfBindingHandler> Handler(NewObject<USelfBindingHandler>());
    GSourceToBindInConstructor = nullptr;
    Handler->Log = &Log;
    Handler->Tag = "self";
    EXPECT_EQ(Event().NumBindings(), 2); // the second binding kept the first
    Broadcast(u"c");
    EXPECT_EQ(Log, (std::vector<std::string>{"self:c:0", "self:c:0"}));
    // Inherited reflected functions are found by name.
    EXPECT_NE(Handler->GetClass()->FindFunctionByName(u"handlePing"), nullptr);
}
