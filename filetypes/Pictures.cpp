// Pictures without a family of their own: Photoshop, AutoCAD, Windows
// metafiles, Paint Shop Pro, PCX, icons and cursors, GIMP.
#include "filetypes/Detect.h"

#include "platform/Saturating.h"

#include <algorithm>

namespace
{
constexpr u16 MAX_ICON_ENTRIES = 256;

// Bytes of the Photoshop image data from nPos on (compression word and the
// planes), 0 when it cannot be told from the data.
u64 PsdImageDataSize(const KByteReader& data, size_t nPos, bool bLarge, u64 u64Planes, u64 u64Rows,
                     u64 u64RowBytes)
{
    u16 wCompression = 0;
    if (!data.U16BE(nPos, &wCompression))
        return 0;
    if (wCompression == 0)
        return SatAdd(2, SatMul(SatMul(u64Planes, u64Rows), u64RowBytes));
    if (wCompression != 1)
        return 0;
    // Run-length: a table of compressed row lengths, then the rows.
    const u64 u64Rowsall = u64Planes * u64Rows;
    const size_t nEntry = bLarge ? 4 : 2;
    if (u64Rowsall == 0 || !data.Has(nPos + 2, static_cast<size_t>(u64Rowsall) * nEntry))
        return 0;
    u64 u64Total = 2 + u64Rowsall * nEntry;
    for (u64 r = 0; r < u64Rowsall; ++r)
    {
        const size_t nAt = nPos + 2 + static_cast<size_t>(r) * nEntry;
        u64Total += bLarge ? data.U32BEOr(nAt) : data.U16BEOr(nAt);
    }
    return u64Total;
}
}  // namespace

// Photoshop: "8BPS", the header, then the colour data, resources and layer
// sections (each with its length) and the merged image.
bool DetectPsd(const KByteReader& data, tagDetection* pOut)
{
    const u16 wVersion = data.U16BEOr(4);
    if (!HasText(data, 0, "8BPS") || (wVersion != 1 && wVersion != 2) || !data.Equals(6, "\0\0\0\0\0\0", 6))
        return false;
    const u16 wChannels = data.U16BEOr(12);
    const u32 nHeight = data.U32BEOr(14);
    const u32 nWidth = data.U32BEOr(18);
    const u16 wDepth = data.U16BEOr(22);
    const u16 wMode = data.U16BEOr(24, 0xFFFF);
    if (wChannels == 0 || wChannels > 56 || nHeight == 0 || nWidth == 0 || wMode > 9 ||
        (wDepth != 1 && wDepth != 8 && wDepth != 16 && wDepth != 32))
        return false;
    const bool bLarge = wVersion == 2;
    u64 u64Pos = 26;
    for (int nSection = 0; nSection < 3; ++nSection)
    {
        u64 u64Length = 0;
        if (nSection == 2 && bLarge)
        {
            if (!data.U64BE(static_cast<size_t>(u64Pos), &u64Length))
                return Found(pOut, RT_PSD);
            u64Pos += 8;
        }
        else
        {
            u32 nLength = 0;
            if (!data.U32BE(static_cast<size_t>(u64Pos), &nLength))
                return Found(pOut, RT_PSD);
            u64Length = nLength;
            u64Pos += 4;
        }
        u64Pos = AddOrMax(u64Pos, u64Length);
        if (u64Pos >= data.Size())
            return Found(pOut, RT_PSD);
    }
    const u64 u64RowBytes = (static_cast<u64>(nWidth) * wDepth + 7) / 8;
    const u64 u64Image = PsdImageDataSize(data, static_cast<size_t>(u64Pos), bLarge, wChannels, nHeight, u64RowBytes);
    return Found(pOut, RT_PSD, u64Image ? AddOrMax(u64Pos, u64Image) : 0);
}

// AutoCAD: "AC10" and two version digits.
bool DetectDwg(const KByteReader& data, tagDetection* pOut)
{
    const u8 a = data.U8Or(4), b = data.U8Or(5);
    if (!HasText(data, 0, "AC10") || a < '0' || a > '9' || b < '0' || b > '9' || data.U8Or(6, 1) != 0)
        return false;
    return Found(pOut, RT_DWG);
}

namespace
{
// A standard Windows metafile header at nPos: the size in bytes, or 0.
u64 WmfSize(const KByteReader& data, size_t nPos)
{
    const u16 wType = data.U16Or(nPos);
    const u16 wHeaderWords = data.U16Or(nPos + 2);
    const u16 wVersion = data.U16Or(nPos + 4);
    const u32 nWords = data.U32Or(nPos + 6);
    if ((wType != 1 && wType != 2) || wHeaderWords != 9 || (wVersion != 0x0100 && wVersion != 0x0300) || nWords < 9 ||
        data.U16Or(nPos + 16, 1) != 0)
        return 0;
    return 2ull * nWords;
}
}  // namespace

// Placeable metafile: a 22-byte header with its own checksum, then the metafile.
bool DetectWmfPlaceable(const KByteReader& data, tagDetection* pOut)
{
    if (!data.Equals(0, "\xD7\xCD\xC6\x9A\0\0", 6) || data.U32Or(16, 1) != 0)
        return false;
    u16 wSum = 0;
    for (size_t i = 0; i < 10; ++i)
        wSum ^= data.U16Or(2 * i);
    if (wSum != data.U16Or(20))
        return false;
    const u64 u64Metafile = WmfSize(data, 22);
    if (u64Metafile == 0)
        return false;
    return Found(pOut, RT_WMF, 22 + u64Metafile);
}

