#pragma once

#include "core/String.h"
#include "files/Archive.h"

#include <memory>

enum EFileWrite : uint32
{
    FILEWRITE_None = 0,
    FILEWRITE_Append = 1u << 0,    // keep the file and start at its end
    FILEWRITE_AllowRead = 1u << 1, // open for reading too
};

// Files as archives, on top of the platform file layer.
class IFileManager
{
public:
    static IFileManager& Get();

    // A reader of a regular file; none when it cannot be opened.
    std::unique_ptr<FArchive> CreateFileReader(const FString& Filename);
    // A writer that replaces the file, or with FILEWRITE_Append keeps it (or
    // creates it) and starts at its end. When opening fails, the missing
    // directories of the path are made and opening is tried once more.
    std::unique_ptr<FArchive> CreateFileWriter(const FString& Filename, uint32 WriteFlags = FILEWRITE_None);

    bool FileExists(const FString& Filename);
    int64 FileSize(const FString& Filename);
    bool IsReadOnly(const FString& Filename);
    bool Delete(const FString& Filename);
    bool Move(const FString& To, const FString& From);
    bool DirectoryExists(const FString& Directory);
    // One directory, or with bTree the directory and every missing parent.
    bool MakeDirectory(const FString& Directory, bool bTree = false);
    bool DeleteDirectory(const FString& Directory);
};
