// Blank trimming, the operating-system class and the size text.
#pragma once

#include "platform/PlatformTypes.h"

#include <string>

// Operating-system classes of GetOsClass.
constexpr int OS_CLASS_WIN9X = 0;
constexpr int OS_CLASS_NT4 = 1;
constexpr int OS_CLASS_NT5 = 2;
constexpr int OS_CLASS_OTHER = -1;

// Removes every space and tab at both ends; inner blanks stay.
void TrimBlanks(std::string& str);
// The class of the running system, from the platform's version record: the
// NT family (OS_CLASS_NT5) unless the platform names the Windows 9x family.
int GetOsClass();
// "1023 B", "1.00 KB", "1.50 MB", "x.xx GB", "x.xx TB" (powers of 1024).
void FormatSize(u64 u64Bytes, std::string& strOut);
