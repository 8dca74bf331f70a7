/*
 * Runs the socket server with UEchoContent as an echo target. Constructor, Serve and destructor
 * must be called on the game thread, as each ticks the engine loop until its condition holds:
 * starts reported, load finished, stops reported. The load therefore runs on a thread of its own.
 * With the text-and-bytes filter the content starts a TCP and a UDP server from its options; with
 * bytes only, a reflected call starts a single TCP server.
 */
#include "EchoContent.h"
#include "EchoServers.h"
#include "SocketServerBPLibrary.h"
#include "launch/EngineLoop.h"
#include "objects/ObjectPtr.h"
#include "reflection/ReflectedCall.h"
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
constexpr uint8 ReceiveBytesOnly = 2; // EReceiveFilterServer::E_B

// Ticks the game thread (the caller) until Done, woken by posted tasks.
void TickUntil(const std::function<bool()>& Done)
{
    while (!Done())
        FEngineLoop::TickWaiting(0.1);
}

class FSystemEchoTarget : public IEchoTarget
{
public:
    explicit FSystemEchoTarget(EBenchReceiveFilter Filter) : Content(NewObject<UEchoContent>())
    {
        Content->SetOutput(nullptr);
        FAppOptions Options;
        Tcp = ZvLoopback::FreePort(SOCK_STREAM);
        int Servers = 1;
        // With bytes only, Udp stays 0, which WarmUp takes as having no UDP to load, and Options
        // lists no server.
        if (Filter == EBenchReceiveFilter::TextAndBytes)
        {
            Udp = ZvLoopback::FreePort(SOCK_DGRAM);
            Options.Tcp.push_back({"127.0.0.1", Tcp});
            Options.Udp.push_back({"127.0.0.1", Udp});
            Servers = 2;
        }
        std::string Error;
        if (!Content->Start(Options, Error))
            throw std::runtime_error(Error);
        // The content's handlers echo for every server of the facade, this one too.
        if (Filter == EBenchReceiveFilter::BytesOnly)
            FReflectedCall(USocketServerBPLibrary::getSocketServerTarget(), u"startTCPServer")
                .Arg<FString>(u"IP", u"127.0.0.1")
                .Arg<int32>(u"port", Tcp)
                .Arg<uint8>(u"receiveFilter", ReceiveBytesOnly)
                .Arg<FString>(u"customServerID", FString())
                .Invoke();
        // Waits for two reports with both servers and for one with bytes only; StartFailure is
        // looked at after that.
        TickUntil([&] { return Content->StartsReported() >= Servers; });
        if (!Content->StartFailure().empty())
            throw std::runtime_error(Content->StartFailure());
    }
    ~FSystemEchoTarget() override
    {
        Content->StopAll();
        TickUntil([&] { return Content->AllStopsReported(); });
        // Its handlers stay bound until it is gone; later measurements must not reach it.
        Content->MarkPendingKill();
        // The strong pointer has to let go first, or it would keep the content alive through the
        // collection.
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
                // Set before the task is posted, so that the tick which the task wakes finds the
                // condition true.
                Done = true;
                AsyncTask(ENamedThreads::GameThread, [] {}); // wake the game thread
            });
        TickUntil([&] { return Done.load(); });
        // The thread uses locals of this call by reference and must end before they do.
        Clients.join();
    }

private:
    TStrongObjectPtr<UEchoContent> Content;
    int Tcp = 0, Udp = 0;
};
} // namespace

std::unique_ptr<IEchoTarget> MakeSystemEchoTarget(EBenchReceiveFilter Filter)
{
    return std::make_unique<FSystemEchoTarget>(Filter);
}
