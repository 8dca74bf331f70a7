#pragma once

#include "core/CoreTypes.h"

// Work run on an engine thread: Init (reports success), Run, then Exit.
// Stop is called from another thread to ask Run to end.
class FRunnable
{
public:
    virtual ~FRunnable() = default;
    virtual bool Init() { return true; }
    virtual uint32 Run() = 0;
    virtual void Stop() {}
    virtual void Exit() {}
};
