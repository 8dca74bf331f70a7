#include "udp/UDPServerRemains.h"

#include "udp/ServerUDPThread.h"

void FUDPServerRemains::release()
{
    if (socket)
        socket->Close();
    if (udpReceiver)
    {
        udpReceiver->StopAndWait();
        udpReceiver.reset();
    }
    if (setupThread)
    {
        setupThread->waitForEnd();
        setupThread.reset();
    }
    socket.reset();
}
