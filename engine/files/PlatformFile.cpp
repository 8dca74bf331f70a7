/*
 * Implements the platform file layer on POSIX calls and Linux's renameat2. Path texts go through
 * Native before they reach the system. Files are opened by OpenNoWait, and the descriptor is
 * handed at once to a FUnixFileHandle, which owns and closes it. File types are then checked on
 * the open descriptor, so the answer concerns the very file that was opened. The platform object
 * is stateless, and one instance serves the process.
 */
#include "files/PlatformFile.h"

#include "files/Paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Ticks from 0001-01-01 to 1970-01-01.
constexpr int64 UnixEpochTicks = 621355968000000000LL;
// What a date-time holds: 0001-01-01 00:00:00 to 9999-12-31 23:59:59.
constexpr int64 FirstUnixSecond = -62135596800LL;
constexpr int64 LastUnixSecond = 253402300799LL;
// The last tick of the final second: the start of the following second less one tick, so fractions
// of 23:59:59 are still in range.
constexpr int64 LastTicks = UnixEpochTicks + (LastUnixSecond + 1) * FTimespan::TicksPerSecond - 1;

// The path as the system takes it; none for a text holding a zero character,
// which the system would cut short and so open another file.
std::optional<std::string> Native(const FString& Path)
{
    if (Path.IsEmpty() || Path.Str().find(u'\0') != std::u16string::npos)
        return std::nullopt;
    return Path.ToUtf8();
}

bool StatPath(const FString& Path, struct stat& Info)
{
    const auto P = Native(Path);
    // stat follows symbolic links, so callers learn about the link's target, and a dangling link
    // counts as missing.
    return P && stat(P->c_str(), &Info) == 0;
}

// A file time that no date-time can hold counts as missing.
FDateTime ToDateTime(const timespec& Time)
{
    if (Time.tv_sec < FirstUnixSecond || Time.tv_sec > LastUnixSecond)
        return FDateTime{};
    // Nanoseconds are dropped, leaving whole-second precision.
    return FDateTime::FromUnixTimestamp(int64(Time.tv_sec));
}

int64 FloorDiv(int64 A, int64 B)
{
    // Division in C++ rounds toward zero, while times before 1970 need rounding down. For -15 and
    // 10 the quotient is -1 with a remainder and differing signs, so the result is -2.
    return A / B - ((A % B != 0) && ((A < 0) != (B < 0)) ? 1 : 0);
}

// Owns one descriptor. An Fd of -1 marks a closed handle, on which every operation reports
// failure.
class FUnixFileHandle final : public IFileHandle
{
public:
    explicit FUnixFileHandle(int InFd) : Fd(InFd) {}
    ~FUnixFileHandle() override { Close(); }

