#pragma once

// The default frame markers, a framer fed read by read and its table rows, for
// the framing tests.

#include "tcp/TCPMessageFraming.h"

#include <string>
#include <vector>

namespace TCPFramingTest
{
inline const std::string H = "([{UE4-Head}])";
inline const std::string F = "([{UE4-Foot}])";

// Feeds each read to a framer with the given markers; returns the messages joined by "|".
inline std::string Frame(const std::vector<std::string>& Reads, const std::string& Header = H,
                         const std::string& Footer = F)
{
    FTCPMessageFramer Framer{FString(Header), FString(Footer)};
    TArray<FString> Out;
    for (const std::string& Read : Reads)
        Framer.parseFramedMessages(FString(Read), Out);
    std::string Joined;
    for (const FString& M : Out)
        Joined += M.ToUtf8() + "|";
    return Joined;
}

// A row of a framing table: the reads, the messages they give joined by "|", and the markers.
struct FFramingCase
{
    const char* Name;
    std::vector<std::string> Reads;
    std::string Expected;
    std::string Header = H;
    std::string Footer = F;
};
} // namespace TCPFramingTest
