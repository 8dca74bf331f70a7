#pragma once

#include "files/Archive.h"
#include "files/FileHandle.h"

#include <memory>

// Reads a file opened by the platform file layer. The total size is taken
// when the file is opened.
class FArchiveFileReader final : public FArchive
{
public:
    explicit FArchiveFileReader(std::unique_ptr<IFileHandle> InHandle);
    ~FArchiveFileReader() override;

    // A read past the end or a failed read sets the error and fills Data with zeros.
    void Serialize(void* Data, int64 Length) override;
    void Seek(int64 Position) override;
    int64 Tell() override { return Position; }
    int64 TotalSize() override { return Size; }
    bool Close() override;

private:
    std::unique_ptr<IFileHandle> Handle;
    int64 Size = 0;
    int64 Position = 0;
};
