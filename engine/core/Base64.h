#pragma once

#include "core/Array.h"
#include "core/String.h"

// Base64 of RFC 4648: the standard alphabet, "=" padding, no line breaks.
class FBase64
{
public:
    static FString Encode(const uint8* Source, int64 Length);
    static FString Encode(const TArray<uint8>& Source) { return Encode(Source.GetData(), Source.Num()); }

    // Trailing "=" are set aside; the rest must be alphabet characters only
    // (white space included, anything else fails) and its length must not
    // leave a remainder of one when divided by four. Dest always gets the
    // decoded length (three bytes per four characters, two for a final
    // three, one for a final two). On failure Dest holds the bytes of the
    // complete groups before the group with the first bad character, then
    // zeros (only zeros for a remainder of one), and false is returned.
    static bool Decode(const FString& Source, TArray<uint8>& Dest);
};
