#pragma once

// The calling thread's last socket error, shared by the socket layer's files.

#include "sockets/Sockets.h"

namespace ZvSocketErrors
{
// Records Code as the calling thread's last socket error.
void SetLast(ESocketErrors Code);
// Records errno (translated) as the last error.
void SetLastFromErrno(int Errno);
ESocketErrors GetLast();
ESocketErrors FromErrno(int Errno);
// A getaddrinfo result code (EAI_...) as a socket error.
ESocketErrors FromAddrInfoError(int Code, int Errno);
// "SE_..." or "Unknown Error" for SE_NO_ERROR and unknown codes.
FString Name(ESocketErrors Code);
} // namespace ZvSocketErrors
