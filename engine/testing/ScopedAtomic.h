#pragma once

#include <atomic>

namespace ZvTest
{
// Sets an atomic setting for one scope and puts the old value back after it.
template <typename T> class TScopedAtomic
{
public:
    TScopedAtomic(std::atomic<T>& InTarget, T Value) : Target(InTarget), Old(InTarget.exchange(Value)) {}
    ~TScopedAtomic() { Target = Old; }
    TScopedAtomic(const TScopedAtomic&) = delete;
    TScopedAtomic& operator=(const TScopedAtomic&) = delete;

private:
    std::atomic<T>& Target;
    const T Old;
};
} // namespace ZvTest
