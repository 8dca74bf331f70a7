#pragma once

#include "core/String.h"
#include "sockets/Sockets.h"
#include "udp/UDPClientSendDataToServerThread.h"

#include <algorithm>
#include <array>
#include <string>

// The datagrams of a payload of Length bytes, in pieces of at most PieceSize:
// Fn(Offset, Count) for each, in order. A payload that fits (an empty one too)
// is one datagram; a longer one is cut into full pieces and the rest.
template <typename F> void ForEachUDPPiece(int32 Length, int32 PieceSize, F&& Fn)
{
    if (Length <= PieceSize)
    {
        Fn(0, Length);
        return;
    }
    for (int32 Offset = 0; Offset < Length; Offset += PieceSize)
        Fn(Offset, std::min(PieceSize, Length - Offset));
}

// Queued sends of one UDP server taken together by its send thread, so that
// their datagrams go out in few system calls. Each item still goes out as
// its own delivery would send it (bytes first, then the text as UTF-8, each
// in pieces of at most the packet size), and items go out in the order taken.
class FUDPSendBatch
{
public:
    static constexpr int32 MaxItems = 32;

    explicit FUDPSendBatch(int32 InPieceSize) : PieceSize(InPieceSize) {}

    bool IsFull() const { return NumItems == MaxItems; }
    bool IsEmpty() const { return NumItems == 0; }

    // Takes Item; Address is the thread's own, set here to the item's
    // destination. An item whose IP text is not an address or that has no
    // socket sends nothing. What is held for another socket goes out first.
    void Add(FUDPSendItem&& Item, FInternetAddr& Address);

    // Sends what is held, then releases the items; OnReleased(Item) runs for
    // each, in order.
    template <typename F> void Send(F&& OnReleased)
    {
        SendDatagrams();
        for (int32 I = 0; I < NumItems; ++I)
        {
            OnReleased(Items[I]);
            Items[I] = FUDPSendItem{};
            if (Texts[I].capacity() > KeptTextCapacity)
                Texts[I] = std::string();
        }
        NumItems = 0;
        DatagramSocket = nullptr;
    }

private:
    static constexpr int32 MaxDatagrams = 256;
    static constexpr size_t KeptTextCapacity = 64 * 1024;

    void AddPieces(const uint8* Bytes, int32 Length, const FInternetAddr& Address);
    void SendDatagrams();

    const int32 PieceSize;
    std::array<FUDPSendItem, MaxItems> Items;
    std::array<std::string, MaxItems> Texts; // the UTF-8 form of each item's text, kept while it is sent
    int32 NumItems = 0;
    std::array<FDatagramToSend, MaxDatagrams> Datagrams; // into Items and Texts
    int32 NumDatagrams = 0;
    FSocket* DatagramSocket = nullptr; // the socket of the datagrams held; an item of Items keeps it
};
