#include "transfer/TCPFileConnectionClose.h"

#include "SocketServerBPLibrary.h"
#include "tcp/TCPClientSendDataToServerThread.h"

#include <algorithm>

namespace
{
constexpr int64 LingerTicks = 6 * FTimespan::TicksPerSecond;

void WaitForPeerToClose(FSocket& Socket)
{
    const FDateTime Deadline = FDateTime::UtcNow() + FTimespan(LingerTicks);
    uint8 Discard[4096];
    for (FTimespan Left = Deadline - FDateTime::UtcNow(); Left.GetTicks() > 0;
         Left = Deadline - FDateTime::UtcNow())
    {
        if (!Socket.Wait(ESocketWaitConditions::WaitForRead, Left))
        {
            if (Socket.IsClosed() ||
                Socket.GetConnectionState() == ESocketConnectionState::SCS_ConnectionError)
                return;
            continue;
        }
        uint32 Pending = 0;
        if (!Socket.HasPendingData(Pending) || Pending == 0)
            return; // end of stream or an error: the client has gone
        int32 Read = 0;
        if (!Socket.Recv(Discard, int32(std::min<uint32>(Pending, sizeof(Discard))), Read) || Read <= 0)
            return;
    }
}
} // namespace

void CloseFileConnection(FSocketRef Socket,
                         const std::shared_ptr<FTCPClientSendDataToServerThread_>& SendThread)
{
    if (Socket)
        WaitForPeerToClose(*Socket);
    // Stopped before the close, so that it reports no lost connection; the
    // close ends a send of it still blocked on this connection.
    if (SendThread)
        SendThread->Stop();
    if (Socket)
        Socket->Close();
    if (SendThread)
        SendThread->Join();
    if (Socket)
        if (ISocketSubsystem* Subsystem = USocketServerBPLibrary::getSocketSubsystem())
            Subsystem->DestroySocket(std::move(Socket));
}
