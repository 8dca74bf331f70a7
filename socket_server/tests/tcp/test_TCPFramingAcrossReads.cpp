// Framed messages whose frames the network cuts anywhere: a read that holds a
// complete frame and the start of the next one gives the frames that were sent.
#include "tcp/TCPFramingTestSupport.h"
#include "tcp/TCPTestSupport.h"

using namespace TCPTest;
using namespace TCPFramingTest;

TEST(TCPFramingAcrossReads, FramesCompletedInsideAnOpenMessage)
{
    const std::vector<FFramingCase> Cases = {
        {"frame, then the start of the next", {H + "a" + F + H + "b", "c" + F}, "a|bc|"},
        {"frame, then a bare header", {H + "a" + F + H, "b" + F}, "a|b|"},
        {"two frames, then the start of a third", {H + "a" + F + H + "b" + F + H + "c", "d" + F}, "a|b|cd|"},
        {"line break after the inner footer stays",
         {H + "a" + F + "\r\n" + H + "b", "c" + F + "\r\n"},
         "a\r\n|bc\r\n|"},
        {"over three reads", {H + "a", "b" + F + H + "c", "d" + F}, "ab|cd|"},
        {"inner footer in lower case", {H + "a([{ue4-foot}])" + H + "b", F}, "a|b|"},
        // Unchanged: one read, and a message that spans reads without inner frames.
        {"one read", {H + "a" + F + H + "b" + F}, "a|b|"},
        {"one message over reads", {H + "a", "b", "c" + F}, "abc|"},
        {"footer-like text without a header stays", {H + "a" + F + "x", "y" + F}, "a" + F + "xy|"},
    };
    for (const FFramingCase& C : Cases)
        EXPECT_EQ(Frame(C.Reads, C.Header, C.Footer), C.Expected) << C.Name;
}

TEST(TCPFramingAcrossReads, RealPeerWhoseWritesCutFramesApart)
{
    USocketServerBPLibrary* Fac = Facade();
    FRecorder R(Fac);
    SetFraming(Fac, true);
    const int Port = FreePort();
    const FString ID = StartServer(Fac, u"127.0.0.1", Port, EReceiveFilterServer::E_S);
    ASSERT_TRUE(R.WaitFor("TCP Server started."));
    // python3 writes a frame with the start of the next, then the rest, each
    // write reaching the server as a read of its own.
    const std::string Script = R"PY(
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
H = b"([{UE4-Head}])"; F = b"([{UE4-Foot}])"
for p in [H + b"one" + F + H + b"tw", b"o" + F + H + b"three" + F + H, b"four" + F]:
    s.sendall(p)
    time.sleep(0.2)
s.recv(1)
)PY";
    FShellPeer Peer("timeout 20 python3 -c '" + Script + "' " + std::to_string(Port));
    ASSERT_TRUE(ZvTest::PumpUntil([&] { return R.Messages.size() >= 4; }, 10)) << R.Texts();
    ZvTest::PumpFor(0.2);
    EXPECT_EQ(R.Texts(), "one|two|three|four|");
    SetFraming(Fac, false);
    StopServer(Fac, ID);
    Peer.Finish();
    StopAllAndWait(Fac, R);
}
