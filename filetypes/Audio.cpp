// Audio: MP3 (ID3 tag or MPEG audio frames), FLAC, Ogg and MIDI.
#include "filetypes/Detect.h"

namespace
{
constexpr int FRAMES_TO_CHECK = 3;
constexpr int MAX_OGG_PAGES = 4096;

// The length of the MPEG audio frame whose header is at nPos, or 0 when the
// four bytes are no valid header. *pdwKey receives the fields every frame of
// one stream shares.
u32 MpegAudioFrameLength(const KByteReader& data, size_t nPos, u32* pdwKey)
{
    u32 h = 0;
    if (!data.U32BE(nPos, &h) || (h >> 21) != 0x7FF)
        return 0;
    const u32 nVersion = (h >> 19) & 3;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    const u32 nLayer = (h >> 17) & 3;    // 1 layer III, 2 layer II, 3 layer I
    const u32 nBitrate = (h >> 12) & 15;
    const u32 nRate = (h >> 10) & 3;
    const u32 nPadding = (h >> 9) & 1;
    if (nVersion == 1 || nLayer == 0 || nBitrate == 0 || nBitrate == 15 || nRate == 3 || (h & 3) == 2)
        return 0;
    static const u16 s_v1[3][16] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // layer III
    };
    static const u16 s_v2[3][16] = {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    };
    static const u32 s_rates[3] = {44100, 48000, 32000};
    const int nLayerIndex = 3 - static_cast<int>(nLayer);  // 0 layer I .. 2 layer III
    const u32 nKbps = nVersion == 3 ? s_v1[nLayerIndex][nBitrate] : s_v2[nLayerIndex][nBitrate];
    u32 nSampleRate = s_rates[nRate];
    if (nVersion == 2)
        nSampleRate /= 2;
    else if (nVersion == 0)
        nSampleRate /= 4;
    *pdwKey = h & 0xFFFE0C00;  // sync, version, layer, sample rate
    if (nLayerIndex == 0)
        return (12000 * nKbps / nSampleRate + nPadding) * 4;
    const u32 nFactor = (nLayerIndex == 2 && nVersion != 3) ? 72000 : 144000;
    return nFactor * nKbps / nSampleRate + nPadding;
}

// True when FRAMES_TO_CHECK frames of one stream follow each other from
// nPos, or the frames run to the end of the data.
bool IsFrameRun(const KByteReader& data, size_t nPos)
{
    u32 dwFirstKey = 0;
    for (int i = 0; i < FRAMES_TO_CHECK; ++i)
    {
        if (nPos + 4 > data.Size())
            return i > 0;
        u32 dwKey = 0;
        const u32 nLength = MpegAudioFrameLength(data, nPos, &dwKey);
        if (nLength < 24 || (i > 0 && dwKey != dwFirstKey))
            return false;
        dwFirstKey = dwKey;
        nPos += nLength;
    }
    return true;
}

// Size of an ID3v2 tag at nPos (header, body and footer), or 0 when none.
u64 Id3TagSize(const KByteReader& data, size_t nPos)
{
    const u8 byVersion = data.U8Or(nPos + 3, 0xFF);
    if (!HasText(data, nPos, "ID3") || byVersion < 2 || byVersion > 4 || data.U8Or(nPos + 4, 0xFF) == 0xFF)
        return 0;
    u32 nSize = 0;
    for (int i = 0; i < 4; ++i)
    {
        u8 b = 0;
        if (!data.U8(nPos + 6 + i, &b) || (b & 0x80))
            return 0;
        nSize = (nSize << 7) | b;
    }
    const bool bFooter = (data.U8Or(nPos + 5) & 0x10) != 0;
    return 10ull + nSize + (bFooter ? 10 : 0);
}
}  // namespace

size_t Mp3FrameRunEnd(const KByteReader& data, size_t nPos, u32* pdwKey, bool* pbRanOut)
{
    *pbRanOut = false;
    for (;;)
    {
        if (!data.Has(nPos, 4))
        {
            *pbRanOut = true;
            return nPos;
        }
        u32 dwKey = 0;
        const u32 nLength = MpegAudioFrameLength(data, nPos, &dwKey);
        if (nLength < 24 || (*pdwKey != 0 && dwKey != *pdwKey))
            return nPos;
        *pdwKey = dwKey;
        nPos += nLength;
    }
}

