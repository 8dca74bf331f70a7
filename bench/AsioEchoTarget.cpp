#include "EchoServers.h"

#include <utility> // before asio, which uses std::exchange without it

#include <boost/asio.hpp>
#include <functional>

namespace
{
using boost::asio::ip::tcp;
using boost::asio::ip::udp;

class FTcpSession : public std::enable_shared_from_this<FTcpSession>
{
public:
    explicit FTcpSession(tcp::socket InSocket) : Socket(std::move(InSocket)) {}
    void Start() { Read(); }

private:
    void Read()
    {
        auto Self = shared_from_this();
        Socket.async_read_some(boost::asio::buffer(Buf),
                               [this, Self](boost::system::error_code Ec, size_t N)
                               {
                                   if (!Ec)
                                       Write(N);
                               });
    }
    void Write(size_t N)
    {
        auto Self = shared_from_this();
        boost::asio::async_write(Socket, boost::asio::buffer(Buf, N),
                                 [this, Self](boost::system::error_code Ec, size_t)
                                 {
                                     if (!Ec)
                                         Read();
                                 });
    }
    tcp::socket Socket;
    char Buf[16384];
};

class FAsioEchoTarget : public IEchoTarget
{
public:
    FAsioEchoTarget() : Acceptor(Io), UdpSocket(Io, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0))
    {
        const tcp::endpoint Local(boost::asio::ip::address_v4::loopback(), 0);
        Acceptor.open(Local.protocol());
        Acceptor.set_option(tcp::acceptor::reuse_address(true));
        Acceptor.bind(Local);
        Acceptor.listen(ListenBacklog);
        Accept();
        ReceiveDatagram();
        Thread = std::thread([this] { Io.run(); });
    }
    ~FAsioEchoTarget() override
    {
        Io.stop();
        Thread.join();
    }
    const char* Name() const override { return "boost-asio"; }
    int TcpPort() const override { return Acceptor.local_endpoint().port(); }
    int UdpPort() const override { return UdpSocket.local_endpoint().port(); }
    void Serve(const std::function<void()>& Load) override { Load(); }

private:
    void Accept()
    {
        Acceptor.async_accept(
            [this](boost::system::error_code Ec, tcp::socket Socket)
            {
                if (!Ec)
                {
                    Socket.set_option(tcp::no_delay(true));
                    std::make_shared<FTcpSession>(std::move(Socket))->Start();
                }
                Accept();
            });
    }
    void ReceiveDatagram()
    {
        UdpSocket.async_receive_from(boost::asio::buffer(Datagram), From,
                                     [this](boost::system::error_code Ec, size_t N)
                                     {
                                         if (!Ec)
                                             UdpSocket.send_to(boost::asio::buffer(Datagram, N), From, 0, Ec);
                                         ReceiveDatagram();
                                     });
    }

    boost::asio::io_context Io;
    tcp::acceptor Acceptor;
    udp::socket UdpSocket;
    udp::endpoint From;
    char Datagram[65536];
    std::thread Thread;
};
} // namespace

std::unique_ptr<IEchoTarget> MakeAsioEchoTarget()
{
    return std::make_unique<FAsioEchoTarget>();
}
