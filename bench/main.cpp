// Benchmarks of the TCP and UDP paths, each figure beside the same figure of
// two baselines measured in the same run: a blocking POSIX echo server (one
// thread per connection) and a Boost.Asio echo server.
//
//   zorvitane_bench [--quick] [--only SECTION] [--system-only]
//   SECTION: rtt, throughput, connections, udp or delivery (for profiling one path)

#include "EchoServers.h"
#include "GameThreadDelivery.h"
#include "LoadClients.h"
#include "ServerCost.h"
#include "launch/EngineLoop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Figures of the whole process, so whatever the load clients hold at that moment is included.
struct FProcessStats
{
    double RssKiB = 0;
    int Threads = 0;
};

// Reads the file word by word: a key such as "VmRSS:" is followed by its number, and other words
// are passed over. A field that is not found stays 0.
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

// Takes a copy, so that sorting leaves the caller's samples in their order. The index is cut to a
// whole number and kept within the vector: of 5 samples, P = 50 takes index 2, and P = 100 takes
// index 4 instead of 5. Without samples the result is 0.
double Percentile(std::vector<double> V, double P)
{
    if (V.empty())
        return 0;
    std::sort(V.begin(), V.end());
    const size_t I = std::min(V.size() - 1, size_t(P / 100.0 * double(V.size())));
    return V[I];
}

// One line of the table, with a value for each target that measured it. Metric is also the key by
// which rows are found, so each target must record under exactly the same text.
struct FRow
{
    std::string Metric;
    std::string Unit;
    bool LowerIsBetter = false;
    std::map<std::string, double> Values; // target name -> value
    // Target name -> remark, printed in brackets after the figures.
    std::map<std::string, std::string> Notes;
    std::string BaselinesOf; // a twin row takes the baselines' values of this row
};

// Kept in print order and filled without a lock: loads record from inside Serve, which must not
// return before its load has ended.
std::vector<FRow> Rows;

// Rows of the bytes-only system run end with this; each sits below its twin.
const std::string BytesOnly = ", bytes only";
// Must equal the Name() of the system's target: values are stored under that name and looked up
// under this one.
const std::string System = "zorvitane";

// The pointer holds only until the next row is inserted, since the vector may then move its rows.
FRow* FindRow(const std::string& Metric)
{
    for (FRow& R : Rows)
        if (R.Metric == Metric)
            return &R;
    return nullptr;
}

// Returns the metric's row and makes it if there is none. Unit and LowerIsBetter matter only to
// the call that makes the row; for an existing one they are ignored.
FRow& RowFor(const std::string& Metric, const std::string& Unit, bool LowerIsBetter)
{
    if (FRow* R = FindRow(Metric))
        return *R;
    FRow Row{Metric, Unit, LowerIsBetter, {}, {}, {}};
    auto Where = Rows.end();
    // The place where the suffix would begin. "TCP 1 KiB x64 clients msg/s, bytes only" has 39
    // characters and the suffix 12, so Cut is 27 and the first 27 characters name the twin. The
    // min keeps Cut at 0 for a metric shorter than the suffix.
    const size_t Cut = Metric.size() - std::min(Metric.size(), BytesOnly.size());
    if (Metric.compare(Cut, std::string::npos, BytesOnly) == 0)
    {
        Row.BaselinesOf = Metric.substr(0, Cut);
        // Puts the row right below its twin; without a twin it goes to the end.
        for (auto It = Rows.begin(); It != Rows.end(); ++It)
            if (It->Metric == Row.BaselinesOf)
                Where = It + 1;
    }
    return *Rows.insert(Where, Row);
}

// A second call for the same metric and target replaces the value, while an empty note leaves an
// earlier one standing.
void Record(const std::string& Metric, const std::string& Unit, bool LowerIsBetter, const std::string& Target,
            double Value, const std::string& Note = {})
{
    FRow& R = RowFor(Metric, Unit, LowerIsBetter);
    R.Values[Target] = Value;
    if (!Note.empty())
        R.Notes[Target] = Note;
}

