// Time services with the rules of their Windows counterparts.
#pragma once

#include "PlatformTypes.h"

// UTC -> local time by the current offset of the local time zone (not the
// offset in force at that date). False when the result would overflow.
bool PlatFileTimeToLocalFileTime(const FILETIME* pUtc, FILETIME* pLocal);
// Local time -> UTC by the current offset.
bool PlatLocalFileTimeToFileTime(const FILETIME* pLocal, FILETIME* pUtc);
// False for an invalid date or time (year 1601..30827, month 1..12, day within
// the month, hour < 24, minute < 60, second < 60, milliseconds < 1000);
// wDayOfWeek is ignored.
bool PlatSystemTimeToFileTime(const SYSTEMTIME* pSystem, FILETIME* pFileTime);
// False when the value is 0x8000000000000000 or above; fills wDayOfWeek.
bool PlatFileTimeToSystemTime(const FILETIME* pFileTime, SYSTEMTIME* pSystem);
// FAT date and time words -> FILETIME, no time-zone change. False for a month
// outside 1..12, a day outside the month, hour > 23, minute > 59 or a seconds
// field above 29.
bool PlatDosDateTimeToFileTime(u16 wDate, u16 wTime, FILETIME* pFileTime);
// FILETIME -> FAT date and time words; false outside 1980..2107.
bool PlatFileTimeToDosDateTime(const FILETIME* pFileTime, u16* pwDate, u16* pwTime);
void PlatGetSystemTime(SYSTEMTIME* pSystem);  // current UTC time
void PlatGetLocalTime(SYSTEMTIME* pSystem);   // current local time
u64 PlatGetSystemTimeAsFileTime();            // current UTC time as a FILETIME value
u64 PlatGetTickCount64();                     // milliseconds since the system started

// Seconds between 1601-01-01 and 1970-01-01.
constexpr u64 PLAT_EPOCH_DIFF_SECONDS = 11644473600ULL;
