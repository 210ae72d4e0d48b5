// Time services with the validity rules of their Windows counterparts.
#include "platform/PlatformTime.h"

#include <ctime>

namespace
{
constexpr u64 TICKS_PER_SECOND = 10000000ULL;
constexpr u64 TICKS_PER_DAY = 86400ULL * TICKS_PER_SECOND;
constexpr u64 FILETIME_LIMIT = 0x8000000000000000ULL;  // first invalid value for SYSTEMTIME

bool IsLeapYear(int nYear)
{
    return (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
}

int DaysInMonth(int nYear, int nMonth)
{
    static const int s_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // nMonth must already be 1..12, since it indexes the table; ValidDateTime tests the month
    // before it calls this.
    return nMonth == 2 && IsLeapYear(nYear) ? 29 : s_days[nMonth - 1];
}

// Days from 1970-01-01 to the given proleptic Gregorian date (H. Hinnant).
i64 DaysFromCivil(i64 y, unsigned m, unsigned d)
{
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    y -= m <= 2;
    // Rounds towards minus infinity, where plain division would round towards zero, so yoe stays
    // within 0..399 for negative years too.
    const i64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // (153 * mp + 2) / 5 is the number of days before month mp counted from March: April is 1,
    // giving 31. For 1970-01-01, y is 1969, era 4, yoe 369 and doy 306, so doe is 135080 and 4 *
    // 146097 + 135080 - 719468 = 0.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<i64>(doe) - 719468;
}

// Inverse of DaysFromCivil, using the same 400-year eras of 146097 days and years that start in
// March.
void CivilFromDays(i64 z, int* pYear, unsigned* pMonth, unsigned* pDay)
{
    z += 719468;
    const i64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of doe before dividing by 365; otherwise the last days of an era
    // would be counted into a year too many.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const i64 y = static_cast<i64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Undoes the month formula: doy 306 gives 1532 / 153 = 10, which is January, day 306 - 306 + 1
    // = 1, and the year moves up by one again.
    const unsigned mp = (5 * doy + 2) / 153;
    *pDay = doy - (153 * mp + 2) / 5 + 1;
    *pMonth = mp < 10 ? mp + 3 : mp - 9;
    *pYear = static_cast<int>(y + (*pMonth <= 2));
}

const i64 DAYS_1601_TO_1970 = -DaysFromCivil(1601, 1, 1);

// The current offset of the local time zone from UTC, in seconds.
i64 CurrentLocalOffset()
{
    const time_t now = time(nullptr);
    struct tm tmLocal;
    // tm_gmtoff is positive east of UTC and includes any daylight saving in force now. If the
    // local time cannot be found, the offset is 0 and the conversions leave the value as it is.
    if (!localtime_r(&now, &tmLocal))
        return 0;
    return tmLocal.tm_gmtoff;
}

// Adds a signed number of seconds to a FILETIME value; false on overflow.
bool AddSeconds(u64 u64Value, i64 s64Seconds, u64* pOut)
{
    if (s64Seconds >= 0)
    {
        const u64 u64Delta = static_cast<u64>(s64Seconds) * TICKS_PER_SECOND;
        // Tested before adding, because an unsigned sum would wrap silently. On failure *pOut is
        // left untouched.
        if (u64Value > ~0ULL - u64Delta)
            return false;
        *pOut = u64Value + u64Delta;
    }
    else
    {
        const u64 u64Delta = static_cast<u64>(-s64Seconds) * TICKS_PER_SECOND;
        if (u64Value < u64Delta)
            return false;
        *pOut = u64Value - u64Delta;
    }
    return true;
}

// Callers keep u64Value below FILETIME_LIMIT, so the year fits in wYear.
void SystemTimeFromFileTime(u64 u64Value, SYSTEMTIME* pSystem)
{
    const i64 s64Days = static_cast<i64>(u64Value / TICKS_PER_DAY);
    u64 u64Rest = u64Value % TICKS_PER_DAY;
    int nYear;
    unsigned nMonth, nDay;
    CivilFromDays(s64Days - DAYS_1601_TO_1970, &nYear, &nMonth, &nDay);
    pSystem->wYear = static_cast<u16>(nYear);
    pSystem->wMonth = static_cast<u16>(nMonth);
    pSystem->wDay = static_cast<u16>(nDay);
    // Sunday is 0, so day 0 gives (0 + 1) % 7 = 1.
    pSystem->wDayOfWeek = static_cast<u16>((s64Days + 1) % 7);  // 1601-01-01 was a Monday
    pSystem->wHour = static_cast<u16>(u64Rest / (3600 * TICKS_PER_SECOND));
    u64Rest %= 3600 * TICKS_PER_SECOND;
    pSystem->wMinute = static_cast<u16>(u64Rest / (60 * TICKS_PER_SECOND));
    u64Rest %= 60 * TICKS_PER_SECOND;
    pSystem->wSecond = static_cast<u16>(u64Rest / TICKS_PER_SECOND);
    u64Rest %= TICKS_PER_SECOND;
    pSystem->wMilliseconds = static_cast<u16>(u64Rest / 10000);
}

bool ValidDateTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond, int nMs)
{
    // The month test must come before DaysInMonth. The year is left to the callers, and the time
    // fields have no lower bound here because callers take them from unsigned values.
    return nMonth >= 1 && nMonth <= 12 && nDay >= 1 && nDay <= DaysInMonth(nYear, nMonth) && nHour < 24 &&
           nMinute < 60 && nSecond < 60 && nMs < 1000;
}

// Needs fields that passed ValidDateTime and a date from 1601 on: an earlier one makes the day
// count negative, which would wrap in the cast to u64.
u64 FileTimeFromFields(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond, int nMs)
{
    const i64 s64Days = DaysFromCivil(nYear, static_cast<unsigned>(nMonth), static_cast<unsigned>(nDay)) +
                        DAYS_1601_TO_1970;
    const u64 u64Seconds = static_cast<u64>(s64Days) * 86400ULL + static_cast<u64>(nHour) * 3600 +
                           static_cast<u64>(nMinute) * 60 + static_cast<u64>(nSecond);
    return u64Seconds * TICKS_PER_SECOND + static_cast<u64>(nMs) * 10000;
}

void FillFromTimespec(const timespec& ts, const struct tm& tmParts, SYSTEMTIME* pSystem)
{
    pSystem->wYear = static_cast<u16>(tmParts.tm_year + 1900);
    pSystem->wMonth = static_cast<u16>(tmParts.tm_mon + 1);
    pSystem->wDayOfWeek = static_cast<u16>(tmParts.tm_wday);
    pSystem->wDay = static_cast<u16>(tmParts.tm_mday);
    pSystem->wHour = static_cast<u16>(tmParts.tm_hour);
    pSystem->wMinute = static_cast<u16>(tmParts.tm_min);
    // A leap second can arrive as 60, which ValidDateTime refuses, so it is held at 59.
    pSystem->wSecond = static_cast<u16>(tmParts.tm_sec > 59 ? 59 : tmParts.tm_sec);
    pSystem->wMilliseconds = static_cast<u16>(ts.tv_nsec / 1000000);
}
}  // namespace

