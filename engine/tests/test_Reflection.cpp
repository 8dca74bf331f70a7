/*
 * Checks the reflection layer from registration to call. Two sample classes and an enumeration are
 * registered with named parameters, then found by path or name and called through parameter blocks
 * instead of directly. The tests cover outputs and return values, whether by-value inputs are
 * copied or moved, static functions, enumeration lookup and multicast delegates. Objects made here
 * are held by strong pointers or the root set while in use, since several tests collect garbage on
 * purpose.
 */
#include "reflection/Registration.h"
#include "testing/ContentTestKit.h"

#include <gtest/gtest.h>

// The gap in the values keeps index and value apart: E_Blue has index 1 but value 5, so mixing the
// two up would fail a test.
enum class ETestColour : uint8
{
    E_Red = 0,
    E_Blue = 5,
};
ZV_REFLECT_ENUM(ETestColour)
ZV_IMPLEMENT_ENUM(ETestColour, "/Script/ZvEngineTests", {"E_Red", 0}, {"E_Blue", 5})

ZV_DECLARE_DYNAMIC_MULTICAST_DELEGATE(FtestEventDelegate)

class UReflectedSample : public UObject
{
    ZV_DECLARE_CLASS(UReflectedSample, UObject)
public:
    FtestEventDelegate ontestEventDelegate;
    int32 Calls = 0;

    // Covers a const input, plain inputs, an enumeration, two outputs through references and a
    // return value in one signature. With n, 21 and E_Blue it writes n:21:blue and 42, and returns
    // true.
    bool describe(const FString name, int32 count, ETestColour colour, FString& text, int32& doubled)
    {
        ++Calls;
        text = name + u":" + FString::FromInt(count) + (colour == ETestColour::E_Blue ? u":blue" : u":red");
        doubled = count * 2;
        return count > 0;
    }
    // Takes one array by value and one by const reference. The parts a and b with three bytes give
    // ab3.
    static FString join(TArray<FString> parts, const TArray<uint8>& bytes)
    {
        FString Out;
        for (const FString& P : parts)
            Out += P;
        return Out + FString::FromInt(bytes.Num());
    }
    // Returns a bare pointer that nothing holds, so the caller has to take a strong reference
    // before the next collection.
    static UReflectedSample* make() { return NewObject<UReflectedSample>(); }
};

ZV_IMPLEMENT_CLASS(UReflectedSample, "/Script/ZvEngineTests",
                   [](auto& C)
                   {
                       using namespace ZvReflect;
                       // The descriptors follow the order of the C++ parameters, and their names
                       // are the ones callers use to set and read values.
                       C.Function("describe", &UReflectedSample::describe, FUNC_BlueprintCallable,
                                  {ConstIn("name"), In("count"), In("colour"), Out("text"), Out("doubled")});
                       C.StaticFunction("join", &UReflectedSample::join, FUNC_BlueprintCallable,
                                        {In("parts"), ConstRefIn("bytes")});
                       C.StaticFunction("make", &UReflectedSample::make,
                                        FUNC_BlueprintCallable | FUNC_BlueprintPure, {});
                       // The word template is needed because C has a deduced type, and without it
                       // the angle bracket would be read as a comparison. The signature describes
                       // the event's parameters, and the event property below refers to it.
                       UFunction* Sig = C.template Signature<FString, const TArray<uint8>&>(
                           "testEventDelegate__DelegateSignature", {In("message"), ConstRefIn("byteArray")});
                       C.EventProperty("ontestEventDelegate", &UReflectedSample::ontestEventDelegate, Sig);
                   })

// Records where its by-value text parameter keeps its units.
class UTextTaker : public UObject
{
    ZV_DECLARE_CLASS(UTextTaker, UObject)
public:
    FString Seen;
    const TCHAR* SeenUnits = nullptr;
    void take(FString text)
    {
        // The address is noted before the move, as text no longer owns these units afterwards.
        SeenUnits = text.View().data();
        Seen = std::move(text);
    }
};

