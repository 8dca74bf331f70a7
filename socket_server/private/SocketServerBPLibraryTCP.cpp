// TCP server control and sending on the facade.
// STUB: replaced by the TCP servers work.
#include "SocketServerBPLibrary.h"

void USocketServerBPLibrary::startTCPServer(FString&, FString, int32, EReceiveFilterServer, FString) {}
void USocketServerBPLibrary::stopTCPServer(FString) {}
void USocketServerBPLibrary::stopAllTCPServers() {}
void USocketServerBPLibrary::socketServerSendTCPMessage(TArray<FString>, FString, TArray<uint8>, bool, FString) {}
void USocketServerBPLibrary::socketServerSendTCPMessageToClient(FString, FString, TArray<uint8>, bool, FString) {}
