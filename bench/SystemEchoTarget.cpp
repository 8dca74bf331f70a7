#include "EchoContent.h"
#include "EchoServers.h"
#include "launch/EngineLoop.h"
#include "objects/ObjectPtr.h"
#include "tasks/GameThread.h"
#include "testing/LoopbackPorts.h"

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Ticks the game thread (the caller) until Done, woken by posted tasks.
void TickUntil(const std::function<bool()>& Done)
{
    while (!Done())
        FEngineLoop::TickWaiting(0.1);
}

class FSystemEchoTarget : public IEchoTarget
{
public:
    FSystemEchoTarget() : Content(NewObject<UEchoContent>())
    {
        Content->SetOutput(nullptr);
        FAppOptions Options;
        Tcp = ZvLoopback::FreePort(SOCK_STREAM);
        Udp = ZvLoopback::FreePort(SOCK_DGRAM);
        Options.Tcp.push_back({"127.0.0.1", Tcp});
        Options.Udp.push_back({"127.0.0.1", Udp});
        std::string Error;
        if (!Content->Start(Options, Error))
            throw std::runtime_error(Error);
        TickUntil([&] { return Content->StartsReported() >= Content->ServersRequested(); });
        if (!Content->StartFailure().empty())
            throw std::runtime_error(Content->StartFailure());
    }
    ~FSystemEchoTarget() override
    {
        Content->StopAll();
        TickUntil([&] { return Content->AllStopsReported(); });
        // Its handlers stay bound until it is gone; later measurements must not reach it.
        Content->MarkPendingKill();
        Content.Reset();
        CollectGarbage();
    }
    const char* Name() const override { return "zorvitane"; }
    int TcpPort() const override { return Tcp; }
    int UdpPort() const override { return Udp; }
    void Serve(const std::function<void()>& Load) override
    {
        std::atomic<bool> Done{false};
        std::thread Clients(
            [&]
            {
                Load();
                Done = true;
                AsyncTask(ENamedThreads::GameThread, [] {}); // wake the game thread
            });
        TickUntil([&] { return Done.load(); });
        Clients.join();
    }

private:
    TStrongObjectPtr<UEchoContent> Content;
    int Tcp = 0, Udp = 0;
};
} // namespace

std::unique_ptr<IEchoTarget> MakeSystemEchoTarget()
{
    return std::make_unique<FSystemEchoTarget>();
}
