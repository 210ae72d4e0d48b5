// TIFF and the camera raw formats. TIFF-based raws are told from plain TIFF
// by the first directory (the "CR" mark of CR2, the DNG version tag, the
// camera maker); the others have marks of their own.
#include "filetypes/Detect.h"

#include <algorithm>
#include <string>

namespace
{
constexpr u16 TAG_MAKE = 0x010F;
constexpr u16 TAG_MODEL = 0x0110;
constexpr u16 TAG_STRIP_OFFSETS = 0x0111;
constexpr u16 TAG_STRIP_BYTE_COUNTS = 0x0117;
constexpr u16 TAG_TILE_OFFSETS = 0x0144;
constexpr u16 TAG_TILE_BYTE_COUNTS = 0x0145;
constexpr u16 TAG_DNG_VERSION = 0xC612;
constexpr u16 TAG_SUB_IFDS = 0x014A;
constexpr u16 TAG_EXIF_IFD = 0x8769;
constexpr u16 TAG_GPS_IFD = 0x8825;
constexpr u16 TAG_INTEROP_IFD = 0xA005;
constexpr u16 TAG_PRIVATE_DATA = 0xC634;  // a directory of maker data when not bytes
constexpr u16 TAG_THUMBNAIL_OFFSET = 0x0201;
constexpr u16 TAG_THUMBNAIL_LENGTH = 0x0202;
constexpr u16 MAX_IFD_ENTRIES = 1024;
constexpr int MAX_IFDS = 16;
constexpr u32 MAX_STRIPS = 65536;

class KTiff
{
public:
    KTiff(const KByteReader& data, bool bBigEndian) : m_data(data), m_bBig(bBigEndian) {}

    u16 U16(size_t n, bool* pbOk) const
    {
        u16 v = 0;
        if (!(m_bBig ? m_data.U16BE(n, &v) : m_data.U16(n, &v)))
            *pbOk = false;
        return v;
    }
    u32 U32(size_t n, bool* pbOk) const
    {
        u32 v = 0;
        if (!(m_bBig ? m_data.U32BE(n, &v) : m_data.U32(n, &v)))
            *pbOk = false;
        return v;
    }

    static u32 TypeSize(u16 wType)
    {
        switch (wType)
        {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
        }
    }

    // Offset of an entry's value: inline when it fits in four bytes.
    u64 ValueOffset(size_t nEntry, u16 wType, u32 nCount, bool* pbOk) const
    {
        const u64 u64Bytes = static_cast<u64>(TypeSize(wType)) * nCount;
        return u64Bytes <= 4 ? nEntry + 8 : U32(nEntry + 8, pbOk);
    }

    // An ASCII value, up to 64 characters.
    std::string Text(size_t nEntry) const
    {
        bool bOk = true;
        const u32 nCount = U32(nEntry + 4, &bOk);
        const u64 u64At = ValueOffset(nEntry, 2, nCount, &bOk);
        std::string str;
        for (u32 i = 0; bOk && i < nCount && i < 64; ++i)
        {
            const u8 c = m_data.U8Or(u64At + i);
            if (c == 0)
                break;
            str += static_cast<char>(c);
        }
        return str;
    }

    // One value of a SHORT or LONG array.
    u32 ArrayValue(u16 wType, u64 u64At, u32 i, bool* pbOk) const
    {
        return wType == 3 ? U16(u64At + 2ull * i, pbOk) : U32(u64At + 4ull * i, pbOk);
    }

