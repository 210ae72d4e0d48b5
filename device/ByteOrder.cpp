/*
 * Reverses byte order in place or by value, without regard to the byte order of the machine.
 */
#include "device/ByteOrder.h"

#include <utility>

int ReverseBytes(void* p, int n)
{
    if (!p)
        return 0;
    u8* b = static_cast<u8*>(p);
    // With n = 5, bytes 0 and 4, then 1 and 3 are swapped and byte 2 stays.
    for (int i = 0, j = n - 1; i < j; ++i, --j)
        std::swap(b[i], b[j]);
    return n / 2;
}

u16 SwapBytes16(u16 nValue)
{
    return __builtin_bswap16(nValue);
}

u32 SwapBytes32(u32 nValue)
{
    return __builtin_bswap32(nValue);
}

u64 SwapBytes64(u64 nValue)
{
    return __builtin_bswap64(nValue);
}

void SwapArray16(void* pBuffer, int nCount)
{
    if (!pBuffer)
        return;
    u8* b = static_cast<u8*>(pBuffer);
    for (int i = 0; i < nCount; ++i)
        std::swap(b[2 * i], b[2 * i + 1]);
}
