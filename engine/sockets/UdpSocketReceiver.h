#pragma once

#include "objects/ObjectPtr.h"
#include "sockets/Sockets.h"
#include "threads/Runnable.h"
#include "threads/RunnableThread.h"

#include <atomic>
#include <functional>
#include <memory>

using FArrayReaderPtr = std::shared_ptr<TArray<uint8>>;

// Receives datagrams on its own named thread and hands each one, in arrival
// order, with its sender's endpoint, to a handler bound through a weak object
// reference; once the object is gone the handler is not called. Stop makes the
// thread end after its current wait. The buffer a handler is given holds that
// datagram's bytes only; a handler that holds the only reference may move them
// out (the next datagram gets a buffer of its own).
class FUdpSocketReceiver : public FRunnable
{
public:
    FUdpSocketReceiver(FSocketRef InSocket, const FTimespan& InWaitTime, const FString& InThreadName,
                       int32 InMaxReadBufferSize = 65507);
    // Stops the thread and waits for it (or lets it finish on its own when
    // called on the receiver's thread).
    ~FUdpSocketReceiver() override;

    // Binds a member of a UObject-derived class, held weakly.
    template <typename T>
    void BindWeak(T* Object, void (T::*Handler)(const FArrayReaderPtr&, const FIPv4Endpoint&))
    {
        TWeakObjectPtr<T> Weak(Object);
        DataHandler = [Weak, Handler](const FArrayReaderPtr& Data, const FIPv4Endpoint& Sender)
        {
            if (TStrongObjectPtr<T> Pinned = Weak.Pin())
                (Pinned.Get()->*Handler)(Data, Sender);
        };
    }
    // Binds any callable (tests).
    void BindCallable(std::function<void(const FArrayReaderPtr&, const FIPv4Endpoint&)> Handler)
    {
        DataHandler = std::move(Handler);
    }

    // Set before Start: once Lifetime has passed since the thread started and
    // it has not been stopped, the thread calls OnEnd (on itself) and ends.
    void EndAfter(const FTimespan& Lifetime, std::function<void()> OnEnd);

    // Starts the thread; false when it cannot be created.
    bool Start();
    // Asks the thread to end after its current wait; does not wait.
    void Stop() override;
    // Stop, then wait for the thread (unless called on it).
    void StopAndWait();
    const FString& GetThreadName() const { return ThreadName; }
    bool IsRunning() const;

    // The receive loop; the engine thread runs it after Start.
    uint32 Run() override;

private:
    // What the receive loop uses. Shared with the engine thread so that it
    // outlives this object when the last reference to the handler's object is
    // dropped on the receiver's own thread.
    struct FLoop;

    FSocketRef Socket;
    FTimespan WaitTime;
    FString ThreadName;
    int32 MaxReadBufferSize;
    std::function<void(const FArrayReaderPtr&, const FIPv4Endpoint&)> DataHandler; // set before Start
    FTimespan Lifetime;                                                            // none when zero
    std::function<void()> OnLifetimeEnd;                                           // set before Start
    std::shared_ptr<FLoop> Loop;             // holds the stop flag; copies DataHandler at Start
    std::unique_ptr<FRunnableThread> Thread; // runs Loop
};
