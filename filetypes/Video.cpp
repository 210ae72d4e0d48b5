// Video containers: MPEG program streams, ASF (Windows Media), RealMedia,
// Matroska and WebM, Flash video and Shockwave Flash.
#include "filetypes/Detect.h"

#include "platform/Saturating.h"

#include <algorithm>

namespace
{
constexpr int MAX_MPEG_PACKETS = 1 << 20;
constexpr int MAX_ASF_OBJECTS = 256;
constexpr int MAX_EBML_ELEMENTS = 64;
constexpr size_t REALMEDIA_WINDOW = 65536;

const u8 s_asfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const u8 s_asfFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                    0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const u8 s_asfStreamProperties[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                      0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const u8 s_asfAudioMedia[16] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
const u8 s_asfVideoMedia[16] = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                                0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

// The length of the MPEG pack header at nPos, or 0 when none is there.
size_t PackHeaderLength(const KByteReader& data, size_t nPos)
{
    if (!data.Equals(nPos, "\0\0\x01\xBA", 4))
        return 0;
    const u8 b4 = data.U8Or(nPos + 4);
    if ((b4 & 0xC4) == 0x44)
    {
        // MPEG-2: marker bits, then stuffing counted in byte 13.
        if (!(data.U8Or(nPos + 6) & 4) || !(data.U8Or(nPos + 8) & 4) || !(data.U8Or(nPos + 9) & 1) ||
            (data.U8Or(nPos + 12) & 3) != 3 || !data.Has(nPos, 14))
            return 0;
        return 14 + (data.U8Or(nPos + 13) & 7);
    }
    if ((b4 & 0xF1) == 0x21)
    {
        if (!(data.U8Or(nPos + 6) & 1) || !(data.U8Or(nPos + 8) & 1) || !(data.U8Or(nPos + 9) & 0x80) ||
            !(data.U8Or(nPos + 11) & 1))
            return 0;
        return 12;
    }
    return 0;
}

// Walks packs and packets from the first pack; the offset after the end code
// or after the last whole packet when the chain breaks, 0 when it runs past
// the data.
u64 MpegEnd(const KByteReader& data)
{
    size_t nPos = 0;
    for (int i = 0; i < MAX_MPEG_PACKETS; ++i)
    {
        if (!data.Has(nPos, 4))
            return 0;
        if (!data.Equals(nPos, "\0\0\x01", 3))
            return nPos;
        const u8 byCode = data.U8Or(nPos + 3);
        if (byCode == 0xB9)
            return nPos + 4;
        if (byCode == 0xBA)
        {
            const size_t nLength = PackHeaderLength(data, nPos);
            if (nLength == 0)
                return nPos;
            nPos += nLength;
            continue;
        }
        if (byCode < 0xBB)
            return nPos;
        u16 wLength = 0;
        if (!data.U16BE(nPos + 4, &wLength))
            return 0;
        nPos += 6 + static_cast<size_t>(wLength);
    }
    return 0;
}
}  // namespace

// MPEG program stream: a pack header and the system header right after it
// (only a stream's first pack carries one, so packs inside a file are not
// taken for new files). MPEG video elementary streams start with a
// sequence header.
bool DetectMpeg(const KByteReader& data, tagDetection* pOut)
{
    const size_t nPack = PackHeaderLength(data, 0);
    if (nPack)
    {
        if (!data.Equals(nPack, "\0\0\x01\xBB", 4))
            return false;
        const u64 u64End = MpegEnd(data);
        Found(pOut, RT_MPG, u64End);
        pOut->u64Extent = u64End ? u64End : data.Size();
        return true;
    }
    if (!data.Equals(0, "\0\0\x01\xB3", 4))
        return false;
    const u16 wWidth = data.U16BEOr(4) >> 4;
    const u8 byRate = data.U8Or(7) & 0x0F;
    if (wWidth == 0 || byRate == 0 || byRate > 8 || !(data.U8Or(10) & 0x20))
        return false;
    return Found(pOut, RT_MPG);
}

// ASF: the header object holds the file properties (with the file's size)
// and one stream-properties object per stream: video makes it wmv, audio
// alone wma.
bool DetectAsf(const KByteReader& data, tagDetection* pOut)
{
    if (!data.Equals(0, s_asfHeader, 16))
        return false;
    const u64 u64HeaderSize = data.U64Or(16);
    const u32 nObjects = data.U32Or(24);
    if (u64HeaderSize < 30 || nObjects == 0 || data.U8Or(29, 1) != 2)
        return false;
    u64 u64FileSize = 0;
    bool bAudio = false, bVideo = false, bComplete = true;
    size_t nPos = 30;
    for (u32 i = 0; i < nObjects && i < MAX_ASF_OBJECTS; ++i)
    {
        u64 u64Object = 0;
        if (!data.U64(nPos + 16, &u64Object) || u64Object < 24 || u64Object > u64HeaderSize - nPos)
        {
            bComplete = false;
            break;
        }
        if (data.Equals(nPos, s_asfFileProperties, 16))
            u64FileSize = data.U64Or(nPos + 40);
        if (data.Equals(nPos, s_asfStreamProperties, 16))
        {
            bAudio |= data.Equals(nPos + 24, s_asfAudioMedia, 16);
            bVideo |= data.Equals(nPos + 24, s_asfVideoMedia, 16);
        }
        nPos += static_cast<size_t>(u64Object);
    }
    RawType nType = RT_ASF;
    if (bComplete && bVideo)
        nType = RT_WMV;
    else if (bComplete && bAudio)
        nType = RT_WMA;
    return Found(pOut, nType, u64FileSize >= u64HeaderSize ? u64FileSize : 0);
}

// RealMedia: ".RMF" and its header chunk; RealAudio: ".ra" 0xFD. A media
// properties chunk of RealVideo whose peak rate differs from its average
// marks variable bit rate.
bool DetectRealMedia(const KByteReader& data, tagDetection* pOut)
{
    if (data.Equals(0, ".ra\xFD", 4))
        return Found(pOut, RT_RAM);
    if (!HasText(data, 0, ".RMF") || data.U32BEOr(4) < 10 || data.U16BEOr(8, 0xFFFF) > 1)
        return false;
    for (size_t nPos = 8;;)
    {
        nPos = FindBytes(data, nPos, REALMEDIA_WINDOW, "MDPR", 4);
        if (nPos == SIZE_MAX)
            break;
        const u32 nMax = data.U32BEOr(nPos + 12);
        const u32 nAverage = data.U32BEOr(nPos + 16);
        const size_t nName = nPos + 40;
        const size_t nMime = nName + 1 + data.U8Or(nName);
        const u8 byMime = data.U8Or(nMime);
        const KByteReader mime = data.Sub(nMime + 1, byMime);
        if (mime.Size() > 0 && FindBytes(mime, 0, mime.Size(), "realvideo", 9) != SIZE_MAX && nMax != nAverage)
            return Found(pOut, RT_RMVB);
        nPos += 4;
    }
    return Found(pOut, RT_RM);
}

namespace
{
// An EBML variable-length number at nPos: its value and length; false when
// not one. bMask clears the length marker (sizes), ids keep it.
bool ReadVint(const KByteReader& data, size_t nPos, bool bMask, u64* pu64Value, size_t* pnLength, bool* pbUnknown)
{
    const u8 byFirst = data.U8Or(nPos);
    if (byFirst == 0)
        return false;
    size_t nLength = 1;
    while (!(byFirst & (0x80 >> (nLength - 1))))
        ++nLength;
    if (!data.Has(nPos, nLength))
        return false;
    u64 v = bMask ? (byFirst & (0xFF >> nLength)) : byFirst;
    bool bAllOnes = v == static_cast<u64>(0xFF >> nLength);
    for (size_t i = 1; i < nLength; ++i)
    {
        const u8 b = data.Data()[nPos + i];
        v = (v << 8) | b;
        bAllOnes &= b == 0xFF;
    }
    *pu64Value = v;
    *pnLength = nLength;
    if (pbUnknown)
        *pbUnknown = bMask && bAllOnes;
    return true;
}
}  // namespace

// Matroska and WebM: the EBML header names the document type; the segment
// that follows gives the size unless it is written as unknown.
bool DetectMatroska(const KByteReader& data, tagDetection* pOut)
{
    if (!data.Equals(0, "\x1A\x45\xDF\xA3", 4))
        return false;
    u64 u64HeaderSize = 0;
    size_t nSizeLength = 0;
    bool bUnknown = false;
    if (!ReadVint(data, 4, true, &u64HeaderSize, &nSizeLength, &bUnknown) || bUnknown || u64HeaderSize > 4096)
        return false;
    const size_t nBody = 4 + nSizeLength;
    const size_t nEnd = nBody + static_cast<size_t>(u64HeaderSize);
    RawType nType = RT_COUNT;
    for (size_t nPos = nBody; nPos < nEnd && nType == RT_COUNT;)
    {
        u64 u64Id = 0, u64Length = 0;
        size_t nIdLength = 0, nLengthLength = 0;
        if (!ReadVint(data, nPos, false, &u64Id, &nIdLength, nullptr) ||
            !ReadVint(data, nPos + nIdLength, true, &u64Length, &nLengthLength, nullptr))
            break;
        const size_t nValue = nPos + nIdLength + nLengthLength;
        if (u64Length > nEnd - std::min(nEnd, nValue))
            break;
        if (u64Id == 0x4282)
        {
            if (data.Equals(nValue, "webm", 4) && u64Length >= 4)
                nType = RT_WEBM;
            else if (data.Equals(nValue, "matroska", 8) && u64Length >= 8)
                nType = RT_MKV;
            else
                return false;
        }
        nPos = nValue + static_cast<size_t>(u64Length);
    }
    if (nType == RT_COUNT)
        return false;
    u64 u64Segment = 0;
    size_t nSegmentLength = 0;
    if (!data.Equals(nEnd, "\x18\x53\x80\x67", 4) ||
        !ReadVint(data, nEnd + 4, true, &u64Segment, &nSegmentLength, &bUnknown) || bUnknown)
        return Found(pOut, nType);
    return Found(pOut, nType, SatAdd(nEnd + 4 + nSegmentLength, u64Segment));
}

// Flash video: the header, then tags, each followed by its own length. The
// file ends after the last tag whose trailing length matches it.
bool DetectFlv(const KByteReader& data, tagDetection* pOut)
{
    if (!data.Equals(0, "FLV\x01", 4) || (data.U8Or(4, 0xFF) & 0xFA) != 0 || data.U32BEOr(5) != 9)
        return false;
    size_t nPos = 13;  // header and the first (zero) tag length
    for (;;)
    {
        if (!data.Has(nPos, 11))
            return Found(pOut, RT_FLV);
        const u8 byType = data.U8Or(nPos) & 0x1F;
        const u32 nBody = data.U32BEOr(nPos) & 0xFFFFFF;
        const size_t nEnd = nPos + 11 + nBody;
        u32 nTrailer = 0;
        if (byType != 8 && byType != 9 && byType != 18)
            return Found(pOut, RT_FLV, nPos > 13 ? nPos : 0);
        if (!data.U32BE(nEnd, &nTrailer))
            return Found(pOut, RT_FLV);
        if (nTrailer != 11 + nBody)
            return Found(pOut, RT_FLV, nPos > 13 ? nPos : 0);
        nPos = nEnd + 4;
    }
}

// Shockwave Flash: "FWS" (plain, the header gives the file's length), "CWS"
// (zlib) or "ZWS" (LZMA; the header gives the packed length).
bool DetectSwf(const KByteReader& data, tagDetection* pOut)
{
    const u8 byVersion = data.U8Or(3);
    const u32 nLength = data.U32Or(4);
    if (byVersion == 0 || byVersion > 60 || nLength < 21)
        return false;
    if (HasText(data, 0, "FWS"))
        return Found(pOut, RT_SWF, nLength);
    if (HasText(data, 0, "CWS") && data.U8Or(8) == 0x78)
        return Found(pOut, RT_SWF);
    if (HasText(data, 0, "ZWS") && data.Has(0, 17))
        return Found(pOut, RT_SWF, 17ull + data.U32Or(8));
    return false;
}
