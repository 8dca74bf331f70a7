#pragma once

#include "core/String.h"

#include <algorithm>
#include <string>

// One queued text as it goes on the wire: Prefix, Body and Suffix, one after
// the other. Content's text stays the Body, apart from the framing markers and
// line break around it, so that queueing it neither copies nor joins it.
struct FTCPOutgoingText
{
    FString Prefix;
    FString Body;
    FString Suffix;
    // Body's units one byte each, in place of Body, once Compact has found
    // them all below 0x100.
    std::string NarrowBody;

    // A long Body whose units all fit in one byte (ASCII and Latin-1 text)
    // is held one byte a unit while it waits: half the memory. One that shares
    // its units with another text (the message that content echoes) is left
    // as it is: a narrow copy would add to the memory held, not replace it.
    static constexpr int32 CompactMinUnits = 16 << 10;
    void Compact()
    {
        const std::u16string_view Units = Body.View();
        if (Body.Len() < CompactMinUnits || Body.SharesUnits() ||
            !std::all_of(Units.begin(), Units.end(), [](TCHAR C) { return C < 0x100; }))
            return;
        NarrowBody.resize(Units.size());
        for (size_t I = 0; I < Units.size(); ++I)
            NarrowBody[I] = static_cast<char>(Units[I]);
        Body = FString();
    }

    bool IsEmpty() const
    {
        return Prefix.IsEmpty() && Body.IsEmpty() && NarrowBody.empty() && Suffix.IsEmpty();
    }
    // The memory the texts hold, in bytes.
    int64 HeldBytes() const
    {
        return (int64(Prefix.Len()) + Body.Len() + Suffix.Len()) * int64(sizeof(TCHAR)) +
               int64(NarrowBody.size());
    }
};
