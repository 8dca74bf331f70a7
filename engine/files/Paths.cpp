/*
 * Handles paths as text; the file system is consulted only to find the executable, once. A full
 * path is made by joining a relative path to its base, turning backslashes into "/" and then
 * collapsing dots. That order matters, because collapsing splits at "/" alone. The project
 * directory is shared state guarded by a mutex.
 */
#include "files/Paths.h"

#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

namespace
{
std::mutex ProjectDirMutex;
std::optional<FString> ProjectDirSetting; // guarded by ProjectDirMutex; unset means the base directory

FString FindBaseDir()
{
    std::string Buffer(4096, '\0');
    const ssize_t Length = readlink("/proc/self/exe", Buffer.data(), Buffer.size());
    // readlink adds no terminator and cuts a long target silently, so a result that fills the
    // buffer may be incomplete and is treated as a failure.
    if (Length <= 0 || size_t(Length) >= Buffer.size())
        return FString(u"/");
    Buffer.resize(size_t(Length));
    const size_t Slash = Buffer.rfind('/');
    // Keeping the slash makes "/opt/game/run" give "/opt/game/".
    return FString(Buffer.substr(0, Slash == std::string::npos ? 0 : Slash + 1));
}

bool IsAsciiLetter(TCHAR C)
{
    return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z');
}
} // namespace

FString FPaths::ProjectDir()
{
    std::lock_guard Lock(ProjectDirMutex);
    // The copy is made while the lock is held, so a concurrent SetProjectDir cannot change the
    // text midway. BaseDir does not take this mutex, so calling it here cannot deadlock.
    return ProjectDirSetting ? *ProjectDirSetting : BaseDir();
}

void FPaths::SetProjectDir(const FString& Directory)
{
    FString Dir = Directory;
    if (!Dir.IsEmpty() && !Dir.EndsWith(u"/") && !Dir.EndsWith(u"\\"))
        Dir += u"/";
    std::lock_guard Lock(ProjectDirMutex);
    ProjectDirSetting = Dir;
}

FString FPaths::BaseDir()
{
    static const FString Dir = FindBaseDir();
    return Dir;
}

bool FPaths::IsRelative(const FString& Path)
{
    // A drive letter and colon name no root on this host: such a path is
    // relative, like any other that does not start at "/".
    const std::u16string_view P = Path.View();
    return !(P.starts_with(u"/") || P.starts_with(u"\\\\"));
}

void FPaths::NormalizeFilename(FString& Path)
{
    for (TCHAR& C : Path)
        if (C == u'\\')
            C = u'/';
}

// Uses the segments as a stack. In "/a/./b/../c" the "." is skipped and ".." removes "b", giving
// "/a/c". A relative path keeps a ".." that has nothing to remove: "../x/../../y" becomes
// "../../y".
void FPaths::CollapseRelativeDirectories(FString& Path)
{
    const std::u16string& Text = Path.Str();
    // The root stays as it is: "//", "/", or a drive letter with its colon and separator.
    size_t RootEnd = 0;
    if (Text.starts_with(u"//"))
        RootEnd = 2;
    else if (Text.starts_with(u"/"))
        RootEnd = 1;
    else if (Text.size() >= 2 && IsAsciiLetter(Text[0]) && Text[1] == u':')
        RootEnd = (Text.size() >= 3 && Text[2] == u'/') ? 3 : 2;
    const bool Rooted = RootEnd > 0;

    std::vector<std::u16string> Segments;
    size_t Start = RootEnd;
    for (;;)
    {
        size_t End = Text.find(u'/', Start);
        if (End == std::u16string::npos)
            End = Text.size();
        std::u16string Segment = Text.substr(Start, End - Start);
        if (Segment == u"..")
        {
            // Doubled separators leave empty segments. They are dropped first so that ".." removes
            // a named one: in "a//.." both the empty segment and "a" go.
            while (!Segments.empty() && Segments.back().empty())
                Segments.pop_back();
            if (!Segments.empty() && Segments.back() != u"..")
                Segments.pop_back();
            else if (!Rooted)
                Segments.push_back(std::move(Segment));
        }
        else if (Segment != u".")
            Segments.push_back(std::move(Segment));
        if (End == Text.size())
            break;
        // After a trailing "/" this equals the text size, and one more pass adds an empty segment.
        // That is how "a/" keeps its separator when the segments are joined.
        Start = End + 1;
    }

    std::u16string Result = Text.substr(0, RootEnd);
    for (size_t I = 0; I < Segments.size(); ++I)
    {
        if (I > 0)
            Result += u'/';
        Result += Segments[I];
    }
    Path = FString(std::move(Result));
}

FString FPaths::ConvertRelativePathToFull(const FString& Path)
{
    return ConvertRelativePathToFull(BaseDir(), Path);
}

FString FPaths::ConvertRelativePathToFull(const FString& BasePath, const FString& Path)
{
    FString Full;
    if (IsRelative(Path))
    {
        Full = BasePath;
        if (!Full.IsEmpty() && !Path.IsEmpty() && !Full.EndsWith(u"/") && !Full.EndsWith(u"\\") &&
            !Path.StartsWith(u"/") && !Path.StartsWith(u"\\"))
            Full += u"/";
        Full += Path;
    }
    else
        Full = Path;
    NormalizeFilename(Full);
    CollapseRelativeDirectories(Full);
    // Collapsing can leave nothing, as with "a/.." against an empty base.
    if (Full.IsEmpty())
        Full = u"/";
    return Full;
}

FString FPaths::GetPath(const FString& Path)
{
    // Accepts either separator and drops it, so "/file" gives an empty text just as "file" does.
    const size_t Slash = Path.Str().find_last_of(u"/\\");
    return Slash == std::u16string::npos ? FString() : FString(Path.Str().substr(0, Slash));
}
