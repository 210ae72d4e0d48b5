#include "filetypes/BlockScan.h"

#include "platform/Saturating.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <new>

namespace
{
// The detectors to try for each first byte of a sector, in order; the first
// that recognises the bytes decides.
constexpr int MAX_PER_BYTE = 8;
struct tagDispatch
{
    std::array<std::array<PFN_DETECT, MAX_PER_BYTE>, 256> table{};

    void Add(u8 byFirst, PFN_DETECT pfn)
    {
        for (PFN_DETECT& slot : table[byFirst])
            if (!slot)
            {
                slot = pfn;
                return;
            }
    }

    tagDispatch()
    {
        Add(0x00, DetectIsoMediaFamily);
        Add(0x00, DetectIconOrCursor);
        Add(0x00, DetectMpeg);
        Add(0x00, DetectCameraRaw);   // Minolta "\0MRM"
        Add(0x00, DetectMdb);
        Add(0x01, DetectWmfOrEmf);
        Add(0x01, DetectMdf);
        Add(0x02, DetectWmfOrEmf);
        Add(0x07, DetectCameraRaw);   // Casio
        Add(0x0A, DetectPcx);
        Add(0x1A, DetectMatroska);
        Add(0x1F, DetectGzip);
        Add('!', DetectPst);
        Add('%', DetectPdf);
        Add('.', DetectRealMedia);
        Add('0', DetectAsf);
        Add('7', DetectSevenZip);
        Add('8', DetectPsd);
        Add('A', DetectDwg);
        Add('B', DetectBmp);
        Add('B', DetectBzip2);
        Add('C', DetectSwf);
        Add('F', DetectAiff);
        Add('F', DetectSwf);
        Add('F', DetectFlv);
        Add('F', DetectCameraRaw);    // Fujifilm, Sigma
        Add('G', DetectGif);
        Add('I', DetectTiffFamily);
        Add('I', DetectCameraRaw);    // Canon CRW, Olympus
        Add('I', DetectMp3);          // ID3 tag
        Add('M', DetectTiffFamily);
        Add('M', DetectCameraRaw);    // Olympus big-endian
        Add('M', DetectMidi);
        Add('M', DetectCab);
        Add('M', DetectExe);
        Add('O', DetectOgg);
        Add('P', DetectZipFamily);
        Add('P', DetectPsp);
        Add('R', DetectRiffFamily);
        Add('R', DetectRar);
        Add('S', DetectSqlite);
        Add('Z', DetectSwf);
        Add('f', DetectFlac);
        Add('g', DetectXcf);
        Add('{', DetectRtf);
        Add(0x89, DetectPng);
        Add(0xCF, DetectDbx);
        Add(0xD0, DetectOle2Family);
        Add(0xD7, DetectWmfPlaceable);
        Add(0xE4, DetectOneNote);
        Add(0xFD, DetectXz);
        Add(0xFF, DetectJpeg);
        Add(0xFF, DetectMp3);         // frame sync
    }
};

const tagDispatch& Dispatch()
{
    static const tagDispatch s_dispatch;
    return s_dispatch;
}

std::atomic<u64> s_generation{1};
std::atomic<u64> s_serial{0};

struct tagBlockCache
{
    const u8* pSectors = nullptr;
    u64 u64FirstSector = 0;
    i32 nSectors = -1;
    u32 nBytesPerSector = 0;
    u64 u64Generation = 0;
    u64 u64Serial = 0;     // names this result; unique across threads
    std::vector<tagBlockHit> vecHits;
    // What the previous block of the scan leaves to the next one when it
    // follows right after: the volume byte before which sectors belong to a
    // file already found, and where a run of MP3 frames goes on.
    u64 u64NextSector = 0;
    u64 u64SkipUntilByte = 0;
    bool bMp3Run = false;
    u64 u64Mp3NextByte = 0;
};

thread_local tagBlockCache t_cache;

// Detectors that find no end read on to the end of the block. Such hits may
// read this many blocks' worth in all; after that each detector sees a
// window of WINDOW_AFTER_BUDGET bytes, so no block costs more than a few
// passes however many such starts it holds.
constexpr size_t OPEN_HIT_BUDGET_BLOCKS = 16;
constexpr size_t WINDOW_AFTER_BUDGET = 65536;
}  // namespace

size_t FindBytes(const KByteReader& data, size_t nFrom, size_t nLimit, const void* pNeedle, size_t nLength)
{
    const size_t nEnd = nLimit < data.Size() ? nLimit : data.Size();
    if (nLength == 0 || nFrom >= nEnd || nEnd - nFrom < nLength)
        return SIZE_MAX;
    const u8* pBase = data.Data();
    const u8 byFirst = *static_cast<const u8*>(pNeedle);
    size_t nPos = nFrom;
    const size_t nLast = nEnd - nLength;
    while (nPos <= nLast)
    {
        const void* p = memchr(pBase + nPos, byFirst, nLast - nPos + 1);
        if (!p)
            return SIZE_MAX;
        nPos = static_cast<size_t>(static_cast<const u8*>(p) - pBase);
        if (memcmp(pBase + nPos, pNeedle, nLength) == 0)
            return nPos;
        ++nPos;
    }
    return SIZE_MAX;
}

