// Session queries and closing.
// STUB: replaced by the session queries work.
#include "SocketServerBPLibrary.h"

// Defines the session queries and the closing call with empty bodies: output arguments, the array
// of IDs and the found flags included, keep the caller's values, so callers should initialise them
// first.
void USocketServerBPLibrary::serverPluginGetSocketSessionIds(const FString, TArray<FString>&) {}
void USocketServerBPLibrary::serverPluginGetSocketSessionInfo(const FString, bool&, FString&, int32&,
                                                              EServerSocketConnectionProtocol&, FString&)
{
}
void USocketServerBPLibrary::serverPluginGetSocketSessionInfoByServerID(const FString, const FString, bool&, FString&,
                                                                        int32&, EServerSocketConnectionProtocol&)
{
}
void USocketServerBPLibrary::removeSessionAndCloseConnection(FString, FString) {}
