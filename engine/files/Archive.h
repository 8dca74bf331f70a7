#pragma once

#include "core/CoreTypes.h"

// A stream of bytes read from or written to a file. An error is remembered:
// once set, IsError stays true and Close reports it.
class FArchive
{
public:
    virtual ~FArchive() = default;

    // Reads (reader) or writes (writer) Length bytes at the current position.
    virtual void Serialize(void* Data, int64 Length) = 0;
    virtual void Seek(int64 Position) = 0;
    virtual int64 Tell() = 0;
    virtual int64 TotalSize() = 0;
    virtual void Flush() {}
    // Ends the stream; true when no error occurred at any time.
    virtual bool Close() = 0;

    bool IsError() const { return bError; }
    bool IsLoading() const { return bLoading; }
    bool IsSaving() const { return !bLoading; }

protected:
    explicit FArchive(bool bInLoading) : bLoading(bInLoading) {}
    void SetError() { bError = true; }

private:
    bool bLoading;
    bool bError = false;
};