bool PlatFileTimeToLocalFileTime(const FILETIME* pUtc, FILETIME* pLocal)
{
    if (!pUtc || !pLocal)
        return false;
    u64 u64Out;
    // The input is read in full before the output is written, so both pointers may name the same
    // FILETIME.
    if (!AddSeconds(FileTimeToU64(*pUtc), CurrentLocalOffset(), &u64Out))
        return false;
    *pLocal = U64ToFileTime(u64Out);
    return true;
}

bool PlatLocalFileTimeToFileTime(const FILETIME* pLocal, FILETIME* pUtc)
{
    if (!pLocal || !pUtc)
        return false;
    u64 u64Out;
    if (!AddSeconds(FileTimeToU64(*pLocal), -CurrentLocalOffset(), &u64Out))
        return false;
    *pUtc = U64ToFileTime(u64Out);
    return true;
}

bool PlatSystemTimeToFileTime(const SYSTEMTIME* pSystem, FILETIME* pFileTime)
{
    if (!pSystem || !pFileTime)
        return false;
    const SYSTEMTIME st = *pSystem;
    // From 1601 the day count cannot be negative, and up to the end of 30827 the result stays
    // below FILETIME_LIMIT, so PlatFileTimeToSystemTime can turn it back.
    if (st.wYear < 1601 || st.wYear > 30827)
        return false;
    if (!ValidDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds))
        return false;
    *pFileTime =
        U64ToFileTime(FileTimeFromFields(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds));
    return true;
}