ZV_IMPLEMENT_CLASS(UTextTaker, "/Script/ZvEngineTests",
                   [](auto& C)
                   {
                       using namespace ZvReflect;
                       C.Function("take", &UTextTaker::take, FUNC_None, {In("text")});
                   })

// A by-value input is copied from a block that stays as it was (one shared by
// a broadcast) and moved from a block that hands its inputs over.
TEST(Reflection, ByValueInputsAreCopiedFromASharedBlockAndMovedFromAHandedOverOne)
{
    TStrongObjectPtr<UTextTaker> Taker(NewObject<UTextTaker>());
    UFunction* Take = Taker->GetClass()->FindFunctionByName(u"take");
    ASSERT_NE(Take, nullptr);
    // A hundred units do not fit in a string's internal buffer, so a move can pass the same memory
    // along while a copy has to allocate its own.
    const FString Long(std::u16string(100, u'x')); // on the heap, too short to be shared
    for (const bool bHandOver : {false, true})
    {
        SCOPED_TRACE(bHandOver);
        FParamBlock Block = FParamBlock::Make(Take, FString(Long));
        Block.SetHandsOverInputs(bHandOver);
        // The address is read before the call, because a block that hands over its inputs holds an
        // empty string afterwards.
        const TCHAR* BlockUnits = std::get<FString>(Block.Value(0)).View().data();
        Take->Invoke(Taker.Get(), Block);
        EXPECT_EQ(Taker->Seen, Long);
        // The same address means that the text was moved all the way into the parameter; a
        // different one means that it was copied.
        EXPECT_EQ(Taker->SeenUnits == BlockUnits, bHandOver);
        EXPECT_EQ(std::get<FString>(Block.Value(0)), bHandOver ? FString() : Long);
    }
}

TEST(Reflection, CallsByNameWithOutParametersAndReturnValue)
{
    auto* Obj = NewObject<UReflectedSample>();
    TStrongObjectPtr<UReflectedSample> Hold(Obj);
    ZvTest::FCall Call(Obj, u"describe");
    // Inputs are set by name, and the two outputs are left for the call to fill in.
    Call.Arg<FString>(u"name", u"n").Arg<int32>(u"count", 21).Arg(u"colour", ETestColour::E_Blue).Invoke();
    EXPECT_EQ(Call.Get<FString>(u"text"), FString(u"n:21:blue"));
    EXPECT_EQ(Call.Get<int32>(u"doubled"), 42);
    EXPECT_TRUE(Call.Return<bool>());
    EXPECT_EQ(Obj->Calls, 1);

    const UFunction* F = Call.Function();
    // Five declared parameters plus the return value, which comes last under the name ReturnValue.
    ASSERT_EQ(F->GetParams().size(), 6u);
    EXPECT_EQ(F->GetParams()[0].Dir, EParamDir::ConstIn);
    EXPECT_EQ(F->GetParams()[3].Dir, EParamDir::Out);
    EXPECT_EQ(F->GetParams()[5].Name, FString(u"ReturnValue"));
    EXPECT_TRUE(F->HasAnyFunctionFlags(FUNC_HasOutParms));
    // The parameter keeps the enumeration's own name as its type, not that of the underlying
    // uint8.
    EXPECT_EQ(F->GetParams()[2].Type.TypeName, FString(u"ETestColour"));
}

TEST(Reflection, StaticFunctionsAndEnumerations)
{
    // The class is found under its script path, where its name lacks the leading U.
    UClass* Class = FReflection::FindClass(u"/Script/ZvEngineTests.ReflectedSample");
    ASSERT_NE(Class, nullptr);
    ZvTest::FCall Join(Class, u"join");
    Join.Arg(u"parts", TArray<FString>{u"a", u"b"}).Arg(u"bytes", TArray<uint8>{1, 2, 3}).Invoke();
    EXPECT_EQ(Join.Return<FString>(), FString(u"ab3"));
    // The flag is set although join has no output parameter as such, just a const reference and a
    // return value.
    EXPECT_TRUE(Join.Function()->HasAnyFunctionFlags(FUNC_HasOutParms));

    UEnum* E = FReflection::FindEnum(u"ETestColour");
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->NumEnums(), 2);
    EXPECT_EQ(E->GetNameByIndex(1), FString(u"ETestColour::E_Blue"));
    EXPECT_EQ(E->GetValueByName(u"E_Blue"), 5);

    std::vector<FString> Names;
    for (UFunction* F : Class->GetFunctionList())
        Names.push_back(F->GetName());
    // The delegate's signature is listed as a function too, after the callable ones and in order
    // of registration.
    EXPECT_EQ(Names,
              (std::vector<FString>{u"describe", u"join", u"make", u"testEventDelegate__DelegateSignature"}));
    // describe needs an object, so asking for it through the class alone is refused with an
    // exception.
    EXPECT_THROW(ZvTest::FCall(Class, u"describe"), std::invalid_argument);
}

