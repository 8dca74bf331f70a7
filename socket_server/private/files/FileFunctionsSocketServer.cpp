/*
 * Offers file, directory and Base64 helpers as static functions that Blueprint graphs can call.
 * Path-based calls first pass their directory type and path through resolveFilePath, then hand the
 * full path to the platform file, the file manager or the whole-file helper. No state is kept
 * between calls, so each one opens, uses and closes what it needs. Failure is reported through a
 * success output or the return value, except in setTimeStamp and bytesToBase64String, which have
 * no success result. The registration at the end repeats the parameter names and order of the
 * functions, and the two have to change together.
 */
#include "UFileFunctionsSocketServer.h"

#include "core/Base64.h"
#include "core/MD5.h"
#include "files/ArchiveFileReader.h"
#include "files/FileHelper.h"
#include "files/FileManager.h"
#include "files/Paths.h"
#include "files/PlatformFile.h"
#include "reflection/Registration.h"

#include <algorithm>
#include <climits>

namespace
{
using EDir = EFileFunctionsSocketServerDirectoryType;

// Gives the path functions one place to obtain the physical platform file. It returns a reference,
// so callers do not own or release it.
IPlatformFile& Platform()
{
    return IPlatformFile::GetPlatformPhysical();
}

// The longest byte array whose Base64 text an engine string can hold.
constexpr int64 MaxBase64Input = int64(INT32_MAX) / 4 * 3;
} // namespace

// Turns a directory type and a path into a full path. E_ad uses the path as given; another value
// puts the project directory in front. With E_gd, a project directory of "../Game/" and the path
// "Saved/a.txt", the joined text is "../Game/Saved/a.txt", which is then made full.
FString UFileFunctionsSocketServer::resolveFilePath(EDir directoryType, const FString& filePath)
{
    if (directoryType == EDir::E_ad)
        return FPaths::ConvertRelativePathToFull(filePath);
    // The project directory ends with "/", so it is joined without a separator.
    return FPaths::ConvertRelativePathToFull(FPaths::ProjectDir() + filePath);
}

// Adds bytes after the present content of a file, where writeBytesToFile replaces that content.
// The writer is held by a unique_ptr, so it is released on every way out.
void UFileFunctionsSocketServer::addBytesToFile(EDir directoryType, FString filePath, TArray<uint8> bytes,
                                                bool& success)
{
    // Set before anything can fail, so the early return below already reports failure.
    success = false;
    std::unique_ptr<FArchive> Writer =
        IFileManager::Get().CreateFileWriter(resolveFilePath(directoryType, filePath), FILEWRITE_Append);
    if (!Writer)
        return;
    // Puts the write position at the end of the content: a file of 10 bytes is written from offset
    // 10, and 3 new bytes make it 13.
    Writer->Seek(Writer->TotalSize());
    Writer->Serialize(bytes.GetData(), bytes.Num());
    // Success is taken from Close and not from the write itself, because buffered data may not
    // reach the file until then.
    success = Writer->Close();
}

// The directory type has no name because no path is involved. Callers should test success before
// using the returned array, since it is returned whether or not decoding worked.
TArray<uint8> UFileFunctionsSocketServer::base64StringToBytes(EDir, FString base64String, bool& success)
{
    TArray<uint8> Bytes;
    success = FBase64::Decode(base64String, Bytes);
    return Bytes;
}

void UFileFunctionsSocketServer::bytesToBase64String(TArray<uint8> bytes, FString& base64String)
{
    // Base64 turns every 3 bytes into 4 characters. The limit is 2147483647 / 4 = 536870911 whole
    // groups, or 1610612733 bytes, which become 2147483644 characters and still fit a 32-bit
    // length. A longer array gives an empty string instead of a length that overflows.
    base64String = bytes.Num() <= MaxBase64Input ? FBase64::Encode(bytes) : FString();
}

bool UFileFunctionsSocketServer::createDirectory(EDir directoryType, FString path)
{
    return Platform().CreateDirectory(resolveFilePath(directoryType, path));
}

bool UFileFunctionsSocketServer::deleteDirectory(EDir directoryType, FString filePath)
{
    return Platform().DeleteDirectory(resolveFilePath(directoryType, filePath));
}

bool UFileFunctionsSocketServer::deleteFile(EDir directoryType, FString filePath)
{
    return Platform().DeleteFile(resolveFilePath(directoryType, filePath));
}

bool UFileFunctionsSocketServer::directoryExists(EDir directoryType, FString path)
{
    return Platform().DirectoryExists(resolveFilePath(directoryType, path));
}

bool UFileFunctionsSocketServer::fileExists(EDir directoryType, FString filePath)
{
    return Platform().FileExists(resolveFilePath(directoryType, filePath));
}

