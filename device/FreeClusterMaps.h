// The allocation map of an NTFS, FAT16 or FAT32 partition as a bit set, one
// bit per cluster of the data area, set for a cluster in use, so that a
// Digital Media scan reads only the free clusters. Every loader checks the
// boot sector first; on failure its outputs are not to be used.
#pragma once

#include "device/Bitmap.h"
#include "platform/PlatformTypes.h"

class IVolumeIO;

// The partition's boot sector as read from the volume.
struct DBR
{
    u8 abBytes[512];
};

// Volume sector 0, then the NTFS, FAT16 and FAT32 loaders in that order.
int LoadVolumeUsageBitmap(IVolumeIO* pVolumeIo, KBitmap& bitmap, int& nSectorsPerCluster, i64& s64ScanningOffset);
int LoadNtfsUsageBitmap(i64 s64StartSector, const DBR& dbr, IVolumeIO* pVolumeIo, KBitmap& bitmap,
                        int& nSectorsPerCluster, i64& s64ScanningOffset);
int LoadFat16UsageBitmap(i64 s64StartSector, const DBR& dbr, IVolumeIO* pVolumeIo, KBitmap& bitmap,
                         int& nSectorsPerCluster, i64& s64ScanningOffset);
// With bBackupDbr the boot sector is only validated.
int LoadFat32UsageBitmap(i64 s64StartSector, const DBR& dbr, IVolumeIO* pVolumeIo, KBitmap& bitmap,
                         int& nSectorsPerCluster, i64& s64ScanningOffset, int bBackupDbr = 0);
