/*
 * Splits a file request into fields, parses them and builds the reply text. The functions keep no
 * state between calls. ReduceFileName drops a directory part but lets ".." through, so a name must
 * also pass IsPlainFileName before its path is opened.
 */
#include "transfer/TCPFileRequest.h"

namespace TCPFileRequest
{
TArray<FString> SplitFields(const FString& Request)
{
    TArray<FString> Fields;
    Request.ParseIntoArray(Fields, u"|", true);
    return Fields;
}

FString FileNameOf(const FString& Path)
{
    const size_t Last = Path.Str().find_last_of(u"/\\");
    return Last == std::u16string::npos ? Path : FString(Path.Str().substr(Last + 1));
}

FString ReduceFileName(const FString& Field)
{
    return FileNameOf(Field.TrimStartAndEnd());
}

bool IsPlainFileName(const FString& Name)
{
    if (Name.IsEmpty() || Name == u"." || Name == u"..")
        return false;
    // The length is given because the zero character would otherwise end the literal.
    return Name.Str().find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string::npos;
}

int64 ParseNumber(const FString& Field)
{
    return FCString::Atoi64(*Field);
}

std::string MakeReply(int64 Number)
{
    return "OK|" + std::to_string(Number) + "\r\n";
}

FString WithTrailingSeparator(const FString& Directory)
{
    if (Directory.EndsWith(u"/") || Directory.EndsWith(u"\\"))
        return Directory;
    return Directory + u"/";
}
} // namespace TCPFileRequest
