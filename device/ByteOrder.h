// Byte-order reversal for the big-endian fields of HFS+ and the dynamic-disk
// database, and UTF-16 big-endian <-> little-endian.
#pragma once

#include "platform/PlatformTypes.h"

// Reverses the n bytes at p in place; 0 for a null p, otherwise n / 2.
int ReverseBytes(void* p, int n);
u16 SwapBytes16(u16 nValue);
u32 SwapBytes32(u32 nValue);
u64 SwapBytes64(u64 nValue);
// Exchanges the two bytes of each of nCount 16-bit units at pBuffer.
void SwapArray16(void* pBuffer, int nCount);
