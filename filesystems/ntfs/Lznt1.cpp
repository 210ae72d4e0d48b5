#include "filesystems/ntfs/Lznt1.h"

#include <algorithm>
#include <cstring>

size_t Lznt1ChunkSize(const u8* pChunk, size_t nAvailable)
{
    if (!pChunk || nAvailable < 2)
        return 0;
    const u16 wHeader = static_cast<u16>(pChunk[0] | (pChunk[1] << 8));
    if (wHeader == 0)
        return 0;
    return (wHeader & 0x0FFFu) + 3u;
}

size_t DecompressLznt1Chunk(const u8* pChunk, size_t nAvailable, u8* pOut, size_t nOutSize)
{
    const size_t nChunk = Lznt1ChunkSize(pChunk, nAvailable);
    if (nChunk == 0 || !pOut)
        return 0;
    const size_t nOutLimit = std::min(nOutSize, LZNT1_CHUNK_BYTES);
    const size_t nEnd = std::min(nChunk, nAvailable);
    const u16 wHeader = static_cast<u16>(pChunk[0] | (pChunk[1] << 8));
    if (!(wHeader & 0x8000))
    {
        // Stored chunk: (header & 0xFFF) + 1 bytes follow the header.
        const size_t nCopy = std::min({nEnd - 2, nOutLimit});
        memcpy(pOut, pChunk + 2, nCopy);
        return nCopy;
    }
    size_t nIn = 2;
    size_t p = 0;
    while (nIn < nEnd && p < nOutLimit)
    {
        const u8 byFlags = pChunk[nIn++];
        for (int nBit = 0; nBit < 8 && nIn < nEnd && p < nOutLimit; ++nBit)
        {
            if (!(byFlags & (1u << nBit)))
            {
                pOut[p++] = pChunk[nIn++];
                continue;
            }
            if (nEnd - nIn < 2)
                return p;
            const u16 wToken = static_cast<u16>(pChunk[nIn] | (pChunk[nIn + 1] << 8));
            nIn += 2;
            // The length field narrows by one bit each time the position doubles past 16.
            u32 nLengthBits = 12;
            for (i64 v = static_cast<i64>(p) - 1; v >= 16; v >>= 1)
                --nLengthBits;
            const size_t nLength = (wToken & (0x0FFFu >> (12 - nLengthBits))) + 3u;
            const size_t nDisplacement = (static_cast<size_t>(wToken) >> nLengthBits) + 1u;
            for (size_t i = 0; i < nLength && p < nOutLimit; ++i, ++p)
                pOut[p] = p >= nDisplacement ? pOut[p - nDisplacement] : 0;
        }
    }
    return p;
}