// A value of the table: a twin row's baselines come from its twin.
const double* ValueOf(const FRow& R, const std::string& Target)
{
    auto It = R.Values.find(Target);
    if (It != R.Values.end())
        return &It->second;
    // The system's own figure is never borrowed, as that would show a text-and-bytes result in a
    // bytes-only row. The twin has no BaselinesOf itself, so the recursion goes one step deep.
    // Null means not measured.
    if (Target != System && !R.BaselinesOf.empty())
        if (const FRow* Twin = FindRow(R.BaselinesOf))
            return ValueOf(*Twin, Target);
    return nullptr;
}

// main fills this by position for --quick, so a field added or moved here changes what those
// numbers set.
struct FScale
{
    int RoundTrips = 20000;
    int ThroughputMessages = 20000; // per client at 1 client; divided across more clients
    int Connections = 1000;
    // At the default UdpRate these take about one second to send.
    int UdpPaced = 20000;
    double UdpRate = 20000;
    int UdpUnpaced = 100000;
    int DeliveryEvents = 400000;  // per timed pass
    int CountedRoundTrips = 2000; // allocations counted over all but the first tenth
    int DeliveryPasses = 5;       // timed delivery passes per side, the median reported
};

std::string OnlySection; // empty: every section

// The name must match exactly; with an unknown one no section runs and the table stays empty.
bool Runs(const char* Section)
{
    return OnlySection.empty() || OnlySection == Section;
}

// The same untimed load for every target before its first timed section.
void WarmUp(IEchoTarget& T)
{
    std::fprintf(stderr, "[%s] warm-up\n", T.Name());
    T.Serve(
        [&]
        {
            MeasureTcpRoundTrips(T.TcpPort(), 500, 64);
            MeasureTcpThroughput(T.TcpPort(), 64, 100, 1024);
            MeasureManyConnections(T.TcpPort(), 64, [] {});
            // The bytes-only system target reports port 0 and is warmed up over TCP alone.
            if (T.UdpPort() != 0)
                MeasureUdpEcho(T.UdpPort(), 2000, 256, 0);
        });
}

