// The geometry of a FAT12/16/32 volume: taken from its boot sector when a
// volume is opened, or from a found volume of the full scan. Sector numbers
// are relative to the volume being read.
#pragma once

#include "platform/PlatformTypes.h"

#include <cstddef>

// A sector field that does not exist (no second FAT, a root not known).
constexpr i64 FAT_NO_SECTOR = -1;
// nFatType before a volume has been described.
constexpr u32 FAT_NO_TYPE = 0xFFFFFFFF;

struct FatVolumeParams
{
    u32 nSectorsPerCluster;  // boot byte 13
    u32 nSectorsPerFat;      // FAT12/16: u16 at 22; FAT32: u32 at 36
    i64 s64Fat1Sector;       // first sector of FAT 1 (the reserved sectors)
    i64 s64Fat2Sector;       // FAT 1 + sectors per FAT; FAT_NO_SECTOR with one FAT
    i64 s64RootSector;       // first sector of the root directory
    u32 nRootSectors;        // sectors of the root directory (FAT32: one cluster)
    i64 s64DataSector;       // first sector of cluster 2
    i64 s64LastSector;       // last sector of the volume
    u32 nFatEntries;         // clusters below this number are valid
    u32 nFatType;            // PT_FAT12, PT_FAT16, PT_FAT32 or FAT_NO_TYPE
};

// a / b rounded up; b is not 0.
inline u64 CeilDiv(u64 a, u64 b)
{
    return a / b + (a % b ? 1 : 0);
}

// Every field 0, nFatType FAT_NO_TYPE.
void ResetFatVolumeParams(FatVolumeParams* pParams);

// True for PT_FAT12, PT_FAT16 and PT_FAT32.
bool IsFatType(u32 nFatType);

// The number of entries a FAT of nSectorsPerFat sectors holds, capped at what
// the entry width can address (0xFFF, 0xFFFF, the 28 bits of FAT32).
u32 FatEntriesOfFat(u32 nFatType, u32 nSectorsPerFat, u32 nBytesPerSector);

// nFatEntries cut to the clusters that fit between the data area and the
// end of the volume (clusters 2 to count + 1), so no cluster lies past it.
u32 CapFatEntriesToVolume(u32 nFatEntries, i64 s64DataSector, u64 u64VolumeSectors, u32 nSectorsPerCluster);

// Fills the parameters of the boot sector pSector (nBytes of it) for the
// pParams->nFatType already set, for a volume of nBytesPerSector-byte
// sectors. 0, or ERROR_INVALID_PARAMETER for an unknown type, a boot sector
// shorter than 512 bytes, a sector size other than the volume's, 0 sectors
// per cluster, no FAT, both total-sector fields 0, a data area that starts
// beyond the volume or a FAT32 root cluster outside the volume's clusters.
// Refused parameters leave *pParams reset but for its type.
int ParseFatBootSector(const u8* pSector, size_t nBytes, u32 nBytesPerSector, FatVolumeParams* pParams);

// First sector of cluster nCluster (2 or more).
inline i64 FatClusterSector(const FatVolumeParams& params, u32 nCluster)
{
    return static_cast<i64>(nCluster - 2) * params.nSectorsPerCluster + params.s64DataSector;
}

// The cluster that holds s64Sector of the data area; 0 for a sector before it.
inline u32 FatSectorCluster(const FatVolumeParams& params, i64 s64Sector)
{
    if (s64Sector < params.s64DataSector || params.nSectorsPerCluster == 0)
        return 0;
    const u64 u64Cluster = static_cast<u64>(s64Sector - params.s64DataSector) / params.nSectorsPerCluster + 2;
    return u64Cluster > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(u64Cluster);
}

// True when s64Sector is the first sector of a data cluster.
inline bool IsFatClusterStart(const FatVolumeParams& params, i64 s64Sector)
{
    return params.nSectorsPerCluster != 0 && s64Sector >= params.s64DataSector &&
           static_cast<u64>(s64Sector - params.s64DataSector) % params.nSectorsPerCluster == 0;
}

// The bad-cluster mark of the type; chain values at or above it end a chain.
u32 FatBadClusterMark(u32 nFatType);
