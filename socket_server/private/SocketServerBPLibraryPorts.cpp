// Address validation and port tools.
// STUB: replaced by the TCP servers work.
#include "SocketServerBPLibrary.h"

IPAndPortValidation USocketServerBPLibrary::validateIPAndPort(const FString&, int32) { return {}; }
bool USocketServerBPLibrary::checkPort(EServerSocketConnectionCheckPortType, FString, int32) { return false; }
int32 USocketServerBPLibrary::getRandomPort(EServerSocketConnectionCheckPortType, FString) { return 0; }
