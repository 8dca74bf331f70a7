#pragma once

#include "threads/Event.h"
#include "threads/Runnable.h"
#include "threads/RunnableThread.h"

#include <memory>

// A thread object that keeps itself alive while its body runs and is
// released on the game thread once its thread has ended. Made with
// std::make_shared; the subclass gives the body.
class FSelfReleasingThread : public FRunnable, public std::enable_shared_from_this<FSelfReleasingThread>
{
public:
    // Waits until the thread is stored, runs the body, then hands this object to the game thread.
    uint32 Run() final;

protected:
    // Creates and starts the engine thread; false when it cannot be created (nothing runs then).
    bool StartThread(const FString& Name);
    virtual void Body() = 0;

private:
    std::unique_ptr<FRunnableThread> thread; // set by StartThread before the body runs
    FEvent threadStored;
    std::shared_ptr<FSelfReleasingThread> self; // held while the body runs
};
