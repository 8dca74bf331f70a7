// Paths as content gives them to the file library, converted to full paths
// against an absolute directory: the result is absolute, uses "/" only, holds
// no "." or ".." segment and converts to itself. A relative path without ".."
// stays under the project directory.

#include "FuzzCheck.h"
#include "UFileFunctionsSocketServer.h"
#include "files/Paths.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace
{
bool HasDotSegment(const FString& Path)
{
    TArray<FString> Segments;
    Path.ParseIntoArray(Segments, u"/", true);
    for (const FString& Segment : Segments)
        if (Segment == u"." || Segment == u"..")
            return true;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const bool bProjectDirSet = []
    {
        FPaths::SetProjectDir(u"/project/dir");
        return true;
    }();
    (void)bProjectDirSet;

    FuzzedDataProvider In(Data, Size);
    const bool bAbsoluteType = In.ConsumeBool();
    const FString Path(In.ConsumeRemainingBytesAsString());

    const FString Full = FPaths::ConvertRelativePathToFull(u"/base/dir/", Path);
    const bool bDriveRooted = Full.Len() >= 2 && Full[1] == u':';
    ZV_FUZZ_CHECK((Full.StartsWith(u"/") || bDriveRooted) && !Full.Contains(u"\\") && !HasDotSegment(Full),
                  "\"%s\" became \"%s\"", Shown(Path).c_str(), Shown(Full).c_str());
    const FString Again = FPaths::ConvertRelativePathToFull(u"/base/dir/", Full);
    ZV_FUZZ_CHECK(Again == Full, "\"%s\" became \"%s\", then \"%s\"", Shown(Path).c_str(),
                  Shown(Full).c_str(), Shown(Again).c_str());

    using EDir = EFileFunctionsSocketServerDirectoryType;
    const FString Resolved =
        UFileFunctionsSocketServer::resolveFilePath(bAbsoluteType ? EDir::E_ad : EDir::E_gd, Path);
    if (!bAbsoluteType)
    {
        FString Normal = Path;
        FPaths::NormalizeFilename(Normal);
        if (!HasDotSegment(Normal))
            ZV_FUZZ_CHECK(Resolved.StartsWith(u"/project/dir/", ESearchCase::CaseSensitive),
                          "\"%s\" resolved to \"%s\"", Shown(Path).c_str(), Shown(Resolved).c_str());
    }
    return 0;
}
