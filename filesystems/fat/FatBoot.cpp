/*
 * Turns the fields of a FAT boot sector into the sector positions and the cluster limit of a
 * volume. The layout is worked out front to back: reserved sectors, FATs, root directory, data
 * area. The cluster limit is then the smaller of what the FAT can index and what the volume has
 * room for. The type is not derived from the sector, so the caller sets it before parsing. All
 * values gather in a local copy that reaches the caller after the last check.
 */
#include "filesystems/fat/FatBoot.h"

#include "device/FatLayout.h"
#include "device/VolumeInfo.h"
#include "platform/ByteReader.h"

#include <algorithm>

namespace
{
// Cluster numbers a FAT of each width can hold (the marks above excluded).
constexpr u64 FAT12_MAX_ENTRIES = 0xFFF;
constexpr u64 FAT16_MAX_ENTRIES = 0xFFFF;
constexpr u64 FAT32_MAX_ENTRIES = FAT32_BAD_CLUSTER;
}  // namespace

void ResetFatVolumeParams(FatVolumeParams* pParams)
{
    *pParams = FatVolumeParams{};
    pParams->nFatType = FAT_NO_TYPE;
}

bool IsFatType(u32 nFatType)
{
    return nFatType == PT_FAT12 || nFatType == PT_FAT16 || nFatType == PT_FAT32;
}

u32 FatBadClusterMark(u32 nFatType)
{
    switch (nFatType)
    {
    case PT_FAT12: return FAT12_BAD_CLUSTER;
    case PT_FAT16: return FAT16_BAD_CLUSTER;
    default: return FAT32_BAD_CLUSTER;
    }
}

u32 FatEntriesOfFat(u32 nFatType, u32 nSectorsPerFat, u32 nBytesPerSector)
{
    // The product is taken in 64 bits because a FAT32 sector count is a full 32-bit disk field and
    // would overflow when multiplied by the sector size.
    const u64 u64Bytes = static_cast<u64>(nSectorsPerFat) * nBytesPerSector;
    switch (nFatType)
    {
    // Two FAT12 entries share three bytes: 9 sectors of 512 bytes are 4608 bytes, which hold 3072
    // entries.
    case PT_FAT12: return static_cast<u32>(std::min(u64Bytes * 2 / 3, FAT12_MAX_ENTRIES));
    case PT_FAT16: return static_cast<u32>(std::min(u64Bytes / 2, FAT16_MAX_ENTRIES));
    case PT_FAT32: return static_cast<u32>(std::min(u64Bytes / 4, FAT32_MAX_ENTRIES));
    default: return 0;
    }
}

u32 CapFatEntriesToVolume(u32 nFatEntries, i64 s64DataSector, u64 u64VolumeSectors, u32 nSectorsPerCluster)
{
    // Cluster numbers start at 2, so a limit of 2 means that no cluster is valid.
    if (nSectorsPerCluster == 0 || s64DataSector < 0 || static_cast<u64>(s64DataSector) >= u64VolumeSectors)
        return std::min<u32>(nFatEntries, 2);
    // With 2880 sectors, data from sector 33 and one sector per cluster, 2847 clusters fit. The
    // limit becomes 2849 and the last valid cluster is 2848.
    const u64 u64Clusters = (u64VolumeSectors - static_cast<u64>(s64DataSector)) / nSectorsPerCluster;
    return static_cast<u32>(std::min<u64>(nFatEntries, u64Clusters + 2));
}

int ParseFatBootSector(const u8* pSector, size_t nBytes, u32 nBytesPerSector, FatVolumeParams* pParams)
{
    // Saved first, as the reset overwrites the type the caller passed in.
    const u32 nFatType = pParams->nFatType;
    ResetFatVolumeParams(pParams);
    pParams->nFatType = nFatType;
    const KByteReader boot(pSector, nBytes);
    if (!IsFatType(nFatType) || boot.Size() < FAT_BOOT_BYTES || nBytesPerSector < FAT_DIR_ENTRY_BYTES ||
        boot.U16Or(FAT_BPB_BYTES_PER_SECTOR) != nBytesPerSector)
        return ERROR_INVALID_PARAMETER;

    FatVolumeParams p = *pParams;
    const u32 nFats = boot.U8Or(FAT_BPB_FAT_COUNT);
    const u64 u64Total = FatTotalSectorsOfBpb(boot);
    p.nSectorsPerCluster = boot.U8Or(FAT_BPB_SECTORS_PER_CLUSTER);
    p.s64Fat1Sector = boot.U16Or(FAT_BPB_RESERVED_SECTORS);
    // Sectors per cluster 0 would divide by zero, no FAT leaves nothing to read.
    if (p.nSectorsPerCluster == 0 || nFats == 0 || u64Total == 0)
        return ERROR_INVALID_PARAMETER;

    if (nFatType == PT_FAT32)
    {
        p.nSectorsPerFat = boot.U32Or(FAT32_BPB_SECTORS_PER_FAT);
        p.s64DataSector = static_cast<i64>(nFats) * p.nSectorsPerFat + p.s64Fat1Sector;
        p.nRootSectors = p.nSectorsPerCluster;
    }
    else
    {
        p.nSectorsPerFat = boot.U16Or(FAT_BPB_SECTORS_PER_FAT_16);
        p.s64RootSector = static_cast<i64>(nFats) * p.nSectorsPerFat + p.s64Fat1Sector;
        const u64 u64RootBytes = static_cast<u64>(boot.U16Or(FAT_BPB_ROOT_ENTRIES)) * FAT_DIR_ENTRY_BYTES;
        // For 224 root entries: 7168 bytes, 14 sectors of 512. With one reserved sector and two
        // FATs of 9, the root starts at 19 and the data at 33.
        p.nRootSectors = static_cast<u32>(CeilDiv(u64RootBytes, nBytesPerSector));
        p.s64DataSector = p.s64RootSector + p.nRootSectors;
    }
    p.s64Fat2Sector = nFats < 2 ? FAT_NO_SECTOR : p.s64Fat1Sector + p.nSectorsPerFat;
    p.s64LastSector = static_cast<i64>(u64Total - 1);
    if (static_cast<u64>(p.s64DataSector) >= u64Total)
        return ERROR_INVALID_PARAMETER;
    p.nFatEntries = CapFatEntriesToVolume(FatEntriesOfFat(nFatType, p.nSectorsPerFat, nBytesPerSector),
                                          p.s64DataSector, u64Total, p.nSectorsPerCluster);

    if (nFatType == PT_FAT32)
    {
        const u32 nRootCluster = boot.U32Or(FAT32_BPB_ROOT_CLUSTER);
        // Needs nFatEntries from the step above. A root cluster of 0 or 1 must not reach
        // FatClusterSector, whose unsigned subtraction of 2 would wrap.
        if (nRootCluster < FAT_FIRST_CLUSTER || nRootCluster >= p.nFatEntries)
            return ERROR_INVALID_PARAMETER;
        p.s64RootSector = FatClusterSector(p, nRootCluster);
    }
    *pParams = p;
    return 0;
}
