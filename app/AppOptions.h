#pragma once

#include <optional>
#include <string>
#include <vector>

struct FEndpointOption
{
    std::string Ip;
    int Port = 0;
};

// Command-line options of the application.
struct FAppOptions
{
    std::vector<FEndpointOption> Tcp;
    std::vector<FEndpointOption> Udp;
    bool Framing = false;
    double Seconds = 0; // 0: until SIGINT or SIGTERM
    bool Help = false;
};

// Parses argv; on a bad option returns nothing and sets Error to a one-line text.
std::optional<FAppOptions> ParseAppOptions(int Argc, const char* const* Argv, std::string& Error);

const char* AppUsage();
