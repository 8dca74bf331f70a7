#pragma once

#include "core/String.h"

// One queued text as it goes on the wire: Prefix, Body and Suffix, one after
// the other. Content's text stays the Body, apart from the framing markers and
// line break around it, so that queueing it neither copies nor joins it.
struct FTCPOutgoingText
{
    FString Prefix;
    FString Body;
    FString Suffix;

    bool IsEmpty() const { return Prefix.IsEmpty() && Body.IsEmpty() && Suffix.IsEmpty(); }
    // The memory the three texts hold, in bytes.
    int64 HeldBytes() const
    {
        return (int64(Prefix.Len()) + Body.Len() + Suffix.Len()) * int64(sizeof(TCHAR));
    }
};
