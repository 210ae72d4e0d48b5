#include "device/TextUtil.h"

#include "platform/BiosDiskServices.h"

#include <cstdio>

void TrimBlanks(std::string& str)
{
    const char* pszBlanks = " \t";
    const size_t nFirst = str.find_first_not_of(pszBlanks);
    if (nFirst == std::string::npos)
    {
        str.clear();
        return;
    }
    const size_t nLast = str.find_last_not_of(pszBlanks);
    str = str.substr(nFirst, nLast - nFirst + 1);
}

int GetOsClass()
{
    PlatOsVersionInfo info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (PlatGetVersionEx(&info) != 0)
        return OS_CLASS_OTHER;
    if (info.dwPlatformId == PLAT_VER_PLATFORM_WIN32_WINDOWS)
        return OS_CLASS_WIN9X;
    if (info.dwPlatformId == PLAT_VER_PLATFORM_WIN32_NT)
        return info.dwMajorVersion > 4 ? OS_CLASS_NT5 : OS_CLASS_NT4;
    return OS_CLASS_OTHER;
}

void FormatSize(u64 u64Bytes, std::string& strOut)
{
    char szText[1024];
    const i64 s64 = static_cast<i64>(u64Bytes);
    if (s64 < 1024)
        snprintf(szText, sizeof szText, "%d B", static_cast<int>(static_cast<u32>(u64Bytes)));
    else if (s64 < (i64(1) << 20))
        snprintf(szText, sizeof szText, "%.2f KB", static_cast<double>(s64) / 1024.0);
    else if (s64 < (i64(1) << 30))
        snprintf(szText, sizeof szText, "%.2f MB", static_cast<double>(s64) / (1024.0 * 1024.0));
    else if (s64 < (i64(1) << 40))
        snprintf(szText, sizeof szText, "%.2f GB", static_cast<double>(s64) / (1024.0 * 1024.0 * 1024.0));
    else
    {
        const i64 s64Mb = s64 / 1024 / 1024;
        snprintf(szText, sizeof szText, "%.2f TB", static_cast<double>(s64Mb) / 1024.0 / 1024.0);
    }
    strOut = szText;
}
