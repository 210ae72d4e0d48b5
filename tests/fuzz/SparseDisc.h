// A disc image of the fuzzers: 1,024 sectors of zeros, into which the input
// writes pieces of 2,052 bytes, each a u32 sector number (taken modulo the
// disc size) followed by the sector's 2,048 bytes. A short last piece fills
// the start of its sector. Real images become seeds by listing their
// non-zero sectors so.
#pragma once

#include "platform/ByteReader.h"

#include <cstring>
#include <vector>

constexpr u32 SPARSE_DISC_SECTORS = 1024;

inline std::vector<u8> SparseDiscImage(const u8* pData, size_t nSize)
{
    std::vector<u8> image(static_cast<size_t>(SPARSE_DISC_SECTORS) * 2048, 0);
    for (size_t nOffset = 0; nOffset + 4 < nSize; nOffset += 2052)
    {
        const u32 nSector = LoadLE32(pData + nOffset) % SPARSE_DISC_SECTORS;
        const size_t nBytes = std::min<size_t>(2048, nSize - nOffset - 4);
        memcpy(image.data() + static_cast<size_t>(nSector) * 2048, pData + nOffset + 4, nBytes);
    }
    return image;
}
