// Benchmarks of the TCP and UDP paths, each figure beside the same figure of
// two baselines measured in the same run: a blocking POSIX echo server (one
// thread per connection) and a Boost.Asio echo server.
//
//   zorvitane_bench [--quick] [--only SECTION] [--system-only]
//   SECTION: rtt, throughput, connections, udp or delivery (for profiling one path)

#include "EchoServers.h"
#include "GameThreadDelivery.h"
#include "LoadClients.h"
#include "launch/EngineLoop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct FProcessStats
{
    double RssKiB = 0;
    int Threads = 0;
};

FProcessStats ReadProcessStats()
{
    FProcessStats S;
    std::ifstream Status("/proc/self/status");
    std::string Key;
    while (Status >> Key)
    {
        if (Key == "VmRSS:")
            Status >> S.RssKiB;
        else if (Key == "Threads:")
            Status >> S.Threads;
    }
    return S;
}

double Percentile(std::vector<double> V, double P)
{
    if (V.empty())
        return 0;
    std::sort(V.begin(), V.end());
    const size_t I = std::min(V.size() - 1, size_t(P / 100.0 * double(V.size())));
    return V[I];
}

struct FRow
{
    std::string Metric;
    std::string Unit;
    bool LowerIsBetter = false;
    std::map<std::string, double> Values; // target name -> value
    std::map<std::string, std::string> Notes;
};

std::vector<FRow> Rows;

FRow& RowFor(const std::string& Metric, const std::string& Unit, bool LowerIsBetter)
{
    for (FRow& R : Rows)
        if (R.Metric == Metric)
            return R;
    Rows.push_back({Metric, Unit, LowerIsBetter, {}, {}});
    return Rows.back();
}

void Record(const std::string& Metric, const std::string& Unit, bool LowerIsBetter, const std::string& Target,
            double Value, const std::string& Note = {})
{
    FRow& R = RowFor(Metric, Unit, LowerIsBetter);
    R.Values[Target] = Value;
    if (!Note.empty())
        R.Notes[Target] = Note;
}

struct FScale
{
    int RoundTrips = 20000;
    int ThroughputMessages = 20000; // per client at 1 client; divided across more clients
    int Connections = 1000;
    int UdpPaced = 20000;
    double UdpRate = 20000;
    int UdpUnpaced = 100000;
    int DeliveryEvents = 400000;
};

std::string OnlySection; // empty: every section

bool Runs(const char* Section)
{
    return OnlySection.empty() || OnlySection == Section;
}

void RunTarget(IEchoTarget& T, const FScale& S)
{
    const std::string Name = T.Name();
    if (Runs("rtt"))
    {
        std::fprintf(stderr, "[%s] tcp round trips\n", Name.c_str());
        T.Serve(
            [&]
            {
                const FLatencyResult L = MeasureTcpRoundTrips(T.TcpPort(), S.RoundTrips, 64);
                const char* Note = L.Complete ? "" : "incomplete";
                Record("TCP RTT 64 B median", "us", true, Name, Percentile(L.Microseconds, 50), Note);
                Record("TCP RTT 64 B p99", "us", true, Name, Percentile(L.Microseconds, 99), Note);
            });
    }
    if (Runs("throughput"))
    {
        for (int Clients : {1, 16, 64})
        {
            std::fprintf(stderr, "[%s] tcp throughput, %d clients\n", Name.c_str(), Clients);
            T.Serve(
                [&]
                {
                    const int PerClient = std::max(200, S.ThroughputMessages * 4 / Clients);
                    const FThroughputResult R = MeasureTcpThroughput(T.TcpPort(), Clients, PerClient, 1024);
                    const std::string Tag = "TCP 1 KiB x" + std::to_string(Clients) + " clients";
                    const std::string Note = R.Complete ? "" : "LOST DATA";
                    Record(Tag + " msg/s", "msg/s", false, Name, double(R.MessagesSent) / R.Seconds, Note);
                    Record(Tag + " MB/s", "MB/s", false, Name, double(R.BytesEchoed) / R.Seconds / 1e6, Note);
                });
        }
    }
    if (Runs("connections"))
    {
        std::fprintf(stderr, "[%s] %d connections\n", Name.c_str(), S.Connections);
        const FProcessStats Before = ReadProcessStats();
        T.Serve(
            [&]
            {
                FProcessStats During;
                const FConnectionsResult C =
                    MeasureManyConnections(T.TcpPort(), S.Connections, [&] { During = ReadProcessStats(); });
                const std::string Note =
                    C.Answered == S.Connections ? "" : std::to_string(C.Answered) + " answered";
                Record("connect+echo " + std::to_string(S.Connections) + " sessions", "s", true, Name,
                       C.ConnectSeconds, Note);
                Record("RSS per session", "KiB", true, Name, (During.RssKiB - Before.RssKiB) / S.Connections);
                Record("threads with sessions open", "threads", true, Name, During.Threads);
            });
    }
    if (Runs("udp"))
    {
        std::fprintf(stderr, "[%s] udp\n", Name.c_str());
        T.Serve(
            [&]
            {
                const FUdpResult P = MeasureUdpEcho(T.UdpPort(), S.UdpPaced, 256, S.UdpRate);
                Record("UDP paced echoed/s", "dgram/s", false, Name, P.Received / P.Seconds,
                       P.Received == P.Sent ? "no loss" : std::to_string(P.Sent - P.Received) + " lost");
                const FUdpResult U = MeasureUdpEcho(T.UdpPort(), S.UdpUnpaced, 256, 0);
                Record("UDP unpaced loss", "%", true, Name,
                       100.0 * (U.Sent - U.Received) / std::max(1, U.Sent));
                Record("UDP unpaced echoed/s", "dgram/s", false, Name, U.Received / U.Seconds);
            });
    }
}

