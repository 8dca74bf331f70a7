#pragma once

#include "core/String.h"

// Directories of the running program and the engine's path text rules.
// Paths use "/" separators.
class FPaths
{
public:
    // The project directory, ending with "/" (empty only when set so). A
    // setting of the engine: by default the base directory.
    static FString ProjectDir();
    // Replaces the project directory; a non-empty text without a trailing "/"
    // gets one. Used by tests to work in a temporary directory.
    static void SetProjectDir(const FString& Directory);

    // The directory of the executable, ending with "/".
    static FString BaseDir();

    // True unless the path begins with "/" or with two backslashes (a drive
    // letter and a colon make no root on this host).
    static bool IsRelative(const FString& Path);
    // Every backslash becomes "/".
    static void NormalizeFilename(FString& Path);
    // Removes "." segments and folds each ".." into the segment before it; a
    // ".." above the root of an absolute path is dropped.
    static void CollapseRelativeDirectories(FString& Path);
    // A relative path is taken against BasePath (by default BaseDir()); then
    // separators are normalised and "." and ".." collapsed; an empty result is "/".
    static FString ConvertRelativePathToFull(const FString& Path);
    static FString ConvertRelativePathToFull(const FString& BasePath, const FString& Path);

    // The part before the last "/" (empty when there is none).
    static FString GetPath(const FString& Path);
};
