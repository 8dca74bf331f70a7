#pragma once

#include "core/String.h"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// Key hashing and comparison for TMap. Text keys match ignoring ASCII case.
template <typename K> struct TDefaultMapKeyFuncs
{
    using Hash = std::hash<K>;
    using Equal = std::equal_to<K>;
};
template <> struct TDefaultMapKeyFuncs<FString>
{
    using Hash = FStringCaseInsensitiveHash;
    using Equal = FStringCaseInsensitiveEqual;
};

// Map whose iteration order is slot order. Removing frees a slot; an addition
// takes the most recently freed slot, else a new one at the end. Adding an
// existing key replaces the entry in place (the stored key is replaced too).
template <typename K, typename V, typename KeyFuncs = TDefaultMapKeyFuncs<K>> class TMap
{
public:
    struct FPair
    {
        K Key;
        V Value;
    };

    V& Add(const K& Key, V Value)
    {
        auto It = Index.find(Key);
        if (It != Index.end())
        {
            FPair& Slot = *Slots[It->second];
            // The index node keeps the original key; both compare equal.
            Slot.Key = Key;
            Slot.Value = std::move(Value);
            return Slot.Value;
        }
        size_t SlotIndex;
        if (!FreeSlots.empty())
        {
            SlotIndex = FreeSlots.back();
            FreeSlots.pop_back();
            Slots[SlotIndex].emplace(FPair{Key, std::move(Value)});
        }
        else
        {
            SlotIndex = Slots.size();
            Slots.emplace_back(FPair{Key, std::move(Value)});
        }
        Index.emplace(Key, SlotIndex);
        return Slots[SlotIndex]->Value;
    }

    // Returns the number of entries removed (0 or 1).
    int32 Remove(const K& Key)
    {
        auto It = Index.find(Key);
        if (It == Index.end())
            return 0;
        const size_t SlotIndex = It->second;
        Index.erase(It);
        Slots[SlotIndex].reset();
        FreeSlots.push_back(SlotIndex);
        return 1;
    }

    V* Find(const K& Key)
    {
        auto It = Index.find(Key);
        return It == Index.end() ? nullptr : &Slots[It->second]->Value;
    }
    const V* Find(const K& Key) const
    {
        auto It = Index.find(Key);
        return It == Index.end() ? nullptr : &Slots[It->second]->Value;
    }
    // Copy of the value, or V{} when absent.
    V FindRef(const K& Key) const
    {
        const V* Found = Find(Key);
        return Found ? *Found : V{};
    }
    bool Contains(const K& Key) const { return Index.count(Key) != 0; }
    V& operator[](const K& Key)
    {
        V* Found = Find(Key);
        return Found ? *Found : Add(Key, V{});
    }
    int32 Num() const { return static_cast<int32>(Index.size()); }
    bool IsEmpty() const { return Index.empty(); }
    void Empty()
    {
        Slots.clear();
        FreeSlots.clear();
        Index.clear();
    }

    void GetKeys(TArray<K>& Out) const
    {
        Out.Reset();
        for (const auto& Pair : *this)
            Out.Add(Pair.Key);
    }

    template <typename Slot, typename Pair> class TIterator
    {
    public:
        TIterator(Slot* It, Slot* End) : Cur(It), Last(End) { Skip(); }
        Pair& operator*() const { return **Cur; }
        Pair* operator->() const { return &**Cur; }
        TIterator& operator++()
        {
            ++Cur;
            Skip();
            return *this;
        }
        bool operator!=(const TIterator& O) const { return Cur != O.Cur; }
        bool operator==(const TIterator& O) const { return Cur == O.Cur; }

    private:
        void Skip()
        {
            while (Cur != Last && !Cur->has_value())
                ++Cur;
        }
        Slot* Cur;
        Slot* Last;
    };
    using iterator = TIterator<std::optional<FPair>, FPair>;
    using const_iterator = TIterator<const std::optional<FPair>, const FPair>;
    iterator begin() { return iterator(Slots.data(), Slots.data() + Slots.size()); }
    iterator end() { return iterator(Slots.data() + Slots.size(), Slots.data() + Slots.size()); }
    const_iterator begin() const { return const_iterator(Slots.data(), Slots.data() + Slots.size()); }
    const_iterator end() const
    {
        return const_iterator(Slots.data() + Slots.size(), Slots.data() + Slots.size());
    }

private:
    std::vector<std::optional<FPair>> Slots;
    std::vector<size_t> FreeSlots; // most recently freed last
    std::unordered_map<K, size_t, typename KeyFuncs::Hash, typename KeyFuncs::Equal> Index;
};
