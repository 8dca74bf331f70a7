#pragma once

// The DNS messages of the resolver: the A-record query it sends and the
// reading of the answer it gets back.

#include "core/Array.h"
#include "core/String.h"

namespace DNSMessage
{
// ID of every query.
constexpr uint16 QueryID = 0x2276;
constexpr int32 MaxLabelBytes = 63;
// Longest name on the wire, length bytes and the closing zero byte included.
constexpr int32 MaxNameBytes = 255;
// Compression pointers followed for one name before it counts as malformed.
constexpr int32 MaxPointerHops = 32;

// The query for the A record of Domain: the name is cut at every "." with empty
// parts dropped, each part sent as one label of its UTF-8 bytes. False (and Out
// left empty) when a label or the whole name is too long to be encoded.
bool BuildQuery(const FString& Domain, TArray<uint8>& Out);

enum class EAnswer : uint8
{
    NotAnAnswer, // not a response to our query: ignore it and go on waiting
    Answer,      // the response; Address holds the result (empty when there is none)
};

// Reads one datagram from the DNS server. Address is the last A record of
// class IN with a 4-byte address in the answer section of a well-formed
// response with RCODE 0, as dotted decimal text; empty for an error response,
// a response without such a record, and a short or malformed one.
EAnswer ReadAnswer(const uint8* Data, int32 Size, FString& Address);
} // namespace DNSMessage