// Suffix names the rows (empty: today's rows); UDP runs only without one.
void RunTarget(IEchoTarget& T, const FScale& S, const std::string& Suffix = {})
{
    const std::string Name = T.Name();
    const auto Row = [&](const std::string& Metric) { return Metric + Suffix; };
    // Leaves before the warm-up when none of the sections below is asked for, so that a run of
    // delivery alone puts no echo load on the targets.
    if (!Runs("rtt") && !Runs("throughput") && !Runs("connections") && !(Suffix.empty() && Runs("udp")))
        return;
    WarmUp(T);
    if (Runs("rtt"))
    {
        std::fprintf(stderr, "[%s] tcp round trips%s\n", Name.c_str(), Suffix.c_str());
        T.Serve(
            [&]
            {
                // Made just before the load and read right after it. By then MeasureTcpRoundTrips
                // has closed its client scope, without which the client's time would count as the
                // server's.
                const FServerCpuMeter Cpu;
                const FLatencyResult L = MeasureTcpRoundTrips(T.TcpPort(), S.RoundTrips, 64);
                const double CpuSeconds = Cpu.Seconds();
                const char* Note = L.Complete ? "" : "incomplete";
                Record(Row("TCP RTT 64 B median"), "us", true, Name, Percentile(L.Microseconds, 50), Note);
                Record(Row("TCP RTT 64 B p99"), "us", true, Name, Percentile(L.Microseconds, 99), Note);
                // The divisor is at least 1, as a failed connection leaves no samples.
                Record(Row("CPU per echoed message, RTT 64 B"), "us", true, Name,
                       CpuSeconds * 1e6 / double(std::max<size_t>(1, L.Microseconds.size())), Note);

                // A second, untimed run counts allocations. The counter is made only when the mark
                // runs, so those of connecting and of the first tenth stay out: of 2000 round
                // trips 200 are skipped, and the count is divided by 1800.
                std::optional<FAllocationCount> Counted;
                const int Skip = S.CountedRoundTrips / 10;
                const FLatencyResult C = MeasureTcpRoundTrips(T.TcpPort(), S.CountedRoundTrips, 64, Skip,
                                                              [&] { Counted.emplace(); });
                // Still empty if the run failed before the mark; 0 is then recorded, with the note
                // "incomplete".
                const double Allocations = Counted ? double(Counted->Count()) : 0;
                // Ends the counting. The figure has been read already, so what Record allocates
                // cannot enter it.
                Counted.reset();
                Record(Row("allocations per echoed message"), "allocs", true, Name,
                       Allocations / double(std::max<size_t>(1, C.Microseconds.size() - size_t(Skip))),
                       C.Complete ? "" : "incomplete");
            });
    }
    if (Runs("throughput"))
    {
        for (int Clients : {1, 16, 64})
        {
            std::fprintf(stderr, "[%s] tcp throughput, %d clients%s\n", Name.c_str(), Clients,
                         Suffix.c_str());
            T.Serve(
                [&]
                {
                    // Four times ThroughputMessages is shared out among the clients: by default
                    // 80000 for a single one, 5000 each for 16 and 1250 each for 64. The floor of
                    // 200 applies with --quick, where 64 clients would get 8000 / 64 = 125.
                    const int PerClient = std::max(200, S.ThroughputMessages * 4 / Clients);
                    const FServerCpuMeter Cpu;
                    const FThroughputResult R = MeasureTcpThroughput(T.TcpPort(), Clients, PerClient, 1024);
                    const double CpuSeconds = Cpu.Seconds();
                    const std::string Tag = "TCP 1 KiB x" + std::to_string(Clients) + " clients";
                    const std::string Note = R.Complete ? "" : "LOST DATA";
                    Record(Row(Tag + " msg/s"), "msg/s", false, Name, double(R.MessagesSent) / R.Seconds,
                           Note);
                    // Counts the echoed direction only, with 1e6 bytes to the MB: 1000 messages of
                    // 1 KiB are 1.024 MB.
                    Record(Row(Tag + " MB/s"), "MB/s", false, Name, double(R.BytesEchoed) / R.Seconds / 1e6,
                           Note);
                    if (Clients == 64)
                        Record(Row("CPU per echoed message, 1 KiB x64"), "us", true, Name,
                               CpuSeconds * 1e6 / double(std::max<int64_t>(1, R.MessagesSent)), Note);
                });
        }
    }
    if (Runs("connections"))
    {
        std::fprintf(stderr, "[%s] %d connections%s\n", Name.c_str(), S.Connections, Suffix.c_str());
        // Read after the warm-up, so that memory the process still holds from it is not charged to
        // the sessions.
        const FProcessStats Before = ReadProcessStats();
        T.Serve(
            [&]
            {
                FProcessStats During;
                // During is filled by the Hold callback, after the connecting threads have ended
                // and before a socket is closed. It thus shows the process with its sessions open
                // but without those threads.
                const FConnectionsResult C =
                    MeasureManyConnections(T.TcpPort(), S.Connections, [&] { During = ReadProcessStats(); });
                const std::string Note =
                    C.Answered == S.Connections ? "" : std::to_string(C.Answered) + " answered";
                const std::string Tag = "connect+echo " + std::to_string(S.Connections) + " sessions";
                Record(Row(Tag), "s", true, Name, C.ConnectSeconds, Note);
                Record(Row(Tag + " p50"), "ms", true, Name, Percentile(C.SessionSeconds, 50) * 1e3);
                Record(Row(Tag + " p90"), "ms", true, Name, Percentile(C.SessionSeconds, 90) * 1e3);
                // The growth spread over the sessions asked for: 30000 KiB more with 1000 sessions
                // is 30 KiB each.
                Record(Row("RSS per session"), "KiB", true, Name,
                       (During.RssKiB - Before.RssKiB) / S.Connections);
                Record(Row("threads with sessions open"), "threads", true, Name, During.Threads);
            });
    }
    if (Runs("udp") && Suffix.empty())
    {
        std::fprintf(stderr, "[%s] udp\n", Name.c_str());
        T.Serve(
            [&]
            {
                // MeasureUdpEcho gives at least 1e-9 seconds, so the rates below are 0, and not a
                // division by zero, when no echo came back.
                const FUdpResult P = MeasureUdpEcho(T.UdpPort(), S.UdpPaced, 256, S.UdpRate);
                Record("UDP paced echoed/s", "dgram/s", false, Name, P.Received / P.Seconds,
                       P.Received == P.Sent ? "no loss" : std::to_string(P.Sent - P.Received) + " lost");
                const FUdpResult U = MeasureUdpEcho(T.UdpPort(), S.UdpUnpaced, 256, 0);
                // Relative to the datagrams really sent, not to those asked for: 10000 sent and
                // 9900 echoed is a loss of 1 percent.
                Record("UDP unpaced loss", "%", true, Name,
                       100.0 * (U.Sent - U.Received) / std::max(1, U.Sent));
                Record("UDP unpaced echoed/s", "dgram/s", false, Name, U.Received / U.Seconds);
            });
    }
}

