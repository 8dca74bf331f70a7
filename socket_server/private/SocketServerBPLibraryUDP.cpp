// UDP server control and sending on the facade.
// STUB: replaced by the UDP servers work.
#include "SocketServerBPLibrary.h"

// Defines the facade's UDP start, stop and send calls with empty bodies, so they open no socket,
// send nothing and raise no event. The server ID passed by reference to startUDPServer comes back
// as the caller set it.
void USocketServerBPLibrary::startUDPServer(FString&, FString, int32, bool, EReceiveFilterServer, FString, int32) {}
void USocketServerBPLibrary::stopUDPServer(FString) {}
void USocketServerBPLibrary::stopAllUDPServers() {}
void USocketServerBPLibrary::socketServerSendUDPMessage(TArray<FString>, FString, TArray<uint8>, bool, bool,
                                                        ESocketServerUDPSocketType, FString)
{
}
void USocketServerBPLibrary::socketServerSendUDPMessageTo(FString, int32, FString, TArray<uint8>, bool, bool, FString) {}
void USocketServerBPLibrary::socketServerSendUDPMessageToClient(FString, FString, TArray<uint8>, bool, bool,
                                                                ESocketServerUDPSocketType, FString)
{
}
