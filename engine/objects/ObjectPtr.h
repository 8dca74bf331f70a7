#pragma once

#include "objects/Object.h"

// Strong reference: keeps its object from being collected.
template <typename T> class TStrongObjectPtr
{
public:
    TStrongObjectPtr() = default;
    explicit TStrongObjectPtr(T* Object)
        : Ptr(Object ? std::static_pointer_cast<T>(static_cast<UObject*>(Object)->shared_from_this())
                     : nullptr)
    {
    }
    explicit TStrongObjectPtr(std::shared_ptr<T> Object) : Ptr(std::move(Object)) {}
    T* Get() const { return Ptr.get(); }
    T* operator->() const { return Ptr.get(); }
    explicit operator bool() const { return Ptr != nullptr; }
    void Reset() { Ptr.reset(); }

private:
    std::shared_ptr<T> Ptr;
};

// Game thread only: keeps a live object from being collected while held, like
// a strong reference, without touching its shared count (collection runs on
// the game thread too).
template <typename T> class TGameThreadPin
{
public:
    explicit TGameThreadPin(T* Object) : Ptr(Object)
    {
        if (Ptr)
            ++static_cast<UObject*>(Ptr)->GameThreadPins;
    }
    ~TGameThreadPin()
    {
        if (Ptr)
            --static_cast<UObject*>(Ptr)->GameThreadPins;
    }
    TGameThreadPin(const TGameThreadPin&) = delete;
    TGameThreadPin& operator=(const TGameThreadPin&) = delete;
    T* Get() const { return Ptr; }
    T* operator->() const { return Ptr; }
    explicit operator bool() const { return Ptr != nullptr; }

private:
    T* Ptr;
};

// Weak reference: tells whether its object still exists. Get is for the game
// thread; Pin gives a strong reference that is safe on any thread.
template <typename T> class TWeakObjectPtr
{
public:
    TWeakObjectPtr() = default;
    TWeakObjectPtr(const T* Object)
        : Item(Object ? static_cast<const UObject*>(Object)->GetObjectItem() : nullptr)
    {
    }
    template <typename U> TWeakObjectPtr(const TWeakObjectPtr<U>& Other) : Item(Other.GetItem()) {}

    T* Get() const { return Item && Item->Alive.load() ? static_cast<T*>(Item->Raw) : nullptr; }
    TStrongObjectPtr<T> Pin() const
    {
        if (!Item || !Item->Alive.load())
            return {};
        std::shared_ptr<UObject> Locked = Item->Object.lock();
        // Collection may have started meanwhile: hand out no object it has claimed.
        if (!Locked || !Item->Alive.load())
            return {};
        return TStrongObjectPtr<T>(std::static_pointer_cast<T>(std::move(Locked)));
    }
    bool IsValid() const
    {
        T* Object = Get();
        return Object && !static_cast<UObject*>(Object)->IsPendingKill();
    }
    // Whether the object no longer exists (collected or destroyed); an object
    // still under construction exists.
    bool IsGone() const { return !Item || Item->Gone.load(); }
    // The identity alone: whether both name one object, alive or not.
    bool HasSameObject(const UObject* Other) const { return Other && Item == Other->GetObjectItem(); }
    const std::shared_ptr<FObjectItem>& GetItem() const { return Item; }
    void Reset() { Item.reset(); }

private:
    std::shared_ptr<FObjectItem> Item;
};
