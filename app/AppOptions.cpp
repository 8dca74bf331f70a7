#include "AppOptions.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
bool ParseEndpoint(const std::string& Text, FEndpointOption& Out)
{
    const auto Colon = Text.rfind(':');
    if (Colon == std::string::npos || Colon == 0 || Colon + 1 == Text.size())
        return false;
    const std::string PortText = Text.substr(Colon + 1);
    char* End = nullptr;
    errno = 0;
    const long Port = std::strtol(PortText.c_str(), &End, 10);
    if (errno != 0 || *End != '\0' || Port < 0 || Port > 65535 ||
        !std::isdigit(static_cast<unsigned char>(PortText[0])))
        return false;
    Out.Ip = Text.substr(0, Colon);
    Out.Port = static_cast<int>(Port);
    return true;
}

// The option texts as given, checked by the validators below.
struct FRawOptions
{
    std::vector<std::string> Tcp;
    std::vector<std::string> Udp;
    bool Framing = false;
    double Seconds = 0;
};

// Each occurrence of a repeated option takes exactly one value.
void OneValueEach(CLI::Option* Option)
{
    Option->type_size(1)->expected(1, 1)->allow_extra_args(false);
}

std::unique_ptr<CLI::App> MakeCommandLine(FRawOptions& Raw)
{
    auto App = std::make_unique<CLI::App>(
        "An echo service over the socket server. Without --tcp and --udp it serves\n"
        "TCP on 127.0.0.1:7777 and UDP on 127.0.0.1:7778.",
        "zorvitane");
    const CLI::Validator Endpoint(
        [](std::string& Text)
        {
            FEndpointOption Parsed;
            return ParseEndpoint(Text, Parsed)
                       ? std::string()
                       : "expected IP:PORT with a port from 0 to 65535, got '" + Text + "'";
        },
        "");
    const CLI::Validator Positive(
        [](std::string& Text)
        {
            char* End = nullptr;
            const double Value = std::strtod(Text.c_str(), &End);
            return !Text.empty() && *End == '\0' && std::isfinite(Value) && Value > 0
                       ? std::string()
                       : "expected a positive number, got '" + Text + "'";
        },
        "");
    OneValueEach(App->add_option("--tcp", Raw.Tcp, "serve TCP on IP:PORT (may be repeated)")
                     ->type_name("IP:PORT")
                     ->check(Endpoint));
    OneValueEach(App->add_option("--udp", Raw.Udp, "serve UDP on IP:PORT (may be repeated)")
                     ->type_name("IP:PORT")
                     ->check(Endpoint));
    App->add_flag("--framing", Raw.Framing, "frame TCP messages with the default header and footer markers");
    App->add_option("--seconds", Raw.Seconds, "exit after N seconds (default: run until SIGINT or SIGTERM)")
        ->type_name("N")
        ->check(Positive)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    return App;
}
} // namespace

const char* AppUsage()
{
    static const std::string Usage = []
    {
        FRawOptions Raw;
        return MakeCommandLine(Raw)->help();
    }();
    return Usage.c_str();
}

std::optional<FAppOptions> ParseAppOptions(int Argc, const char* const* Argv, std::string& Error)
{
    FRawOptions Raw;
    const std::unique_ptr<CLI::App> App = MakeCommandLine(Raw);
    FAppOptions Options;
    try
    {
        App->parse(Argc, Argv);
    }
    catch (const CLI::CallForHelp&)
    {
        Options.Help = true;
        return Options;
    }
    catch (const CLI::ParseError& E)
    {
        Error = E.what();
        // One line, whatever the library's text.
        for (char& C : Error)
            if (C == '\n' || C == '\r')
                C = ' ';
        Error += " (see --help)";
        return std::nullopt;
    }
    for (const auto& [Texts, Out] : {std::pair{&Raw.Tcp, &Options.Tcp}, std::pair{&Raw.Udp, &Options.Udp}})
        for (const std::string& Text : *Texts)
            ParseEndpoint(Text, Out->emplace_back());
    Options.Framing = Raw.Framing;
    Options.Seconds = Raw.Seconds;
    if (Options.Tcp.empty() && Options.Udp.empty())
    {
        Options.Tcp.push_back({"127.0.0.1", 7777});
        Options.Udp.push_back({"127.0.0.1", 7778});
    }
    return Options;
}
