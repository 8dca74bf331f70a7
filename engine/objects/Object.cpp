/*
 * Gives objects their identity and decides when they are reclaimed. NewObject sets up an
 * FObjectConstruction, from which the UObject constructor takes its class, name and item; the
 * object is then published and added to the registry, which shares its ownership. CollectGarbage
 * drops what the registry alone holds, while the item lives on to tell weak references.
 */
#include "objects/Object.h"

#include "reflection/Reflection.h"

#include <mutex>
#include <vector>

namespace
{
thread_local FObjectConstruction* CurrentConstruction = nullptr;

struct FRegistryState
{
    std::mutex Mutex; // guards Objects
    std::vector<std::shared_ptr<UObject>> Objects;
};

FRegistryState& Registry()
{
    static FRegistryState* State = new FRegistryState; // lives for the whole process
    return *State;
}
} // namespace

FObjectConstruction::FObjectConstruction(UClass* InClass, UObject* InOuter, const FString& InName,
                                         EObjectFlags InFlags)
    : Item(std::make_shared<FObjectItem>()), Class(InClass), Outer(InOuter), Name(InName), Flags(InFlags),
      Previous(CurrentConstruction)
{
    CurrentConstruction = this;
}

FObjectConstruction::~FObjectConstruction()
{
    // Back to the enclosing construction, so that a constructor may itself call NewObject.
    CurrentConstruction = Previous;
}

void FObjectConstruction::Apply(UObject& Object)
{
    FObjectConstruction* C = CurrentConstruction;
    // Raw is already set when the object under construction has taken the identity: a UObject
    // member is constructed after its owner's UObject base and must not take it again.
    if (!C || C->Item->Raw)
    {
        // Made outside NewObject (an embedded or stack object): its own identity.
        Object.Item = std::make_shared<FObjectItem>();
        Object.Item->Raw = &Object;
        return;
    }
    C->Item->Raw = &Object;
    Object.Item = C->Item;
    Object.Class = C->Class;
    Object.Outer = C->Outer;
    Object.Name = C->Name;
    Object.ObjectFlags = C->Flags;
}

void FObjectConstruction::Publish(const std::shared_ptr<UObject>& Object)
{
    // Set before Alive, so a thread that sees Alive true also finds the pointer to lock.
    Item->Object = Object;
    Item->Alive.store(true);
}

UObject::UObject()
{
    FObjectConstruction::Apply(*this);
}

UObject::~UObject()
{
    if (Item)
    {
        Item->Alive.store(false);
        Item->Gone.store(true);
    }
}

bool UObject::IsA(const UClass* Other) const
{
    for (const UClass* C = Class; C; C = C->GetSuperClass())
        if (C == Other)
            return true;
    return false;
}

void UObject::ProcessEvent(UFunction* Function, FParamBlock& Params)
{
    if (Function)
        Function->Invoke(this, Params);
}

namespace FObjectRegistry
{
void Add(std::shared_ptr<UObject> Object)
{
    auto& R = Registry();
    std::lock_guard Lock(R.Mutex);
    R.Objects.push_back(std::move(Object));
}

int32 NumObjects()
{
    auto& R = Registry();
    std::lock_guard Lock(R.Mutex);
    return static_cast<int32>(R.Objects.size());
}
} // namespace FObjectRegistry

int32 CollectGarbage()
{
    auto& R = Registry();
    int32 Total = 0;
    // Destroying one object can free another. If A holds the only outside reference to B, the
    // first pass takes A, the second B, the third finds nothing, and the total is 2.
    while (true)
    {
        std::vector<std::shared_ptr<UObject>> Unreachable;
        {
            std::lock_guard Lock(R.Mutex);
            auto& Objects = R.Objects;
            for (size_t I = 0; I < Objects.size();)
            {
                UObject* Object = Objects[I].get();
                // A count of 1 is the registry's own reference.
                if (!Object->IsRooted() && Object->GameThreadPins == 0 && Objects[I].use_count() == 1)
                {
                    Object->GetObjectItem()->Alive.store(false);
                    Object->GetObjectItem()->Gone.store(true);
                    Unreachable.push_back(std::move(Objects[I]));
                    Objects[I] = std::move(Objects.back());
                    Objects.pop_back();
                }
                else
                {
                    ++I;
                }
            }
        }
        if (Unreachable.empty())
            break;
        Total += static_cast<int32>(Unreachable.size());
        Unreachable.clear(); // destructors run outside the lock
    }
    return Total;
}
