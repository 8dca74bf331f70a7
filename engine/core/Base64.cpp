/*
 * Converts between bytes and UTF-16 Base64 text through OpenSSL's block functions, working in
 * bounded chunks because those take int lengths. Decode checks the characters itself and hands
 * DecodeGroups only whole groups from the alphabet.
 */
#include "core/Base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <string>

namespace
{
bool IsAlphabet(char16_t C)
{
    return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || (C >= u'0' && C <= u'9') || C == u'+' ||
           C == u'/';
}

// Decodes whole groups of four alphabet characters.
void DecodeGroups(const char16_t* Text, size_t Groups, uint8* Out)
{
    constexpr size_t GroupsPerStep = 4096;
    std::string Ascii;
    for (size_t Done = 0; Done < Groups;)
    {
        const size_t Step = std::min(GroupsPerStep, Groups - Done);
        // Narrowing to char loses nothing, as callers pass only characters that satisfied
        // IsAlphabet.
        Ascii.assign(Text + 4 * Done, Text + 4 * (Done + Step));
        EVP_DecodeBlock(Out + 3 * Done, reinterpret_cast<const unsigned char*>(Ascii.data()),
                        int(Ascii.size()));
        Done += Step;
    }
}
} // namespace

FString FBase64::Encode(const uint8* Source, int64 Length)
{
    if (Length <= 0)
        return FString();
    // A multiple of three, so padding can appear only in the last chunk.
    constexpr int64 BytesPerStep = 3 * 4096;
    std::u16string Text;
    Text.reserve(size_t((Length + 2) / 3 * 4));
    // The extra byte takes the terminating NUL that EVP_EncodeBlock writes.
    unsigned char Chunk[4 * 4096 + 1];
    for (int64 Done = 0; Done < Length;)
    {
        const int64 Step = std::min(BytesPerStep, Length - Done);
        const int Written = EVP_EncodeBlock(Chunk, Source + Done, int(Step));
        Text.append(Chunk, Chunk + Written);
        Done += Step;
    }
    return FString(std::move(Text));
}

bool FBase64::Decode(const FString& Source, TArray<uint8>& Dest)
{
    const std::u16string_view Text = Source.View();
    size_t Length = Text.size();
    while (Length > 0 && Text[Length - 1] == u'=')
        --Length;
    const size_t Groups = Length / 4;
    const size_t Rest = Length % 4;
    // Seven characters give one group and a rest of three, so 3 + 2 = 5 bytes.
    const size_t Decoded = 3 * Groups + (Rest == 3 ? 2 : Rest == 2 ? 1 : 0);
    Dest.SetNumZeroed(int32(Decoded));
    if (Rest == 1)
        return false;

    const size_t Bad =
        size_t(std::find_if_not(Text.begin(), Text.begin() + ptrdiff_t(Length), IsAlphabet) - Text.begin());
    // With 12 characters and a bad one at index 6, Bad / 4 = 1: three bytes are decoded and the
    // other six stay zero.
    const size_t GoodGroups = std::min(Groups, Bad / 4);
    DecodeGroups(Text.data(), GoodGroups, Dest.GetData());
    if (Bad < Length)
        return false;
    if (Rest > 0)
    {
        // The final group, padded so that the decoder takes it as a whole one.
        const char16_t Tail[4] = {Text[4 * Groups], Text[4 * Groups + 1],
                                  Rest == 3 ? Text[4 * Groups + 2] : u'A', u'A'};
        uint8 Bytes[3];
        DecodeGroups(Tail, 1, Bytes);
        // Only Rest - 1 bytes carry data; the others come from the 'A' padding.
        std::copy(Bytes, Bytes + (Rest - 1), Dest.GetData() + 3 * Groups);
    }
    return true;
}