// The platform's answer is passed on unchanged, including whatever it gives for a file it cannot
// measure.
int64 UFileFunctionsSocketServer::fileSize(EDir directoryType, FString filePath)
{
    return Platform().FileSize(resolveFilePath(directoryType, filePath));
}

void UFileFunctionsSocketServer::fileToBase64String(EDir directoryType, FString filePath, bool& success,
                                                    FString& base64String, FString& fileName)
{
    // Cleared first so that a failed load does not leave the caller's earlier text in the output.
    base64String.Empty();
    fileName.Empty();
    TArray<uint8> Bytes;
    // The size is tested after the load, as it is not known before, so the whole file is in memory
    // even when it proves too long to encode. Such a file counts as a failure here.
    success = FFileHelper::LoadFileToArray(Bytes, resolveFilePath(directoryType, filePath)) &&
              Bytes.Num() <= MaxBase64Input;
    if (success)
        base64String = FBase64::Encode(Bytes);
}

FDateTime UFileFunctionsSocketServer::getAccessTimeStamp(EDir directoryType, FString filePath)
{
    return Platform().GetAccessTimeStamp(resolveFilePath(directoryType, filePath));
}

FString UFileFunctionsSocketServer::getFilenameOnDisk(EDir directoryType, FString filePath)
{
    return Platform().GetFilenameOnDisk(resolveFilePath(directoryType, filePath));
}

// Computes the digest piece by piece, so memory use does not grow with the size of the file. MD5
// stays empty unless reading, closing and finishing the digest all succeed.
void UFileFunctionsSocketServer::getMD5FromFile(EDir directoryType, FString filePath, bool& success,
                                                FString& MD5)
{
    MD5.Empty();
    success = false;
    std::unique_ptr<FArchive> Reader =
        IFileManager::Get().CreateFileReader(resolveFilePath(directoryType, filePath));
    if (!Reader)
        return;
    // At most one chunk of the file is held at a time; an empty file feeds nothing.
    constexpr int64 ChunkSize = 1024;
    uint8 Chunk[ChunkSize];
    FMD5 Digest;
    // The length is read once, at the start. A file of 2500 bytes is read as 1024, 1024 and 452,
    // with Left going 1476, 452, 0. The error test stops the loop early when a read fails, instead
    // of hashing the rest of a broken stream.
    for (int64 Left = Reader->TotalSize(); Left > 0 && !Reader->IsError();)
    {
        const int64 Length = std::min(Left, ChunkSize);
        Reader->Serialize(Chunk, Length);
        Digest.Update(Chunk, Length);
        Left -= Length;
    }
    uint8 Result[16];
    // Close comes first, and if it fails Final is not run. Result may be used below this test, and
    // not before, because Final is what fills it.
    if (!Reader->Close() || !Digest.Final(Result))
        return;
    // The 16 digest bytes become 32 hexadecimal digits.
    MD5 = FMD5::ToHex(Result);
    success = true;
}

FDateTime UFileFunctionsSocketServer::getTimeStamp(EDir directoryType, FString filePath)
{
    return Platform().GetTimeStamp(resolveFilePath(directoryType, filePath));
}

bool UFileFunctionsSocketServer::isReadOnly(EDir directoryType, FString filePath)
{
    return Platform().IsReadOnly(resolveFilePath(directoryType, filePath));
}

// The destination comes before the source, both in this function and in the platform call. The two
// sides have their own directory types, so a file can be moved between a project path and a path
// used as given.
bool UFileFunctionsSocketServer::moveFile(EDir directoryTypeTo, FString filePathTo, EDir directoryTypeFrom,
                                          FString filePathFrom)
{
    const FString From = resolveFilePath(directoryTypeFrom, filePathFrom);
    const FString To = resolveFilePath(directoryTypeTo, filePathTo);
    return Platform().MoveFile(To, From);
}

// The array is returned in either case, so success is what tells an empty file from a failed read.
TArray<uint8> UFileFunctionsSocketServer::readBytesFromFile(EDir directoryType, FString filePath,
                                                            bool& success)
{
    TArray<uint8> Bytes;
    success = FFileHelper::LoadFileToArray(Bytes, resolveFilePath(directoryType, filePath));
    return Bytes;
}

void UFileFunctionsSocketServer::readStringFromFile(EDir directoryType, FString filePath, bool& success,
                                                    FString& data)
{
    data.Empty();
    success = FFileHelper::LoadFileToString(data, resolveFilePath(directoryType, filePath));
}

bool UFileFunctionsSocketServer::setReadOnly(EDir directoryType, FString filePath, bool bNewReadOnlyValue)
{
    return Platform().SetReadOnly(resolveFilePath(directoryType, filePath), bNewReadOnlyValue);
}

// The result of the platform call is not passed on. A caller who needs to know whether the time
// was set can read it back with getTimeStamp.
void UFileFunctionsSocketServer::setTimeStamp(EDir directoryType, FString filePath, FDateTime DateTime)
{
    Platform().SetTimeStamp(resolveFilePath(directoryType, filePath), DateTime);
}

