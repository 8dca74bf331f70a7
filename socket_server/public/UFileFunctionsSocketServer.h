/*
 * Gives content a set of independent file operations that share no state, so calls need no set-up
 * and can come in any order. An operation that touches the disk takes a directory type together
 * with a path, and resolveFilePath holds the rule that turns the two into one full path. Outcomes
 * come back as a return value or through reference parameters. The operations other than
 * resolveFilePath are reflected, so their names and parameter names are part of what content
 * depends on.
 */
#pragma once

#include "SocketServerTypes.h"
#include "core/DateTime.h"
#include "objects/Object.h"

// Content's file library: whole-file reads and writes, appending, file and
// directory queries and changes, time stamps, Base64 and MD5. Every operation
// is static, runs on the caller's thread and returns its result directly.
// Paths are taken relative to the project directory (E_gd) or as given (E_ad).
class UFileFunctionsSocketServer : public UObject
{
    ZV_DECLARE_CLASS(UFileFunctionsSocketServer, UObject)
public:
    UFileFunctionsSocketServer() = default;

    static void addBytesToFile(EFileFunctionsSocketServerDirectoryType directoryType, FString filePath,
                               TArray<uint8> bytes, bool& success);
    // The result is an array either way, so read success first: an empty array alone does not tell
    // an empty input from a failed decoding.
    static TArray<uint8> base64StringToBytes(EFileFunctionsSocketServerDirectoryType directoryType,
                                             FString base64String, bool& success);
    // Needs no success output because every byte sequence has a Base64 form; the bytes 1, 2, 3
    // give AQID.
    static void bytesToBase64String(TArray<uint8> bytes, FString& base64String);
    static bool createDirectory(EFileFunctionsSocketServerDirectoryType directoryType, FString path);
    static bool deleteDirectory(EFileFunctionsSocketServerDirectoryType directoryType, FString filePath);
    static bool deleteFile(EFileFunctionsSocketServerDirectoryType directoryType, FString filePath);
    static bool directoryExists(EFileFunctionsSocketServerDirectoryType directoryType, FString path);
    static bool fileExists(EFileFunctionsSocketServerDirectoryType directoryType, FString filePath);
    // The 64-bit result has room for files of 2 GiB and more, which an int32 could not count.
    static int64 fileSize(EFileFunctionsSocketServerDirectoryType directoryType, FString filePath);
    static void fileToBase64String(EFileFunctionsSocketServerDirectoryType directoryType, FString filePath,
                                   bool& success, FString& base64String, FString& fileName);
    static FDateTime getAccessTimeStamp(EFileFunctionsSocketServerDirectoryType directoryType,
                                        FString filePath);
    static FString getFilenameOnDisk(EFileFunctionsSocketServerDirectoryType directoryType, FString filePath);
    static void getMD5FromFile(EFileFunctionsSocketServerDirectoryType directoryType, FString filePath,
                               bool& success, FString& MD5);
    static FDateTime getTimeStamp(EFileFunctionsSocketServerDirectoryType directoryType, FString filePath);
    static bool isReadOnly(EFileFunctionsSocketServerDirectoryType directoryType, FString filePath);
    // The destination comes first and the source second. Each has its own directory type, so one
    // call can name a project path and an absolute path. Swapped pairs still compile.
    static bool moveFile(EFileFunctionsSocketServerDirectoryType directoryTypeTo, FString filePathTo,
                         EFileFunctionsSocketServerDirectoryType directoryTypeFrom, FString filePathFrom);
    static TArray<uint8> readBytesFromFile(EFileFunctionsSocketServerDirectoryType directoryType,
                                           FString filePath, bool& success);
    static void readStringFromFile(EFileFunctionsSocketServerDirectoryType directoryType, FString filePath,
                                   bool& success, FString& data);
    static bool setReadOnly(EFileFunctionsSocketServerDirectoryType directoryType, FString filePath,
                            bool bNewReadOnlyValue);
    static void setTimeStamp(EFileFunctionsSocketServerDirectoryType directoryType, FString filePath,
                             FDateTime DateTime);
    static void writeBytesToFile(EFileFunctionsSocketServerDirectoryType directoryType, FString filePath,
                                 TArray<uint8> bytes, bool& success);
    // Here data stands before filePath, unlike the byte versions, which take the path first. Both
    // are FString, so the compiler accepts them in the wrong order.
    static void writeStringToFile(EFileFunctionsSocketServerDirectoryType directoryType, FString data,
                                  FString filePath, bool& success);

    // Not reflected. The full path for a caller's path: E_ad as given,
    // anything else after the project directory; then made full.
    static FString resolveFilePath(EFileFunctionsSocketServerDirectoryType directoryType,
                                   const FString& filePath);
};