    const KByteReader& m_data;
    bool m_bBig;
};

struct tagTiffFacts
{
    std::string strMake;
    std::string strModel;
    bool bDng = false;
    u64 u64End = 0;     // the end of everything the directories point at
    bool bComplete = true;
};

// Reads every directory: the chain from the header's offset and the
// sub-directories (raw images, Exif, GPS, interoperability) they point at;
// notes maker, model and the DNG mark of the first, and the end of all data
// they point at. Incomplete when a directory lies outside the data or there
// are more than MAX_IFDS.
tagTiffFacts ReadTiff(const KTiff& tiff, u32 nFirstIfd)
{
    tagTiffFacts facts;
    u32 anQueue[MAX_IFDS];
    int nQueued = 0;
    anQueue[nQueued++] = nFirstIfd;
    auto queue = [&](u32 nIfd) {
        if (nIfd == 0)
            return;
        for (int q = 0; q < nQueued; ++q)
            if (anQueue[q] == nIfd)
                return;
        if (nQueued == MAX_IFDS)
            facts.bComplete = false;
        else
            anQueue[nQueued++] = nIfd;
    };
    for (int d = 0; d < nQueued; ++d)
    {
        const u32 nIfd = anQueue[d];
        bool bOk = true;
        const u16 wEntries = tiff.U16(nIfd, &bOk);
        if (!bOk || wEntries == 0 || wEntries > MAX_IFD_ENTRIES || !tiff.m_data.Has(nIfd, 2 + 12u * wEntries + 4))
        {
            facts.bComplete = false;
            return facts;
        }
        facts.u64End = std::max<u64>(facts.u64End, nIfd + 2 + 12ull * wEntries + 4);
        u64 u64Strips = 0, u64Counts = 0;
        u16 wStripType = 0, wCountType = 0;
        u32 nStrips = 0;
        u32 nThumbnail = 0, nThumbnailLength = 0;
        for (u16 e = 0; e < wEntries; ++e)
        {
            const size_t nEntry = nIfd + 2 + 12u * e;
            const u16 wTag = tiff.U16(nEntry, &bOk);
            const u16 wType = tiff.U16(nEntry + 2, &bOk);
            const u32 nCount = tiff.U32(nEntry + 4, &bOk);
            const u64 u64Bytes = static_cast<u64>(KTiff::TypeSize(wType)) * nCount;
            const u64 u64At = tiff.ValueOffset(nEntry, wType, nCount, &bOk);
            if (u64Bytes > 4)
                facts.u64End = std::max(facts.u64End, u64At + u64Bytes);
            if (d == 0 && wTag == TAG_MAKE && wType == 2)
                facts.strMake = tiff.Text(nEntry);
            if (d == 0 && wTag == TAG_MODEL && wType == 2)
                facts.strModel = tiff.Text(nEntry);
            if (wTag == TAG_DNG_VERSION)
                facts.bDng = true;
            if ((wTag == TAG_SUB_IFDS || wTag == TAG_EXIF_IFD || wTag == TAG_GPS_IFD || wTag == TAG_INTEROP_IFD ||
                 wTag == TAG_PRIVATE_DATA) &&
                (wType == 4 || wType == 13))
                for (u32 i = 0; i < nCount && i < MAX_IFDS; ++i)
                    queue(tiff.ArrayValue(4, u64At, i, &bOk));
            if (wTag == TAG_THUMBNAIL_OFFSET && wType == 4)
                nThumbnail = tiff.U32(nEntry + 8, &bOk);
            if (wTag == TAG_THUMBNAIL_LENGTH && wType == 4)
                nThumbnailLength = tiff.U32(nEntry + 8, &bOk);
            if ((wTag == TAG_STRIP_OFFSETS || wTag == TAG_TILE_OFFSETS) && (wType == 3 || wType == 4))
            {
                u64Strips = u64At;
                wStripType = wType;
                nStrips = nCount;
            }
            if ((wTag == TAG_STRIP_BYTE_COUNTS || wTag == TAG_TILE_BYTE_COUNTS) && (wType == 3 || wType == 4) &&
                nCount == nStrips)
            {
                u64Counts = u64At;
                wCountType = wType;
            }
        }
        if (nThumbnail && nThumbnailLength)
            facts.u64End = std::max<u64>(facts.u64End, static_cast<u64>(nThumbnail) + nThumbnailLength);
        if (nStrips > 0 && (wCountType == 0 || nStrips > MAX_STRIPS))
            facts.bComplete = false;
        for (u32 i = 0; facts.bComplete && wCountType != 0 && i < nStrips; ++i)
        {
            const u64 u64Start = tiff.ArrayValue(wStripType, u64Strips, i, &bOk);
            const u64 u64Length = tiff.ArrayValue(wCountType, u64Counts, i, &bOk);
            facts.u64End = std::max(facts.u64End, u64Start + u64Length);
        }
        // The next directory of its chain.
        const u32 nNext = tiff.U32(nIfd + 2 + 12u * wEntries, &bOk);
        if (!bOk)
        {
            facts.bComplete = false;
            return facts;
        }
        queue(nNext);
    }
    return facts;
}

bool StartsWith(const std::string& str, const char* pszPrefix)
{
    return str.compare(0, strlen(pszPrefix), pszPrefix) == 0;
}

RawType CameraOf(const tagTiffFacts& facts, bool bCanonMark)
{
    if (bCanonMark)
        return RT_CR2;
    if (facts.bDng)
        return RT_DNG;
    const std::string& make = facts.strMake;
    const std::string& model = facts.strModel;
    if (StartsWith(make, "NIKON"))
        return RT_NEF;
    if (StartsWith(make, "PENTAX") || StartsWith(make, "ASAHI"))
        return model.find("Optio") != std::string::npos ? RT_PTX : RT_PEF;
    if (StartsWith(make, "SONY"))
        return StartsWith(model, "DSC-") ? RT_SRF : RT_ARW;
    if (StartsWith(make, "Kodak") || StartsWith(make, "KODAK") || StartsWith(make, "EASTMAN KODAK"))
        return model.find("DCS") != std::string::npos ? RT_DCR : RT_KDC;
    if (StartsWith(make, "RICOH"))
        return RT_RDC;
    if (StartsWith(make, "OLYMPUS"))
        return RT_ORF;
    return RT_TIF;
}
}  // namespace

