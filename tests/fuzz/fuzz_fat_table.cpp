// The FAT table checks over a fuzzed table: media marks, entry checks, the
// linear cross-link and loop check, the used-cluster count and every lookup.
// Input: [type][entry count, u32][the table's bytes].
#include "filesystems/fat/FatTable.h"
#include "device/VolumeInfo.h"
#include "platform/ByteReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 5)
        return 0;
    static const u32 TYPES[] = {PT_FAT12, PT_FAT16, PT_FAT32, 0};
    const u32 nType = TYPES[pData[0] & 3];
    // At most a few times the entries the bytes hold, so every run stays short.
    const u32 nEntries = LoadLE32(pData + 1) % static_cast<u32>(nSize * 4 + 16);
    KFatTable table;
    table.Assign(nType, nEntries, std::vector<u8>(pData + 5, pData + nSize));
    const bool bEntries = table.CheckEntries();
    const bool bChains = table.CheckChains();
    const u32 nUsed = table.CountUsedClusters();
    if (nUsed > nEntries)
        abort();
    u32 nSum = 0;
    for (u32 c = 0; c < nEntries + 2; ++c)
        nSum += table.GetEntry(c) + (table.IsChainEnd(table.GetEntry(c)) ? 1 : 0);
    // A table that passes both checks has chains that end: following one never
    // takes more steps than there are entries.
    if (bEntries && bChains)
    {
        for (u32 c = 2; c < nEntries; ++c)
        {
            u32 nSteps = 0;
            for (u32 e = table.GetEntry(c); !table.IsChainEnd(e); e = table.GetEntry(e))
                if (++nSteps > nEntries)
                    abort();
            if (c > 64)
                break;
        }
    }
    return static_cast<int>(nSum & 0);
}
