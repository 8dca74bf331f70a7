/*
 * Turns file names into archives: the platform layer opens a handle, and a reader or writer takes
 * ownership of it. The other operations pass straight on to the platform object. The manager holds
 * no state of its own.
 */
#include "files/FileManager.h"

#include "files/ArchiveFileReader.h"
#include "files/ArchiveFileWriter.h"
#include "files/Paths.h"
#include "files/PlatformFile.h"

namespace
{
IPlatformFile& Platform()
{
    return IPlatformFile::GetPlatformPhysical();
}
} // namespace

IFileManager& IFileManager::Get()
{
    static IFileManager Manager;
    return Manager;
}

std::unique_ptr<FArchive> IFileManager::CreateFileReader(const FString& Filename)
{
    std::unique_ptr<IFileHandle> Handle = Platform().OpenRead(Filename);
    // A failed open gives a null pointer, not a reader with its error set, so callers test the
    // pointer before using the archive.
    if (!Handle)
        return nullptr;
    return std::make_unique<FArchiveFileReader>(std::move(Handle));
}

std::unique_ptr<FArchive> IFileManager::CreateFileWriter(const FString& Filename, uint32 WriteFlags)
{
    const bool bAppend = (WriteFlags & FILEWRITE_Append) != 0;
    const bool bAllowRead = (WriteFlags & FILEWRITE_AllowRead) != 0;
    std::unique_ptr<IFileHandle> Handle = Platform().OpenWrite(Filename, bAppend, bAllowRead);
    if (!Handle)
    {
        // Directories are made only after a failed open, so a path that already exists costs one
        // call. For "saves/a/b.txt" the tree "saves/a" is made; a bare file name has no directory
        // part and is simply tried again. The second open decides the outcome, whatever making the
        // directories returned.
        const FString Directory = FPaths::GetPath(Filename);
        if (!Directory.IsEmpty())
            Platform().CreateDirectoryTree(Directory);
        Handle = Platform().OpenWrite(Filename, bAppend, bAllowRead);
    }
    if (!Handle)
        return nullptr;
    return std::make_unique<FArchiveFileWriter>(std::move(Handle));
}

bool IFileManager::FileExists(const FString& Filename)
{
    return Platform().FileExists(Filename);
}
int64 IFileManager::FileSize(const FString& Filename)
{
    return Platform().FileSize(Filename);
}
bool IFileManager::IsReadOnly(const FString& Filename)
{
    return Platform().IsReadOnly(Filename);
}
bool IFileManager::Delete(const FString& Filename)
{
    return Platform().DeleteFile(Filename);
}
bool IFileManager::Move(const FString& To, const FString& From)
{
    // The target comes before the source in both calls; swapping them would still compile.
    return Platform().MoveFile(To, From);
}
bool IFileManager::DirectoryExists(const FString& Directory)
{
    return Platform().DirectoryExists(Directory);
}

bool IFileManager::MakeDirectory(const FString& Directory, bool bTree)
{
    return bTree ? Platform().CreateDirectoryTree(Directory) : Platform().CreateDirectory(Directory);
}

bool IFileManager::DeleteDirectory(const FString& Directory)
{
    return Platform().DeleteDirectory(Directory);
}
