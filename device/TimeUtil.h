// Conversions between the Windows time records, over the platform's time
// services. Local time is UTC plus the current offset of the
// local time zone.
#pragma once

#include "platform/PlatformTypes.h"

// UTC -> local time in place; false (value unchanged) on overflow.
bool ConvertFileTimeToLocal(FILETIME* pFileTime);
// False (output unchanged) for an invalid date or time.
bool ConvertSystemTimeToFileTime(const SYSTEMTIME* pSystem, FILETIME* pFileTime);
// 1, or 0 with the output untouched for a value of 2^63 or above.
int ConvertFileTimeToSystemTime(FILETIME ft, SYSTEMTIME* pSystem);
// The current local time.
void GetLocalSystemTime(SYSTEMTIME* pSystem);
// A FAT directory date and time (no time-zone change); false (output
// unchanged) for a date or time outside its fields' ranges.
bool ConvertDosDateTimeToFileTime(u16 wDate, u16 wTime, FILETIME* pFileTime);
// A FILETIME as FAT date and time words; false outside 1980..2107.
bool ConvertFileTimeToDosDateTime(const FILETIME* pFileTime, u16* pwDate, u16* pwTime);
// The current UTC time as a FILETIME value.
u64 GetCurrentFileTime();
// The current UTC time.
void GetCurrentSystemTime(SYSTEMTIME* pSystem);
// The current local time as a FILETIME value; 0 when the conversion fails.
u64 GetLocalFileTime();
// Milliseconds since the system started.
u64 GetTickCounter();