bool PlatFileTimeToSystemTime(const FILETIME* pFileTime, SYSTEMTIME* pSystem)
{
    if (!pFileTime || !pSystem)
        return false;
    const u64 u64Value = FileTimeToU64(*pFileTime);
    if (u64Value >= FILETIME_LIMIT)
        return false;
    SYSTEMTIME st;
    SystemTimeFromFileTime(u64Value, &st);
    *pSystem = st;
    return true;
}

bool PlatDosDateTimeToFileTime(u16 wDate, u16 wTime, FILETIME* pFileTime)
{
    if (!pFileTime)
        return false;
    // Date word: 7 bits of year, 4 of month, 5 of day. 0x5A21 gives 1980 + 45 = 2025, month 1, day
    // 1. Time word: 5 bits of hour, 6 of minute, 5 of two-second steps. 0x63C5 gives 12:30 and 5 *
    // 2 = 10 seconds.
    const int nYear = 1980 + (wDate >> 9);
    const int nMonth = (wDate >> 5) & 0x0F;
    const int nDay = wDate & 0x1F;
    const int nHour = wTime >> 11;
    const int nMinute = (wTime >> 5) & 0x3F;
    const int nTwoSeconds = wTime & 0x1F;
    // The five-bit seconds field can hold 30 and 31, which would mean 60 and 62. A date word of 0
    // has month 0 and is refused as well.
    if (nTwoSeconds > 29 || !ValidDateTime(nYear, nMonth, nDay, nHour, nMinute, nTwoSeconds * 2, 0))
        return false;
    *pFileTime = U64ToFileTime(FileTimeFromFields(nYear, nMonth, nDay, nHour, nMinute, nTwoSeconds * 2, 0));
    return true;
}

bool PlatFileTimeToDosDateTime(const FILETIME* pFileTime, u16* pwDate, u16* pwTime)
{
    if (!pFileTime || !pwDate || !pwTime)
        return false;
    SYSTEMTIME st;
    // Seven bits of year end at 1980 + 127 = 2107. Odd seconds are rounded down below: 59 is
    // stored as 29 and reads back as 58.
    if (!PlatFileTimeToSystemTime(pFileTime, &st) || st.wYear < 1980 || st.wYear > 2107)
        return false;
    *pwDate = static_cast<u16>(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
    *pwTime = static_cast<u16>((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
    return true;
}

void PlatGetSystemTime(SYSTEMTIME* pSystem)
{
    if (!pSystem)
        return;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tmUtc;
    // The fallback is the Unix epoch, a Thursday, hence day of week 4.
    if (!gmtime_r(&ts.tv_sec, &tmUtc))
    {
        *pSystem = SYSTEMTIME{1970, 1, 4, 1, 0, 0, 0, 0};
        return;
    }
    FillFromTimespec(ts, tmUtc, pSystem);
}

void PlatGetLocalTime(SYSTEMTIME* pSystem)
{
    if (!pSystem)
        return;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tmLocal;
    if (!localtime_r(&ts.tv_sec, &tmLocal))
    {
        PlatGetSystemTime(pSystem);
        return;
    }
    FillFromTimespec(ts, tmLocal, pSystem);
}

u64 PlatGetSystemTimeAsFileTime()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // The sum is signed so that a clock set before 1601 shows as negative and gives 0 instead of
    // wrapping to a huge value.
    const i64 s64Seconds = static_cast<i64>(ts.tv_sec) + static_cast<i64>(PLAT_EPOCH_DIFF_SECONDS);
    if (s64Seconds < 0)
        return 0;
    return static_cast<u64>(s64Seconds) * TICKS_PER_SECOND + static_cast<u64>(ts.tv_nsec) / 100;
}

u64 PlatGetTickCount64()
{
    timespec ts;
    // CLOCK_BOOTTIME also counts time spent suspended, which CLOCK_MONOTONIC on Linux does not.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000ULL + static_cast<u64>(ts.tv_nsec) / 1000000ULL;
}
