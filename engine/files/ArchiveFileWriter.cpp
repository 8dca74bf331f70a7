/*
 * Gathers small writes in a buffer and hands them to the owned handle when the next piece would
 * not fit, and before a seek, a size query or closing. Position counts buffered bytes too, so it
 * runs ahead of the handle's own offset until a flush.
 */
#include "files/ArchiveFileWriter.h"

#include <algorithm>

FArchiveFileWriter::FArchiveFileWriter(std::unique_ptr<IFileHandle> InHandle)
    : FArchive(false), Handle(std::move(InHandle))
{
    Position = Handle ? Handle->Tell() : -1;
    if (Position < 0)
    {
        Position = 0;
        SetError();
    }
}

FArchiveFileWriter::~FArchiveFileWriter()
{
    Close();
}

void FArchiveFileWriter::Serialize(void* Data, int64 Length)
{
    if (Length <= 0)
        return;
    if (!Handle || IsError())
    {
        SetError();
        return;
    }
    const uint8* Bytes = static_cast<const uint8*>(Data);
    Position += Length;
    if (Buffer.size() + size_t(Length) <= BufferSize)
    {
        Buffer.insert(Buffer.end(), Bytes, Bytes + Length);
        return;
    }
    // Buffered bytes come earlier in the file and must go out first. With 65000 held, 1000 more
    // would pass 65536: the 65000 are written and the 1000 start the new buffer.
    Flush();
    if (size_t(Length) >= BufferSize)
    {
        if (!Handle->Write(Bytes, Length))
            SetError();
    }
    else
        Buffer.assign(Bytes, Bytes + Length);
}

void FArchiveFileWriter::Flush()
{
    if (Buffer.empty())
        return;
    if (!Handle || !Handle->Write(Buffer.data(), int64(Buffer.size())) || !Handle->Flush())
        SetError();
    Buffer.clear();
}

void FArchiveFileWriter::Seek(int64 NewPosition)
{
    // The buffered bytes belong at the old offset, so they are written before the handle moves.
    Flush();
    if (!Handle || !Handle->Seek(NewPosition))
    {
        SetError();
        return;
    }
    Position = NewPosition;
}

int64 FArchiveFileWriter::TotalSize()
{
    Flush();
    return Handle ? Handle->Size() : -1;
}

bool FArchiveFileWriter::Close()
{
    if (Handle)
    {
        Flush();
        if (!Handle->Close())
            SetError();
        Handle.reset();
    }
    return !IsError();
}
