/*
 * Checks the life of reflected objects: construction by the factory, the per-class default object,
 * strong, weak and rooted references, and garbage collection. A probe class counts its default
 * constructions and its destructions, and the tests set those counts and the return value of
 * CollectGarbage against what should have been reclaimed. Because that return value covers every
 * object in the process, each test has to start with nothing left to collect. Two tests add a
 * worker thread, one pinning an object during collection and one creating it.
 */
#include "reflection/Registration.h"
#include "testing/ContentTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// An object whose constructor sets one field and leaves the others alone.
class UFactoryProbe : public UObject
{
    ZV_DECLARE_CLASS(UFactoryProbe, UObject)
public:
    // The flags are read inside the constructor, so the factory must have set them before it runs;
    // otherwise the default object would go uncounted.
    UFactoryProbe() : Touched(5)
    {
        if (HasAnyFlags(RF_ClassDefaultObject))
            ++DefaultConstructions;
    }
    ~UFactoryProbe() override { ++Destroyed; }

    // Touched is the one field the constructor sets. The plain fields after it have no
    // initialisers on purpose: their values show what the memory held before construction.
    int32 Touched;
    int32 Untouched;
    bool Flag;
    UObject* Pointer;
    TStrongObjectPtr<UObject> Held;

    // The counters are atomic because probes are also created on worker threads.
    static inline std::atomic<int> DefaultConstructions{0};
    static inline std::atomic<int> Destroyed{0};
};

ZV_IMPLEMENT_CLASS(UFactoryProbe, "/Script/ZvEngineTests", [](auto&) {})

namespace
{
// GoogleTest builds a new fixture for each test, so this initialiser collects before every test
// body. Without it, an object dropped by an earlier test would be added to the exact counts
// expected below.
struct ObjectsTest : testing::Test
{
    const int32 Leftovers = CollectGarbage(); // objects released by earlier tests
};
} // namespace

TEST_F(ObjectsTest, StartUpConstructsOneDefaultObjectPerClass)
{
    UClass* Class = FReflection::FindClass(u"/Script/ZvEngineTests.FactoryProbe");
    ASSERT_EQ(Class, UFactoryProbe::StaticClass());
    UObject* Default = Class->GetDefaultObject();
    ASSERT_NE(Default, nullptr);
    EXPECT_TRUE(Default->HasAnyFlags(RF_ClassDefaultObject));
    EXPECT_TRUE(Default->IsRooted());
    EXPECT_EQ(Default->GetClass(), Class);
    EXPECT_EQ(UFactoryProbe::DefaultConstructions.load(), 1);
    FEngineLoop::PreInit(); // a second start-up does nothing
    EXPECT_EQ(UFactoryProbe::DefaultConstructions.load(), 1);
    EXPECT_EQ(Class->GetDefaultObject(), Default);
}

TEST_F(ObjectsTest, TheFactoryZeroFillsBeforeConstructing)
{
    UFactoryProbe* Object = NewObject<UFactoryProbe>();
    // A new object has no reference of its own, so it is held before anything can collect.
    TStrongObjectPtr<UFactoryProbe> Hold(Object);
    EXPECT_EQ(Object->Touched, 5);
    EXPECT_EQ(Object->Untouched, 0);
    EXPECT_FALSE(Object->Flag);
    EXPECT_EQ(Object->Pointer, nullptr);
    EXPECT_FALSE(Object->HasAnyFlags(RF_ClassDefaultObject));
    EXPECT_TRUE(Object->IsA(UObject::StaticClass()));
    EXPECT_EQ(Cast<UFactoryProbe>(static_cast<UObject*>(Object)), Object);
}

