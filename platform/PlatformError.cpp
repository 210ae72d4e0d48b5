// errno to the Win32 status numbers the engine speaks.
#include "platform/PlatformDevice.h"

#include <cerrno>

// Called after a failure, so every other value, 0 included, is a failure.
int PlatErrnoToStatus(int nErrno)
{
    switch (nErrno)
    {
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    default:
        return ERROR_FUNCTION_FAILED;
    }
}
