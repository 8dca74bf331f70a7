// The request a client of a file server sends, as bytes: its fields, the file
// name taken from it and its number. A name taken as plain must stay directly
// inside the file directory.

#include "FuzzCheck.h"
#include "core/Utf8.h"
#include "files/Paths.h"
#include "transfer/TCPFileRequest.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const FString Request(Utf8::Decode(Data, Size));
    const TArray<FString> Fields = TCPFileRequest::SplitFields(Request);
    const FString Directory = TCPFileRequest::WithTrailingSeparator(u"/srv/files");
    for (const FString& Field : Fields)
    {
        ZV_FUZZ_CHECK(!Field.IsEmpty() && !Field.Contains(u"|"), "field \"%s\"", Shown(Field).c_str());
        const FString Name = TCPFileRequest::ReduceFileName(Field);
        if (TCPFileRequest::IsPlainFileName(Name))
        {
            const FString Full = FPaths::ConvertRelativePathToFull(Directory + Name);
            ZV_FUZZ_CHECK(FPaths::GetPath(Full) == u"/srv/files", "name \"%s\" opens \"%s\"",
                          Shown(Name).c_str(), Shown(Full).c_str());
        }
        const int64 Number = TCPFileRequest::ParseNumber(Field);
        // The number as the reply writes it reads back the same.
        const std::string Reply = TCPFileRequest::MakeReply(Number);
        const std::string Digits = Reply.substr(3, Reply.size() - 5);
        ZV_FUZZ_CHECK(Reply.starts_with("OK|") && Reply.ends_with("\r\n") &&
                          TCPFileRequest::ParseNumber(FString(Digits)) == Number,
                      "field \"%s\" reply \"%s\"", Shown(Field).c_str(), Reply.c_str());
    }
    return 0;
}
