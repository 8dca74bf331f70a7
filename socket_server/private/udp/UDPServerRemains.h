#pragma once

#include "sockets/Sockets.h"
#include "sockets/UdpSocketReceiver.h"

#include <memory>

class FServerUDPThread_;

// What a stopped UDP server still holds and must release once nothing uses
// it any more: its socket, its receiver and its set-up thread.
struct FUDPServerRemains
{
    FSocketRef socket;
    std::unique_ptr<FUdpSocketReceiver> udpReceiver;
    std::shared_ptr<FServerUDPThread_> setupThread;

    // Closes the socket, which ends the receiver's wait at once, waits for the
    // receiver's and the set-up's threads to end (neither blocks once the
    // socket is closed) and drops all three, so the descriptor goes with the
    // last reference.
    void release();
};
