#pragma once

// Lines read with a deadline from a descriptor (a pipe or a stream socket),
// for tests that talk to a child process line by line.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace ZvTest
{
// The next line, without its line break: from Buffer first, else from what
// Fd gives within Seconds (the rest stays in Buffer); nothing when no line came
// in time or the stream ended first.
inline std::optional<std::string> ReadLine(int Fd, std::string& Buffer, double Seconds)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    while (true)
    {
        const size_t End = Buffer.find('\n');
        if (End != std::string::npos)
        {
            std::string Line = Buffer.substr(0, End);
            Buffer.erase(0, End + 1);
            return Line;
        }
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
            Deadline - std::chrono::steady_clock::now());
        pollfd P{Fd, POLLIN, 0};
        const int Ready = ::poll(&P, 1, std::max(0, static_cast<int>(Left.count())));
        if (Ready < 0 && errno == EINTR)
            continue;
        if (Ready <= 0)
            return std::nullopt;
        char Chunk[65536];
        const ssize_t N = ::read(Fd, Chunk, sizeof(Chunk));
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            return std::nullopt;
        Buffer.append(Chunk, static_cast<size_t>(N));
    }
}
} // namespace ZvTest
