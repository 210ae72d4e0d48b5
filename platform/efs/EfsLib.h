// The sibling name and encrypted-file library: name conversion
// between UTF-16LE and the system code page (UTF-8 here), and the last step of
// saving an EFS-encrypted NTFS file.
#pragma once

#include "platform/PlatformTypes.h"

// Converts nWideBytes bytes of UTF-16LE (an odd last byte is ignored) to UTF-8
// into pszOut, writing at most nOutSize bytes and never splitting a character
// (the text is cut before the first character that does not fit). Unpaired
// surrogates become U+FFFD. Adds no terminator: callers zero their buffer and
// pass a size one below it. Returns the number of bytes written.
int UnicodeToAnsi(char* pszOut, int nOutSize, const void* pWide, int nWideBytes);

// Converts nAnsiLength bytes of UTF-8 to UTF-16LE into pWideOut, writing at
// most nWideSize bytes and never splitting a surrogate pair. A malformed byte
// becomes U+FFFD. Adds no terminator. Returns the number of bytes written.
int AnsiToUnicode(void* pWideOut, int nWideSize, const char* pszAnsi, int nAnsiLength);

// The length in bytes (two per UTF-16 unit, terminator not counted) of a
// zero-terminated UTF-16 text, so that callers comparing "that many bytes"
// compare the whole text; 0 for a null pointer.
int UnicodeStringLen(const void* pWide);

// This system holds no EFS keys, so it cannot decrypt: it makes pszTarget a
// copy of the raw encrypted backup pszEfsFile ("<target>.$EFS", written by the
// NTFS saver in the Windows encrypted-backup layout), which Windows can import
// on the system that holds the key. pszTarget is normally the file the saver
// has just written; it is replaced (a copy is written beside it and renamed
// over it) when it is a plain file, and refused with 80 when it is a link or
// anything else. Its modification time is set from ftModification, a
// local-time FILETIME as the record holds it (0 leaves the time alone);
// ftCreation and nAttributes are not kept by this system. 0 on success,
// otherwise a status (80 not a plain file, 112 disk full, 223 file too large,
// 8 no memory, 87 bad argument, 1627 any other failure); after a failure the
// target is as it was. The ".$EFS" file is left in place.
int ConvertNtfsEfsTempFile(const char* pszEfsFile, const char* pszTarget, u64 ftCreation, u64 ftModification,
                           u32 nAttributes);
