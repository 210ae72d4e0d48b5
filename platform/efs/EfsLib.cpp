#include "platform/efs/EfsLib.h"

#include "platform/PlatformDevice.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformTime.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr char32_t REPLACEMENT = 0xFFFD;

int Utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

void PutUtf8(char* p, char32_t c)
{
    switch (Utf8Length(c))
    {
    case 1:
        p[0] = static_cast<char>(c);
        break;
    case 2:
        p[0] = static_cast<char>(0xC0 | (c >> 6));
        p[1] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    case 3:
        p[0] = static_cast<char>(0xE0 | (c >> 12));
        p[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        p[2] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    default:
        p[0] = static_cast<char>(0xF0 | (c >> 18));
        p[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        p[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        p[3] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    }
}

u16 WideAt(const u8* p, int i)
{
    return static_cast<u16>(p[2 * i] | (p[2 * i + 1] << 8));
}

// Decodes one UTF-8 character of the nLength bytes at p; *pnTaken gets the
// bytes it used (one for a malformed sequence, which gives U+FFFD).
char32_t DecodeUtf8(const u8* p, int nLength, int* pnTaken)
{
    const u8 b0 = p[0];
    *pnTaken = 1;
    if (b0 < 0x80)
        return b0;
    const int nMore = (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2 : (b0 & 0xF8) == 0xF0 ? 3 : -1;
    if (nMore < 0 || nMore >= nLength)
        return REPLACEMENT;
    char32_t c = nMore == 1 ? (b0 & 0x1F) : nMore == 2 ? (b0 & 0x0F) : (b0 & 0x07);
    for (int k = 1; k <= nMore; ++k)
    {
        if ((p[k] & 0xC0) != 0x80)
            return REPLACEMENT;
        c = (c << 6) | (p[k] & 0x3F);
    }
    static const char32_t s_min[4] = {0, 0x80, 0x800, 0x10000};
    if (c < s_min[nMore] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return REPLACEMENT;
    *pnTaken = nMore + 1;
    return c;
}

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
    if (!pszOut || nOutSize <= 0 || !pWide || nWideBytes <= 1)
        return 0;
    const u8* p = static_cast<const u8*>(pWide);
    const int nUnits = nWideBytes / 2;
    int nOut = 0;
    for (int i = 0; i < nUnits;)
    {
        char32_t c = WideAt(p, i);
        int nTaken = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < nUnits)
        {
            const u16 nLow = WideAt(p, i + 1);
            if (nLow >= 0xDC00 && nLow <= 0xDFFF)
            {
                c = 0x10000 + ((c - 0xD800) << 10) + (nLow - 0xDC00);
                nTaken = 2;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF)
            c = REPLACEMENT;
        const int nLength = Utf8Length(c);
        if (nLength > nOutSize - nOut)
            break;
        PutUtf8(pszOut + nOut, c);
        nOut += nLength;
        i += nTaken;
    }
    return nOut;
}

int AnsiToUnicode(void* pWideOut, int nWideSize, const char* pszAnsi, int nAnsiLength)
{
    if (!pWideOut || nWideSize <= 1 || !pszAnsi || nAnsiLength <= 0)
        return 0;
    u8* pOut = static_cast<u8*>(pWideOut);
    const u8* p = reinterpret_cast<const u8*>(pszAnsi);
    int nOut = 0;
    for (int i = 0; i < nAnsiLength;)
    {
        int nTaken;
        const char32_t c = DecodeUtf8(p + i, nAnsiLength - i, &nTaken);
        const int nBytes = c >= 0x10000 ? 4 : 2;
        if (nBytes > nWideSize - nOut)
            break;
        if (c >= 0x10000)
        {
            const char32_t v = c - 0x10000;
            const u16 nHigh = static_cast<u16>(0xD800 + (v >> 10));
            const u16 nLow = static_cast<u16>(0xDC00 + (v & 0x3FF));
            pOut[nOut] = static_cast<u8>(nHigh);
            pOut[nOut + 1] = static_cast<u8>(nHigh >> 8);
            pOut[nOut + 2] = static_cast<u8>(nLow);
            pOut[nOut + 3] = static_cast<u8>(nLow >> 8);
        }
        else
        {
            pOut[nOut] = static_cast<u8>(c);
            pOut[nOut + 1] = static_cast<u8>(c >> 8);
        }
        nOut += nBytes;
        i += nTaken;
    }
    return nOut;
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
