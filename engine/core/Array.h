/*
 * Wraps a std::vector and forwards to it, with int32 counts and indices in place of size_t.
 * Elements sit contiguously in the one vector, which Std() also exposes, so changes made there
 * show through the other methods. Indexing, Last, Pop and RemoveAt do no range check; callers test
 * with IsValidIndex or IsEmpty first. Growth can reallocate and then invalidates pointers,
 * references and iterators.
 */
#pragma once

#include "core/CoreTypes.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

// Dynamic array with the engine's spelling over std::vector.
template <typename T> class TArray
{
public:
    using value_type = T;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    TArray() = default;
    TArray(std::initializer_list<T> Init) : Items(Init) {}
    // Copies Count elements; the array keeps no link to Data.
    TArray(const T* Data, int32 Count) : Items(Data, Data + Count) {}
    explicit TArray(std::vector<T> From) : Items(std::move(From)) {}

    int32 Num() const { return static_cast<int32>(Items.size()); }
    bool IsEmpty() const { return Items.empty(); }
    bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Num(); }

    T* GetData() { return Items.data(); }
    const T* GetData() const { return Items.data(); }

    T& operator[](int32 Index) { return Items[static_cast<size_t>(Index)]; }
    const T& operator[](int32 Index) const { return Items[static_cast<size_t>(Index)]; }

    // Returns the index of the new item, which is the old Num().
    int32 Add(const T& Item)
    {
        Items.push_back(Item);
        return Num() - 1;
    }
    int32 Add(T&& Item)
    {
        Items.push_back(std::move(Item));
        return Num() - 1;
    }
    // The returned reference holds only until a later growth reallocates the storage.
    template <typename... Args> T& Emplace_GetRef(Args&&... A)
    {
        return Items.emplace_back(std::forward<Args>(A)...);
    }
    template <typename... Args> int32 Emplace(Args&&... A)
    {
        Items.emplace_back(std::forward<Args>(A)...);
        return Num() - 1;
    }
    void Append(const T* Data, int32 Count) { Items.insert(Items.end(), Data, Data + Count); }
    void Append(const TArray& Other) { Items.insert(Items.end(), Other.Items.begin(), Other.Items.end()); }
    // Grows by Count default-constructed items and returns the old size.
    int32 AddUninitialized(int32 Count)
    {
        const int32 Old = Num();
        Items.resize(Items.size() + static_cast<size_t>(Count));
        return Old;
    }
    void SetNum(int32 Count) { Items.resize(static_cast<size_t>(Count)); }
    // Overwrites existing items too, whereas SetNum keeps those below Count and value-initialises
    // only the added ones.
    void SetNumZeroed(int32 Count) { Items.assign(static_cast<size_t>(Count), T{}); }
    void Reserve(int32 Count) { Items.reserve(static_cast<size_t>(Count)); }
    void Empty(int32 Slack = 0)
    {
        // clear() keeps the capacity, so Slack can only raise it, and refilling to the earlier
        // size needs no allocation.
        Items.clear();
        if (Slack > 0)
            Items.reserve(static_cast<size_t>(Slack));
    }
    void Reset() { Items.clear(); }
    // Index and Index + Count must both lie within 0..Num(); later items shift down, keeping their
    // order.
    void RemoveAt(int32 Index, int32 Count = 1)
    {
        Items.erase(Items.begin() + Index, Items.begin() + Index + Count);
    }
    int32 Remove(const T& Item)
    {
        const auto Old = Items.size();
        // Moves the kept items forward in order, then cuts the tail: removing 1 from {1, 2, 1, 3}
        // leaves {2, 3} and returns 2.
        Items.erase(std::remove(Items.begin(), Items.end(), Item), Items.end());
        return static_cast<int32>(Old - Items.size());
    }
    bool Contains(const T& Item) const { return std::find(Items.begin(), Items.end(), Item) != Items.end(); }
    // Linear search for the first match, or -1 when there is none.
    int32 Find(const T& Item) const
    {
        auto It = std::find(Items.begin(), Items.end(), Item);
        return It == Items.end() ? -1 : static_cast<int32>(It - Items.begin());
    }
    T& Last() { return Items.back(); }
    const T& Last() const { return Items.back(); }
    // Needs a non-empty array. The item is moved out before its slot is destroyed.
    T Pop()
    {
        T Item = std::move(Items.back());
        Items.pop_back();
        return Item;
    }

    iterator begin() { return Items.begin(); }
    iterator end() { return Items.end(); }
    const_iterator begin() const { return Items.begin(); }
    const_iterator end() const { return Items.end(); }

    std::vector<T>& Std() { return Items; }
    const std::vector<T>& Std() const { return Items; }

    friend bool operator==(const TArray& A, const TArray& B) { return A.Items == B.Items; }

private:
    std::vector<T> Items;
};
