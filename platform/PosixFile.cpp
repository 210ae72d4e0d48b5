/*
 * Opens files read-only and reads them through to the requested length, turning errno into Win32
 * status numbers. PreadFull and ReadFull share ReadLoop, which hides EINTR and partial reads; the
 * first leaves the file position alone, the second moves it. OpenRegularFile adds the type checks
 * and the size, and ReadableFileSize uses it with a temporary KPosixFile whose destructor closes
 * the descriptor.
 */
#include "platform/PosixFile.h"

#include "platform/PlatformDevice.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int KPosixFile::Open(const char* pszPath, int nExtraFlags)
{
    // Closes a descriptor still held, so an object can be opened again without leaking it.
    Reset();
    do
        m_fd = open(pszPath, O_RDONLY | O_CLOEXEC | nExtraFlags);
    while (m_fd < 0 && errno == EINTR);
    return m_fd < 0 ? PlatErrnoToStatus(errno) : 0;
}

void KPosixFile::Reset()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

namespace
{
// Reads until nBytes arrived or the file ends, again after EINTR and partial
// reads; fnRead(p, n, nDone) reads one piece as read(2) does.
template <typename TRead>
int ReadLoop(void* pBuffer, u32 nBytes, u32* pnRead, TRead fnRead)
{
    u8* p = static_cast<u8*>(pBuffer);
    u32 nDone = 0;
    while (nDone < nBytes)
    {
        // nDone is passed along so that pread can work out its offset; read ignores it.
        const ssize_t n = fnRead(p + nDone, nBytes - nDone, nDone);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            *pnRead = nDone;
            return PlatErrnoToStatus(errno);
        }
        if (n == 0)
            break;
        nDone += static_cast<u32>(n);
    }
    *pnRead = nDone;
    return 0;
}
}  // namespace

int PreadFull(int fd, u64 u64Offset, void* pBuffer, u32 nBytes, u32* pnRead)
{
    *pnRead = 0;
    // off_t is signed, so a larger offset would turn negative in the cast.
    if (u64Offset > static_cast<u64>(LLONG_MAX))
        return ERROR_INVALID_PARAMETER;
    return ReadLoop(pBuffer, nBytes, pnRead, [&](u8* p, u32 n, u32 nDone) {
        return pread(fd, p, n, static_cast<off_t>(u64Offset + nDone));
    });
}

int ReadFull(int fd, void* pBuffer, u32 nBytes, u32* pnRead)
{
    *pnRead = 0;
    return ReadLoop(pBuffer, nBytes, pnRead, [&](u8* p, u32 n, u32) { return read(fd, p, n); });
}

int OpenRegularFile(const std::string& strPath, int nExtraFlags, KPosixFile* pFile, u64* pu64Size)
{
    struct stat st;
    if (stat(strPath.c_str(), &st) != 0)
        return PlatErrnoToStatus(errno);
    if (!S_ISREG(st.st_mode))
        return ERROR_FILE_NOT_FOUND;
    const int status = pFile->Open(strPath.c_str(), nExtraFlags);
    if (status != 0)
        return status;
    // The path may have come to name something else since stat, so type and size are taken from
    // the open descriptor. On failure here pFile keeps the descriptor until it is reset or
    // destroyed.
    if (fstat(pFile->Fd(), &st) != 0)
        return PlatErrnoToStatus(errno);
    if (!S_ISREG(st.st_mode))
        return ERROR_FILE_NOT_FOUND;
    *pu64Size = static_cast<u64>(st.st_size);
    return 0;
}

int ReadableFileSize(const std::string& strPath, u64* pu64Size)
{
    KPosixFile file;
    return OpenRegularFile(strPath, 0, &file, pu64Size);
}

std::string ReadSmallFile(const std::string& strPath, size_t nMaxBytes)
{
    KPosixFile file;
    if (file.Open(strPath.c_str()) != 0)
        return {};
    // Reads up to the limit without asking for a size, which sysfs does not report truthfully.
    // Longer text is cut at nMaxBytes with no sign of it.
    std::string text(nMaxBytes, '\0');
    u32 nRead = 0;
    if (PreadFull(file.Fd(), 0, text.data(), static_cast<u32>(nMaxBytes), &nRead) != 0)
        return {};
    text.resize(nRead);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}
