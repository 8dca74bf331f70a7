#pragma once

#include "core/CoreTypes.h"

// An open file of the platform file layer. The destructor closes it.
class IFileHandle
{
public:
    virtual ~IFileHandle() = default;

    virtual int64 Tell() = 0;
    virtual bool Seek(int64 NewPosition) = 0;
    // Positions relative to the end; a negative offset moves back from it.
    virtual bool SeekFromEnd(int64 NegativeOffset = 0) = 0;
    // Reads exactly BytesToRead bytes; false on an error or at the end of the file.
    virtual bool Read(uint8* Destination, int64 BytesToRead) = 0;
    // Writes all BytesToWrite bytes; false on an error.
    virtual bool Write(const uint8* Source, int64 BytesToWrite) = 0;
    virtual bool Flush() = 0;
    // The current size, or -1.
    virtual int64 Size() = 0;
    // Closes the file; false when closing reported an error. Later calls fail.
    virtual bool Close() = 0;
};
