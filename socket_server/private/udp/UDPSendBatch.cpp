#include "udp/UDPSendBatch.h"

void FUDPSendBatch::Add(FUDPSendItem&& Item, FInternetAddr& Address)
{
    FUDPSendItem& Held = Items[size_t(NumItems)];
    std::string& Text = Texts[size_t(NumItems)];
    ++NumItems;
    Held = std::move(Item);
    bool bIpAccepted = true;
    Address.SetIp(Held.IP, bIpAccepted);
    Address.SetPort(Held.port);
    if (!bIpAccepted || !Held.socket)
        return;
    if (DatagramSocket != Held.socket.get())
    {
        SendDatagrams();
        DatagramSocket = Held.socket.get();
    }
    if (!Held.byteArray.IsEmpty())
        AddPieces(Held.byteArray.GetData(), Held.byteArray.Num(), Address);
    if (!Held.message.IsEmpty())
    {
        Text = Held.message.ToUtf8();
        AddPieces(reinterpret_cast<const uint8*>(Text.data()), static_cast<int32>(Text.size()), Address);
    }
}

void FUDPSendBatch::AddPieces(const uint8* Bytes, int32 Length, const FInternetAddr& Address)
{
    ForEachUDPPiece(Length, PieceSize,
                    [&](int32 Offset, int32 Count)
                    {
                        if (NumDatagrams == MaxDatagrams)
                            SendDatagrams();
                        Datagrams[size_t(NumDatagrams++)] = FDatagramToSend{Bytes + Offset, Count, Address};
                    });
}

void FUDPSendBatch::SendDatagrams()
{
    // A refused or short send is neither retried nor reported; the rest still go out.
    if (NumDatagrams > 0)
        DatagramSocket->SendEachTo(Datagrams.data(), NumDatagrams);
    NumDatagrams = 0;
}
