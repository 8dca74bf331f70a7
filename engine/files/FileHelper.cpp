/*
 * Loads and saves whole files through archives opened by the file manager. Loading a string loads
 * the bytes first and then picks the encoding from the leading ones; saving picks it from the text
 * and builds all bytes for a single write. Success is judged by Close, which also reports errors
 * from earlier reads or writes.
 */
#include "files/FileHelper.h"

#include "core/Utf8.h"
#include "files/FileManager.h"

#include <algorithm>
#include <climits>
#include <new>
#include <vector>

bool FFileHelper::LoadFileToArray(TArray<uint8>& Result, const FString& Filename)
{
    Result.Empty();
    std::unique_ptr<FArchive> Reader = IFileManager::Get().CreateFileReader(Filename);
    if (!Reader)
        return false;
    const int64 Size = Reader->TotalSize();
    // SetNum is given an int32, so a larger size would be changed by the cast below.
    if (Reader->IsError() || Size > int64(INT32_MAX))
        return false;
    try
    {
        Result.SetNum(int32(Size));
    }
    catch (const std::bad_alloc&)
    {
        Result.Empty();
        return false;
    }
    Reader->Serialize(Result.GetData(), Size);
    // Serialize returns nothing and fills the array with zeros when it fails, so a failed read
    // first shows here.
    if (!Reader->Close())
    {
        Result.Empty();
        return false;
    }
    return true;
}

bool FFileHelper::LoadFileToString(FString& Result, const FString& Filename)
{
    TArray<uint8> Bytes;
    if (!LoadFileToArray(Bytes, Filename))
        return false;
    try
    {
        // Decoding into a local text keeps Result unchanged when memory runs out part way.
        FString Text;
        BufferToString(Text, Bytes.GetData(), Bytes.Num());
        Result = std::move(Text);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}

void FFileHelper::BufferToString(FString& Result, const uint8* Buffer, int64 Size)
{
    std::u16string Text;
    // An odd size cannot be made of whole UTF-16 units, so such data is decoded as UTF-8 whatever
    // its first bytes are.
    const bool bEven = Size % 2 == 0;
    if (Size >= 2 && bEven &&
        ((Buffer[0] == 0xFF && Buffer[1] == 0xFE) || (Buffer[0] == 0xFE && Buffer[1] == 0xFF)))
    {
        const bool bLittle = Buffer[0] == 0xFF;
        Text.resize(size_t((Size - 2) / 2));
        for (size_t I = 0; I < Text.size(); ++I)
        {
            // The bytes 0x41 0x00 in little-endian order and 0x00 0x41 in big-endian order both
            // give 0x0041.
            const uint8 A = Buffer[2 + 2 * I];
            const uint8 B = Buffer[3 + 2 * I];
            Text[I] = bLittle ? char16_t(A | (B << 8)) : char16_t((A << 8) | B);
        }
    }
    else
    {
        if (Size >= 3 && Buffer[0] == 0xEF && Buffer[1] == 0xBB && Buffer[2] == 0xBF)
        {
            Buffer += 3;
            Size -= 3;
        }
        // The stream decoder keeps zero bytes, where Decode would stop at the first. Flush is
        // needed for a sequence cut off by the end of the data.
        Utf8::FStreamDecoder Decoder;
        Decoder.Feed(Buffer, size_t(std::max<int64>(Size, 0)), Text);
        Decoder.Flush(Text);
    }
    Result = FString(std::move(Text));
}

bool FFileHelper::SaveArrayToFile(const TArray<uint8>& Data, const FString& Filename)
{
    std::unique_ptr<FArchive> Writer = IFileManager::Get().CreateFileWriter(Filename);
    if (!Writer)
        return false;
    // The cast is needed because Serialize is shared with readers, which fill Data; the writer
    // only reads from it.
    Writer->Serialize(const_cast<uint8*>(Data.GetData()), Data.Num());
    return Writer->Close();
}

bool FFileHelper::SaveStringToFile(const FString& Text, const FString& Filename)
{
    std::unique_ptr<FArchive> Writer = IFileManager::Get().CreateFileWriter(Filename);
    if (!Writer)
        return false;
    const std::u16string_view Chars = Text.View();
    // The whole text decides, also past a zero character.
    const bool bAscii = std::all_of(Chars.begin(), Chars.end(), [](char16_t C) { return C < 128; });
    std::vector<uint8> Bytes;
    try
    {
        if (bAscii)
            Bytes.assign(Chars.begin(), Chars.end());
        else
        {
            Bytes.reserve(2 + 2 * Chars.size());
            Bytes.push_back(0xFF);
            Bytes.push_back(0xFE);
            for (char16_t C : Chars)
            {
                // The low byte goes first, so U+20AC is stored as 0xAC 0x20.
                Bytes.push_back(uint8(C & 0xFF));
                Bytes.push_back(uint8(C >> 8));
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        Writer->Close();
        return false;
    }
    Writer->Serialize(Bytes.data(), int64(Bytes.size()));
    return Writer->Close();
}
