// A background job that reads through the kernel's objects (a worker thread
// over the current file system, its volume reader or a tree). The kernel
// cancels and waits for every registered job before it releases any of them.
#pragma once

class IKernelJob
{
public:
    virtual ~IKernelJob() {}
    // Asks the job to stop soon; returns at once.
    virtual void CancelJob() = 0;
    // Returns when the job no longer runs (at once when it is not running).
    virtual void WaitForJob() = 0;
};