// The first target is the one that the ratio columns divide by each of the others, so the system
// has to come first.
void PrintTable(const std::vector<std::string>& Targets)
{
    std::printf("\n%-46s %-8s", "metric", "unit");
    for (const auto& T : Targets)
        std::printf(" %14s", T.c_str());
    // Names are cut to 6 characters to fit the column: "posix-threads" is headed "x vs posix-".
    for (size_t I = 1; I < Targets.size(); ++I)
        std::printf(" %12s", ("x vs " + Targets[I].substr(0, 6)).c_str());
    std::printf("\n");
    for (const FRow& R : Rows)
    {
        std::printf("%-46s %-8s", R.Metric.c_str(), R.Unit.c_str());
        for (const auto& T : Targets)
        {
            if (const double* V = ValueOf(R, T))
                std::printf(" %14.2f", *V);
            else
                std::printf(" %14s", "-");
        }
        const double* Own = ValueOf(R, Targets[0]);
        for (size_t I = 1; I < Targets.size(); ++I)
        {
            const double* Base = ValueOf(R, Targets[I]);
            // A missing figure on either side or a baseline of 0 gives no ratio.
            if (!Own || !Base || *Base == 0)
                std::printf(" %12s", "-");
            else
                std::printf(" %12.2f", *Own / *Base);
        }
        std::string Notes;
        // Only the row's own notes: a twin row borrows the baselines' values but not their notes.
        for (const auto& [T, N] : R.Notes)
            Notes += " [" + T + ": " + N + "]";
        std::printf("%s\n", Notes.c_str());
    }
    std::printf("\nratio = %s / baseline (above 1 is more time for 'us', 's', 'ms', '%%', 'KiB', 'threads', "
                "'allocs'; more work for the per-second rows)\n",
                Targets[0].c_str());
}

// A bound on the ratio of the system's figure to the baseline's or, without a baseline, on the
// figure itself. AtMost tells on which side of Bound the figure must lie; the bound itself still
// meets the goal.
struct FGoal
{
    std::string Label;
    std::string Metric;
    std::string Baseline; // empty: a bound on the system's own figure
    bool AtMost = true;
    double Bound = 0;
};

