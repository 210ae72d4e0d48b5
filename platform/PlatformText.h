// Text conversions of the platform: the system code page is UTF-8, names on
// disks are mostly UTF-16LE, and FAT short names come in the OEM code page 437.
#pragma once

#include "PlatformTypes.h"

#include <cstddef>
#include <string>

// Decodes one UTF-8 character of the nLength bytes at pText; *pnTaken gets the
// bytes it used (one for a malformed or overlong sequence, a surrogate or an
// empty text, which give U+FFFD).
char32_t PlatDecodeUtf8(const char* pText, size_t nLength, size_t* pnTaken);

// Converts nWideBytes bytes of UTF-16LE (an odd last byte is ignored) to UTF-8
// into pszOut, writing at most nOutSize bytes and never splitting a character
// (the text is cut before the first character that does not fit). Unpaired
// surrogates become U+FFFD. Adds no terminator. Returns the bytes written.
int PlatUtf16ToUtf8(char* pszOut, int nOutSize, const void* pWide, int nWideBytes);

// Converts nLength bytes of UTF-8 to UTF-16LE into pWideOut, writing at most
// nWideSize bytes and never splitting a surrogate pair. A malformed byte
// becomes U+FFFD. Adds no terminator. Returns the bytes written.
int PlatUtf8ToUtf16(void* pWideOut, int nWideSize, const char* pszUtf8, int nLength);

// Decodes nBytes of code page 437 into UTF-8.
std::string PlatOemToUtf8(const char* pszOem, int nBytes);
// Encodes UTF-8 into code page 437; characters it cannot hold become '_'.
std::string PlatUtf8ToOem(const std::string& strUtf8);
