// errno values become the Win32 status numbers the engine speaks.
#include "platform/PlatformDevice.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(PlatformError, ErrnoMapsToWin32Status)
{
    const struct
    {
        int nErrno;
        int nStatus;
    } cases[] = {
        {ENOMEM, 8},   {EINVAL, 87}, {EEXIST, 80},  {ENOSPC, 112}, {EFBIG, 223},
        {EIO, 1627},   {ENOENT, 1627}, {EACCES, 1627}, {EROFS, 1627}, {0, 1627},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlatErrnoToStatus(c.nErrno), c.nStatus) << c.nErrno;
}
