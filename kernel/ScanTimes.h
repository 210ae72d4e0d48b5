// The elapsed and remaining time texts of the scan dialogs.
#pragma once

#include "platform/PlatformTypes.h"

#include <QString>

// "h:m:s" with plain numbers (1 h 5 min 7 s reads 1:5:7).
QString FormatScanTime(i64 s64Ms);
// Empty while nothing is done; otherwise the time the rest takes at the pace
// so far, in whole minutes: "less than 1 minute." below one, else "h:m:0".
QString FormatRemainingTime(i64 s64ElapsedMs, u64 u64Done, u64 u64Total);
