// PNG: the 8-byte signature, IHDR first, then chunks up to IEND.
#include "filetypes/Detect.h"

namespace
{
const u8 s_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool IsChunkType(const KByteReader& data, size_t nOffset)
{
    for (size_t i = 0; i < 4; ++i)
    {
        const u8 c = data.U8Or(nOffset + i);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}
}  // namespace

bool DetectPng(const KByteReader& data, tagDetection* pOut)
{
    if (!data.Equals(0, s_signature, sizeof s_signature) || data.U32BEOr(8) != 13 || !HasText(data, 12, "IHDR"))
        return false;
    // Stays 0, meaning size unknown, when the walk stops before IEND; the data still counts as a
    // PNG.
    u64 u64Size = 0;
    size_t nPos = 8;
    for (;;)
    {
        u32 nLength = 0;
        if (!data.U32BE(nPos, &nLength) || !IsChunkType(data, nPos + 4) || nLength > 0x7FFFFFFF)
            break;
        const bool bEnd = HasText(data, nPos + 4, "IEND");
        // Length, type and CRC add 12 bytes to the data: IHDR at 8 with 13 bytes puts the next
        // chunk at 33. Summed in 64 bits so a large length cannot wrap.
        const u64 u64Next = static_cast<u64>(nPos) + 12 + nLength;
        if (bEnd)
        {
            u64Size = u64Next;
            break;
        }
        // The next header would lie outside the data. Passing this test also keeps the cast below
        // lossless.
        if (u64Next >= data.Size())
            break;
        nPos = static_cast<size_t>(u64Next);
    }
    return Found(pOut, RT_PNG, u64Size);
}