bool DetectAt(const KByteReader& data, tagDetection* pOut)
{
    if (data.Size() == 0)
        return false;
    for (PFN_DETECT pfn : Dispatch().table[data.Data()[0]])
    {
        if (!pfn)
            break;
        tagDetection detection{RT_COUNT, 0, 0};
        if (!pfn(data, &detection) || detection.nType < 0 || detection.nType >= RT_COUNT)
            continue;
        // A size the type finds implausible is no size: the next file sizes it.
        const tagFileTypeInfo& info = FileTypeInfo(detection.nType);
        if (detection.u64Size > info.u64Largest)
            detection.u64Size = detection.u64Extent = 0;
        if (detection.u64Extent > info.u64Largest)
            detection.u64Extent = 0;
        *pOut = detection;
        return true;
    }
    return false;
}

void NewScanGeneration()
{
    s_generation.fetch_add(1, std::memory_order_relaxed);
}

const std::vector<tagBlockHit>& ScanBlock(const tagRawScanBlock& block, u64* pu64Seen)
{
    tagBlockCache& cache = t_cache;
    const u64 u64Generation = s_generation.load(std::memory_order_relaxed);
    // A caller that already had this result asks about a new block, even
    // when its buffer and numbers are the same (two tracks of a disc, each
    // counted from 0).
    if (cache.u64Generation == u64Generation && cache.pSectors == block.pSectors &&
        cache.u64FirstSector == block.u64FirstSector && cache.nSectors == block.nSectors &&
        cache.nBytesPerSector == block.nBytesPerSector && *pu64Seen != cache.u64Serial)
    {
        *pu64Seen = cache.u64Serial;
        return cache.vecHits;
    }
    cache.u64Serial = s_serial.fetch_add(1, std::memory_order_relaxed) + 1;
    *pu64Seen = cache.u64Serial;

    cache.vecHits.clear();
    cache.pSectors = nullptr;
    cache.nSectors = -1;
    if (!block.pSectors || block.nSectors <= 0 || block.nBytesPerSector == 0)
        return cache.vecHits;
    const size_t nBps = block.nBytesPerSector;
    const size_t nTotal = static_cast<size_t>(block.nSectors) * nBps;
    const KByteReader whole(block.pSectors, nTotal);
    const u64 u64BlockByte = SatMul(block.u64FirstSector, nBps);
    if (cache.u64Generation != u64Generation || cache.nBytesPerSector != block.nBytesPerSector ||
        cache.u64NextSector != block.u64FirstSector)
    {
        cache.u64SkipUntilByte = 0;
        cache.bMp3Run = false;
    }
    // A run of MP3 frames from the previous block goes on here.
    if (cache.bMp3Run && cache.u64Mp3NextByte >= u64BlockByte && cache.u64Mp3NextByte - u64BlockByte < nTotal)
    {
        u32 dwKey = 0;
        bool bRanOut = false;
        const size_t nEnd = Mp3FrameRunEnd(whole, static_cast<size_t>(cache.u64Mp3NextByte - u64BlockByte), &dwKey, &bRanOut);
        cache.u64SkipUntilByte = std::max(cache.u64SkipUntilByte, SatAdd(u64BlockByte, nEnd));
        cache.bMp3Run = bRanOut;
        cache.u64Mp3NextByte = SatAdd(u64BlockByte, nEnd);
    }
    else
        cache.bMp3Run = false;
    size_t nBudget = OPEN_HIT_BUDGET_BLOCKS * nTotal;
    try
    {
        for (size_t s = 0; s < static_cast<size_t>(block.nSectors); ++s)
        {
            const size_t nOffset = s * nBps;
            const u64 u64Byte = SatAdd(u64BlockByte, nOffset);
            if (u64Byte < cache.u64SkipUntilByte)
                continue;
            const size_t nRest = nTotal - nOffset;
            const size_t nWindow = nBudget > 0 ? nRest : std::min(nRest, WINDOW_AFTER_BUDGET);
            tagDetection detection;
            if (!DetectAt(whole.Sub(nOffset, nWindow), &detection))
                continue;
            if (detection.u64Size == 0 && detection.u64Extent == 0)
                nBudget -= std::min(nBudget, nWindow);
            cache.vecHits.push_back(tagBlockHit{block.u64FirstSector + s, detection.u64Size, detection.nType});
            // The sectors the file covers in this block hold no further file
            // starts. A size read from a damaged header may be far too large,
            // so it never hides more than the rest of the block.
            const u64 u64Covered = detection.u64Size ? detection.u64Size : detection.u64Extent;
            cache.u64SkipUntilByte = SatAdd(u64Byte, std::min<u64>(u64Covered, nRest));
            if (detection.nType == RT_MP3 && detection.u64Size == 0 && detection.u64Extent >= nRest)
            {
                cache.bMp3Run = true;
                cache.u64Mp3NextByte = SatAdd(u64Byte, detection.u64Extent);
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        // The hits so far stand; the rest of the block finds nothing.
    }
    cache.pSectors = block.pSectors;
    cache.u64FirstSector = block.u64FirstSector;
    cache.nSectors = block.nSectors;
    cache.nBytesPerSector = block.nBytesPerSector;
    cache.u64Generation = u64Generation;
    cache.u64NextSector = block.u64FirstSector + static_cast<u64>(block.nSectors);
    return cache.vecHits;
}
