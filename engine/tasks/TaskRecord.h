#pragma once

#include "core/CoreTypes.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// How one task is laid out in the task queue's storage: a header of one state
// word, its length in lines and its run/destroy function, then the callable
// built in place (or, when it is too large, a pointer to it on the heap). A
// record takes whole lines of 64 bytes.
namespace TaskRecord
{
inline constexpr uint32 LineBytes = 64;
inline constexpr uint32 HeaderBytes = 16;
// Callables up to this size are built in the record itself.
inline constexpr size_t InlineSize = 2048 - HeaderBytes;

// The state word at the start of a record's first line.
enum EState : uint32
{
    Empty = 0, // nothing published here (yet)
    Ready = 1, // a task (or, when its construction threw, none) is here
    End = 2,   // the rest of the segment is unused
};

// Runs (bRun) or only destroys the callable at Payload.
using FOps = void (*)(void* Payload, bool bRun);

struct FHeader
{
    uint32 State; // accessed through std::atomic_ref only
    uint32 Lines;
    FOps Ops; // null: no task (its construction threw)
};
static_assert(sizeof(FHeader) <= HeaderBytes);

inline std::atomic_ref<uint32> StateOf(unsigned char* Line)
{
    return std::atomic_ref<uint32>(*std::launder(reinterpret_cast<uint32*>(Line)));
}

template <typename F> constexpr bool FitsInline()
{
    using T = std::decay_t<F>;
    return sizeof(T) <= InlineSize && alignof(T) <= HeaderBytes;
}

template <typename F> constexpr uint32 BytesFor()
{
    constexpr size_t Payload = FitsInline<F>() ? sizeof(std::decay_t<F>) : sizeof(void*);
    return uint32((HeaderBytes + Payload + LineBytes - 1) / LineBytes * LineBytes);
}

template <typename T> void InlineOps(void* Payload, bool bRun)
{
    T* Fn = std::launder(static_cast<T*>(Payload));
    struct FDestroy
    {
        T* Fn;
        ~FDestroy() { Fn->~T(); }
    } Destroy{Fn};
    if (bRun)
        (*Fn)();
}

template <typename T> void BoxedOps(void* Payload, bool bRun)
{
    std::unique_ptr<T> Fn(*std::launder(static_cast<T**>(Payload)));
    if (bRun)
        (*Fn)();
}

// Builds a T from Args into the record at Line (Lines long) and publishes it.
// A record whose construction throws is published without a task.
template <typename T, typename... A> void Build(unsigned char* Line, uint32 Lines, A&&... Args)
{
    FHeader* Header = reinterpret_cast<FHeader*>(Line);
    Header->Lines = Lines;
    Header->Ops = nullptr;
    struct FPublish
    {
        unsigned char* Line;
        ~FPublish() { StateOf(Line).store(Ready, std::memory_order_release); }
    } Publish{Line};
    void* Payload = Line + HeaderBytes;
    if constexpr (FitsInline<T>())
    {
        ::new (Payload) T(std::forward<A>(Args)...);
        Header->Ops = &InlineOps<T>;
    }
    else
    {
        T* Boxed = new T(std::forward<A>(Args)...);
        ::new (Payload) T*(Boxed);
        Header->Ops = &BoxedOps<T>;
    }
}
} // namespace TaskRecord
