#pragma once

#include "core/DateTime.h"
#include "core/String.h"
#include "files/FileHandle.h"

#include <memory>

// The host's file system as the engine offers it. Paths are full paths with
// "/" separators; a path holding a zero character names no file.
class IPlatformFile
{
public:
    virtual ~IPlatformFile() = default;

    // The one platform file of the process.
    static IPlatformFile& GetPlatformPhysical();

    // True for an existing file that is not a directory.
    virtual bool FileExists(const FString& Filename) = 0;
    // The size in bytes; -1 when missing or a directory.
    virtual int64 FileSize(const FString& Filename) = 0;
    virtual bool DeleteFile(const FString& Filename) = 0;
    // The read-only attribute (no write permission for the owner); false when missing.
    virtual bool IsReadOnly(const FString& Filename) = 0;
    // Moves From to To; never replaces an existing To, also when one appears meanwhile.
    virtual bool MoveFile(const FString& To, const FString& From) = 0;
    // Read-only clears every write permission; otherwise the owner may write.
    virtual bool SetReadOnly(const FString& Filename, bool bNewReadOnlyValue) = 0;
    // Modification and access times in UTC, in whole seconds; zero when unreadable.
    virtual FDateTime GetTimeStamp(const FString& Filename) = 0;
    virtual FDateTime GetAccessTimeStamp(const FString& Filename) = 0;
    // Sets only the modification time (whole seconds, UTC); nothing when that fails.
    virtual void SetTimeStamp(const FString& Filename, FDateTime DateTime) = 0;
    // The final full path as stored on disk; the given path when it cannot be resolved.
    virtual FString GetFilenameOnDisk(const FString& Filename) = 0;

    // Opens a regular file for reading; none for anything else (directory, FIFO, device).
    virtual std::unique_ptr<IFileHandle> OpenRead(const FString& Filename) = 0;
    // Opens for writing, replacing the file, or in append mode keeping it and
    // placing the position at its end; the file is created when missing.
    virtual std::unique_ptr<IFileHandle> OpenWrite(const FString& Filename, bool bAppend = false,
                                                   bool bAllowRead = false) = 0;

    virtual bool DirectoryExists(const FString& Directory) = 0;
    // Creates one directory; true when it was created or already existed.
    virtual bool CreateDirectory(const FString& Directory) = 0;
    // Creates the directory and every missing parent.
    virtual bool CreateDirectoryTree(const FString& Directory) = 0;
    // Removes one empty directory; true when no directory is there afterwards.
    virtual bool DeleteDirectory(const FString& Directory) = 0;
};
