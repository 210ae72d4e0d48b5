/*
 * Turns the raw answers of a CD drive into track positions, lengths and disc totals. CdTocGetTrack
 * does the main work; CdContentsTrack adds the known size of the track, and both totals walk the
 * tracks through it. Nothing is stored, so the results depend on the buffers passed in alone.
 */
#include "device/CdToc.h"

#include "platform/ByteReader.h"
#include "platform/Saturating.h"

namespace
{
constexpr size_t TOC_FIRST_TRACK = 2;
constexpr size_t TOC_LAST_TRACK = 3;
constexpr size_t DESC_CONTROL = 1;      // ADR in the high nibble, control in the low
constexpr size_t DESC_TRACK_NUMBER = 2;
constexpr size_t DESC_START_LBA = 4;
constexpr u8 CONTROL_DATA_TRACK = 0x04;
constexpr size_t CAPACITY_LAST_LBA = 0;  // u32, big-endian
constexpr size_t TRACK_INFO_SIZE = 24;   // u32, big-endian

size_t DescriptorOffset(int nIndex)
{
    return CD_TOC_HEADER_BYTES + static_cast<size_t>(nIndex) * CD_TOC_DESCRIPTOR_BYTES;
}
}  // namespace

int CdTocTrackCount(const u8* pToc, size_t nTocSize)
{
    KByteReader toc(pToc, nTocSize);
    u8 nFirst = 0, nLast = 0;
    // Having read byte 3 proves that the buffer holds the 4-byte header, so the subtraction below
    // cannot wrap.
    if (!toc.U8(TOC_FIRST_TRACK, &nFirst) || !toc.U8(TOC_LAST_TRACK, &nLast) || nLast < nFirst)
        return 0;
    // The full buffer gives (804 - 4) / 8 = 100 descriptors.
    const size_t nFit = (nTocSize - CD_TOC_HEADER_BYTES) / CD_TOC_DESCRIPTOR_BYTES;
    size_t nCount = static_cast<size_t>(nLast - nFirst) + 1;
    if (nCount > nFit)
        nCount = nFit;
    if (nCount > static_cast<size_t>(CD_MAX_TRACKS))
        nCount = CD_MAX_TRACKS;
    return static_cast<int>(nCount);
}

bool CdTocGetTrack(const u8* pToc, size_t nTocSize, int nTrack, u32 nKnownSize, u64 u64TotalSectors,
                   tagCdTrack* pTrack)
{
    const int nCount = CdTocTrackCount(pToc, nTocSize);
    if (!pTrack || nTrack < 0 || nTrack >= nCount)
        return false;
    KByteReader toc(pToc, nTocSize);
    const size_t nDesc = DescriptorOffset(nTrack);
    const u8 nControl = toc.U8Or(nDesc + DESC_CONTROL);
    pTrack->bAudio = (nControl & CONTROL_DATA_TRACK) == 0;
    pTrack->u64Start = toc.U32BEOr(nDesc + DESC_START_LBA);
    if (nKnownSize != 0)
    {
        // The drive's own answer wins over the distance between descriptors.
        pTrack->u64Length = nKnownSize;
        return true;
    }

    // A start at or beyond the total gives 0 instead of a wrapped difference.
    const u64 u64ToEnd = u64TotalSectors > pTrack->u64Start ? u64TotalSectors - pTrack->u64Start : 0;
    // This may be the lead-out, which the track count leaves out.
    const size_t nNext = DescriptorOffset(nTrack + 1);
    u32 nNextStart = 0;
    u8 nNextNumber = 0;
    if (!toc.U32BE(nNext + DESC_START_LBA, &nNextStart) || !toc.U8(nNext + DESC_TRACK_NUMBER, &nNextNumber))
    {
        // No descriptor after this one inside the buffer: the track runs to the end.
        pTrack->u64Length = u64ToEnd;
        return true;
    }
    // A next start before this one is damage: such a track has no length.
    pTrack->u64Length = nNextStart >= pTrack->u64Start ? nNextStart - pTrack->u64Start : 0;
    // After the last track only a lead-out marks its end; any other descriptor there is no
    // boundary. A start of 20,000 with a lead-out at 25,000 gives 5,000 sectors; without one and a
    // total of 24,000 it gives 4,000.
    if (nNextNumber != CD_LEAD_OUT_TRACK && nTrack == nCount - 1)
        pTrack->u64Length = u64ToEnd;
    return true;
}

u64 CdTrackBytes(const tagCdTrack& track)
{
    const u64 nPer = track.bAudio ? CDROM_RAW_SECTOR_BYTES : CDROM_DATA_SECTOR_BYTES;
    u64 u64Bytes = 0;
    // The largest value stands for a product that does not fit in 64 bits.
    if (__builtin_mul_overflow(track.u64Length, nPer, &u64Bytes))
        return ~0ull;
    return u64Bytes;
}

u64 CdCapacitySectors(const u8* pAnswer, size_t nSize)
{
    u32 nLastLba = 0;
    if (!KByteReader(pAnswer, nSize).U32BE(CAPACITY_LAST_LBA, &nLastLba))
        return 0;
    // Widened before adding, so a last LBA of 0xFFFFFFFF gives 2^32 and not 0.
    return static_cast<u64>(nLastLba) + 1;
}

u32 CdTrackInfoSize(const u8* pAnswer, size_t nSize)
{
    return KByteReader(pAnswer, nSize).U32BEOr(TRACK_INFO_SIZE);
}

bool CdContentsTrack(const tagCdContents& contents, int nTrack, tagCdTrack* pTrack)
{
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    const u32 nKnownSize = (contents.pnKnownSizes && nTrack >= 0 && static_cast<size_t>(nTrack) < contents.nKnown)
                               ? contents.pnKnownSizes[nTrack]
                               : 0;
    return CdTocGetTrack(contents.pToc, contents.nTocSize, nTrack, nKnownSize, contents.u64TotalSectors, pTrack);
}

u64 CdContentsSectors(const tagCdContents& contents)
{
    u64 u64Sum = 0;
    const int nCount = CdTocTrackCount(contents.pToc, contents.nTocSize);
    for (int i = 0; i < nCount; ++i)
    {
        tagCdTrack track;
        if (CdContentsTrack(contents, i, &track))
            u64Sum = SatAdd(u64Sum, track.u64Length);
    }
    return u64Sum > contents.u64TotalSectors ? u64Sum : contents.u64TotalSectors;
}

u64 CdContentsBytes(const tagCdContents& contents)
{
    u64 u64Sum = 0;
    const int nCount = CdTocTrackCount(contents.pToc, contents.nTocSize);
    for (int i = 0; i < nCount; ++i)
    {
        tagCdTrack track;
        // Added per track because sector sizes differ: 10 audio and 10 data sectors are 23,520 +
        // 20,480 = 44,000 bytes.
        if (CdContentsTrack(contents, i, &track))
            u64Sum = SatAdd(u64Sum, CdTrackBytes(track));
    }
    return u64Sum;
}
