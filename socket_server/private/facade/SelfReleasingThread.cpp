#include "facade/SelfReleasingThread.h"

#include "tasks/GameThread.h"

bool FSelfReleasingThread::StartThread(const FString& Name)
{
    self = shared_from_this();
    thread = FRunnableThread::Create(this, Name);
    if (!thread)
    {
        self.reset(); // the body never ran
        return false;
    }
    threadStored.Trigger();
    return true;
}

uint32 FSelfReleasingThread::Run()
{
    threadStored.Wait();
    Body();
    // Released on the game thread once this thread has ended.
    AsyncTask(ENamedThreads::GameThread,
              [Keep = std::move(self)]() mutable
              {
                  Keep->thread->WaitForCompletion();
                  Keep.reset();
              });
    return 0;
}