TEST_F(ObjectsTest, CollectionReclaimsWhatNothingRefersTo)
{
    const int DestroyedBefore = UFactoryProbe::Destroyed.load();
    // Weak references let the test watch the three objects without keeping them alive.
    TWeakObjectPtr<UFactoryProbe> Outer, Inner, Rooted;
    {
        UFactoryProbe* A = NewObject<UFactoryProbe>();
        UFactoryProbe* B = NewObject<UFactoryProbe>();
        A->Held = TStrongObjectPtr<UObject>(B); // only A refers to B
        Outer = A;
        Inner = B;
        UFactoryProbe* R = NewObject<UFactoryProbe>();
        R->AddToRoot();
        Rooted = R;
    }
    EXPECT_TRUE(Outer.IsValid() && Inner.IsValid());
    // A goes first, which frees B in the same collection.
    EXPECT_EQ(CollectGarbage(), 2);
    EXPECT_FALSE(Outer.IsValid());
    EXPECT_EQ(Inner.Get(), nullptr);
    EXPECT_EQ(UFactoryProbe::Destroyed.load(), DestroyedBefore + 2);
    ASSERT_TRUE(Rooted.IsValid()); // the root set keeps it
    // Once out of the root set the object has no reference left, so the next collection takes
    // exactly that one.
    Rooted.Get()->RemoveFromRoot();
    EXPECT_EQ(CollectGarbage(), 1);
    EXPECT_FALSE(Rooted.Pin());
    EXPECT_EQ(CollectGarbage(), 0);
}

TEST_F(ObjectsTest, WeakReferenceAfterCollectionAndPendingKill)
{
    TWeakObjectPtr<UFactoryProbe> Weak;
    EXPECT_FALSE(Weak.IsValid());
    {
        TStrongObjectPtr<UFactoryProbe> Strong(NewObject<UFactoryProbe>());
        Weak = Strong.Get();
        EXPECT_EQ(CollectGarbage(), 0); // held strongly
        EXPECT_EQ(Weak.Get(), Strong.Get());
        Strong->MarkPendingKill();
        EXPECT_TRUE(Strong->IsPendingKill());
        EXPECT_FALSE(Weak.IsValid()); // exists, but pending kill
        // Get still returns a pending-kill object as long as it exists, whereas IsValid already
        // refuses it.
        EXPECT_NE(Weak.Get(), nullptr);
        EXPECT_FALSE(IsValid(Strong.Get()));
    }
    EXPECT_EQ(CollectGarbage(), 1);
    EXPECT_EQ(Weak.Get(), nullptr);
    EXPECT_FALSE(Weak.Pin());
    EXPECT_FALSE(IsValid(nullptr));
}

TEST_F(ObjectsTest, PinningOnAWorkerThreadWhileTheGameThreadCollects)
{
    // The worker holds a weak reference only; whatever it pins stays whole
    // while it holds it, and once collected the object is never handed out.
    for (int Round = 0; Round < 20; ++Round)
    {
        TStrongObjectPtr<UFactoryProbe> Strong(NewObject<UFactoryProbe>());
        const TWeakObjectPtr<UFactoryProbe> Weak(Strong.Get());
        std::atomic<bool> SawGone{false};
        std::atomic<int> Broken{0};
        std::thread Worker(
            [&]
            {
                // The limit on turns lets the worker finish, and the join below return, even if
                // the object never goes away.
                for (int I = 0; I < 200000 && !SawGone; ++I)
                {
                    TStrongObjectPtr<UFactoryProbe> Pinned = Weak.Pin();
                    if (!Pinned)
                        SawGone = true;
                    else if (Pinned->Touched != 5)
                        ++Broken;
                }
            });
        // The last lasting strong reference is dropped while the worker is already running, so
        // collection and pinning really compete.
        Strong.Reset();
        // A collection may return 0 because the worker holds a pin at that moment, so it is tried
        // again. The pin taken in this condition is a temporary that ends with the condition and
        // cannot keep the object alive through the next attempt.
        while (!SawGone && CollectGarbage() == 0 && Weak.Pin())
            std::this_thread::yield();
        Worker.join();
        EXPECT_EQ(Broken.load(), 0);
        CollectGarbage();
        EXPECT_FALSE(Weak.Pin());
    }
}

TEST_F(ObjectsTest, ObjectsMadeOnAWorkerThreadAreCollectedToo)
{
    TWeakObjectPtr<UFactoryProbe> Weak;
    std::thread Worker([&] { Weak = NewObject<UFactoryProbe>(); });
    // The join makes the worker's write to Weak visible here before it is read.
    Worker.join();
    EXPECT_TRUE(Weak.IsValid());
    EXPECT_EQ(CollectGarbage(), 1);
    EXPECT_FALSE(Weak.IsValid());
}
