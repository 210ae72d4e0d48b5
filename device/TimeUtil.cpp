#include "device/TimeUtil.h"

#include "platform/PlatformTime.h"

bool ConvertFileTimeToLocal(FILETIME* pFileTime)
{
    if (!pFileTime)
        return false;
    FILETIME ftLocal;
    if (!PlatFileTimeToLocalFileTime(pFileTime, &ftLocal))
        return false;
    *pFileTime = ftLocal;
    return true;
}

bool ConvertSystemTimeToFileTime(const SYSTEMTIME* pSystem, FILETIME* pFileTime)
{
    if (!pSystem || !pFileTime)
        return false;
    const SYSTEMTIME stCopy = *pSystem;
    return PlatSystemTimeToFileTime(&stCopy, pFileTime);
}

int ConvertFileTimeToSystemTime(FILETIME ft, SYSTEMTIME* pSystem)
{
    if (!pSystem)
        return 0;
    return PlatFileTimeToSystemTime(&ft, pSystem) ? 1 : 0;
}

void GetLocalSystemTime(SYSTEMTIME* pSystem)
{
    if (pSystem)
        PlatGetLocalTime(pSystem);
}

bool ConvertDosDateTimeToFileTime(u16 wDate, u16 wTime, FILETIME* pFileTime)
{
    if (!pFileTime)
        return false;
    return PlatDosDateTimeToFileTime(wDate, wTime, pFileTime);
}

bool ConvertFileTimeToDosDateTime(const FILETIME* pFileTime, u16* pwDate, u16* pwTime)
{
    if (!pFileTime || !pwDate || !pwTime)
        return false;
    return PlatFileTimeToDosDateTime(pFileTime, pwDate, pwTime);
}

u64 GetCurrentFileTime()
{
    return PlatGetSystemTimeAsFileTime();
}

void GetCurrentSystemTime(SYSTEMTIME* pSystem)
{
    if (pSystem)
        PlatGetSystemTime(pSystem);
}

u64 GetLocalFileTime()
{
    const FILETIME ftUtc = U64ToFileTime(PlatGetSystemTimeAsFileTime());
    FILETIME ftLocal;
    if (!PlatFileTimeToLocalFileTime(&ftUtc, &ftLocal))
        return 0;
    return FileTimeToU64(ftLocal);
}

u64 GetTickCounter()
{
    return PlatGetTickCount64();
}
