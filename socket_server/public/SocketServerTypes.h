#pragma once

#include "core/String.h"
#include "reflection/Reflection.h"

enum class ESocketServerUDPSocketType : uint8
{
    E_SSS_SERVER = 0,
    E_SSS_CLIENT = 1,
};

enum class ESocketPlatformServer : uint8
{
    E_SSS_SYSTEM = 0,
    E_SSS_DEFAULT = 1,
    E_SSS_WINDOWS = 2,
    E_SSS_MAC = 3,
    E_SSS_IOS = 4,
    E_SSS_UNIX = 5,
    E_SSS_ANDROID = 6,
    E_SSS_PS4 = 7,
    E_SSS_XBOXONE = 8,
    E_SSS_HTML5 = 9,
    E_SSS_SWITCH = 10,
};

enum class EReceiveFilterServer : uint8
{
    E_SAB = 0,
    E_S = 1,
    E_B = 2,
};

enum class EServerSocketConnectionCheckPortType : uint8
{
    E_TCP = 0,
    E_UDP = 1,
};

enum class EServerSocketConnectionProtocol : uint8
{
    E_NotSet = 0,
    E_TCP = 1,
    E_UDP = 2,
};

enum class EServerSocketConnectionEventType : uint8
{
    E_Server = 0,
    E_Client = 1,
};

enum class EHTTPSocketServerFileDownloadResumeType : uint8
{
    E_OVERWRITE = 0,
    E_NOT_OVERWRITE = 1,
    E_RESUME = 2,
};

enum class EFileFunctionsSocketServerDirectoryType : uint8
{
    E_gd = 0,
    E_ad = 1,
};

ZV_REFLECT_ENUM(ESocketServerUDPSocketType)
ZV_REFLECT_ENUM(ESocketPlatformServer)
ZV_REFLECT_ENUM(EReceiveFilterServer)
ZV_REFLECT_ENUM(EServerSocketConnectionCheckPortType)
ZV_REFLECT_ENUM(EServerSocketConnectionProtocol)
ZV_REFLECT_ENUM(EServerSocketConnectionEventType)
ZV_REFLECT_ENUM(EHTTPSocketServerFileDownloadResumeType)
ZV_REFLECT_ENUM(EFileFunctionsSocketServerDirectoryType)

// Progress of one file received in file-transfer mode. Sizes in units of 2^20 bytes.
struct FSocketServerDownloadFileInfo
{
    float size = 0;
    float megaBytesReceived = 0;
    float megaBytesLeft = 0;
    float percentDownload = 0;
    float megaBit = 0;
    FString fileName;
    FString serverID;
};

// Progress of one file sent in file-transfer mode.
struct FSocketServerUploadFileInfo
{
    float size = 0;
    float megaBytesSend = 0;
    float megaBytesLeft = 0;
    float percentUpload = 0;
    float megaBit = 0;
    FString fileName;
    FString serverID;
};

ZV_REFLECT_STRUCT(FSocketServerDownloadFileInfo, "SocketServerDownloadFileInfo")
ZV_REFLECT_STRUCT(FSocketServerUploadFileInfo, "SocketServerUploadFileInfo")
