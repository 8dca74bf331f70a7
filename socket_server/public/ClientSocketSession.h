#pragma once

#include "SocketServerTypes.h"
#include "sockets/Sockets.h"

#include <memory>

class FTCPClientSendDataToServerThread_;
class FTCPClientReceiveDataFromServerThread;

// One client of one server. TCP: `socket` is the accepted connection and the
// session refers to its two threads. UDP: `socket` is a datagram socket of the
// session's own (made when first needed) and there are no threads.
struct FClientSocketSession
{
    FString IP;
    int32 port = 0;
    FString sessionID;
    FString serverID;
    FSocketRef socket;
    std::shared_ptr<FTCPClientSendDataToServerThread_> sendThread;
    std::shared_ptr<FTCPClientReceiveDataFromServerThread> receiveThread;
    EServerSocketConnectionProtocol connectionProtocol = EServerSocketConnectionProtocol::E_NotSet;
};

ZV_REFLECT_STRUCT(FClientSocketSession, "ClientSocketSession")
