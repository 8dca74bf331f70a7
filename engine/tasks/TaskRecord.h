#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// One task, held by value in fixed storage: a callable that fits is built in
// place, a larger one is kept on the heap. Run calls it once and destroys it.
class FTaskRecord
{
public:
    static constexpr size_t InlineSize = 768;

    FTaskRecord() = default;
    FTaskRecord(const FTaskRecord&) = delete;
    FTaskRecord& operator=(const FTaskRecord&) = delete;
    ~FTaskRecord() { Reset(); }

    template <typename F> static constexpr bool FitsInline()
    {
        using T = std::decay_t<F>;
        return sizeof(T) <= InlineSize && alignof(T) <= alignof(std::max_align_t) &&
               std::is_nothrow_move_constructible_v<T>;
    }

    // Into an empty record. When the callable's construction throws, the record stays empty.
    template <typename F> void Emplace(F&& Fn)
    {
        using T = std::decay_t<F>;
        if constexpr (FitsInline<F>())
        {
            ::new (static_cast<void*>(Storage)) T(std::forward<F>(Fn));
            Ops = &InlineOps<T>;
        }
        else
        {
            T* Boxed = new T(std::forward<F>(Fn));
            ::new (static_cast<void*>(Storage)) T*(Boxed);
            Ops = &BoxedOps<T>;
        }
    }

    bool IsSet() const { return Ops != nullptr; }

    // Runs the task, then destroys it (also when it throws); an empty record does nothing.
    void Run()
    {
        if (auto* Call = std::exchange(Ops, nullptr))
            Call(Storage, true);
    }
    void Reset()
    {
        if (auto* Call = std::exchange(Ops, nullptr))
            Call(Storage, false);
    }

private:
    using FOps = void (*)(void* Storage, bool bRun);

    template <typename T> static void InlineOps(void* Storage, bool bRun)
    {
        T* Fn = std::launder(static_cast<T*>(Storage));
        struct FDestroy
        {
            T* Fn;
            ~FDestroy() { Fn->~T(); }
        } Destroy{Fn};
        if (bRun)
            (*Fn)();
    }
    template <typename T> static void BoxedOps(void* Storage, bool bRun)
    {
        std::unique_ptr<T> Fn(*std::launder(static_cast<T**>(Storage)));
        if (bRun)
            (*Fn)();
    }

    FOps Ops = nullptr;
    alignas(std::max_align_t) unsigned char Storage[InlineSize];
};
