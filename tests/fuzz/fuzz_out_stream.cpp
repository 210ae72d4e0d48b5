// A KOutStream over an in-memory volume with fuzzed run lists (holes, runs
// past the volume's end, start sectors near 2^64, counts up to 2^32 - 1),
// fuzzed sizes, seeks and reads. Every answer is checked against a model of
// the runs: Read never delivers more than asked, the bytes it delivers are the
// volume's (zeros for holes), its status and count are the model's, and the
// position always moves by exactly what was delivered. The read buffer is
// exactly the size asked for, so the sanitizer sees any write past it.
#include "fsframe/FileNodeHeader.h"
#include "fsframe/OutStream.h"
#include "tests/fsframe/MemoryVolume.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace
{
using u128 = unsigned __int128;

constexpr u32 SECTOR_SIZES[] = {1, 3, 512, 520, 2048, 2352, 4096};
constexpr u64 MAX_VOLUME_BYTES = 128 * 1024;
// Reads larger than one volume read of the stream, and than the volume.
constexpr u64 MAX_READ_COUNT = KOutStream::MAX_READ_BYTES + 300 * 1024;

class KInput
{
public:
    KInput(const uint8_t* pData, size_t nSize) : m_p(pData), m_n(nSize) {}
    bool Empty() const { return m_n == 0; }
    u64 Take(size_t nBytes)
    {
        u64 v = 0;
        for (size_t i = 0; i < nBytes; ++i)
        {
            v = (v << 8) | (m_n ? *m_p : 0);
            if (m_n)
                ++m_p, --m_n;
        }
        return v;
    }

private:
    const uint8_t* m_p;
    size_t m_n;
};

[[noreturn]] void Fail()
{
    abort();
}

struct tagModelRun
{
    u64 u64Start;  // file offset
    u64 u64Bytes;
    tagStreamBlock block;
};

class KModel
{
public:
    KModel(const StreamVector& runs, u64 u64Bps, u64 u64Size, const KMemoryVolume& volume, u64 u64VolumeSectors)
        : m_u64Bps(u64Bps), m_u64Size(u64Size), m_volume(volume), m_u64VolumeSectors(u64VolumeSectors)
    {
        // The stream drops the runs from the first whose end passes 2^64.
        u128 uEnd = 0;
        for (const tagStreamBlock& block : runs)
        {
            const u128 uBytes = static_cast<u128>(block.nSectors) * u64Bps;
            if (uEnd + uBytes > ~0ULL)
                break;
            m_runs.push_back({static_cast<u64>(uEnd), static_cast<u64>(uBytes), block});
            uEnd += uBytes;
        }
    }

    // The run holding file offset u64Pos, or null.
    const tagModelRun* Find(u64 u64Pos) const
    {
        for (const tagModelRun& run : m_runs)
            if (u64Pos >= run.u64Start && u64Pos - run.u64Start < run.u64Bytes)
                return &run;
        return nullptr;
    }

    bool Readable(u64 u64Lba) const
    {
        return u64Lba < m_u64VolumeSectors && !m_volume.setBadSectors.count(u64Lba);
    }

    // Index within the run of the first sector from nFirst to nLast that
    // cannot be read, or nLast + 1 when all can.
    u64 FirstUnreadable(const tagStreamBlock& block, u64 nFirst, u64 nLast) const
    {
        for (u64 s = nFirst; s <= nLast; ++s)
            if (block.u64StartSector > ~0ULL - s || !Readable(block.u64StartSector + s))
                return s;
        return nLast + 1;
    }

    // Checks one Read from u64Pos that returned nResult with u64Done bytes in pOut.
    void CheckRead(u64 u64Pos, u64 u64Count, int nResult, u64 u64Done, const u8* pOut) const
    {
        if (u64Done > u64Count)
            Fail();
        const tagModelRun* pRun = u64Pos < m_u64Size ? Find(u64Pos) : nullptr;
        if (!pRun)
        {
            if (nResult != STREAM_ERROR || u64Done != 0)
                Fail();
            return;
        }
        const u64 u64Want = std::min(u64Count, m_u64Size - u64Pos);
        u64 u64Ok = 0;
        int nExpected = STREAM_DONE;
        u64 u64Limit = 0;  // most bytes a failing read may have delivered
        while (u64Ok < u64Want)
        {
            const u64 u64Cur = u64Pos + u64Ok;
            pRun = Find(u64Cur);
            if (!pRun)
            {
                nExpected = STREAM_END;
                break;
            }
            const u64 u64InRun = u64Cur - pRun->u64Start;
            const u64 u64Chunk = std::min(pRun->u64Bytes - u64InRun, u64Want - u64Ok);
            u64 u64Good = u64Chunk;
            if (pRun->block.u64StartSector != STREAM_HOLE)
            {
                const u64 nFirst = u64InRun / m_u64Bps;
                const u64 nLast = (u64InRun + u64Chunk - 1) / m_u64Bps;
                const u64 nBad = FirstUnreadable(pRun->block, nFirst, std::min(nLast, nFirst + m_u64VolumeSectors + 8));
                if (nBad <= nLast)
                {
                    nExpected = STREAM_ERROR;
                    u64Good = nBad * m_u64Bps > u64InRun ? nBad * m_u64Bps - u64InRun : 0;
                    u64Good = std::min(u64Good, u64Chunk);
                }
            }
            // The bytes delivered of this chunk are the volume's, or zeros.
            const u64 u64Check = std::min(u64Good, u64Done > u64Ok ? u64Done - u64Ok : 0);
            for (u64 i = 0; i < u64Check; ++i)
            {
                u8 byExpected = 0;
                if (pRun->block.u64StartSector != STREAM_HOLE)
                {
                    const u64 u64Offset = u64InRun + i;
                    const u64 u64Lba = pRun->block.u64StartSector + u64Offset / m_u64Bps;
                    byExpected = KMemoryVolume::ByteAt(u64Lba * m_u64Bps + u64Offset % m_u64Bps);
                }
                if (pOut[u64Ok + i] != byExpected)
                    Fail();
            }
            if (nExpected == STREAM_ERROR)
            {
                u64Limit = u64Ok + u64Good;
                break;
            }
            u64Ok += u64Chunk;
        }
        if (nResult != nExpected)
            Fail();
        if (nExpected == STREAM_ERROR ? u64Done > u64Limit : u64Done != u64Ok)
            Fail();
    }

private:
    std::vector<tagModelRun> m_runs;
    u64 m_u64Bps;
    u64 m_u64Size;
    const KMemoryVolume& m_volume;
    u64 m_u64VolumeSectors;
};

// Filling a volume costs more than the rest of a run: volumes are kept for
// reuse (a bounded number), their bad sectors and counters reset.
KMemoryVolume& VolumeOf(u32 nBps, u64 u64Sectors)
{
    static std::map<std::pair<u32, u64>, std::unique_ptr<KMemoryVolume>> s_volumes;
    std::unique_ptr<KMemoryVolume>& pVolume = s_volumes[{nBps, u64Sectors}];
    if (!pVolume)
    {
        if (s_volumes.size() > 256)
        {
            s_volumes.clear();
            return VolumeOf(nBps, u64Sectors);
        }
        pVolume = std::make_unique<KMemoryVolume>(nBps, u64Sectors);
    }
    pVolume->setBadSectors.clear();
    pVolume->ResetCounters();
    return *pVolume;
}

u64 TakeSize(KInput& in)
{
    switch (in.Take(1) % 4)
    {
    case 0:
        return in.Take(2);
    case 1:
        return in.Take(3);
    case 2:
        return ~0ULL - in.Take(1);
    default:
        return in.Take(8);
    }
}

i64 TakeOffset(KInput& in)
{
    const u64 u64Mode = in.Take(1);
    u64 u64Magnitude = u64Mode & 1 ? in.Take(8) : in.Take(3);
    if (u64Mode & 2)
        return static_cast<i64>(u64Magnitude);
    return -static_cast<i64>(u64Magnitude & 0x7FFFFFFFFFFFFFFFULL) - static_cast<i64>((u64Mode >> 2) & 1);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    KInput in(pData, nSize);
    const u32 nBps = SECTOR_SIZES[in.Take(1) % (sizeof(SECTOR_SIZES) / sizeof(SECTOR_SIZES[0]))];
    const u64 u64VolumeSectors = in.Take(3) % (MAX_VOLUME_BYTES / nBps + 1);
    KMemoryVolume& volume = VolumeOf(nBps, u64VolumeSectors);

    tagFileNodeHeader record{};
    record.u64Size = TakeSize(in);

    StreamVector runs;
    const u64 nRuns = in.Take(1) % 17;
    for (u64 i = 0; i < nRuns; ++i)
    {
        tagStreamBlock block{};
        switch (in.Take(1) % 4)
        {
        case 0:
            block.u64StartSector = STREAM_HOLE;
            break;
        case 1:
            block.u64StartSector = in.Take(3) % (u64VolumeSectors + 8);
            break;
        case 2:
            block.u64StartSector = ~0ULL - 1 - in.Take(1);
            break;
        default:
            block.u64StartSector = in.Take(8);
            break;
        }
        block.nSectors = static_cast<u32>(in.Take(1) & 1 ? in.Take(4) : in.Take(1));
        runs.push_back(block);
    }
    const u64 nBad = in.Take(1) % 5;
    for (u64 i = 0; i < nBad; ++i)
        volume.setBadSectors.insert(in.Take(3) % (u64VolumeSectors + 1));

    KOutStream stream(&record, &volume);
    if (stream.GetBytesPerSector() != static_cast<int>(nBps) || !stream.SetRuns(&runs))
        Fail();
    const KModel model(runs, nBps, record.u64Size, volume, u64VolumeSectors);
    u64 u64Size = 0;
    if (stream.GetSize(&u64Size) != 1 || u64Size != record.u64Size)
        Fail();

    u64 u64Pos = 0;
    for (int nOp = 0; nOp < 64 && !in.Empty(); ++nOp)
    {
        volume.ResetCounters();
        if (in.Take(1) & 1)
        {
            const int nOrigin = static_cast<int>(in.Take(1) % 4);
            const i64 s64Offset = TakeOffset(in);
            u64 u64New = 12345;
            const int nResult = stream.Seek(nOrigin, s64Offset, &u64New);
            if (nOrigin == 3)
            {
                if (nResult != STREAM_ERROR)
                    Fail();
                continue;
            }
            const u64 u64Base = nOrigin == STREAM_SEEK_SET ? 0 : nOrigin == STREAM_SEEK_CUR ? u64Pos : u64Size;
            const __int128 sTarget = static_cast<__int128>(u64Base) + s64Offset;
            const bool bValid = sTarget >= 0 && sTarget <= static_cast<__int128>(u64Size);
            if (bValid)
                u64Pos = static_cast<u64>(sTarget);
            if (nResult != (bValid ? STREAM_DONE : STREAM_END) || u64New != u64Pos)
                Fail();
            continue;
        }
        // Mostly short reads; now and then one beyond a single volume read.
        const u64 u64Count = in.Take(1) & 1 ? in.Take(3) % (MAX_READ_COUNT + 1) : in.Take(2);
        std::unique_ptr<u8[]> pBuffer(new u8[std::max<u64>(u64Count, 1)]);
        u64 u64Done = ~0ULL;
        const int nResult = stream.Read(pBuffer.get(), u64Count, &u64Done);
        model.CheckRead(u64Pos, u64Count, nResult, u64Done, pBuffer.get());
        u64Pos += u64Done;
        u64 u64Now = 0;
        if (stream.Seek(STREAM_SEEK_CUR, 0, &u64Now) != STREAM_DONE || u64Now != u64Pos)
            Fail();
        // One volume read per MAX_READ_BYTES at most, plus the partial ends.
        if (static_cast<u64>(volume.nReads) > u64Count / KOutStream::MAX_READ_BYTES + 3 * 17 + 2)
            Fail();
    }
    return 0;
}
