#pragma once

#include "core/CoreTypes.h"
#include "core/String.h"

#include <memory>

// MD5 digest of RFC 1321, fed in pieces.
class FMD5
{
public:
    FMD5();
    ~FMD5();
    FMD5(const FMD5&) = delete;
    FMD5& operator=(const FMD5&) = delete;

    void Update(const uint8* Input, int64 Length);
    // Writes the 16 digest bytes; false when the digest could not be made.
    bool Final(uint8 Digest[16]);

    // The digest as 32 lower-case hexadecimal digits.
    static FString ToHex(const uint8 Digest[16]);

private:
    struct FContext;
    std::unique_ptr<FContext> Context;
    bool bFailed = false;
};
