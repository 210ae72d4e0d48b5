// CRC-32 with the IEEE 802.3 polynomial, bit-reflected, as zlib, PNG and the
// GUID partition table compute it.
#pragma once

#include "platform/PlatformTypes.h"

#include <cstddef>

// The CRC-32 of nLength bytes at pData, continuing from u32Previous, the
// CRC-32 of the bytes before them (0 to start): Crc32(b, nb, Crc32(a, na)) is
// the CRC-32 of a followed by b.
[[nodiscard]] u32 Crc32(const void* pData, size_t nLength, u32 u32Previous = 0);
