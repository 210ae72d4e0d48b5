/*
 * Turns POSIX calls on descriptors into functions that return 0 or a Win32 status, with errno
 * mapped by PlatErrnoToStatus. New files and directories are made relative to an open directory
 * descriptor, so a caller opens the directory first, then creates names in it, writes and closes.
 * Descriptor and count results are reset before the arguments are checked, so a failed call leaves
 * no stale value in them. Removal goes by identity: the name must still lead to the inode the open
 * descriptor holds.
 */
#include "platform/PlatformFile.h"

#include "platform/PlatformDevice.h"
#include "platform/PlatformTime.h"
#include "platform/PosixFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr u64 TICKS_PER_SECOND = 10000000ULL;

// A write past RLIMIT_FSIZE raises SIGXFSZ, whose default kills the process;
// ignored, the write fails with EFBIG instead. A handler someone installed
// stays in place.
void IgnoreFileSizeSignal()
{
    // The initializer of a static local runs once, even when several threads arrive together, so
    // later calls cost only a check.
    static const bool s_bDone = [] {
        struct sigaction current;
        if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
            !(current.sa_flags & SA_SIGINFO))
        {
            struct sigaction ignore;
            std::memset(&ignore, 0, sizeof(ignore));
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGXFSZ, &ignore, nullptr);
        }
        return true;
    }();
    (void)s_bDone;
}

// Splits 100 ns ticks into seconds and nanoseconds, then moves the seconds to the Unix epoch. A
// remainder of 1,234,567 ticks gives 123,456,700 ns. Splitting before subtracting keeps tv_nsec
// between 0 and 999,999,900 even when tv_sec is negative, as futimens requires.
bool ToTimespec(u64 u64FileTime, struct timespec* pOut)
{
    if (u64FileTime >= 0x8000000000000000ULL)
        return false;
    pOut->tv_sec = static_cast<time_t>(static_cast<i64>(u64FileTime / TICKS_PER_SECOND) -
                                       static_cast<i64>(PLAT_EPOCH_DIFF_SECONDS));
    pOut->tv_nsec = static_cast<long>((u64FileTime % TICKS_PER_SECOND) * 100);
    return true;
}
}  // namespace

