/*
 * Computes a CRC-32 one byte at a time from a 256-entry table that is a compile-time constant, so
 * there is no start-up order to respect.
 */
#include "platform/Crc32.h"

#include <array>

namespace
{
constexpr u32 CRC32_POLYNOMIAL = 0xEDB88320;  // 0x04C11DB7 bit-reversed

// The CRC of each byte value, built once, at compile time.
constexpr std::array<u32, 256> MakeCrc32Table()
{
    std::array<u32, 256> table{};
    for (u32 n = 0; n < 256; ++n)
    {
        u32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? CRC32_POLYNOMIAL ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<u32, 256> CRC32_TABLE = MakeCrc32Table();
}  // namespace

u32 Crc32(const void* pData, size_t nLength, u32 u32Previous)
{
    const u8* p = static_cast<const u8*>(pData);
    // Undoes the inversion that ended the previous call; a previous value of 0 gives all ones.
    u32 c = ~u32Previous;
    for (size_t i = 0; i < nLength; ++i)
        c = CRC32_TABLE[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}