void PrintGoals(const FScale& S)
{
    // Spelled as in RunTarget, with the session count in the name, because goals find their rows
    // by text.
    const std::string Connections = "connect+echo " + std::to_string(S.Connections) + " sessions";
    // Each Metric has to match a recorded name to the letter, "events/s, 1 producers" included,
    // which main builds from the number. A name without a row does not fail; it is printed as "not
    // measured".
    const std::vector<FGoal> Goals = {
        {"TCP RTT 64 B median", "TCP RTT 64 B median", "posix-threads", true, 1.3},
        {"TCP 1 KiB x64 clients, text and bytes", "TCP 1 KiB x64 clients msg/s", "boost-asio", false, 0.8},
        {"TCP 1 KiB x64 clients, bytes only", "TCP 1 KiB x64 clients msg/s" + BytesOnly, "boost-asio", false,
         1.0},
        {"events/s, 1 producer", "events/s, 1 producers", "posix-threads", false, 3.0},
        {Connections, Connections, "posix-threads", true, 1.5},
        {"UDP unpaced echoed/s", "UDP unpaced echoed/s", "posix-threads", false, 1.0},
        {"RSS per session", "RSS per session", "posix-threads", true, 1.5},
        {"allocations per delivered event", "allocations per delivered event, 1 producer", "", true, 0},
    };
    std::printf("\n%-40s %12s %14s %8s   %-22s %s\n", "goal", System.c_str(), "baseline", "ratio", "goal",
                "met");
    for (const FGoal& G : Goals)
    {
        const FRow* R = FindRow(G.Metric);
        const double* Own = R ? ValueOf(*R, System) : nullptr;
        const double* Base = R && !G.Baseline.empty() ? ValueOf(*R, G.Baseline) : nullptr;
        char Goal[64];
        if (G.Baseline.empty())
            std::snprintf(Goal, sizeof(Goal), "%s %g", G.AtMost ? "<=" : ">=", G.Bound);
        else
            std::snprintf(Goal, sizeof(Goal), "%s %.1fx %s", G.AtMost ? "<=" : ">=", G.Bound,
                          G.Baseline.c_str());
        // A goal that needs a baseline is left open when that is missing, as with --system-only,
        // or is 0. A goal without one needs only the system's figure.
        if (!Own || (!G.Baseline.empty() && (!Base || *Base == 0)))
        {
            std::printf("%-40s %12s %14s %8s   %-22s %s\n", G.Label.c_str(), "-", "-", "-", Goal,
                        "not measured");
            continue;
        }
        // 120 us against a baseline of 100 us gives 1.2 and meets "at most 1.3"; 90 events/s
        // against 100 gives 0.9 and misses "at least 1.0".
        const double Figure = Base ? *Own / *Base : *Own;
        const bool Met = G.AtMost ? Figure <= G.Bound : Figure >= G.Bound;
        char BaseText[32] = "-", Ratio[32] = "-";
        if (Base)
        {
            std::snprintf(BaseText, sizeof(BaseText), "%.2f", *Base);
            std::snprintf(Ratio, sizeof(Ratio), "%.2f", Figure);
        }
        std::printf("%-40s %12.2f %14s %8s   %-22s %s\n", G.Label.c_str(), *Own, BaseText, Ratio, Goal,
                    Met ? "yes" : "NO");
    }
}

// Takes the first three fields as text, since they are only printed; they stay empty if the file
// cannot be read.
std::string LoadAverage()
{
    std::ifstream In("/proc/loadavg");
    std::string One, Five, Fifteen;
    In >> One >> Five >> Fifteen;
    return One + " " + Five + " " + Fifteen;
}

void PrintNotes(const FScale& S, const std::string& LoadAtStart)
{
    // Looks the symbol up among those loaded at run time, so the note also holds when the
    // allocator was preloaded and not linked in.
    const bool Mimalloc = dlsym(RTLD_DEFAULT, "mi_malloc") != nullptr;
    // The arguments must keep to the order and types of the placeholders in the text.
    // BytesOnly.c_str() + 2 skips the comma and the space, which leaves "bytes only". By default
    // the allocation note reads 1800 round trips after the first 200.
    std::printf(
        "\nnotes:\n"
        "- warm-up: before its first timed section every TCP/UDP target serves the same untimed load (500 "
        "round trips of 64 B, 64 clients x 100 x 1 KiB, 64 connect+echo, 2000 UDP datagrams); each delivery "
        "side first delivers an untimed tenth of its events.\n"
        "- delivery: %d timed passes of %d events per side, the system's and the baseline's taking turns "
        "(A, B, A, B, ...) so that both meet the same machine; each figure is the median of its side's "
        "passes.\n"
        "- throughput: every client's threads are started before the clock, which starts when they are "
        "released together, each client having had one first message echoed.\n"
        "- UDP: one client takes the echoes in batches (recvmmsg); unpaced, it also sends in batches "
        "(sendmmsg), so that the client is not what limits the rate.\n"
        "- every target listens with TCP backlog %d; p50/p90 are per session, from its connect to its echo.\n"
        "- '%s' rows: the system's TCP server with the bytes-only receive filter (same echo content); the "
        "baselines do not decode text, so their figures there are those of the row above. The other TCP "
        "rows use the echo content's text-and-bytes filter.\n"
        "- CPU per echoed message: process CPU time less the load clients' threads, over the timed section.\n"
        "- allocations: operator new calls of the serving threads (load clients excluded), untimed: %d round "
        "trips on one connection after its first %d; delivery: a tenth of the events after the timed pass, "
        "producers and game thread together.\n"
        "- allocator: %s; cores: %u; load average (1/5/15 min) at start %s, at end %s\n",
        S.DeliveryPasses, S.DeliveryEvents, ListenBacklog, BytesOnly.c_str() + 2,
        S.CountedRoundTrips - S.CountedRoundTrips / 10, S.CountedRoundTrips / 10,
        Mimalloc ? "mimalloc" : "the C library's", std::thread::hardware_concurrency(), LoadAtStart.c_str(),
        LoadAverage().c_str());
}
} // namespace

