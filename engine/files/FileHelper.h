#pragma once

#include "core/Array.h"
#include "core/String.h"

// Whole-file loads and saves.
class FFileHelper
{
public:
    // Reads a whole regular file. False (and Result empty) when it cannot be
    // opened, is larger than an array can hold, or a read fails.
    static bool LoadFileToArray(TArray<uint8>& Result, const FString& Filename);
    // Reads a whole file and decodes it with BufferToString. Result is left
    // untouched on failure.
    static bool LoadFileToString(FString& Result, const FString& Filename);
    // UTF-16LE after 0xFF 0xFE and UTF-16BE after 0xFE 0xFF (even lengths only);
    // otherwise UTF-8 with a leading 0xEF 0xBB 0xBF skipped. Zero characters are kept.
    static void BufferToString(FString& Result, const uint8* Buffer, int64 Size);

    // Replaces the file with Data. True when a writer was opened and closing
    // reported no error.
    static bool SaveArrayToFile(const TArray<uint8>& Data, const FString& Filename);
    // Replaces the file with Text: one byte a character when the whole text is
    // ASCII, otherwise 0xFF 0xFE and UTF-16LE. No terminating zero. True as for
    // SaveArrayToFile.
    static bool SaveStringToFile(const FString& Text, const FString& Filename);
};
