#include "platform/efs/EfsLib.h"

#include "platform/PlatformDevice.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformText.h"
#include "platform/PlatformTime.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Copies the whole of fdIn to fdOut through the platform's file calls (a
// write past the file-size limit fails with 223 rather than killing the
// process); 0 or a status.
int CopyAll(int fdIn, int fdOut)
{
    static constexpr u32 CHUNK = 126 * 512;
    u8* pBuffer = new (std::nothrow) u8[CHUNK];
    if (!pBuffer)
        return ERROR_NOT_ENOUGH_MEMORY;
    int nStatus = 0;
    for (;;)
    {
        u32 nRead = 0;
        nStatus = PlatReadFile(fdIn, pBuffer, CHUNK, &nRead);
        if (nStatus != 0 || nRead == 0)
            break;
        u32 nWritten = 0;
        nStatus = PlatWriteFile(fdOut, pBuffer, nRead, &nWritten);
        if (nStatus != 0)
            break;
    }
    delete[] pBuffer;
    return nStatus;
}

// A local-time FILETIME as a UTC timespec; false when it cannot be one.
bool LocalFileTimeToTimespec(u64 ftLocal, timespec* pTs)
{
    const FILETIME ftIn = U64ToFileTime(ftLocal);
    FILETIME ftUtc;
    if (!PlatLocalFileTimeToFileTime(&ftIn, &ftUtc))
        return false;
    const u64 u64Utc = FileTimeToU64(ftUtc);
    const i64 s64Seconds = static_cast<i64>(u64Utc / 10000000ULL) - static_cast<i64>(PLAT_EPOCH_DIFF_SECONDS);
    pTs->tv_sec = static_cast<time_t>(s64Seconds);
    pTs->tv_nsec = static_cast<long>((u64Utc % 10000000ULL) * 100);
    return true;
}
}  // namespace

int UnicodeToAnsi(char* pszOut, int nOutSize, const void* pWide, int nWideBytes)
{
    return PlatUtf16ToUtf8(pszOut, nOutSize, pWide, nWideBytes);
}

int AnsiToUnicode(void* pWideOut, int nWideSize, const char* pszAnsi, int nAnsiLength)
{
    return PlatUtf8ToUtf16(pWideOut, nWideSize, pszAnsi, nAnsiLength);
}

int UnicodeStringLen(const void* pWide)
{
    if (!pWide)
        return 0;
    const u8* p = static_cast<const u8*>(pWide);
    int n = 0;
    while ((p[2 * n] | p[2 * n + 1]) != 0 && n < 0x3FFFFFFF)
        ++n;
    return 2 * n;
}

int ConvertNtfsEfsTempFile(const char* pszEfsFile, const char* pszTarget, u64 ftCreation, u64 ftModification,
                           u32 nAttributes)
{
    (void)ftCreation;
    (void)nAttributes;
    if (!pszEfsFile || !pszTarget || !*pszEfsFile || !*pszTarget)
        return ERROR_INVALID_PARAMETER;

    // The target is normally the file the NTFS saver has just written; it is
    // replaced only when it is a plain file, never through a link.
    struct stat stTarget;
    if (lstat(pszTarget, &stTarget) == 0 && !S_ISREG(stTarget.st_mode))
        return ERROR_FILE_EXISTS;

    const int fdIn = open(pszEfsFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fdIn < 0)
        return PlatErrnoToStatus(errno);
    struct stat st;
    if (fstat(fdIn, &st) != 0 || !S_ISREG(st.st_mode))
    {
        close(fdIn);
        return ERROR_FUNCTION_FAILED;
    }

    // Written beside the target under a fresh name and renamed over it, so a
    // failed copy leaves the target as it was.
    const std::string strTarget(pszTarget);
    const size_t nSlash = strTarget.rfind('/');
    std::string strTemp = (nSlash == std::string::npos ? std::string() : strTarget.substr(0, nSlash + 1)) +
                          ".efs-backup-XXXXXX";
    const int fdOut = mkostemp(strTemp.data(), O_CLOEXEC);
    if (fdOut < 0)
    {
        const int nErr = errno;
        close(fdIn);
        return PlatErrnoToStatus(nErr);
    }
    fchmod(fdOut, 0644);

    int nStatus = CopyAll(fdIn, fdOut);
    close(fdIn);
    timespec times[2];
    if (nStatus == 0 && ftModification != 0 && LocalFileTimeToTimespec(ftModification, &times[1]))
    {
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        futimens(fdOut, times);  // a time that cannot be set does not spoil the copy
    }
    const int nClose = PlatCloseFile(fdOut);
    if (nStatus == 0)
        nStatus = nClose;
    if (nStatus == 0 && rename(strTemp.c_str(), pszTarget) != 0)
        nStatus = PlatErrnoToStatus(errno);
    if (nStatus != 0)
    {
        unlink(strTemp.c_str());
        return nStatus;
    }
    return ERROR_SUCCESS;
}
