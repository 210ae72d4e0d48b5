// The records that describe one volume of the volume list.
#pragma once

#include "platform/PlatformTypes.h"

#include <string>
#include <vector>

class IVolumeIO;

enum VolumeType
{
    VT_UNSUPPORTED = -1,
    VT_BASIC = 1,
    VT_SIMPLE = 2,
    VT_STRIPED = 3,
    VT_SPANNED = 4,
    VT_MIRRORED = 5,
    VT_RAID5 = 6,
    VT_LOST_PARTITION = 7,
    VT_DELETED_PARTITION = 16,
    VT_PHYSICAL_DISK = 256,
    VT_CDROM_DRIVE = 257,
};

// The file system found in a volume's first sector.
enum PartitionType
{
    PT_UNKNOWN = -1,
    PT_FAT12 = 1,
    PT_FAT16 = 6,
    PT_NTFS = 7,
    PT_FAT32 = 11,
    PT_HFSPLUS = 175,
};

// One piece of a volume on one device.
struct tagVolumeExtent
{
    i32 nColumn = 0;          // column of a dynamic-volume member
    i32 nDeviceType = 0;      // DeviceType the device is opened with
    i32 nDeviceIndex = 0;     // disk number, CD number or drive letter - 'A'
    u64 u64StartSector = 0;   // first sector on the device
    u64 u64VolumeOffset = 0;  // offset of the piece inside the volume, in sectors
    u64 u64Sectors = 0;       // length in sectors
};

// One entry of the volume list. The record owns nothing: pVolumeIo points at
// a reader owned by the list that holds the entry, and a copy points at the
// same reader, valid until that list removes the entry or is rebuilt.
struct tagVolumeInfo
{
    i32 nVolumeType = VT_BASIC;
    i32 nPartitionType = PT_UNKNOWN;
    std::string strName;       // drive text such as "C:", empty without a letter
    std::string strLabel;      // volume label, empty when none was read
    std::vector<tagVolumeExtent> vecExtents;
    u64 u64Sectors = 0;
    i32 nStripeSize = 0;       // in sectors, dynamic volumes only
    IVolumeIO* pVolumeIo = nullptr;  // not owned; null outside a volume list
};
