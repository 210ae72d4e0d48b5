// NTFS run lists over arbitrary bytes: the first two bytes choose the cluster
// size and the base. A decoded list stays within its sector bound, and the
// compression-unit split keeps the sectors, never cuts a block across a unit
// boundary and never multiplies the blocks.
#include "filesystems/ntfs/NtfsRunlist.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 2 || nSize > 4096)
        return 0;
    const u32 nSpc = 1u << (pData[0] & 7);
    const u64 u64Base = static_cast<u64>(pData[1]) << (pData[1] & 0x3F);
    StreamVector runs;
    if (!DecodeNtfsRunlist(pData + 2, static_cast<int>(nSize - 2), nSpc, u64Base, runs))
    {
        if (!runs.empty())
            __builtin_trap();
        return 0;
    }
    const u64 u64Total = RunlistSectors(runs);
    if (u64Total > NTFS_MAX_RUNLIST_SECTORS)
        __builtin_trap();
    const u32 nUnit = 16 * nSpc;
    SplitCompressionUnits(runs, nUnit);
    if (RunlistSectors(runs) != u64Total)
        __builtin_trap();
    u64 u64Position = 0;
    for (const tagStreamBlock& run : runs)
    {
        const bool bInsideOne = u64Position / nUnit == (u64Position + run.nSectors - 1) / nUnit;
        const bool bWholeUnits = u64Position % nUnit == 0 && run.nSectors % nUnit == 0;
        if (run.nSectors == 0 || (!bInsideOne && !bWholeUnits) || runs.size() > 2 * 4096 + 8)
            __builtin_trap();
        u64Position += run.nSectors;
    }
    return 0;
}
