/*
 * Reads through a handle it owns, keeping its own position and checking each read and seek against
 * the size taken at construction. The first error sticks, and later reads yield nothing but zeros.
 */
#include "files/ArchiveFileReader.h"

#include <cstring>

FArchiveFileReader::FArchiveFileReader(std::unique_ptr<IFileHandle> InHandle)
    : FArchive(true), Handle(std::move(InHandle))
{
    Size = Handle ? Handle->Size() : -1;
    if (Size < 0)
    {
        Size = 0;
        SetError();
    }
}

FArchiveFileReader::~FArchiveFileReader()
{
    Close();
}

void FArchiveFileReader::Serialize(void* Data, int64 Length)
{
    if (Length <= 0)
        return;
    // The limit is a subtraction because Position + Length could overflow. Position stays between
    // 0 and Size, so with Size 10 and Position 8 a Length of 3 exceeds 2 and fails.
    if (!Handle || IsError() || Length > Size - Position || !Handle->Read(static_cast<uint8*>(Data), Length))
    {
        std::memset(Data, 0, size_t(Length));
        SetError();
        return;
    }
    Position += Length;
}

void FArchiveFileReader::Seek(int64 NewPosition)
{
    if (!Handle || NewPosition < 0 || NewPosition > Size || !Handle->Seek(NewPosition))
    {
        SetError();
        return;
    }
    Position = NewPosition;
}

bool FArchiveFileReader::Close()
{
    if (Handle)
    {
        if (!Handle->Close())
            SetError();
        Handle.reset();
    }
    return !IsError();
}
