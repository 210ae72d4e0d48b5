// Partition discovery over a fuzzed disk image held in memory: the GPT, the
// MBR with its EBR chain, the gap search with its boot-sector tests, and the
// dynamic-disk test. The first byte picks the sector size (512 or 4,096); the
// disk may claim more sectors than the image holds (reads past it fail).
#include "device/PartitionTable.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    const u32 nBytesPerSector = (pData[0] & 1) ? 4096 : 512;
    const u64 u64Claimed = (pData[0] & 2) ? 0x10000000 : 0;
    KMemorySectorReader reader(pData + 1, nSize - 1, nBytesPerSector);
    tagDiskLayout disk;
    disk.nDeviceType = DT_HARDDISK;
    disk.u64TotalSectors = u64Claimed ? u64Claimed : reader.TotalSectors();
    std::vector<tagVolumeInfo> vecParts;
    ReadDiskPartitions(reader, disk, vecParts);
    for (const tagVolumeInfo& info : vecParts)
    {
        const tagVolumeExtent& extent = info.vecExtents.at(0);
        if (extent.u64StartSector >= disk.u64TotalSectors ||
            extent.u64Sectors > disk.u64TotalSectors - extent.u64StartSector)
            __builtin_trap();
    }
    IsDynamicDisk(reader, disk);
    return 0;
}
