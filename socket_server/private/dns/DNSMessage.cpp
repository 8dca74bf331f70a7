#include "dns/DNSMessage.h"

#include <optional>

namespace DNSMessage
{
namespace
{
constexpr int32 HeaderBytes = 12;
constexpr uint16 TypeA = 1;
constexpr uint16 ClassIN = 1;

uint16 ReadU16(const uint8* Data, int32 Offset)
{
    return uint16((uint16(Data[Offset]) << 8) | Data[Offset + 1]);
}

void AddU16(TArray<uint8>& Out, uint16 Value)
{
    Out.Add(uint8(Value >> 8));
    Out.Add(uint8(Value & 0xFF));
}

// Checks the name that starts at Offset (labels, possibly ending in a
// compression pointer) and returns the offset just after it, or nothing when
// it runs past the datagram, loops, uses a reserved label type or is too long.
std::optional<int32> SkipName(const uint8* Data, int32 Size, int32 Offset)
{
    int32 Pos = Offset;
    std::optional<int32> End; // set at the first pointer: the name's bytes in place end there
    int32 Hops = 0;
    int32 NameBytes = 1; // the closing zero byte
    while (true)
    {
        if (Pos >= Size)
            return std::nullopt;
        const uint8 Len = Data[Pos];
        if ((Len & 0xC0) == 0xC0)
        {
            if (Pos + 1 >= Size || ++Hops > MaxPointerHops)
                return std::nullopt;
            if (!End)
                End = Pos + 2;
            Pos = ((Len & 0x3F) << 8) | Data[Pos + 1];
            continue;
        }
        if ((Len & 0xC0) != 0)
            return std::nullopt;
        if (Len == 0)
            return End ? *End : Pos + 1;
        NameBytes += 1 + Len;
        if (NameBytes > MaxNameBytes)
            return std::nullopt;
        Pos += 1 + Len;
    }
}

FString AddressText(const uint8* Bytes)
{
    return FString::Printf("%d.%d.%d.%d", int(Bytes[0]), int(Bytes[1]), int(Bytes[2]), int(Bytes[3]));
}

// The address of the last IN A record of the answer section, or empty.
FString FindAddress(const uint8* Data, int32 Size)
{
    if (Size < HeaderBytes || (Data[3] & 0x0F) != 0)
        return FString();
    const int32 QuestionCount = ReadU16(Data, 4);
    const int32 AnswerCount = ReadU16(Data, 6);
    int32 Pos = HeaderBytes;
    for (int32 I = 0; I < QuestionCount; ++I)
    {
        const std::optional<int32> After = SkipName(Data, Size, Pos);
        if (!After || Size - *After < 4)
            return FString();
        Pos = *After + 4;
    }
    const uint8* Found = nullptr;
    for (int32 I = 0; I < AnswerCount; ++I)
    {
        const std::optional<int32> After = SkipName(Data, Size, Pos);
        if (!After || Size - *After < 10)
            return FString();
        Pos = *After;
        const uint16 Type = ReadU16(Data, Pos);
        const uint16 Class = ReadU16(Data, Pos + 2);
        const int32 DataLength = ReadU16(Data, Pos + 8);
        Pos += 10;
        if (Size - Pos < DataLength)
            return FString();
        if (Type == TypeA && Class == ClassIN && DataLength == 4)
            Found = Data + Pos;
        Pos += DataLength;
    }
    return Found ? AddressText(Found) : FString();
}
} // namespace

bool BuildQuery(const FString& Domain, TArray<uint8>& Out)
{
    Out.Reset();
    TArray<FString> Parts;
    Domain.ParseIntoArray(Parts, u".", true);

    TArray<uint8> Name;
    for (const FString& Part : Parts)
    {
        const std::string Bytes = Part.ToUtf8();
        if (Bytes.size() > size_t(MaxLabelBytes))
            return false;
        Name.Add(uint8(Bytes.size()));
        Name.Append(reinterpret_cast<const uint8*>(Bytes.data()), int32(Bytes.size()));
    }
    Name.Add(0);
    if (Name.Num() > MaxNameBytes)
        return false;

    AddU16(Out, QueryID);
    AddU16(Out, 0x0100); // recursion desired
    AddU16(Out, 1);      // QDCOUNT
    AddU16(Out, 0);      // ANCOUNT
    AddU16(Out, 0);      // NSCOUNT
    AddU16(Out, 0);      // ARCOUNT
    Out.Append(Name);
    AddU16(Out, TypeA);
    AddU16(Out, ClassIN);
    return true;
}

EAnswer ReadAnswer(const uint8* Data, int32 Size, FString& Address)
{
    Address.Empty();
    if (!Data || Size < 2 || ReadU16(Data, 0) != QueryID)
        return EAnswer::NotAnAnswer;
    // A message with our ID that is not a response (our own query, echoed back).
    if (Size >= 3 && (Data[2] & 0x80) == 0)
        return EAnswer::NotAnAnswer;
    Address = FindAddress(Data, Size);
    return EAnswer::Answer;
}
} // namespace DNSMessage