// Measures one target after another, then delivery, and prints only at the end, when the rows hold
// every side's figures. The system's text-and-bytes run comes first because the bytes-only rows
// are placed below rows it has made. Returns 2 on an argument it cannot use.
int main(int Argc, char** Argv)
{
    FScale S;
    bool SystemOnly = false;
    for (int I = 1; I < Argc; ++I)
    {
        // Sets the first eight fields of FScale in their order, from RoundTrips = 2000 to
        // CountedRoundTrips = 1000; DeliveryPasses keeps its default of 5.
        if (std::strcmp(Argv[I], "--quick") == 0)
            S = FScale{2000, 2000, 1000, 2000, 20000, 10000, 50000, 1000};
        else if (std::strcmp(Argv[I], "--system-only") == 0)
            SystemOnly = true;
        else if (std::strcmp(Argv[I], "--only") == 0 && I + 1 < Argc)
            OnlySection = Argv[++I];
        else
        {
            // Also reached when --only comes last, without a section after it.
            std::fprintf(stderr, "usage: zorvitane_bench [--quick] [--only SECTION] [--system-only]\n");
            return 2;
        }
    }

    const std::string LoadAtStart = LoadAverage();
    FEngineLoop::PreInit();
    {
        // The block destroys this target before the next one is made. Its content echoes for every
        // server of the facade, so left alive it would also answer for the bytes-only target.
        auto Target = MakeSystemEchoTarget(EBenchReceiveFilter::TextAndBytes);
        RunTarget(*Target, S);
    }
    if (Runs("rtt") || Runs("throughput") || Runs("connections"))
    {
        auto Target = MakeSystemEchoTarget(EBenchReceiveFilter::BytesOnly);
        RunTarget(*Target, S, BytesOnly);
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
            const std::string Suffix = ", " + std::to_string(Producers) + " producers";
            // Says "1 producers" for a single one too; PrintGoals looks for that spelling.
            const std::string Metric = "events/s" + Suffix;
            const FDeliveryComparison C =
                MeasureDelivery(Producers, S.DeliveryEvents, S.DeliveryPasses, !SystemOnly);
            Record(Metric, "events/s", false, System, C.System.EventsPerSecond);
            if (Producers == 1)
                Record("allocations per delivered event, 1 producer", "allocs", true, System,
                       C.System.AllocationsPerEvent);
            if (!SystemOnly)
            {
                // Shares the column of the POSIX echo server, though the figure is that of the
                // closure queue, as the note says.
                Record(Metric, "events/s", false, "posix-threads", C.Baseline.EventsPerSecond,
                       "mutex+condvar queue");
                if (Producers == 1)
                    Record("allocations per delivered event, 1 producer", "allocs", true, "posix-threads",
                           C.Baseline.AllocationsPerEvent, "mutex+condvar queue");
            }
        }
    }
    PrintTable({System, "posix-threads", "boost-asio"});
    PrintGoals(S);
    PrintNotes(S, LoadAtStart);
    // Comes after the blocks above have destroyed their targets, since the system's still ticks
    // the engine loop in its destructor.
    FEngineLoop::Exit();
    return 0;
}