    // Moving by zero just reports the offset. Something that cannot seek, such as a pipe, gives
    // -1.
    int64 Tell() override { return Fd < 0 ? -1 : int64(lseek(Fd, 0, SEEK_CUR)); }
    bool Seek(int64 NewPosition) override
    {
        return Fd >= 0 && NewPosition >= 0 && lseek(Fd, off_t(NewPosition), SEEK_SET) != -1;
    }
    bool SeekFromEnd(int64 NegativeOffset) override
    {
        return Fd >= 0 && NegativeOffset <= 0 && lseek(Fd, off_t(NegativeOffset), SEEK_END) != -1;
    }
    bool Read(uint8* Destination, int64 BytesToRead) override
    {
        if (Fd < 0 || BytesToRead < 0)
            return false;
        while (BytesToRead > 0)
        {
            // One call may return fewer bytes than asked, so the loop runs until all have arrived.
            // Each request is capped at 1 GiB, and one interrupted by a signal is repeated.
            const ssize_t Got = read(Fd, Destination, size_t(std::min<int64>(BytesToRead, 1 << 30)));
            if (Got < 0 && errno == EINTR)
                continue;
            // Zero means the end of the file. Bytes read before that are already in Destination
            // and the offset has moved, although the result is false.
            if (Got <= 0)
                return false;
            Destination += Got;
            BytesToRead -= Got;
        }
        return true;
    }
    bool Write(const uint8* Source, int64 BytesToWrite) override
    {
        if (Fd < 0 || BytesToWrite < 0)
            return false;
        while (BytesToWrite > 0)
        {
            // A write may take only part of the bytes; the rest follows from where it stopped. A
            // later failure leaves the earlier part in the file.
            const ssize_t Put = write(Fd, Source, size_t(std::min<int64>(BytesToWrite, 1 << 30)));
            if (Put < 0 && errno == EINTR)
                continue;
            if (Put <= 0)
                return false;
            Source += Put;
            BytesToWrite -= Put;
        }
        return true;
    }
    // Write passes bytes straight to the system, so nothing is held here to flush. This does not
    // wait for the data to reach the disk.
    bool Flush() override { return Fd >= 0; }
    int64 Size() override
    {
        struct stat Info;
        return (Fd >= 0 && fstat(Fd, &Info) == 0) ? int64(Info.st_size) : -1;
    }
    bool Close() override
    {
        if (Fd < 0)
            return false;
        // The descriptor is gone after close, even when it reports EINTR.
        const bool Ok = close(Fd) == 0;
        // The system may reuse the number for another file at once, so it is forgotten here;
        // otherwise the destructor would close that file.
        Fd = -1;
        return Ok;
    }

private:
    int Fd;
};

// Opens without waiting (a FIFO without a peer must not block), then makes
// the descriptor blocking again for ordinary reads and writes.
int OpenNoWait(const std::string& Path, int Flags, mode_t Mode = 0)
{
    int Fd;
    do
        Fd = open(Path.c_str(), Flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, Mode);
    while (Fd < 0 && errno == EINTR);
    if (Fd < 0)
        return -1;
    // Only O_NONBLOCK is cleared and the other status flags are kept. On failure the descriptor is
    // closed here, as the caller never learns its number.
    const int Status = fcntl(Fd, F_GETFL);
    if (Status == -1 || fcntl(Fd, F_SETFL, Status & ~O_NONBLOCK) == -1)
    {
        close(Fd);
        return -1;
    }
    return Fd;
}

