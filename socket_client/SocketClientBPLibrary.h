#pragma once

#include "SocketClientSocket.h"
#include "objects/BlueprintFunctionLibrary.h"

#include <cstddef>

// A small TCP client for content: connect, send text, poll, read, close.
// Every operation runs to its end on the calling (game) thread.
class USocketClientBPLibrary : public UBlueprintFunctionLibrary
{
    ZV_DECLARE_CLASS(USocketClientBPLibrary, UBlueprintFunctionLibrary)
public:
    // The largest single receive of GetMessage.
    static constexpr int32 MaxReceiveBytes = 65507;
    // GetMessage stops gathering after this many bytes; the rest stays waiting
    // for the next call, so a peer that keeps sending cannot hold the caller.
    static constexpr size_t MaxMessageBytes = size_t(16) * 1024 * 1024;

    // A new connection object, or null when the host does not resolve or the
    // connection attempt fails. Only the first address of the host is tried.
    static USocketClientSocket* Connect(FString Host, int32 port, bool& success);
    // Sends Message as UTF-8, without terminator or line end.
    static bool SendMessage(USocketClientSocket* Connection, FString Message);
    // Reads all waiting data as text: bytes below 0x80 as themselves, every
    // other byte as '?', up to the first zero byte. False, and Message left
    // alone, when nothing is waiting.
    static bool GetMessage(USocketClientSocket* Connection, FString& Message);
    // Whether received data is waiting; never waits.
    static bool HasPendingData(USocketClientSocket* Connection);
    // Closes the socket; the object keeps it.
    static bool CloseConnection(USocketClientSocket* Connection);
};
