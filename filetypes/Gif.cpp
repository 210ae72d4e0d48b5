// GIF: header and screen descriptor, then extension and image blocks (each
// a chain of sub-blocks) up to the trailer byte 0x3B.
#include "filetypes/Detect.h"

namespace
{
// Skips a chain of sub-blocks from nPos; the offset after its terminator, or
// SIZE_MAX when the chain leaves the data.
size_t SkipSubBlocks(const KByteReader& data, size_t nPos)
{
    for (;;)
    {
        u8 byLength = 0;
        if (!data.U8(nPos, &byLength))
            return SIZE_MAX;
        nPos += 1 + static_cast<size_t>(byLength);
        if (byLength == 0)
            return nPos;
    }
}

u64 FindGifEnd(const KByteReader& data, size_t nPos)
{
    for (;;)
    {
        u8 byBlock = 0;
        if (!data.U8(nPos, &byBlock))
            return 0;
        if (byBlock == 0x3B)
            return nPos + 1;
        if (byBlock == 0x21)
            nPos = SkipSubBlocks(data, nPos + 2);
        else if (byBlock == 0x2C)
        {
            u8 byFlags = 0;
            if (!data.U8(nPos + 9, &byFlags))
                return 0;
            nPos += 10;
            if (byFlags & 0x80)
                nPos += 3u << ((byFlags & 7) + 1);
            nPos = SkipSubBlocks(data, nPos + 1);  // after the LZW code size
        }
        else
            return 0;
        if (nPos == SIZE_MAX)
            return 0;
    }
}
}  // namespace

bool DetectGif(const KByteReader& data, tagDetection* pOut)
{
    if (!HasText(data, 0, "GIF87a") && !HasText(data, 0, "GIF89a"))
        return false;
    u8 byFlags = 0;
    if (!data.U8(10, &byFlags) || data.U16Or(6) == 0 || data.U16Or(8) == 0)
        return false;
    size_t nPos = 13;
    if (byFlags & 0x80)
        nPos += 3u << ((byFlags & 7) + 1);
    return Found(pOut, RT_GIF, FindGifEnd(data, nPos));
}
