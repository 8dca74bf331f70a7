// The application: boots the engine with its statically linked modules and
// runs the built-in echo content until SIGINT, SIGTERM or --seconds.

#include "AppOptions.h"
#include "EchoContent.h"
#include "launch/EngineLoop.h"
#include "objects/ObjectPtr.h"
#include "tasks/GameThread.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double GarbageCollectionInterval = 60.0;
constexpr double StartTimeout = 5.0;
constexpr double StopTimeout = 5.0;

// Runs game-thread ticks until Done holds or Deadline passes; sleeps until a
// task is posted or the deadline, never a fixed frame.
template <typename Pred> bool TickUntil(Pred Done, Clock::time_point Deadline)
{
    while (!Done())
    {
        const double Left = std::chrono::duration<double>(Deadline - Clock::now()).count();
        if (Left <= 0)
            return Done();
        FEngineLoop::TickWaiting(Left);
    }
    return true;
}

Clock::time_point After(double Seconds)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(Seconds));
}

// Waits for SIGINT or SIGTERM (blocked in every thread) and raises the quit
// request. SIGUSR1 ends it without a request.
class FSignalWatcher
{
public:
    explicit FSignalWatcher(std::atomic<bool>& InQuit) : Quit(InQuit)
    {
        Thread = std::thread([this] { Watch(); });
    }
    ~FSignalWatcher()
    {
        pthread_kill(Thread.native_handle(), SIGUSR1);
        Thread.join();
    }
    static void BlockSignals()
    {
        sigset_t Set = Signals();
        pthread_sigmask(SIG_BLOCK, &Set, nullptr);
    }

private:
    static sigset_t Signals()
    {
        sigset_t Set;
        sigemptyset(&Set);
        sigaddset(&Set, SIGINT);
        sigaddset(&Set, SIGTERM);
        sigaddset(&Set, SIGUSR1);
        return Set;
    }
    void Watch()
    {
        const sigset_t Set = Signals();
        int Signal = 0;
        while (sigwait(&Set, &Signal) == 0)
        {
            if (Signal == SIGUSR1)
                return;
            // Seen at the end of the current tick, ahead of whatever is queued;
            // the empty task wakes a sleeping game thread.
            Quit = true;
            AsyncTask(ENamedThreads::GameThread, [] {});
            return;
        }
    }
    std::atomic<bool>& Quit;
    std::thread Thread;
};
} // namespace

int main(int Argc, char** Argv)
{
    std::string Error;
    const auto Options = ParseAppOptions(Argc, Argv, Error);
    if (!Options)
    {
        std::fprintf(stderr, "zorvitane: %s\n", Error.c_str());
        return 2;
    }
    if (Options->Help)
    {
        std::fputs(AppUsage(), stdout);
        return 0;
    }

    // Every thread started from here on inherits the blocked signals.
    FSignalWatcher::BlockSignals();
    std::atomic<bool> Quit{false};
    FSignalWatcher Watcher(Quit);

    FEngineLoop::PreInit();
    TStrongObjectPtr<UEchoContent> Content(NewObject<UEchoContent>());

    int ExitCode = 0;
    try
    {
        if (!Content->Start(*Options, Error))
            throw std::runtime_error(Error);
        TickUntil([&] { return Quit || Content->StartsReported() >= Content->ServersRequested(); },
                  After(StartTimeout));
        if (!Content->StartFailure().empty())
            throw std::runtime_error(Content->StartFailure());
        if (Content->StartsReported() < Content->ServersRequested() && !Quit)
            throw std::runtime_error("the servers did not report their start in time");

        const auto End = Options->Seconds > 0 ? After(Options->Seconds) : Clock::time_point::max();
        auto NextCollection = After(GarbageCollectionInterval);
        while (!Quit && Clock::now() < End)
        {
            TickUntil([&] { return Quit.load(); }, std::min(End, NextCollection));
            if (Clock::now() >= NextCollection)
            {
                CollectGarbage();
                NextCollection = After(GarbageCollectionInterval);
            }
        }
    }
    catch (const std::exception& E)
    {
        std::fprintf(stderr, "zorvitane: %s\n", E.what());
        ExitCode = 1;
    }

    Content->StopAll();
    TickUntil([&] { return Content->AllStopsReported(); }, After(StopTimeout));
    FEngineLoop::Exit();
    return ExitCode;
}