int PlatOpenDirectory(const char* pszPath, int* pnDirFd)
{
    *pnDirFd = -1;
    if (!pszPath || !*pszPath)
        return ERROR_INVALID_PARAMETER;
    int fd;
    do
        fd = open(pszPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return PlatErrnoToStatus(errno);
    *pnDirFd = fd;
    return 0;
}

int PlatCreateFileAt(int nDirFd, const char* pszName, int* pnFd)
{
    *pnFd = -1;
    if (nDirFd < 0 || !pszName || !*pszName || std::strchr(pszName, '/'))
        return ERROR_INVALID_PARAMETER;
    IgnoreFileSizeSignal();
    int fd;
    // O_EXCL makes an existing name, even a dangling symbolic link, fail with EEXIST, so a
    // returned descriptor always belongs to a file made by this call.
    do
        fd = openat(nDirFd, pszName, O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return PlatErrnoToStatus(errno);
    *pnFd = fd;
    return 0;
}

// Repeats short writes until all bytes are out. On failure *pnWritten still counts what was
// written: if 4,096 of 10,000 bytes go out and the next write hits ENOSPC, it returns
// ERROR_DISK_FULL with 4,096.
int PlatWriteFile(int nFd, const void* pData, u32 nBytes, u32* pnWritten)
{
    *pnWritten = 0;
    if (nFd < 0 || (!pData && nBytes > 0))
        return ERROR_INVALID_PARAMETER;
    IgnoreFileSizeSignal();
    const u8* p = static_cast<const u8*>(pData);
    u32 nDone = 0;
    while (nDone < nBytes)
    {
        const ssize_t n = write(nFd, p + nDone, nBytes - nDone);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            *pnWritten = nDone;
            return PlatErrnoToStatus(errno);
        }
        // No progress and no errno to map: looping again could spin forever.
        if (n == 0)
        {
            *pnWritten = nDone;
            return ERROR_FUNCTION_FAILED;
        }
        nDone += static_cast<u32>(n);
    }
    *pnWritten = nDone;
    return 0;
}

int PlatReadFile(int nFd, void* pBuffer, u32 nBytes, u32* pnRead)
{
    *pnRead = 0;
    if (nFd < 0 || (!pBuffer && nBytes > 0))
        return ERROR_INVALID_PARAMETER;
    return ReadFull(nFd, pBuffer, nBytes, pnRead);
}

int PlatSeekFile(int nFd, int nMoveMethod, i64 s64Offset, i64* ps64NewPosition)
{
    *ps64NewPosition = -1;
    static const int s_whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // nMoveMethod indexes s_whence, so its range must be checked before the lseek.
    if (nFd < 0 || nMoveMethod < 0 || nMoveMethod > 2)
        return ERROR_INVALID_PARAMETER;
    const off_t pos = lseek(nFd, static_cast<off_t>(s64Offset), s_whence[nMoveMethod]);
    if (pos < 0)
        return PlatErrnoToStatus(errno);
    *ps64NewPosition = static_cast<i64>(pos);
    return 0;
}

int PlatCloseFile(int nFd)
{
    if (nFd < 0)
        return ERROR_INVALID_PARAMETER;
    // Linux releases the descriptor even when close reports EINTR: no retry.
    if (close(nFd) != 0 && errno != EINTR)
        return PlatErrnoToStatus(errno);
    return 0;
}

namespace
{
// Inode numbers are unique only within one file system, hence the device comparison.
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Unlinks pszName when it still names the file described by stFile.
int RemoveIfSame(int nDirFd, const char* pszName, const struct stat& stFile)
{
    struct stat stNamed{};
    // The link itself is examined, not its target, because unlinkat would remove the link. ENOENT
    // gets its own status here, since PlatErrnoToStatus would fold it into ERROR_FUNCTION_FAILED.
    if (fstatat(nDirFd, pszName, &stNamed, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : PlatErrnoToStatus(errno);
    if (!SameFile(stFile, stNamed))
        return ERROR_FILE_NOT_FOUND;
    if (unlinkat(nDirFd, pszName, 0) != 0)
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : PlatErrnoToStatus(errno);
    return 0;
}

bool IsComponent(const char* pszName)
{
    return pszName && *pszName && !std::strchr(pszName, '/');
}
}  // namespace

int PlatRemoveFileAt(int nDirFd, const char* pszName, int nFd)
{
    if (nDirFd < 0 || nFd < 0 || !IsComponent(pszName))
        return ERROR_INVALID_PARAMETER;
    struct stat stOpen{};
    if (fstat(nFd, &stOpen) != 0)
        return PlatErrnoToStatus(errno);
    return RemoveIfSame(nDirFd, pszName, stOpen);
}

// Closes a new file and removes its name if the close reports an error. The close status is
// returned whether or not the removal succeeds.
int PlatCloseCreatedFile(int nDirFd, const char* pszName, int nFd)
{
    if (nFd < 0)
        return ERROR_INVALID_PARAMETER;
    struct stat stOpen{};
    // Identity has to be taken while the descriptor is open; after the close fstat can no longer
    // use it.
    const bool bKnown = fstat(nFd, &stOpen) == 0;
    const int nStatus = PlatCloseFile(nFd);
    if (nStatus != 0 && bKnown && nDirFd >= 0 && IsComponent(pszName))
        RemoveIfSame(nDirFd, pszName, stOpen);
    return nStatus;
}

int PlatCreateDirectoryAt(int nDirFd, const char* pszName, int* pnNewDirFd)
{
    *pnNewDirFd = -1;
    if (nDirFd < 0 || !IsComponent(pszName))
        return ERROR_INVALID_PARAMETER;
    if (mkdirat(nDirFd, pszName, 0755) != 0)
        return PlatErrnoToStatus(errno);
    int fd;
    do
        fd = openat(nDirFd, pszName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return PlatErrnoToStatus(errno);
    *pnNewDirFd = fd;
    return 0;
}

// The duplicate is closed separately from nDirFd and outlives it, but both share one directory
// read position.
int PlatDuplicateDirectory(int nDirFd, int* pnNewDirFd)
{
    *pnNewDirFd = -1;
    if (nDirFd < 0)
        return ERROR_INVALID_PARAMETER;
    const int fd = fcntl(nDirFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return PlatErrnoToStatus(errno);
    *pnNewDirFd = fd;
    return 0;
}

// The path works only in this process and while nDirFd stays open. An empty string means it could
// not be confirmed, for instance when /proc is not mounted.
std::string PlatOpenDirectoryPath(int nDirFd)
{
    if (nDirFd < 0)
        return std::string();
    const std::string strPath = "/proc/self/fd/" + std::to_string(nDirFd);
    struct stat stOpen{}, stNamed{};
    if (fstat(nDirFd, &stOpen) != 0 || stat(strPath.c_str(), &stNamed) != 0 || !SameFile(stOpen, stNamed))
        return std::string();
    return strPath;
}

int PlatSetFileTimes(int nFd, u64 u64AccessTime, u64 u64ModificationTime)
{
    struct timespec times[2];
    // Both times are converted before futimens runs, so one out-of-range value leaves both file
    // times unchanged.
    if (nFd < 0 || !ToTimespec(u64AccessTime, &times[0]) || !ToTimespec(u64ModificationTime, &times[1]))
        return ERROR_INVALID_PARAMETER;
    if (futimens(nFd, times) != 0)
        return PlatErrnoToStatus(errno);
    return 0;
}