void PrintTable(const std::vector<std::string>& Targets)
{
    std::printf("\n%-34s %-8s", "metric", "unit");
    for (const auto& T : Targets)
        std::printf(" %14s", T.c_str());
    for (size_t I = 1; I < Targets.size(); ++I)
        std::printf(" %12s", ("x vs " + Targets[I].substr(0, 6)).c_str());
    std::printf("\n");
    for (const FRow& R : Rows)
    {
        std::printf("%-34s %-8s", R.Metric.c_str(), R.Unit.c_str());
        for (const auto& T : Targets)
        {
            auto It = R.Values.find(T);
            if (It == R.Values.end())
                std::printf(" %14s", "-");
            else
                std::printf(" %14.2f", It->second);
        }
        const auto Own = R.Values.find(Targets[0]);
        for (size_t I = 1; I < Targets.size(); ++I)
        {
            const auto Base = R.Values.find(Targets[I]);
            if (Own == R.Values.end() || Base == R.Values.end() || Base->second == 0)
                std::printf(" %12s", "-");
            else
                std::printf(" %12.2f", Own->second / Base->second);
        }
        std::string Notes;
        for (const auto& [T, N] : R.Notes)
            Notes += " [" + T + ": " + N + "]";
        std::printf("%s\n", Notes.c_str());
    }
    std::printf(
        "\nratio = %s / baseline (above 1 is more time for 'us', 's', '%%', 'KiB', 'threads'; more work for "
        "the per-second rows)\ncores: %u\n",
        Targets[0].c_str(), std::thread::hardware_concurrency());
}
} // namespace

int main(int Argc, char** Argv)
{
    FScale S;
    bool SystemOnly = false;
    for (int I = 1; I < Argc; ++I)
    {
        if (std::strcmp(Argv[I], "--quick") == 0)
            S = FScale{2000, 2000, 200, 2000, 20000, 10000, 50000};
        else if (std::strcmp(Argv[I], "--system-only") == 0)
            SystemOnly = true;
        else if (std::strcmp(Argv[I], "--only") == 0 && I + 1 < Argc)
            OnlySection = Argv[++I];
        else
        {
            std::fprintf(stderr, "usage: zorvitane_bench [--quick] [--only SECTION] [--system-only]\n");
            return 2;
        }
    }

    FEngineLoop::PreInit();
    {
        auto System = MakeSystemEchoTarget();
        RunTarget(*System, S);
    }
    if (!SystemOnly)
    {
        auto Posix = MakePosixEchoTarget();
        RunTarget(*Posix, S);
        auto Asio = MakeAsioEchoTarget();
        RunTarget(*Asio, S);
    }
    if (Runs("delivery"))
    {
        for (int Producers : {1, 4, 16})
        {
            std::fprintf(stderr, "game-thread delivery, %d producers\n", Producers);
            const std::string Metric = "events/s, " + std::to_string(Producers) + " producers";
            Record(Metric, "events/s", false, "zorvitane",
                   MeasureGameThreadDelivery(Producers, S.DeliveryEvents));
            if (!SystemOnly)
                Record(Metric, "events/s", false, "posix-threads",
                       MeasureMutexQueueDelivery(Producers, S.DeliveryEvents), "mutex+condvar queue");
        }
    }
    PrintTable({"zorvitane", "posix-threads", "boost-asio"});
    FEngineLoop::Exit();
    return 0;
}
