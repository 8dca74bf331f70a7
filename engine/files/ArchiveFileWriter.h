#pragma once

#include "files/Archive.h"
#include "files/FileHandle.h"

#include <memory>
#include <vector>

// Writes a file opened by the platform file layer through a buffer. Close
// writes what is buffered and reports whether any write or the close failed.
class FArchiveFileWriter final : public FArchive
{
public:
    explicit FArchiveFileWriter(std::unique_ptr<IFileHandle> InHandle);
    ~FArchiveFileWriter() override;

    void Serialize(void* Data, int64 Length) override;
    void Seek(int64 Position) override;
    int64 Tell() override { return Position; }
    int64 TotalSize() override;
    // Hands the buffered bytes to the file.
    void Flush() override;
    bool Close() override;

private:
    static constexpr size_t BufferSize = 64 * 1024;

    std::unique_ptr<IFileHandle> Handle;
    std::vector<uint8> Buffer;
    int64 Position = 0;
};