// Copies a regular file to a target that must not exist yet, keeping its
// permissions and times, then removes the source. Used across file systems.
bool CopyThenDelete(const std::string& From, const std::string& To)
{
    const int Source = OpenNoWait(From, O_RDONLY);
    if (Source < 0)
        return false;
    FUnixFileHandle In(Source);
    struct stat Info;
    // Directories, FIFOs and devices are refused before a target is created.
    if (fstat(Source, &Info) != 0 || !S_ISREG(Info.st_mode))
        return false;
    // O_EXCL makes this fail when the target exists. The copy starts out accessible to its owner
    // alone and gets the source's mode once its contents are complete.
    const int Target = OpenNoWait(To, O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (Target < 0)
        return false;
    FUnixFileHandle Out(Target);
    bool Ok = true;
    uint8 Buffer[64 * 1024];
    // Copies the size noted above: 150000 bytes go as 65536, 65536 and 18928. If the source
    // shrinks meanwhile, Read fails and the copy is abandoned.
    for (int64 Left = Info.st_size; Ok && Left > 0;)
    {
        const int64 Chunk = std::min<int64>(Left, sizeof(Buffer));
        Ok = In.Read(Buffer, Chunk) && Out.Write(Buffer, Chunk);
        Left -= Chunk;
    }
    const timespec Times[2] = {Info.st_atim, Info.st_mtim};
    // The times are set after the last write, which would itself change the modification time. The
    // mask drops the file type bits: 0100644 becomes 0644.
    Ok = Ok && fchmod(Target, Info.st_mode & 07777) == 0 && futimens(Target, Times) == 0;
    // Close comes first in the expression so that it runs even after a failure. It can report a
    // delayed write error, so it must precede the removal of the source.
    Ok = Out.Close() && Ok;
    if (!Ok || unlink(From.c_str()) != 0)
    {
        // The source still exists at this point, so removing the copy leaves things as they were
        // before the move.
        unlink(To.c_str());
        return false;
    }
    return true;
}

class FUnixPlatformFile final : public IPlatformFile
{
public:
    bool FileExists(const FString& Filename) override
    {
        struct stat Info;
        return StatPath(Filename, Info) && !S_ISDIR(Info.st_mode);
    }

    int64 FileSize(const FString& Filename) override
    {
        struct stat Info;
        if (!StatPath(Filename, Info) || S_ISDIR(Info.st_mode))
            return -1;
        return int64(Info.st_size);
    }

    bool DeleteFile(const FString& Filename) override
    {
        const auto P = Native(Filename);
        // Removes the name: a symbolic link goes itself, not its target, and handles already open
        // keep working.
        return P && unlink(P->c_str()) == 0;
    }

    bool IsReadOnly(const FString& Filename) override
    {
        struct stat Info;
        // Looks at the owner's write bit alone, not at whether this process may write. A missing
        // file is not read-only.
        return StatPath(Filename, Info) && (Info.st_mode & S_IWUSR) == 0;
    }

    bool MoveFile(const FString& To, const FString& From) override
    {
        const auto Target = Native(To);
        const auto Source = Native(From);
        if (!Target || !Source)
            return false;
        // One call that fails when the target exists, so nothing can slip in between.
        if (renameat2(AT_FDCWD, Source->c_str(), AT_FDCWD, Target->c_str(), RENAME_NOREPLACE) == 0)
            return true;
        // A rename cannot cross file systems, so the contents are copied instead.
        if (errno == EXDEV)
            return CopyThenDelete(*Source, *Target);
        // Other errors, such as an existing target or a missing source, are final; the three
        // listed here lead to the fallback below.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return false;
        // File systems without the no-replace rename: a new link fails on an existing target.
        if (link(Source->c_str(), Target->c_str()) != 0)
            return errno == EXDEV && CopyThenDelete(*Source, *Target);
        // For a moment both names refer to the same file. If the old one cannot be removed, the
        // new one is taken back.
        if (unlink(Source->c_str()) != 0)
        {
            unlink(Target->c_str());
            return false;
        }
        return true;
    }

    bool SetReadOnly(const FString& Filename, bool bNewReadOnlyValue) override
    {
        struct stat Info;
        if (!StatPath(Filename, Info))
            return false;
        // Setting read-only clears all three write bits, but unsetting it restores just the
        // owner's: 0664 becomes 0444 and then 0644.
        const mode_t Mode = bNewReadOnlyValue ? (Info.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH))
                                              : (Info.st_mode | S_IWUSR);
        // Native cannot come back empty here, since StatPath has already converted the same text.
        return chmod(Native(Filename)->c_str(), Mode & 07777) == 0;
    }

    FDateTime GetTimeStamp(const FString& Filename) override
    {
        struct stat Info;
        return StatPath(Filename, Info) ? ToDateTime(Info.st_mtim) : FDateTime{};
    }

    FDateTime GetAccessTimeStamp(const FString& Filename) override
    {
        struct stat Info;
        return StatPath(Filename, Info) ? ToDateTime(Info.st_atim) : FDateTime{};
    }

    void SetTimeStamp(const FString& Filename, FDateTime DateTime) override
    {
        const auto P = Native(Filename);
        if (!P || DateTime.Ticks < 0 || DateTime.Ticks > LastTicks)
            return;
        timespec Times[2] = {};
        Times[0].tv_nsec = UTIME_OMIT; // the access time stays
        // Rounding down puts half a second before 1970 into second -1, not 0.
        Times[1].tv_sec = time_t(FloorDiv(DateTime.Ticks - UnixEpochTicks, FTimespan::TicksPerSecond));
        Times[1].tv_nsec = 0;
        utimensat(AT_FDCWD, P->c_str(), Times, 0);
    }

    FString GetFilenameOnDisk(const FString& Filename) override
    {
        FString Given = Filename;
        FPaths::NormalizeFilename(Given);
        const auto P = Native(Filename);
        if (!P)
            return Given;
        // Given a null buffer, realpath allocates the result, which has to be released with free.
        // It fails when some part of the path does not exist, and then the given text is returned
        // with its separators normalised.
        char* Resolved = realpath(P->c_str(), nullptr);
        if (!Resolved)
            return Given;
        FString OnDisk(Resolved);
        std::free(Resolved);
        return OnDisk;
    }

    std::unique_ptr<IFileHandle> OpenRead(const FString& Filename) override
    {
        const auto P = Native(Filename);
        if (!P)
            return nullptr;
        const int Fd = OpenNoWait(*P, O_RDONLY);
        if (Fd < 0)
            return nullptr;
        auto Handle = std::make_unique<FUnixFileHandle>(Fd);
        struct stat Info;
        // Opening a directory for reading succeeds on Linux, so it is refused here. Returning
        // destroys Handle, which closes the descriptor.
        if (fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode))
            return nullptr;
        return Handle;
    }

    std::unique_ptr<IFileHandle> OpenWrite(const FString& Filename, bool bAppend, bool bAllowRead) override
    {
        const auto P = Native(Filename);
        if (!P)
            return nullptr;
        // Not truncated at opening: a file marked read-only is refused untouched.
        const int Fd = OpenNoWait(*P, (bAllowRead ? O_RDWR : O_WRONLY) | O_CREAT, 0666);
        if (Fd < 0)
            return nullptr;
        auto Handle = std::make_unique<FUnixFileHandle>(Fd);
        struct stat Info;
        if (fstat(Fd, &Info) != 0)
            return nullptr;
        if (S_ISREG(Info.st_mode))
        {
            // A privileged process can open a file despite its mode, so the owner's write bit is
            // tested separately.
            if ((Info.st_mode & S_IWUSR) == 0)
                return nullptr;
            // Appending sets the offset once instead of using O_APPEND, so a later Seek still
            // decides where writes land. After truncation the new descriptor is already at 0.
            if (bAppend ? !Handle->SeekFromEnd(0) : ftruncate(Fd, 0) != 0)
                return nullptr;
        }
        return Handle;
    }

    bool DirectoryExists(const FString& Directory) override
    {
        struct stat Info;
        return StatPath(Directory, Info) && S_ISDIR(Info.st_mode);
    }

    bool CreateDirectory(const FString& Directory) override
    {
        const auto P = Native(Directory);
        if (!P)
            return false;
        if (mkdir(P->c_str(), 0777) == 0)
            return true;
        // An existing directory counts as success, a file of that name does not. errno is tested
        // first because DirectoryExists may overwrite it.
        return errno == EEXIST && DirectoryExists(Directory);
    }

    bool CreateDirectoryTree(const FString& Directory) override
    {
        const auto P = Native(Directory);
        if (!P)
            return false;
        const std::string& Path = *P;
        // Starting at 1 passes over a root slash, and the inner test skips doubled ones: "/a//b/c"
        // makes "/a", then "/a//b", and the whole path last. The mkdir results are ignored because
        // parents may already exist; the final check decides.
        for (size_t Slash = Path.find('/', 1); Slash != std::string::npos; Slash = Path.find('/', Slash + 1))
            if (Path[Slash - 1] != '/')
                mkdir(Path.substr(0, Slash).c_str(), 0777);
        mkdir(Path.c_str(), 0777);
        return DirectoryExists(Directory);
    }

    bool DeleteDirectory(const FString& Directory) override
    {
        const auto P = Native(Directory);
        if (P && rmdir(P->c_str()) == 0)
            return true;
        // A directory that is already gone counts as deleted, while one that still has entries
        // stays and gives false.
        return !DirectoryExists(Directory);
    }
};
} // namespace

IPlatformFile& IPlatformFile::GetPlatformPhysical()
{
    static FUnixPlatformFile PlatformFile;
    return PlatformFile;
}