bool DetectTiffFamily(const KByteReader& data, tagDetection* pOut)
{
    const bool bLittle = HasText(data, 0, "II*") && data.U8Or(3, 1) == 0;
    const bool bBig = HasText(data, 0, "MM") && data.U16BEOr(2) == 42;
    if (!bLittle && !bBig)
        return false;
    const KTiff tiff(data, bBig);
    bool bOk = true;
    const u32 nFirstIfd = tiff.U32(4, &bOk);
    if (!bOk || nFirstIfd < 8)
        return false;
    const bool bCanonMark = HasText(data, 8, "CR") && data.U8Or(10) == 2;
    const tagTiffFacts facts = ReadTiff(tiff, nFirstIfd);
    // A first directory outside the block says nothing of the camera.
    const RawType nType = CameraOf(facts, bCanonMark);
    // The file ends with the last data its directories point at, when every
    // directory lies in the block.
    const u64 u64Size = facts.bComplete && facts.u64End > 8 ? facts.u64End : 0;
    return Found(pOut, nType, u64Size);
}

// The raw formats that are not TIFF at their start.
bool DetectCameraRaw(const KByteReader& data, tagDetection* pOut)
{
    // Canon CRW: a little-endian CIFF heap.
    if (HasText(data, 0, "II\x1a") && data.U8Or(3, 1) == 0 && HasText(data, 6, "HEAPCCDR"))
        return Found(pOut, RT_CRW);
    // Olympus ORF: TIFF with its own marks.
    if (HasText(data, 0, "IIRO") || HasText(data, 0, "IIRS") || HasText(data, 0, "MMOR"))
        return Found(pOut, RT_ORF);
    // Minolta MRW: the "\0MRM" block holds the rest of the file's header.
    if (data.Equals(0, "\0MRM", 4))
        return Found(pOut, RT_MRW);
    if (HasText(data, 0, "FUJIFILMCCD-RAW "))
        return Found(pOut, RT_RAF);
    if (HasText(data, 0, "FOVb"))
        return Found(pOut, RT_X3F);
    // Casio QV: mark 07 20 4D 4D, then area count and per area id, length and
    // ten spare bytes; the areas follow the header.
    if (data.Equals(0, "\x07\x20\x4D\x4D", 4))
    {
        const u16 wAreas = data.U16BEOr(4);
        if (wAreas == 0 || wAreas > 16)
            return false;
        u64 u64Size = 6 + 16ull * wAreas;
        for (u16 a = 0; a < wAreas; ++a)
        {
            u32 nLength = 0;
            if (!data.U32BE(6 + 16u * a + 2, &nLength))
                return Found(pOut, RT_CAM);
            u64Size += nLength;
        }
        return Found(pOut, RT_CAM, u64Size);
    }
    return false;
}
