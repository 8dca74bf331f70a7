/*
 * Streams data through an OpenSSL digest context; bFailed is sticky, so one error makes later
 * Updates do nothing and Final return false.
 */
#include "core/MD5.h"

#include <openssl/evp.h>

struct FMD5::FContext
{
    EVP_MD_CTX* Ctx = EVP_MD_CTX_new();
    ~FContext() { EVP_MD_CTX_free(Ctx); }
};

FMD5::FMD5() : Context(std::make_unique<FContext>())
{
    bFailed = !Context->Ctx || EVP_DigestInit_ex(Context->Ctx, EVP_md5(), nullptr) != 1;
}

// Defined here because unique_ptr needs the complete FContext to delete it.
FMD5::~FMD5() = default;

void FMD5::Update(const uint8* Input, int64 Length)
{
    if (!bFailed && Length > 0 && EVP_DigestUpdate(Context->Ctx, Input, size_t(Length)) != 1)
        bFailed = true;
}

bool FMD5::Final(uint8 Digest[16])
{
    unsigned int Size = 0;
    // Testing bFailed first keeps a null context from reaching OpenSSL.
    if (bFailed || EVP_DigestFinal_ex(Context->Ctx, Digest, &Size) != 1 || Size != 16)
        bFailed = true;
    return !bFailed;
}

FString FMD5::ToHex(const uint8 Digest[16])
{
    static constexpr char16_t Digits[] = u"0123456789abcdef";
    std::u16string Text;
    Text.reserve(32);
    for (int I = 0; I < 16; ++I)
    {
        // High nibble first: 0x3F gives "3f".
        Text.push_back(Digits[Digest[I] >> 4]);
        Text.push_back(Digits[Digest[I] & 0xF]);
    }
    return FString(std::move(Text));
}
