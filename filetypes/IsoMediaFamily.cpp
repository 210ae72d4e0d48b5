// MP4, 3GP, M4A, M4B and QuickTime: a chain of top-level boxes. The major
// brand of "ftyp" tells the kind; the chain gives the size when it ends in
// the block, or when the media data box follows the movie box (which then
// ends the file).
#include "filetypes/Detect.h"

namespace
{
constexpr int MAX_TOP_BOXES = 4096;

bool IsBoxTypeChar(u8 c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == 0xA9;
}

bool IsBoxType(const KByteReader& data, size_t nOffset)
{
    for (size_t i = 0; i < 4; ++i)
        if (!IsBoxTypeChar(data.U8Or(nOffset + i)))
            return false;
    return true;
}

bool IsTopLevelType(const KByteReader& data, size_t nOffset)
{
    for (const char* psz : {"ftyp", "moov", "mdat", "free", "skip", "wide", "uuid", "meta", "pdin", "moof", "mfra",
                            "sidx", "styp", "pnot", "udta", "junk", "PICT"})
        if (HasText(data, nOffset, psz))
            return true;
    return false;
}

RawType BrandType(const KByteReader& data)
{
    if (HasText(data, 8, "3gp") || HasText(data, 8, "3g2"))
        return RT_3GP;
    if (HasText(data, 8, "M4A ") || HasText(data, 8, "M4P "))
        return RT_M4A;
    if (HasText(data, 8, "M4B "))
        return RT_M4B;
    if (HasText(data, 8, "qt  "))
        return RT_MOV;
    return RT_MP4;
}

// The size from the box chain, 0 when it cannot be told from the data.
u64 ChainSize(const KByteReader& data)
{
    u64 u64Pos = 0;
    bool bMovie = false;
    bool bFragments = false;
    for (int i = 0; i < MAX_TOP_BOXES; ++i)
    {
        if (u64Pos >= data.Size())
            return 0;  // the next box header lies past the block
        const size_t nPos = static_cast<size_t>(u64Pos);
        u32 nSize32 = 0;
        if (!data.U32BE(nPos, &nSize32) || !data.Has(nPos, 8))
            return 0;
        if (!IsBoxType(data, nPos + 4) || (i > 0 && !IsTopLevelType(data, nPos + 4)))
            return i > 1 ? u64Pos : 0;  // the chain ended: the file ends here
        u64 u64BoxSize = nSize32;
        if (nSize32 == 1 && !data.U64BE(nPos + 8, &u64BoxSize))
            return 0;
        if (nSize32 == 0)
            return 0;  // "to the end of the file"
        if (u64BoxSize < 8)
            return i > 1 ? u64Pos : 0;
        if (HasText(data, nPos + 4, "moov"))
            bMovie = true;
        if (HasText(data, nPos + 4, "moof"))
            bFragments = true;
        const u64 u64End = AddOrMax(u64Pos, u64BoxSize);
        if (HasText(data, nPos + 4, "mdat") && bMovie && !bFragments && u64End > data.Size())
            return u64End;
        u64Pos = u64End;
    }
    return 0;
}
}  // namespace

bool DetectIsoMediaFamily(const KByteReader& data, tagDetection* pOut)
{
    const u32 nFirst = data.U32BEOr(0);
    if (HasText(data, 4, "ftyp"))
    {
        if (nFirst < 16 || nFirst > 4096 || !IsBoxType(data, 8))
            return false;
        return Found(pOut, BrandType(data), ChainSize(data));
    }
    // Older QuickTime files begin with the movie or a spare box; the next box
    // header must follow in the block.
    if (!(HasText(data, 4, "moov") || HasText(data, 4, "wide") || HasText(data, 4, "pnot")) || nFirst < 8 ||
        nFirst >= data.Size() || !IsBoxType(data, nFirst + 4) || !IsTopLevelType(data, nFirst + 4))
        return false;
    return Found(pOut, RT_MOV, ChainSize(data));
}
