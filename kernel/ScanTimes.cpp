#include "kernel/ScanTimes.h"

#include <QCoreApplication>

QString FormatScanTime(i64 s64Ms)
{
    if (s64Ms < 0)
        s64Ms = 0;
    return QStringLiteral("%1:%2:%3").arg(s64Ms / 3600000).arg(s64Ms / 60000 % 60).arg(s64Ms / 1000 % 60);
}

QString FormatRemainingTime(i64 s64ElapsedMs, u64 u64Done, u64 u64Total)
{
    if (u64Done == 0)
        return QString();
    const double dRatio = u64Total > u64Done ? static_cast<double>(u64Total - u64Done) / static_cast<double>(u64Done) : 0.0;
    double dRemaining = static_cast<double>(s64ElapsedMs) * dRatio;
    if (dRemaining > 9.0e15)
        dRemaining = 9.0e15;
    i64 s64Remaining = static_cast<i64>(dRemaining);
    s64Remaining -= s64Remaining % 60000;
    if (s64Remaining < 60000)
        return QCoreApplication::translate("KFullScanDlgClass", "less than 1 minute.");
    return FormatScanTime(s64Remaining);
}