void UFileFunctionsSocketServer::writeBytesToFile(EDir directoryType, FString filePath, TArray<uint8> bytes,
                                                  bool& success)
{
    success = FFileHelper::SaveArrayToFile(bytes, resolveFilePath(directoryType, filePath));
}

// The text comes before the path here, while writeBytesToFile takes the path first. Both are
// FString, so swapping them compiles and would use the text as a file name.
void UFileFunctionsSocketServer::writeStringToFile(EDir directoryType, FString data, FString filePath,
                                                   bool& success)
{
    success = FFileHelper::SaveStringToFile(data, resolveFilePath(directoryType, filePath));
}

// Registers the functions above for reflection. All of them are static, so no object is needed to
// call them.
ZV_IMPLEMENT_CLASS(
    UFileFunctionsSocketServer, "/Script/SocketServer",
    [](auto& C)
    {
        using namespace ZvReflect;
        using L = UFileFunctionsSocketServer;
        constexpr uint32 Callable = FUNC_BlueprintCallable;

        // Out marks the non-const reference parameters, which carry results back. The names must
        // follow the order of the C++ parameters.
        C.StaticFunction("addBytesToFile", &L::addBytesToFile, Callable,
                         {In("directoryType"), In("filePath"), In("bytes"), Out("success")});
        // The list names parameters and not the return value, so the decoded bytes do not appear
        // in it. The directory type is still listed, although the function ignores it.
        C.StaticFunction("base64StringToBytes", &L::base64StringToBytes, Callable,
                         {In("directoryType"), In("base64String"), Out("success")});
        C.StaticFunction("bytesToBase64String", &L::bytesToBase64String, Callable,
                         {In("bytes"), Out("base64String")});
        C.StaticFunction("createDirectory", &L::createDirectory, Callable, {In("directoryType"), In("path")});
        C.StaticFunction("deleteDirectory", &L::deleteDirectory, Callable,
                         {In("directoryType"), In("filePath")});
        C.StaticFunction("deleteFile", &L::deleteFile, Callable, {In("directoryType"), In("filePath")});
        C.StaticFunction("directoryExists", &L::directoryExists, Callable, {In("directoryType"), In("path")});
        C.StaticFunction("fileExists", &L::fileExists, Callable, {In("directoryType"), In("filePath")});
        C.StaticFunction("fileSize", &L::fileSize, Callable, {In("directoryType"), In("filePath")});
        C.StaticFunction(
            "fileToBase64String", &L::fileToBase64String, Callable,
            {In("directoryType"), In("filePath"), Out("success"), Out("base64String"), Out("fileName")});
        C.StaticFunction("getAccessTimeStamp", &L::getAccessTimeStamp, Callable,
                         {In("directoryType"), In("filePath")});
        C.StaticFunction("getFilenameOnDisk", &L::getFilenameOnDisk, Callable,
                         {In("directoryType"), In("filePath")});
        C.StaticFunction("getMD5FromFile", &L::getMD5FromFile, Callable,
                         {In("directoryType"), In("filePath"), Out("success"), Out("MD5")});
        C.StaticFunction("getTimeStamp", &L::getTimeStamp, Callable, {In("directoryType"), In("filePath")});
        C.StaticFunction("isReadOnly", &L::isReadOnly, Callable, {In("directoryType"), In("filePath")});
        // Destination first, as in the function. Listing the source first would label the pins the
        // wrong way round, and the matching types would hide it.
        C.StaticFunction(
            "moveFile", &L::moveFile, Callable,
            {In("directoryTypeTo"), In("filePathTo"), In("directoryTypeFrom"), In("filePathFrom")});
        C.StaticFunction("readBytesFromFile", &L::readBytesFromFile, Callable,
                         {In("directoryType"), In("filePath"), Out("success")});
        C.StaticFunction("readStringFromFile", &L::readStringFromFile, Callable,
                         {In("directoryType"), In("filePath"), Out("success"), Out("data")});
        C.StaticFunction("setReadOnly", &L::setReadOnly, Callable,
                         {In("directoryType"), In("filePath"), In("bNewReadOnlyValue")});
        C.StaticFunction("setTimeStamp", &L::setTimeStamp, Callable,
                         {In("directoryType"), In("filePath"), In("DateTime")});
        C.StaticFunction("writeBytesToFile", &L::writeBytesToFile, Callable,
                         {In("directoryType"), In("filePath"), In("bytes"), Out("success")});
        // "data" stands before "filePath" to match the function, unlike the entry just above.
        C.StaticFunction("writeStringToFile", &L::writeStringToFile, Callable,
                         {In("directoryType"), In("data"), In("filePath"), Out("success")});
    })
