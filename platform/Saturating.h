// Unsigned arithmetic that sticks at the largest value instead of wrapping, for
// sizes computed from fields a device or a medium reports.
#pragma once

#include "platform/PlatformTypes.h"

inline u64 SatAdd(u64 a, u64 b)
{
    u64 r;
    return __builtin_add_overflow(a, b, &r) ? ~0ull : r;
}

inline u64 SatMul(u64 a, u64 b)
{
    u64 r;
    return __builtin_mul_overflow(a, b, &r) ? ~0ull : r;
}

// a + b into *pOut; false (and *pOut untouched) when it does not fit.
inline bool CheckedAdd(u64 a, u64 b, u64* pOut)
{
    u64 r;
    if (__builtin_add_overflow(a, b, &r))
        return false;
    *pOut = r;
    return true;
}

// a * b into *pOut; false (and *pOut untouched) when it does not fit.
inline bool CheckedMul(u64 a, u64 b, u64* pOut)
{
    u64 r;
    if (__builtin_mul_overflow(a, b, &r))
        return false;
    *pOut = r;
    return true;
}
