// Small helpers over read-only file descriptors.
#pragma once

#include "platform/PlatformTypes.h"

#include <string>

// An owned descriptor, closed with the object.
class KPosixFile
{
public:
    KPosixFile() = default;
    explicit KPosixFile(int fd) : m_fd(fd) {}
    KPosixFile(const KPosixFile&) = delete;
    KPosixFile& operator=(const KPosixFile&) = delete;
    ~KPosixFile() { Reset(); }

    // Opens read-only (nExtraFlags such as O_NONBLOCK are added to O_RDONLY |
    // O_CLOEXEC); 0 or the status of errno.
    int Open(const char* pszPath, int nExtraFlags = 0);
    int Fd() const { return m_fd; }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset();

private:
    int m_fd = -1;
};

// Reads nBytes at u64Offset, again after EINTR and partial reads, until the
// end of the file: 0 with *pnRead (short only at the end), or a status.
int PreadFull(int fd, u64 u64Offset, void* pBuffer, u32 nBytes, u32* pnRead);
// The same from the file's own position, which it advances (pipes included).
int ReadFull(int fd, void* pBuffer, u32 nBytes, u32* pnRead);

// Opens a regular file read-only (checked before opening, so a FIFO or a
// device node is never opened, and again after): 0 with its size, or a status.
int OpenRegularFile(const std::string& strPath, int nExtraFlags, KPosixFile* pFile, u64* pu64Size);

// The size of a regular file that can be opened for reading; 0 or a status.
int ReadableFileSize(const std::string& strPath, u64* pu64Size);

// The contents of a small text file such as one of sysfs, without its
// trailing line feed; empty when it cannot be read.
std::string ReadSmallFile(const std::string& strPath, size_t nMaxBytes = 4096);