// MP3: an ID3v2 tag or a run of layer III frames. The file ends where the
// run of frames ends (with an ID3v1 tag after it), when that lies in the data.
bool DetectMp3(const KByteReader& data, tagDetection* pOut)
{
    const u64 u64Tag = Id3TagSize(data, 0);
    if (u64Tag)
    {
        // A tag may also lead a FLAC stream.
        if (u64Tag < data.Size() && HasText(data, static_cast<size_t>(u64Tag), "fLaC"))
            return Found(pOut, RT_FLAC);
    }
    else
    {
        u32 dwKey = 0;
        const u32 nLength = MpegAudioFrameLength(data, 0, &dwKey);
        // Layer III only: the other layers are rare in files of their own.
        if (nLength == 0 || ((dwKey >> 17) & 3) != 1 || !IsFrameRun(data, 0))
            return false;
    }
    if (u64Tag >= data.Size())
        return Found(pOut, RT_MP3);
    u32 dwKey = 0;
    bool bRanOut = false;
    size_t nEnd = Mp3FrameRunEnd(data, static_cast<size_t>(u64Tag), &dwKey, &bRanOut);
    if (bRanOut || nEnd == u64Tag)  // the run goes on past the data
    {
        Found(pOut, RT_MP3);
        pOut->u64Extent = nEnd;
        return true;
    }
    if (HasText(data, nEnd, "TAG") && data.Has(nEnd, 128))
        nEnd += 128;
    return Found(pOut, RT_MP3, nEnd);
}

bool DetectFlac(const KByteReader& data, tagDetection* pOut)
{
    // The first metadata block is STREAMINFO, 34 bytes.
    if (!HasText(data, 0, "fLaC") || (data.U8Or(4, 0xFF) & 0x7F) != 0 || data.U32BEOr(4) % 0x1000000 != 34)
        return false;
    return Found(pOut, RT_FLAC);
}

// Ogg: pages of 27 header bytes, a segment table and the segments. The file
// ends after the page that ends the last of its logical streams.
bool DetectOgg(const KByteReader& data, tagDetection* pOut)
{
    if (!HasText(data, 0, "OggS") || data.U8Or(4, 1) != 0 || (data.U8Or(5) & 0x02) == 0)
        return false;
    size_t nPos = 0;
    int nOpen = 0;
    for (int i = 0; i < MAX_OGG_PAGES; ++i)
    {
        if (!HasText(data, nPos, "OggS"))
            break;
        const u8 byFlags = data.U8Or(nPos + 5);
        u8 bySegments = 0;
        if (!data.U8(nPos + 26, &bySegments) || !data.Has(nPos + 27, bySegments))
            break;
        size_t nBody = 0;
        for (u8 s = 0; s < bySegments; ++s)
            nBody += data.Data()[nPos + 27 + s];
        if (byFlags & 0x02)
            ++nOpen;
        if (byFlags & 0x04)
            --nOpen;
        nPos += 27 + bySegments + nBody;
        if (nOpen <= 0)
            return Found(pOut, RT_OGG, nPos);
    }
    return Found(pOut, RT_OGG);
}

// MIDI: "MThd" and the track chunks it counts.
bool DetectMidi(const KByteReader& data, tagDetection* pOut)
{
    if (!HasText(data, 0, "MThd") || data.U32BEOr(4) != 6 || data.U16BEOr(8, 3) > 2)
        return false;
    const u16 wTracks = data.U16BEOr(10);
    if (wTracks == 0)
        return false;
    u64 u64Pos = 14;
    for (u16 t = 0; t < wTracks; ++t)
    {
        if (u64Pos >= data.Size())
            return Found(pOut, RT_MID);
        const size_t nPos = static_cast<size_t>(u64Pos);
        u32 nLength = 0;
        if (!HasText(data, nPos, "MTrk") || !data.U32BE(nPos + 4, &nLength))
            return Found(pOut, RT_MID);
        u64Pos += 8ull + nLength;
    }
    return Found(pOut, RT_MID, u64Pos);
}