// A standard metafile, or an enhanced one: its header record (type 1) carries
// " EMF" and the file's size.
bool DetectWmfOrEmf(const KByteReader& data, tagDetection* pOut)
{
    if (data.U32Or(0) == 1 && data.Equals(40, " EMF", 4))
    {
        const u32 nHeaderSize = data.U32Or(4);
        const u32 nBytes = data.U32Or(48);
        if (nHeaderSize < 88 || nBytes < nHeaderSize || nBytes % 4 != 0)
            return false;
        return Found(pOut, RT_EMF, nBytes);
    }
    const u64 u64Size = WmfSize(data, 0);
    if (u64Size == 0)
        return false;
    return Found(pOut, RT_WMF, u64Size);
}

bool DetectPsp(const KByteReader& data, tagDetection* pOut)
{
    if (!data.Equals(0, "Paint Shop Pro Image File\n\x1a\0\0\0\0\0", 32))
        return false;
    return Found(pOut, RT_PSP);
}

// PCX: maker byte 10, version, encoding, bits per pixel, a window whose ends
// are ordered, a zero reserved byte and 1 to 4 planes.
bool DetectPcx(const KByteReader& data, tagDetection* pOut)
{
    const u8 byVersion = data.U8Or(1, 0xFF);
    const u8 byEncoding = data.U8Or(2, 0xFF);
    const u8 byBits = data.U8Or(3);
    const u8 byPlanes = data.U8Or(65);
    if (data.U8Or(0) != 0x0A || !data.Has(0, 128) || (byVersion != 0 && (byVersion < 2 || byVersion > 5)) ||
        byEncoding > 1 || (byBits != 1 && byBits != 2 && byBits != 4 && byBits != 8) || data.U8Or(64, 1) != 0 ||
        byPlanes == 0 || byPlanes > 4 || data.U16Or(4) > data.U16Or(8) || data.U16Or(6) > data.U16Or(10) ||
        data.U16Or(66) == 0)
        return false;
    if (byEncoding != 1)
        return Found(pOut, RT_PCX);
    // The run-length data decodes to planes x bytes per line per row; a
    // version 5 file with 8 bits and one plane appends a 256-colour palette.
    const u64 u64Rows = static_cast<u64>(data.U16Or(10)) - data.U16Or(6) + 1;
    const u64 u64Decoded = u64Rows * byPlanes * data.U16Or(66);
    const u8* p = data.Data();
    size_t nPos = 128;
    for (u64 u64Done = 0; u64Done < u64Decoded;)
    {
        if (nPos >= data.Size())
            return Found(pOut, RT_PCX);
        if ((p[nPos] & 0xC0) == 0xC0)
        {
            if (nPos + 1 >= data.Size())
                return Found(pOut, RT_PCX);
            u64Done += p[nPos] & 0x3F;
            nPos += 2;
        }
        else
        {
            ++u64Done;
            ++nPos;
        }
    }
    if (byVersion == 5 && byBits == 8 && byPlanes == 1 && data.U8Or(nPos) == 0x0C && data.Has(nPos + 1, 768))
        nPos += 769;
    return Found(pOut, RT_PCX, nPos);
}

// Icons and cursors: a directory of images, each with its size and offset.
bool DetectIconOrCursor(const KByteReader& data, tagDetection* pOut)
{
    const u16 wKind = data.U16Or(2);
    const u16 wCount = data.U16Or(4);
    if (data.U16Or(0, 1) != 0 || (wKind != 1 && wKind != 2) || wCount == 0 || wCount > MAX_ICON_ENTRIES ||
        !data.Has(6, 16u * wCount))
        return false;
    const u64 u64Directory = 6 + 16ull * wCount;
    u64 u64End = u64Directory;
    for (u16 i = 0; i < wCount; ++i)
    {
        const size_t nEntry = 6 + 16u * i;
        const u32 nBytes = data.U32Or(nEntry + 8);
        const u32 nOffset = data.U32Or(nEntry + 12);
        if (data.U8Or(nEntry + 3) != 0 || nBytes < 40 || nOffset < u64Directory)
            return false;
        if (wKind == 1 && (data.U16Or(nEntry + 4) > 1 || data.U16Or(nEntry + 6) > 32))
            return false;
        u64End = std::max<u64>(u64End, static_cast<u64>(nOffset) + nBytes);
    }
    // The first image is a bitmap information header or a PNG.
    const u32 nFirst = data.U32Or(18);
    if (data.Has(nFirst, 8) && data.U32Or(nFirst) != 40 && !data.Equals(nFirst, "\x89PNG", 4))
        return false;
    return Found(pOut, wKind == 1 ? RT_ICO : RT_CUR, u64End);
}

bool DetectXcf(const KByteReader& data, tagDetection* pOut)
{
    if (!HasText(data, 0, "gimp xcf ") || data.U8Or(13, 1) != 0)
        return false;
    return Found(pOut, RT_XCF);
}
