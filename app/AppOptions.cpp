#include "AppOptions.h"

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
} // namespace

const char* AppUsage()
{
    return "usage: zorvitane [--tcp IP:PORT]... [--udp IP:PORT]... [--framing] [--seconds N] [--help]\n"
           "  An echo service over the socket server. Without --tcp and --udp it serves\n"
           "  TCP on 127.0.0.1:7777 and UDP on 127.0.0.1:7778.\n"
           "  --framing     frame TCP messages with the default header and footer markers\n"
           "  --seconds N   exit after N seconds (default: run until SIGINT or SIGTERM)\n";
}

std::optional<FAppOptions> ParseAppOptions(int Argc, const char* const* Argv, std::string& Error)
{
    FAppOptions Options;
    bool AnyServer = false;
    for (int I = 1; I < Argc; ++I)
    {
        const std::string Arg = Argv[I];
        auto NeedValue = [&](std::string& Value)
        {
            if (I + 1 >= Argc)
            {
                Error = Arg + " needs a value";
                return false;
            }
            Value = Argv[++I];
            return true;
        };
        std::string Value;
        if (Arg == "--help" || Arg == "-h")
        {
            Options.Help = true;
        }
        else if (Arg == "--framing")
        {
            Options.Framing = true;
        }
        else if (Arg == "--tcp" || Arg == "--udp")
        {
            FEndpointOption Endpoint;
            if (!NeedValue(Value))
                return std::nullopt;
            if (!ParseEndpoint(Value, Endpoint))
            {
                Error = Arg + ": expected IP:PORT with a port from 0 to 65535, got '" + Value + "'";
                return std::nullopt;
            }
            (Arg == "--tcp" ? Options.Tcp : Options.Udp).push_back(Endpoint);
            AnyServer = true;
        }
        else if (Arg == "--seconds")
        {
            if (!NeedValue(Value))
                return std::nullopt;
            char* End = nullptr;
            const double Seconds = std::strtod(Value.c_str(), &End);
            if (Value.empty() || *End != '\0' || !std::isfinite(Seconds) || Seconds <= 0)
            {
                Error = "--seconds: expected a positive number, got '" + Value + "'";
                return std::nullopt;
            }
            Options.Seconds = Seconds;
        }
        else
        {
            Error = "unknown option '" + Arg + "' (see --help)";
            return std::nullopt;
        }
    }
    if (!AnyServer)
    {
        Options.Tcp.push_back({"127.0.0.1", 7777});
        Options.Udp.push_back({"127.0.0.1", 7778});
    }
    return Options;
}
