/*
 * Converts dates between SYSTEMTIME, FILETIME and packed DOS words and compares the results with
 * tick counts worked out from the 1970 and 1980 constants. Failure cases fill the output with a
 * known pattern first, so a conversion that writes before it refuses is caught. Tests that depend
 * on local time hold a ScopedTimeZone, which changes the TZ variable of the whole process and
 * restores it at the end of the scope. The clock tests bracket the current time between two reads
 * of time().
 */
#include "device/TimeUtil.h"

#include "platform/PlatformTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace
{
// A FILETIME counts ticks of 100 ns from 1601-01-01, hence ten million to the second.
constexpr u64 TICKS_PER_SECOND = 10000000ULL;
constexpr u64 TICKS_PER_DAY = 86400ULL * TICKS_PER_SECOND;
// 134774 days lie between 1601-01-01 and 1970-01-01; times 864000000000 ticks a day this gives the
// value. FT_1980 is 3652 days later.
constexpr u64 FT_1970 = 116444736000000000ULL;
constexpr u64 FT_1980 = 119600064000000000ULL;
// A pattern that no expected result in these tables equals, used to tell an untouched output from
// a written one.
const FILETIME FT_SENTINEL{0x11111111u, 0x22222222u};

SYSTEMTIME St(u16 y, u16 mo, u16 d, u16 h = 0, u16 mi = 0, u16 s = 0, u16 ms = 0)
{
    // SYSTEMTIME keeps the day of the week between month and day, so the third value is a
    // placeholder 0 and not the day. Leaving it out would shift every later field by one.
    return SYSTEMTIME{y, mo, 0, d, h, mi, s, ms};
}

bool SameFileTime(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Sets the local time zone for one test and puts the old one back.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* pszTz)
    {
        const char* p = getenv("TZ");
        m_bHad = p != nullptr;
        // The text is copied before setenv runs, because the pointer from getenv may no longer be
        // valid once the variable changes.
        if (p)
            m_strOld = p;
        setenv("TZ", pszTz, 1);
        // The C library caches the zone; tzset makes it read the new TZ value.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // A TZ that was never set must be removed again, since an empty TZ is not the same setting
        // as no TZ.
        if (m_bHad)
            setenv("TZ", m_strOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_bHad = false;
    std::string m_strOld;
};
}  // namespace

TEST(ConvertSystemTimeToFileTime, ValidDates)
{
    struct Case { SYSTEMTIME st; u64 u64Value; };
    // The rows cover the origin, the smallest step (1 ms = 10000 ticks), one day, leap days and
    // the last accepted millisecond, in year 30827. That last value still lies below 2^63.
    const Case cases[] = {
        {St(1601, 1, 1), 0},
        {St(1601, 1, 1, 0, 0, 0, 1), 10000},
        {St(1601, 1, 2), TICKS_PER_DAY},
        {St(1970, 1, 1), FT_1970},
        {St(1980, 1, 1), FT_1980},
        {St(1970, 1, 1, 23, 59, 59, 999), FT_1970 + 86399 * TICKS_PER_SECOND + 9990000},
        {St(2000, 2, 29), FT_1970 + 951782400ULL * TICKS_PER_SECOND},  // leap year (divisible by 400)
        {St(2004, 2, 29), FT_1970 + 1078012800ULL * TICKS_PER_SECOND},
        {St(2024, 12, 31, 12, 30, 15), FT_1970 + 1735648215ULL * TICKS_PER_SECOND},
        {St(30827, 12, 31, 23, 59, 59, 999), 0x7FFF35F4F06C58F0ULL},
    };
    for (const Case& c : cases)
    {
        FILETIME ft = FT_SENTINEL;
        EXPECT_TRUE(ConvertSystemTimeToFileTime(&c.st, &ft)) << c.st.wYear << '-' << c.st.wMonth << '-' << c.st.wDay;
        EXPECT_EQ(FileTimeToU64(ft), c.u64Value) << c.st.wYear << '-' << c.st.wMonth << '-' << c.st.wDay;
    }
}

TEST(ConvertSystemTimeToFileTime, InvalidDatesLeaveTheOutputUnchanged)
{
    const SYSTEMTIME cases[] = {
        St(1600, 12, 31),          // before 1601
        St(30828, 1, 1),           // after 30827
        St(0, 1, 1),
        St(2001, 0, 1),            // month 0
        St(2001, 13, 1),           // month 13
        St(2001, 1, 0),            // day 0
        St(2001, 1, 32),
        St(2001, 4, 31),           // April has 30 days
        St(2001, 2, 29),           // not a leap year
        St(1900, 2, 29),           // divisible by 100, not by 400
        St(2100, 2, 29),
        St(2000, 2, 30),           // leap February has 29
        St(2001, 1, 1, 24),        // hour 24
        St(2001, 1, 1, 0, 60),     // minute 60
        St(2001, 1, 1, 0, 0, 60),  // second 60
        St(2001, 1, 1, 0, 0, 0, 1000),
    };
    for (const SYSTEMTIME& st : cases)
    {
        // Both halves hold the pattern before the call, so a refusal that stored only one half
        // would also show.
        FILETIME ft = FT_SENTINEL;
        EXPECT_FALSE(ConvertSystemTimeToFileTime(&st, &ft)) << st.wYear << '-' << st.wMonth << '-' << st.wDay;
        EXPECT_TRUE(SameFileTime(ft, FT_SENTINEL));
    }
}

TEST(ConvertSystemTimeToFileTime, DayOfWeekIsIgnored)
{
    SYSTEMTIME st = St(1970, 1, 1);
    // 1970-01-01 was a Thursday, which is 4. The contradicting 6 must neither cause a refusal nor
    // move the result.
    st.wDayOfWeek = 6;
    FILETIME ft;
    ASSERT_TRUE(ConvertSystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(FileTimeToU64(ft), FT_1970);
}

TEST(ConvertFileTimeToSystemTime, Fields)
{
    struct Case { u64 u64Value; SYSTEMTIME st; };
    // These rows use plain braces in member order: year, month, weekday (0 is Sunday), day, then
    // the time. In the 2000 row, 12345678 extra ticks are 1.2345678 s, which must give 1 s and 234
    // ms with the rest cut off. The last row is 2^63 - 1, the largest value accepted; its year
    // 30828 is one that the opposite conversion refuses.
    const Case cases[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},  // a Monday
        {FT_1970, {1970, 1, 4, 1, 0, 0, 0, 0}},  // a Thursday
        {FT_1980, {1980, 1, 2, 1, 0, 0, 0, 0}},  // a Tuesday
        {FT_1970 + 951782400ULL * TICKS_PER_SECOND + 12345678, {2000, 2, 2, 29, 0, 0, 1, 234}},  // Tuesday
        {FT_1970 + 1735648215ULL * TICKS_PER_SECOND, {2024, 12, 2, 31, 12, 30, 15, 0}},
        {0x7FFFFFFFFFFFFFFFULL, {30828, 9, 4, 14, 2, 48, 5, 477}},
    };
    for (const Case& c : cases)
    {
        // Starts from zeros and compares field by field, so a mismatch names the field that is
        // wrong.
        SYSTEMTIME st{};
        EXPECT_EQ(ConvertFileTimeToSystemTime(U64ToFileTime(c.u64Value), &st), 1) << c.u64Value;
        EXPECT_EQ(st.wYear, c.st.wYear) << c.u64Value;
        EXPECT_EQ(st.wMonth, c.st.wMonth) << c.u64Value;
        EXPECT_EQ(st.wDayOfWeek, c.st.wDayOfWeek) << c.u64Value;
        EXPECT_EQ(st.wDay, c.st.wDay) << c.u64Value;
        EXPECT_EQ(st.wHour, c.st.wHour) << c.u64Value;
        EXPECT_EQ(st.wMinute, c.st.wMinute) << c.u64Value;
        EXPECT_EQ(st.wSecond, c.st.wSecond) << c.u64Value;
        EXPECT_EQ(st.wMilliseconds, c.st.wMilliseconds) << c.u64Value;
    }
}

TEST(ConvertFileTimeToSystemTime, ValuesFromTwoToTheSixtyThreeFail)
{
    const u64 cases[] = {0x8000000000000000ULL, 0x8000000000000001ULL, ~0ULL};
    for (u64 v : cases)
    {
        // The date 1234-05-06 serves as the marker here: the checks on year and day show that a
        // refused value leaves the structure alone.
        SYSTEMTIME st = St(1234, 5, 6);
        EXPECT_EQ(ConvertFileTimeToSystemTime(U64ToFileTime(v), &st), 0);
        EXPECT_EQ(st.wYear, 1234);
        EXPECT_EQ(st.wDay, 6);
    }
}

TEST(ConvertFileTimeToSystemTime, RoundTripsEveryMonthOfSomeYears)
{
    // Mixes leap years with the century years 1700, 1900 and 2100, which are not leap years, and
    // 2000 and 2400, which are.
    const u16 years[] = {1601, 1700, 1900, 1979, 1980, 1999, 2000, 2024, 2100, 2107, 2400, 9999};
    for (u16 y : years)
    {
        for (u16 m = 1; m <= 12; ++m)
        {
            // Day 28 exists in every month, so one date works for all twelve. The four time values
            // differ from each other, so swapped fields would be noticed.
            const SYSTEMTIME in = St(y, m, 28, 13, 14, 15, 16);
            FILETIME ft;
            ASSERT_TRUE(ConvertSystemTimeToFileTime(&in, &ft));
            SYSTEMTIME out{};
            ASSERT_EQ(ConvertFileTimeToSystemTime(ft, &out), 1);
            EXPECT_EQ(out.wYear, y);
            EXPECT_EQ(out.wMonth, m);
            EXPECT_EQ(out.wDay, 28);
            EXPECT_EQ(out.wHour, 13);
            EXPECT_EQ(out.wMinute, 14);
            EXPECT_EQ(out.wSecond, 15);
            EXPECT_EQ(out.wMilliseconds, 16);
        }
    }
}

TEST(ConvertDosDateTimeToFileTime, ValidDateTimes)
{
    struct Case { u16 wDate; u16 wTime; u64 u64Value; };
    // A DOS date packs year - 1980 into the top 7 bits, then 4 bits of month and 5 of day; 0x0021
    // is year 0, month 1, day 1. A DOS time packs 5 bits of hour, 6 of minute and 5 of seconds
    // halved. In the 1980 leap row, 31 days of January plus 28 of February give the 59 days.
    const Case cases[] = {
        {0x0021, 0x0000, FT_1980},                               // 1980-01-01 00:00:00, the lower limit
        {0x0021, 0x0001, FT_1980 + 2 * TICKS_PER_SECOND},        // seconds are counted by twos
        {0x0021, 0x001D, FT_1980 + 58 * TICKS_PER_SECOND},       // 29 -> 58 s
        {0x0021, (23 << 11) | (59 << 5) | 29, FT_1980 + 86398 * TICKS_PER_SECOND},
        {(0 << 9) | (2 << 5) | 29, 0, FT_1980 + 59 * TICKS_PER_DAY},  // 1980-02-29, a leap day
        {(20 << 9) | (2 << 5) | 29, 0, FT_1970 + 951782400ULL * TICKS_PER_SECOND},  // 2000-02-29
        {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29,  // 2107-12-31 23:59:58, the upper limit
         FT_1970 + 4354819198ULL * TICKS_PER_SECOND},
    };
    for (const Case& c : cases)
    {
        FILETIME ft = FT_SENTINEL;
        EXPECT_TRUE(ConvertDosDateTimeToFileTime(c.wDate, c.wTime, &ft)) << std::hex << c.wDate << ' ' << c.wTime;
        EXPECT_EQ(FileTimeToU64(ft), c.u64Value) << std::hex << c.wDate << ' ' << c.wTime;
    }
}

TEST(ConvertDosDateTimeToFileTime, InvalidDateTimesFail)
{
    struct Case { u16 wDate; u16 wTime; };
    // The bit fields can hold more than a calendar allows: month up to 15, hour up to 31, minute
    // up to 63 and halved seconds up to 31, meaning 62 s. Each such value has to be refused and
    // not carried over into the next unit.
    const Case cases[] = {
        {0x0000, 0x0000},                  // month 0, day 0
        {(0 << 9) | (0 << 5) | 1, 0},      // month 0
        {(0 << 9) | (13 << 5) | 1, 0},     // month 13
        {(0 << 9) | (15 << 5) | 1, 0},     // month 15
        {(0 << 9) | (1 << 5) | 0, 0},      // day 0
        {(1 << 9) | (2 << 5) | 29, 0},     // 1981-02-29
        {(120 << 9) | (2 << 5) | 29, 0},   // 2100-02-29 (not a leap year)
        {(0 << 9) | (4 << 5) | 31, 0},     // April 31
        {0x0021, 24 << 11},                // hour 24
        {0x0021, 31 << 11},
        {0x0021, 60 << 5},                 // minute 60
        {0x0021, 30},                      // seconds field 30 (60 s)
        {0x0021, 31},
    };
    for (const Case& c : cases)
    {
        FILETIME ft = FT_SENTINEL;
        EXPECT_FALSE(ConvertDosDateTimeToFileTime(c.wDate, c.wTime, &ft)) << std::hex << c.wDate << ' ' << c.wTime;
        EXPECT_TRUE(SameFileTime(ft, FT_SENTINEL));
    }
}

TEST(ConvertFileTimeToDosDateTime, LimitsAndRoundTrip)
{
    struct Case { SYSTEMTIME st; bool bOk; u16 wDate; u16 wTime; };
    // Seven bits of year reach from 1980 to 1980 + 127 = 2107, so the rows just outside fail. Odd
    // seconds round down: 31 s is stored as 15 and would read back as 30 s, and 59 s is stored as
    // 29.
    const Case cases[] = {
        {St(1979, 12, 31, 23, 59, 59), false, 0, 0},
        {St(1980, 1, 1), true, 0x0021, 0x0000},
        {St(2024, 6, 15, 10, 20, 31), true, (44 << 9) | (6 << 5) | 15, (10 << 11) | (20 << 5) | 15},
        {St(2107, 12, 31, 23, 59, 59), true, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
        {St(2108, 1, 1), false, 0, 0},
    };
    for (const Case& c : cases)
    {
        FILETIME ft;
        ASSERT_TRUE(ConvertSystemTimeToFileTime(&c.st, &ft));
        // Two different markers, so that on failure both output words are shown to be untouched.
        u16 wDate = 0xAAAA, wTime = 0xBBBB;
        EXPECT_EQ(ConvertFileTimeToDosDateTime(&ft, &wDate, &wTime), c.bOk) << c.st.wYear;
        if (c.bOk)
        {
            EXPECT_EQ(wDate, c.wDate) << c.st.wYear;
            EXPECT_EQ(wTime, c.wTime) << c.st.wYear;
        }
        else
        {
            EXPECT_EQ(wDate, 0xAAAA);
            EXPECT_EQ(wTime, 0xBBBB);
        }
    }
}

TEST(ConvertFileTimeToLocal, AddsTheCurrentOffset)
{
    struct Case { const char* pszTz; i64 s64Offset; };
    // In a POSIX TZ string the offset is what must be added to local time to reach UTC, so the
    // sign looks reversed: "QDR-3" is three hours ahead of UTC and "QDR+5:30" is 19800 s behind.
    const Case cases[] = {{"UTC0", 0}, {"QDR-3", 3 * 3600}, {"QDR+5:30", -(5 * 3600 + 1800)}};
    for (const Case& c : cases)
    {
        ScopedTimeZone tz(c.pszTz);
        FILETIME ft = U64ToFileTime(FT_1980);
        EXPECT_TRUE(ConvertFileTimeToLocal(&ft)) << c.pszTz;
        // For a zone behind UTC the unsigned difference wraps around; the cast to i64 turns it
        // back into the negative offset.
        EXPECT_EQ(static_cast<i64>(FileTimeToU64(ft) - FT_1980), c.s64Offset * static_cast<i64>(TICKS_PER_SECOND))
            << c.pszTz;
        // And back with the platform's inverse.
        FILETIME ftUtc;
        ASSERT_TRUE(PlatLocalFileTimeToFileTime(&ft, &ftUtc));
        EXPECT_EQ(FileTimeToU64(ftUtc), FT_1980) << c.pszTz;
    }
}

TEST(ConvertFileTimeToLocal, OverflowFailsUnchanged)
{
    {
        ScopedTimeZone tz("QDR-3");
        // The largest 64-bit value has no room for three more hours, so the addition must be
        // refused and not wrap to a small number.
        FILETIME ft = U64ToFileTime(~0ULL);
        EXPECT_FALSE(ConvertFileTimeToLocal(&ft));
        EXPECT_EQ(FileTimeToU64(ft), ~0ULL);
    }
    {
        ScopedTimeZone tz("QDR+3");
        // Five ticks after the origin, going back three hours would fall below zero.
        FILETIME ft = U64ToFileTime(5);
        EXPECT_FALSE(ConvertFileTimeToLocal(&ft));
        EXPECT_EQ(FileTimeToU64(ft), 5u);
    }
}

TEST(CurrentTimes, AgreeWithTheSystemClock)
{
    ScopedTimeZone tz("QDR-2");
    // time() drops the fraction of a second, so this lower bound is never later than the reading
    // that follows. The upper bound adds one second for the same reason.
    const u64 u64Before = (static_cast<u64>(time(nullptr)) + PLAT_EPOCH_DIFF_SECONDS) * TICKS_PER_SECOND;
    const u64 u64Now = GetCurrentFileTime();
    const u64 u64Local = GetLocalFileTime();
    const u64 u64After = (static_cast<u64>(time(nullptr)) + 1 + PLAT_EPOCH_DIFF_SECONDS) * TICKS_PER_SECOND;
    EXPECT_GE(u64Now, u64Before);
    EXPECT_LE(u64Now, u64After);
    // "QDR-2" is two hours ahead, so the local value must fall in the same window moved by 7200 s.
    EXPECT_GE(u64Local, u64Before + 2 * 3600 * TICKS_PER_SECOND);
    EXPECT_LE(u64Local, u64After + 2 * 3600 * TICKS_PER_SECOND);

    SYSTEMTIME stUtc{}, stLocal{};
    GetCurrentSystemTime(&stUtc);
    GetLocalSystemTime(&stLocal);
    FILETIME ftUtc, ftLocal;
    ASSERT_TRUE(ConvertSystemTimeToFileTime(&stUtc, &ftUtc));
    ASSERT_TRUE(ConvertSystemTimeToFileTime(&stLocal, &ftLocal));
    const i64 s64Diff = static_cast<i64>(FileTimeToU64(ftLocal) - FileTimeToU64(ftUtc));
    // The two structures come from separate clock reads, so the distance is allowed to differ from
    // 7200 s by up to 2 s.
    EXPECT_NEAR(static_cast<double>(s64Diff) / TICKS_PER_SECOND, 7200.0, 2.0);
    EXPECT_GE(stUtc.wYear, 2020);
}

TEST(GetTickCounter, IsMonotonic)
{
    const u64 a = GetTickCounter();
    const u64 b = GetTickCounter();
    EXPECT_GT(a, 0u);
    // Two reads in a row may give the same count, so equality is accepted; only a step backwards
    // fails.
    EXPECT_GE(b, a);
}
