/*
 * Reports a broken property on stderr and aborts the process, with a helper that makes text
 * printable for that report. The condition is evaluated once and the message arguments only when
 * it is false, so calls to Shown among them cost nothing on passing inputs.
 */
#pragma once

#include "core/String.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// A property that does not hold: print what was expected and abort, so that
// libFuzzer keeps the input.
#define ZV_FUZZ_CHECK(Condition, ...)                                                                        \
    do                                                                                                       \
    {                                                                                                        \
        if (!(Condition))                                                                                    \
        {                                                                                                    \
            std::fprintf(stderr, "property failed: %s\n  ", #Condition);                                     \
            std::fprintf(stderr, __VA_ARGS__);                                                               \
            std::fprintf(stderr, "\n");                                                                      \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

// Text for a message: control characters escaped.
inline std::string Shown(const FString& Text)
{
    std::string Out;
    for (const char C : Text.ToUtf8())
    {
        // Bytes of multi-byte UTF-8 characters are 0x80 or above and pass through unchanged;
        // without the unsigned cast below, a signed char would make them negative and they would
        // be escaped too.
        if (C == '\r')
            Out += "\\r";
        else if (C == '\n')
            Out += "\\n";
        else if (static_cast<unsigned char>(C) < 0x20)
        {
            char Hex[8];
            // C is 0 to 31 here, so two hex digits suffice: a tab (9) becomes \x09, four
            // characters plus the terminator.
            std::snprintf(Hex, sizeof(Hex), "\\x%02x", unsigned(C));
            Out += Hex;
        }
        else
            Out += C;
    }
    return Out;
}
