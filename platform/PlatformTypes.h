// Fixed-width integer names, the Win32 status numbers and time records that
// the whole engine uses. Status results are plain ints, 0 for success.
#pragma once

#include <cstdint>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t i8;
typedef int16_t i16;
typedef int32_t i32;
typedef int64_t i64;

constexpr int ERROR_SUCCESS = 0;
constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int ERROR_ACCESS_DENIED = 5;
constexpr int ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr int ERROR_INVALID_DRIVE = 15;
constexpr int ERROR_CURRENT_DIRECTORY = 16;
constexpr int ERROR_NOT_SAME_DEVICE = 17;
constexpr int ERROR_READ_FAULT = 30;
constexpr int ERROR_FILE_EXISTS = 80;
constexpr int ERROR_INVALID_PARAMETER = 87;
constexpr int ERROR_DISK_FULL = 112;
constexpr int ERROR_FILE_TOO_LARGE = 223;
constexpr int ERROR_END_OF_MEDIA = 1100;
constexpr int ERROR_CANCELLED = 1223;
constexpr int ERROR_FUNCTION_FAILED = 1627;
constexpr int ERROR_DEVICE_NOT_AVAILABLE = 4319;

// 100-nanosecond intervals since 1601-01-01 00:00 UTC, in two halves.
struct FILETIME
{
    u32 dwLowDateTime;
    u32 dwHighDateTime;
};

inline u64 FileTimeToU64(const FILETIME& ft)
{
    return (static_cast<u64>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

inline FILETIME U64ToFileTime(u64 v)
{
    return FILETIME{static_cast<u32>(v), static_cast<u32>(v >> 32)};
}

// Broken-down calendar time, 16 bytes.
struct SYSTEMTIME
{
    u16 wYear;
    u16 wMonth;
    u16 wDayOfWeek;
    u16 wDay;
    u16 wHour;
    u16 wMinute;
    u16 wSecond;
    u16 wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);
