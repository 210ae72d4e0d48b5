// What the FAT full scan keeps: the volumes it reconstructs and the
// directory sectors it sees, and the boot-sector checks that find volumes.
// Sector numbers are sectors of the scanned volume, 64-bit throughout.
#pragma once

#include "fsframe/FileSystem.h"
#include "platform/PlatformTypes.h"

#include <cstddef>

#pragma pack(push, 1)
// One found volume; its first 165 bytes are the FoundVolumeInfo head.
struct FatVolumeRecord
{
    u16 wRecordSize;          // 212
    u32 nPartitionType;       // PT_FAT12, PT_FAT16 or PT_FAT32
    u16 wSectorsPerCluster;
    u64 u64StartSector;       // first sector of the volume
    u64 u64Sectors;           // sectors of the volume
    char szLabel[128];        // volume label, zero-terminated, empty when none was read
    u32 nFiles;               // files counted
    u32 nFolders;             // directory starts matched
    u32 nScore;
    u64 u64RootSector;        // first root-directory sector; ~0 for a volume found from directory starts
    u32 nRootSectors;
    u32 nSectorsPerFat;       // 0 for a volume found from directory starts
    u64 u64Fat1Sector;        // ~0 for a volume found from directory starts
    u64 u64Fat2Sector;        // ~0 then, or with one FAT
    u64 u64DataSector;        // first sector of cluster 2
    u32 nRootLevelFolders;    // matched directory starts whose ".." names cluster 0
    u32 nHighestClusterEnd;   // largest first cluster + clusters of a counted file
};

// One directory sector the scan saw.
struct FatDirHit
{
    u8 byKind;        // FAT_HIT_DIR_START or FAT_HIT_DIR_PART
    u64 u64Sector;
    u32 nCluster;     // a directory start: the cluster its "." entry names; else 0
};
#pragma pack(pop)

static_assert(sizeof(FatVolumeRecord) == 212, "found FAT volume");
static_assert(offsetof(FatVolumeRecord, u64RootSector) == 164);
static_assert(offsetof(FatVolumeRecord, nHighestClusterEnd) == 208);
static_assert(sizeof(FatDirHit) == 13, "directory hit");

constexpr u16 FAT_VOLUME_RECORD_SIZE = sizeof(FatVolumeRecord);
constexpr u8 FAT_HIT_DIR_PART = 0;   // a sector of directory entries
constexpr u8 FAT_HIT_DIR_START = 1;  // a sector that begins with "." and ".."
constexpr u64 FAT_NO_SECTOR64 = ~0ULL;

// The boot-sector check of one variant (PT_FAT12, PT_FAT16, PT_FAT32) on the
// 512 bytes of pSector, taken as the boot sector of a volume that starts at
// u64Start: true and *pRecord filled (zeroed first), or false. The scanned
// volume's size is not looked at here.
bool CheckFatBootCandidate(u32 nFatType, const u8* pSector, size_t nBytes, u64 u64Start, FatVolumeRecord* pRecord);

// The record fits a scanned volume of u64VolumeSectors sectors: its root
// directory lies inside, and so does the volume (FAT32 may end up to six
// sectors beyond, as a backup boot sector read as a primary does).
bool FitsScannedVolume(const FatVolumeRecord& record, u64 u64VolumeSectors);

// The key the scan finds volumes by: data sector and sectors per cluster.
struct tagFatFoundKey
{
    u64 u64DataSector;
    u32 nSectorsPerCluster;
    bool operator==(const tagFatFoundKey&) const = default;
};
struct KFatFoundKeyHash
{
    size_t operator()(const tagFatFoundKey& key) const
    {
        return static_cast<size_t>((key.u64DataSector * 0x9E3779B97F4A7C15ULL) ^ key.nSectorsPerCluster);
    }
};

// A directory start: "." and a blank at byte 0, ".." and a blank at byte 32.
bool IsFatDirectoryStart(const u8* pSector, size_t nBytes);
