// Text conversions of the platform: the system code page is UTF-8; FAT short
// names come in the OEM code page 437.
#pragma once

#include "PlatformTypes.h"

#include <string>

// Decodes nBytes of code page 437 into UTF-8.
std::string PlatOemToUtf8(const char* pszOem, int nBytes);
// Encodes UTF-8 into code page 437; characters it cannot hold become '_'.
std::string PlatUtf8ToOem(const std::string& strUtf8);
