// The answers of a CD/DVD drive as the drive object decodes them: READ
// CAPACITY, the device length and geometry give the reported size, READ TOC
// the tracks, READ TRACK INFORMATION their sizes; each answer is read from a
// copy of exactly the length the input gives it, and the TOC also from the
// drive's zero-filled 804-byte buffer. Every track decodes, a known size is
// the track's length, and the disc's size and bytes are the reported size and
// the sums of the tracks.
//
// Input: [flags][device length, 8][capacity length][capacity answer]
// [cylinders, 4][heads][sectors per track][TOC length, 2][TOC] then per track
// [answer length][answer]. Flags: bit 0 READ CAPACITY fails, bit 1 the drive
// reports a geometry (else the drive object's fallback), bits 2-7 which of the
// first six READ TRACK INFORMATION commands fail.
#include "device/CdToc.h"
#include "device/DeviceIONT.h"
#include "platform/ByteReader.h"
#include "platform/Saturating.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// Hands out the input's bytes in order, zeros past its end.
class KInput
{
public:
    KInput(const u8* pData, size_t nSize) : m_pData(pData), m_nSize(nSize) {}
    std::vector<u8> Bytes(size_t n)
    {
        std::vector<u8> v(n);
        const size_t nHave = m_nPos < m_nSize ? std::min(n, m_nSize - m_nPos) : 0;
        if (nHave)
            memcpy(v.data(), m_pData + m_nPos, nHave);
        m_nPos += n;
        return v;
    }
    u8 U8() { return Bytes(1)[0]; }
    u16 U16() { return LoadLE16(Bytes(2).data()); }
    u32 U32() { return LoadLE32(Bytes(4).data()); }
    u64 U64() { return LoadLE64(Bytes(8).data()); }

private:
    const u8* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

void Check(bool bOk)
{
    if (!bOk)
        __builtin_trap();
}

void CheckContents(const tagCdContents& contents, const u8* pToc, size_t nTocSize, const u32* pnKnown,
                   size_t nKnown)
{
    const int nCount = CdTocTrackCount(pToc, nTocSize);
    const size_t nFit = nTocSize < CD_TOC_HEADER_BYTES ? 0 : (nTocSize - CD_TOC_HEADER_BYTES) / CD_TOC_DESCRIPTOR_BYTES;
    Check(nCount >= 0 && nCount <= CD_MAX_TRACKS && static_cast<size_t>(nCount) <= nFit);
    u64 u64Sectors = 0, u64Bytes = 0;
    for (int i = -1; i <= nCount; ++i)
    {
        tagCdTrack track;
        const bool bOk = CdContentsTrack(contents, i, &track);
        Check(bOk == (i >= 0 && i < nCount));
        if (!bOk)
            continue;
        const size_t nDesc = CD_TOC_HEADER_BYTES + static_cast<size_t>(i) * CD_TOC_DESCRIPTOR_BYTES;
        Check(track.u64Start == LoadBE32(pToc + nDesc + 4));
        Check(track.bAudio == ((pToc[nDesc + 1] & 0x04) == 0));
        if (static_cast<size_t>(i) < nKnown && pnKnown[i] != 0)
            Check(track.u64Length == pnKnown[i]);
        u64Sectors = SatAdd(u64Sectors, track.u64Length);
        u64Bytes = SatAdd(u64Bytes, CdTrackBytes(track));
    }
    Check(CdContentsSectors(contents) == std::max(u64Sectors, contents.u64TotalSectors));
    Check(CdContentsBytes(contents) == u64Bytes);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    KInput in(pData, nSize);
    const u8 nFlags = in.U8();
    const u64 u64Length = in.U64() / CDROM_DATA_SECTOR_BYTES;

    const std::vector<u8> capacity = in.Bytes(in.U8() % 13);
    const u64 u64Capacity = (nFlags & 1) ? u64Length : CdCapacitySectors(capacity.data(), capacity.size());
    Check(capacity.size() >= 4 || (nFlags & 1) || u64Capacity == 0);

    u64 u64Cylinders = in.U32();
    u32 nHeads = in.U8();
    u32 nSectorsPerTrack = in.U8();
    if (!(nFlags & 2))
    {
        nHeads = 64;
        nSectorsPerTrack = 32;
        u64Cylinders = u64Capacity / nHeads / nSectorsPerTrack;
    }
    const u64 u64Reported = DeviceTotalSectors(u64Cylinders, nHeads, nSectorsPerTrack, u64Capacity, u64Length);

    const std::vector<u8> toc = in.Bytes(in.U16() % (CD_TOC_BYTES + 1));
    u8 abyDriveToc[CD_TOC_BYTES] = {};
    if (!toc.empty())
        memcpy(abyDriveToc, toc.data(), toc.size());

    // Track sizes are asked for the tracks of the drive's buffer, as the drive object does.
    u32 anKnown[CD_MAX_TRACKS] = {};
    const int nCount = CdTocTrackCount(abyDriveToc, sizeof abyDriveToc);
    for (int i = 0; i < nCount; ++i)
    {
        const std::vector<u8> answer = in.Bytes(in.U8() % 40);
        const u32 nSize32 = CdTrackInfoSize(answer.data(), answer.size());
        Check(answer.size() >= 28 || nSize32 == 0);
        if (i >= 6 || !(nFlags & (4 << i)))
            anKnown[i] = nSize32;
    }

    const struct
    {
        const u8* p;
        size_t n;
    } views[] = {{toc.data(), toc.size()}, {abyDriveToc, sizeof abyDriveToc}};
    for (const auto& view : views)
    {
        for (const size_t nKnown : {size_t(0), size_t(CD_MAX_TRACKS)})
        {
            tagCdContents contents;
            contents.pToc = view.p;
            contents.nTocSize = view.n;
            contents.pnKnownSizes = anKnown;
            contents.nKnown = nKnown;
            contents.u64TotalSectors = u64Reported;
            CheckContents(contents, view.p, view.n, anKnown, nKnown);
        }
    }
    return 0;
}
