/*
 * Turns the packed run list of a non-resident attribute into sector blocks, adds up their length
 * and cuts them at compression-unit boundaries. Decoding checks each field, sum and product before
 * it is used and hands back an empty list when one fails, so a caller does not see a partly
 * decoded list. Blocks longer than the piece limit are stored in several parts, so one run on disk
 * can become several blocks.
 */
#include "filesystems/ntfs/NtfsRunlist.h"

#include "platform/Saturating.h"

#include <algorithm>

namespace
{
// Little-endian field of nSize bytes (1..8).
u64 ReadField(const u8* p, u32 nSize)
{
    u64 v = 0;
    for (u32 i = 0; i < nSize; ++i)
        v |= static_cast<u64>(p[i]) << (8 * i);
    return v;
}

// Appends nSectors from u64Start (or a hole) in blocks of at most NTFS_RUN_PIECE_SECTORS.
void AppendRun(StreamVector& runs, u64 u64Start, u64 nSectors)
{
    // A run of 2^31 + 8 sectors gives a block of 2^31 and one of 8. The hole marker is not a
    // position and must not be advanced.
    while (nSectors)
    {
        const u32 nPiece = static_cast<u32>(std::min<u64>(nSectors, NTFS_RUN_PIECE_SECTORS));
        runs.push_back({u64Start, nPiece});
        if (u64Start != STREAM_HOLE)
            u64Start += nPiece;
        nSectors -= nPiece;
    }
}
}  // namespace

int DecodeNtfsRunlist(const u8* pData, int nBytes, u32 nSectorsPerCluster, u64 u64BaseSector, StreamVector& runs)
{
    runs.clear();
    if (!pData || nBytes <= 0 || nSectorsPerCluster == 0)
        return 0;
    const size_t nLimit = static_cast<size_t>(nBytes);
    size_t nPos = 0;
    i64 s64Cluster = 0;
    u64 u64Total = 0;
    for (int nRun = 0; nPos < nLimit; ++nRun)
    {
        const u8 byHeader = pData[nPos];
        if (byHeader == 0)
            break;
        const u32 nLengthSize = byHeader & 0x0F;
        const u32 nOffsetSize = byHeader >> 4;
        if (nLengthSize > 8 || nOffsetSize > 8 || 1 + nLengthSize + nOffsetSize > nLimit - nPos)
        {
            runs.clear();
            return 0;
        }
        const u64 u64Clusters = ReadField(pData + nPos + 1, nLengthSize);
        u64 u64Offset = ReadField(pData + nPos + 1 + nLengthSize, nOffsetSize);
        nPos += 1 + nLengthSize + nOffsetSize;

        u64 u64Sectors;
        // Comparing with what is left of the limit keeps the sum from overflowing; u64Total never
        // exceeds the limit.
        if (!CheckedMul(u64Clusters, nSectorsPerCluster, &u64Sectors) || u64Sectors > NTFS_MAX_RUNLIST_SECTORS - u64Total)
        {
            runs.clear();
            return 0;
        }
        u64Total += u64Sectors;
        // A sparse run has no offset field. s64Cluster stays as it is, so the next offset counts
        // from the last run that has a position.
        if (nOffsetSize == 0)
        {
            AppendRun(runs, STREAM_HOLE, u64Sectors);
            continue;
        }
        i64 s64Delta;
        if (nRun == 0)
        {
            if (u64Offset > static_cast<u64>(INT64_MAX))
            {
                runs.clear();
                return 0;
            }
            s64Delta = static_cast<i64>(u64Offset);
        }
        else
        {
            // The one-byte offset 0xF0 has its top bit set and becomes -16. Eight-byte fields need
            // no extension, and shifting by 64 bits would be undefined.
            if (nOffsetSize < 8 && (u64Offset >> (8 * nOffsetSize - 1)) & 1)
                u64Offset |= ~0ull << (8 * nOffsetSize);  // sign extension
            s64Delta = static_cast<i64>(u64Offset);
        }
        if (__builtin_add_overflow(s64Cluster, s64Delta, &s64Cluster) || s64Cluster < 0)
        {
            runs.clear();
            return 0;
        }
        u64 u64Start;
        // A run must end at or before STREAM_HOLE, so that no real sector can be taken for the
        // hole marker.
        if (!CheckedMul(static_cast<u64>(s64Cluster), nSectorsPerCluster, &u64Start) ||
            !CheckedAdd(u64Start, u64BaseSector, &u64Start) || u64Start == STREAM_HOLE ||
            u64Start > STREAM_HOLE - u64Sectors)
        {
            runs.clear();
            return 0;
        }
        AppendRun(runs, u64Start, u64Sectors);
    }
    return 1;
}

u64 RunlistSectors(const StreamVector& runs)
{
    u64 u64Total = 0;
    for (const tagStreamBlock& run : runs)
        u64Total += run.nSectors;
    return u64Total;
}

void SplitCompressionUnits(StreamVector& runs, u32 nUnitSectors)
{
    if (nUnitSectors == 0)
        return;
    StreamVector split;
    split.reserve(runs.size() + 8);
    u64 u64Position = 0;  // file position in sectors
    for (const tagStreamBlock& run : runs)
    {
        u64 u64Start = run.u64StartSector;
        u32 nLeft = run.nSectors;
        while (nLeft)
        {
            // Up to the next unit boundary, or as many whole units as the run holds.
            const u32 nIntoUnit = static_cast<u32>(u64Position % nUnitSectors);
            u32 nPiece;
            // Units of 128 sectors and a run of 300 at file position 100 give pieces of 28, 256
            // and 16.
            if (nIntoUnit != 0 || nLeft < nUnitSectors)
                nPiece = std::min(nLeft, nUnitSectors - nIntoUnit);
            else
                nPiece = nLeft / nUnitSectors * nUnitSectors;
            split.push_back({u64Start, nPiece});
            // Holes keep their marker but still advance the file position, which the unit
            // boundaries depend on.
            if (u64Start != STREAM_HOLE)
                u64Start += nPiece;
            nLeft -= nPiece;
            u64Position += nPiece;
        }
    }
    runs.swap(split);
}
