// The output-file helpers every SaveFile uses: create a recovered file that
// must not exist yet, write, read back, seek, close and give it the record's
// times. Handles are the file descriptor as a 64-bit value, -1 for none. Results are 0 or
// a Win32 status (80 exists, 112 disk full, 223 file too large, 1627 other).
#pragma once

#include "platform/PlatformTypes.h"

#include <string>

struct tagFileNodeHeader;

constexpr i64 INVALID_OUTPUT_FILE = -1;

// The longest file name the target file systems take, in bytes.
constexpr size_t MAX_OUTPUT_NAME_BYTES = 255;

// Makes a name read from a medium one safe path component: '/' and NUL become
// '_'; "", "." and ".." become "_"; a name above 255 bytes is clipped on a
// UTF-8 character boundary, keeping its extension and the "(n)" of a numbered
// duplicate name before it. A safe name is unchanged.
std::string MakeSafeFileName(const std::string& strName);

// Creates a new file for reading and writing. Everything before the last '/'
// of pszPath is the target directory (trusted: chosen by the user or made by
// the saver); the last component is made safe with MakeSafeFileName and
// created inside it, never following a link and never replacing a file. A
// path composed from a medium's name must have gone through MakeSafeFileName
// first, or use the directory-and-name form below. -1 and *pnError on failure
// (80 when the name exists), else the handle and *pnError = 0.
i64 CreateOutputFile(const char* pszPath, int* pnError);
// The same with the directory and the raw name (which may hold NUL bytes) apart.
i64 CreateOutputFile(const std::string& strDirectory, const std::string& strName, int* pnError);
// strPath split at its last '/', so a name holding NUL bytes keeps them.
i64 CreateOutputFile(const std::string& strPath, int* pnError);

// Writes all nBytes; *pnWritten holds what arrived (may be null). A short write
// is a failure.
int WriteOutputFile(i64 hFile, const void* pData, int nBytes, u32* pnWritten);
// Reads up to nBytes; short only at the end of the file.
int ReadOutputFile(i64 hFile, void* pBuffer, int nBytes, u32* pnRead);
// nMoveMethod 0 start, 1 current, 2 end; the new position or -1.
i64 SeekOutputFile(i64 hFile, int nMoveMethod, i64 s64Offset);
// Closes unless the handle is -1; 0 or the status of a failed close.
int CloseOutputFile(i64 hFile);

// Sets last-access and last-modification time from ftModification when the
// record marks it valid (RF_MODIFICATION_VALID) and it converts; a local time
// (RS_LOCAL_TIME) is turned into UTC first, and 0 means no time. Linux keeps no
// creation time, so ftCreation is not used. 0 when set or nothing to set.
int SetOutputFileTimes(i64 hFile, const tagFileNodeHeader* pRecord);