TEST(Reflection, DelegateBroadcastReachesBoundHandlersInOrder)
{
    auto* Source = NewObject<UReflectedSample>();
    TStrongObjectPtr<UReflectedSample> Hold(Source);
    std::vector<std::string> Seen;
    TStrongObjectPtr<UContentListener> L1(UContentListener::Create());
    L1->Bind(Source, u"ontestEventDelegate",
             [&](const FParamBlock& P)
             {
                 Seen.push_back("1:" + P.Get<FString>(u"message").ToUtf8() +
                                std::to_string(P.Get<TArray<uint8>>(u"byteArray").Num()));
             });
    {
        // No strong pointer is taken here, and being bound does not keep a listener alive, so the
        // next collection can reclaim it.
        UContentListener* Temp = UContentListener::Create();
        Temp->Bind(Source, u"ontestEventDelegate", [&](const FParamBlock&) { Seen.push_back("gone"); });
    }
    CollectGarbage(); // the unreferenced listener goes away
    TStrongObjectPtr<UContentListener> L2(UContentListener::Create());
    L2->Bind(Source, u"ontestEventDelegate",
             [&](const FParamBlock& P) { Seen.push_back("2:" + P.Get<FString>(u"message").ToUtf8()); });
    EXPECT_EQ(ZvTest::NumBindings(Source, u"ontestEventDelegate"), 2); // the stale binding was dropped

    // The block is laid out from the signature function, so its names match the ones the handlers
    // read.
    FParamBlock Block(Source->GetClass()->FindFunctionByName(u"testEventDelegate__DelegateSignature"));
    Block.Set<FString>(u"message", u"hi");
    Block.Set(u"byteArray", TArray<uint8>{7});
    Source->ontestEventDelegate.ProcessMulticastDelegate(Block);
    // Handlers run in the order they were bound. The first one appends the byte count, so hi with
    // one byte becomes 1:hi1.
    EXPECT_EQ(Seen, (std::vector<std::string>{"1:hi1", "2:hi"}));
}

TEST(Objects, WeakReferenceAfterCollection)
{
    TWeakObjectPtr<UReflectedSample> Weak;
    {
        TStrongObjectPtr<UReflectedSample> Strong(NewObject<UReflectedSample>());
        Weak = Strong.Get();
        CollectGarbage();
        EXPECT_TRUE(Weak.IsValid());
    }
    UReflectedSample* Rooted = NewObject<UReflectedSample>();
    Rooted->AddToRoot();
    // Strong went out of scope above, so its object is reclaimed here while the rooted one stays.
    CollectGarbage();
    EXPECT_FALSE(Weak.IsValid());
    EXPECT_FALSE(Weak.Pin());
    TWeakObjectPtr<UReflectedSample> WeakRooted(Rooted);
    EXPECT_TRUE(WeakRooted.IsValid());
    // Being in the root set keeps the memory but not the validity: once marked, the object fails
    // both checks although it still exists.
    Rooted->MarkPendingKill();
    EXPECT_FALSE(WeakRooted.IsValid());
    EXPECT_FALSE(IsValid(Rooted));
    // A marked object is still kept while it is rooted, so it has to leave the root set before the
    // collection can take it.
    Rooted->RemoveFromRoot();
    CollectGarbage();
    EXPECT_EQ(WeakRooted.Get(), nullptr);
}
