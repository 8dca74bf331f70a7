#pragma once

#include "core/Array.h"
#include "core/String.h"

#include <string>

// The one request a client of a file server sends: a command, a file name and
// a number, separated by "|".
namespace TCPFileRequest
{
inline const FString SendFileToServer = u"SEND_FILE_TO_SERVER";
inline const FString ReceiveFileFromServer = u"RECEIVE_FILE_FROM_SERVER";

// The request's fields: split at every "|", empty fields dropped.
TArray<FString> SplitFields(const FString& Request);

// The name field reduced to a file name: white space trimmed at both ends,
// then only the text after the last "/" or "\".
FString ReduceFileName(const FString& Field);

// True when Name names a file directly inside the file directory: not empty,
// not "." or "..", and without a separator or a zero character.
bool IsPlainFileName(const FString& Name);

// A signed decimal number: leading white space, an optional sign, the digits
// up to the first other character; 0 without digits; saturates at the int64 limits.
int64 ParseNumber(const FString& Field);

// The reply to an accepted request: "OK|", the number, "\r\n".
std::string MakeReply(int64 Number);

// The text after the last "/" or "\" of a path.
FString FileNameOf(const FString& Path);

// Directory text with a trailing separator; an empty one becomes "/".
FString WithTrailingSeparator(const FString& Directory);
} // namespace TCPFileRequest
