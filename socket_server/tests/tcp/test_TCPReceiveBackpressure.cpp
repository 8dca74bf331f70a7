// A client that sends faster than content takes its messages: the server stops
// reading while too much of that client's data waits for the game thread, so
// the peer is held back by TCP instead of the server's memory growing.
#include "tcp/TCPTestSupport.h"

#include <thread>

using namespace TCPTest;

TEST(TCPReceiveBackpressure, BusyGameThreadHoldsBackAFastPeerAndLosesNothing)
{
    USocketServerBPLibrary* F = Facade();
    FRecorder R(F);
    const int Port = StartOnFreePort(F, R, EReceiveFilterServer::E_B);
    ASSERT_NE(Port, 0) << "the server did not start";
    // python3 sends up to 128 MiB (a pattern repeated every MiB) for 3 s, as fast as the
    // server takes it, and prints how much it got rid of.
    const std::string Script = R"PY(
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
data = bytes(i % 251 for i in range(1 << 20)) * 128
view = memoryview(data)
s.settimeout(0.1)
sent, end = 0, time.monotonic() + 3
while sent < len(data) and time.monotonic() < end:
    try:
        sent += s.send(view[sent:sent + (1 << 20)])
    except socket.timeout:
        pass
print(sent, flush=True)
s.close()
)PY";
    FShellPeer Peer("timeout 20 python3 -c '" + Script + "' " + std::to_string(Port));
    ASSERT_TRUE(R.WaitFor("Client connected"));
    // The game thread is busy while the peer sends: it runs no task at all.
    const std::string Sent = Peer.Finish();
    ASSERT_FALSE(Sent.empty());
    const size_t SentBytes = std::stoull(Sent);
    EXPECT_LT(SentBytes, size_t(64) << 20) << "the server took everything while content was busy";

    // Everything the peer sent arrives, in order.
    size_t Received = 0;
    bool bInOrder = true;
    size_t Checked = 0;
    EXPECT_TRUE(ZvTest::PumpUntil(
        [&]
        {
            for (; Checked < R.Messages.size(); ++Checked)
            {
                for (uint8 Byte : R.Messages[Checked].Bytes)
                {
                    bInOrder = bInOrder && Byte == Received % (1 << 20) % 251;
                    ++Received;
                }
                R.Messages[Checked].Bytes.clear();
            }
            return Received >= SentBytes;
        },
        20));
    EXPECT_EQ(Received, SentBytes) << R.Messages.size() << " events";
    EXPECT_TRUE(bInOrder);
    ASSERT_TRUE(R.WaitFor("Client disconnected"));
    StopAllAndWait(F, R);
}
