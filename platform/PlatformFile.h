// Files the program writes: recovered files created inside a chosen directory.
// Every call returns 0 or a Win32 status mapped from errno (80 exists, 112 disk
// full, 223 file too large, 1627 other failures).
#pragma once

#include "platform/PlatformTypes.h"

#include <string>

// Opens a directory for creating files in it (O_DIRECTORY | O_CLOEXEC).
int PlatOpenDirectory(const char* pszPath, int* pnDirFd);

// Creates pszName, one path component, inside the open directory: it must not
// exist yet and is never a followed link (O_CREAT | O_EXCL | O_NOFOLLOW, mode
// 0644), opened for reading and writing. A name holding '/' is refused (87).
int PlatCreateFileAt(int nDirFd, const char* pszName, int* pnFd);

// Creates pszName, one path component, as a new directory (mode 0755) inside
// the open directory and opens it (O_DIRECTORY | O_NOFOLLOW). An existing name,
// a link included, is never entered: 80. A name holding '/' is refused (87).
int PlatCreateDirectoryAt(int nDirFd, const char* pszName, int* pnNewDirFd);

// The path that reaches the open directory itself, whatever is renamed or
// planted along its own path since ("/proc/self/fd/N"); empty when /proc does
// not offer it.
std::string PlatOpenDirectoryPath(int nDirFd);

// A second descriptor of the same open directory (close-on-exec).
int PlatDuplicateDirectory(int nDirFd, int* pnNewDirFd);

// Writes all nBytes, again after partial writes and EINTR; *pnWritten holds
// what arrived, also on failure. A write the file-size limit refuses gives 223
// (SIGXFSZ is ignored so the process survives it).
int PlatWriteFile(int nFd, const void* pData, u32 nBytes, u32* pnWritten);

// Reads up to nBytes, again after partial reads and EINTR; short only at the
// end of the file.
int PlatReadFile(int nFd, void* pBuffer, u32 nBytes, u32* pnRead);

// nMoveMethod 0 from the start, 1 from the current position, 2 from the end.
int PlatSeekFile(int nFd, int nMoveMethod, i64 s64Offset, i64* ps64NewPosition);

int PlatCloseFile(int nFd);

// Removes pszName from the open directory when that name is still the file
// open as nFd (same device and inode), so a file that took its place since is
// left alone. 0 when removed; 2 when the name is gone or names another file.
int PlatRemoveFileAt(int nDirFd, const char* pszName, int nFd);

// Closes nFd, created as pszName in the open directory. When the close fails
// (its data may not all have arrived) the name is removed too, unless another
// file took it since. 0 or the close's status.
int PlatCloseCreatedFile(int nDirFd, const char* pszName, int nFd);

// Sets the last-access and last-modification times from UTC FILETIME values
// (100 ns since 1601). 87 for a value of 2^63 or above.
int PlatSetFileTimes(int nFd, u64 u64AccessTime, u64 u64ModificationTime);
