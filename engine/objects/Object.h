#pragma once

#include "core/String.h"

#include <atomic>
#include <cstring>
#include <memory>

class UClass;
class UFunction;
class FParamBlock;
class UObject;

enum EObjectFlags : uint32
{
    RF_NoFlags = 0,
    RF_ClassDefaultObject = 1u << 0,
    RF_Transient = 1u << 1,
};

// Identity shared by an object and its weak references.
struct FObjectItem
{
    std::weak_ptr<UObject> Object; // set once construction has finished
    UObject* Raw = nullptr;
    std::atomic<bool> Alive{false}; // false before construction ends and once collected
    std::atomic<bool> Gone{false};  // true once collected or destroyed: the object no longer exists
};

// Base of every engine object. Objects are made by NewObject, kept alive by
// the root set or by strong references, and reclaimed by CollectGarbage.
class UObject : public std::enable_shared_from_this<UObject>
{
public:
    using Super = UObject;
    static constexpr const char* StaticClassNativeName = "UObject";
    static UClass* StaticClass();

    UObject();
    virtual ~UObject();
    UObject(const UObject&) = delete;
    UObject& operator=(const UObject&) = delete;

    UClass* GetClass() const { return Class; }
    const FString& GetName() const { return Name; }
    UObject* GetOuter() const { return Outer; }
    bool HasAnyFlags(EObjectFlags Flags) const { return (ObjectFlags & Flags) != 0; }
    bool IsA(const UClass* Other) const;

    void AddToRoot() { Rooted.store(true); }
    void RemoveFromRoot() { Rooted.store(false); }
    bool IsRooted() const { return Rooted.load(); }
    void MarkPendingKill() { PendingKill.store(true); }
    bool IsPendingKill() const { return PendingKill.load(); }

    const std::shared_ptr<FObjectItem>& GetObjectItem() const { return Item; }

    // Calls a reflected function of this object with a parameter block.
    void ProcessEvent(UFunction* Function, FParamBlock& Params);

private:
    friend struct FObjectConstruction;
    template <typename T> friend class TGameThreadPin;
    friend int32 CollectGarbage();

    std::shared_ptr<FObjectItem> Item;
    UClass* Class = nullptr;
    UObject* Outer = nullptr;
    FString Name;
    EObjectFlags ObjectFlags = RF_NoFlags;
    std::atomic<bool> Rooted{false};
    std::atomic<bool> PendingKill{false};
    // Game thread only: pins held by calls under way (TGameThreadPin); collection passes a pinned object by.
    uint32 GameThreadPins = 0;
};

// Set around the construction of one object so that UObject's constructor can
// pick up its identity and class.
struct FObjectConstruction
{
    FObjectConstruction(UClass* Class, UObject* Outer, const FString& Name, EObjectFlags Flags);
    ~FObjectConstruction();
    static void Apply(UObject& Object);
    void Publish(const std::shared_ptr<UObject>& Object);

    std::shared_ptr<FObjectItem> Item;
    UClass* Class;
    UObject* Outer;
    FString Name;
    EObjectFlags Flags;
    FObjectConstruction* Previous;
};

// Global list of live objects; owns them for the garbage collector.
namespace FObjectRegistry
{
void Add(std::shared_ptr<UObject> Object);
int32 NumObjects();
} // namespace FObjectRegistry

// Reclaims every object that is not in the root set and that nothing else
// holds a strong reference to. Game thread only.
int32 CollectGarbage();

// Allocator of the object factory: hands out zero-filled memory, so an object
// is zero-filled before its constructor runs.
template <typename T> struct TZeroedObjectAllocator
{
    using value_type = T;
    TZeroedObjectAllocator() = default;
    template <typename U> TZeroedObjectAllocator(const TZeroedObjectAllocator<U>&) {}
    T* allocate(std::size_t Count)
    {
        T* Memory = std::allocator<T>().allocate(Count);
        std::memset(static_cast<void*>(Memory), 0, Count * sizeof(T));
        return Memory;
    }
    void deallocate(T* Memory, std::size_t Count) { std::allocator<T>().deallocate(Memory, Count); }
    template <typename U> bool operator==(const TZeroedObjectAllocator<U>&) const { return true; }
};

template <typename T>
T* NewObject(UObject* Outer = nullptr, const FString& Name = FString(), EObjectFlags Flags = RF_NoFlags)
{
    FObjectConstruction Construction(T::StaticClass(), Outer, Name, Flags);
    std::shared_ptr<T> Object = std::allocate_shared<T>(TZeroedObjectAllocator<T>());
    Construction.Publish(Object);
    FObjectRegistry::Add(Object);
    return Object.get();
}

// Valid: not null and not pending kill.
inline bool IsValid(const UObject* Object)
{
    return Object && !Object->IsPendingKill();
}

template <typename T> T* Cast(UObject* Object)
{
    return dynamic_cast<T*>(Object);
}
