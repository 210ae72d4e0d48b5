// The dynamic-disk database in memory: the private header of each disk, the
// records of its database, and the disks the volume builder matches extents
// to. The parsing itself is KVolumeManager's (VolumeManager.h); every field
// is untrusted, read through KByteReader and bounded.
#pragma once

#include "device/SectorReader.h"
#include "platform/PlatformTypes.h"

#include <string>
#include <unordered_map>
#include <vector>

// The fields of a private header the program uses, in host byte order.
struct tagLdmPrivHead
{
    std::string strDiskId;      // the disk's GUID as text
    u64 u64LogicalStart = 0;    // first sector of the data area; partition starts are relative to it
    u64 u64LogicalSize = 0;
    u64 u64ConfigStart = 0;     // first sector of the database area
    u64 u64ConfigSize = 0;      // sectors
};

// A disk with a private header.
struct tagLdmDisk
{
    ISectorReader* pReader = nullptr;   // reads the disk in 512-byte sectors
    u64 u64TotalSectors = 0;
    int nDeviceType = -1;
    int nDeviceIndex = -1;
    tagLdmPrivHead head;
};

// The kinds of record ParseVblk expects.
enum LdmRecordKind
{
    LDM_KIND_COMPONENT = 1,
    LDM_KIND_PARTITION = 2,
    LDM_KIND_DISK = 3,
    LDM_KIND_DISK_GROUP = 4,
    LDM_KIND_VOLUME = 5,
};

// One parsed record; the fields of its kind are filled, the others stay 0.
struct tagLdmObject
{
    int nKind = 0;
    u8 nType = 0;               // record type byte
    u8 nFlags = 0;              // slot header flags
    u64 u64Id = 0;
    std::string strName;
    // component
    std::string strState;
    u8 nLayout = 0;
    u64 u64Children = 0;
    u64 u64ParentId = 0;        // component: its volume; partition: its component
    u64 u64StripeSize = 0;
    u64 u64Columns = 0;
    // partition
    u64 u64Start = 0;           // on its disk, relative to the data area
    u64 u64VolumeOffset = 0;
    u64 u64Size = 0;            // partition and volume: sectors
    u64 u64DiskId = 0;
    u64 u64Column = 0;
    // disk and disk group
    std::string strGuid;        // the GUID as text (binary GUIDs converted)
    std::string strAltName;
    // volume
    std::string strTypeName;
    u8 nVolumeType = 0;
    u8 nVolumeFlags = 0;
    u64 u64Components = 0;
    u8 nPartitionType = 0;
    u8 abyGuid[16] = {};
    std::string strHint;
};

// Every record of one disk's database, by kind, in record order (of two
// records of one kind with the same identity only the first is kept), and
// the indexes the volume builder looks them up by.
struct tagLdmDatabase
{
    std::vector<tagLdmObject> vecVolumes;
    std::vector<tagLdmObject> vecComponents;
    std::vector<tagLdmObject> vecPartitions;
    std::vector<tagLdmObject> vecDisks;
    std::vector<tagLdmObject> vecGroups;

    // Filled by IndexLdmDatabase: positions in record order.
    std::unordered_map<u64, std::vector<size_t>> mapComponentsOfVolume;
    std::unordered_map<u64, std::vector<size_t>> mapPartitionsOfComponent;
    std::unordered_map<u64, size_t> mapDiskById;
};

// Drops records whose identity an earlier record of their kind has, and
// builds the indexes; false when memory runs out.
bool IndexLdmDatabase(tagLdmDatabase& database);

// Caps on what one database may make the program hold.
constexpr u32 LDM_MAX_SLOT_BYTES = 65536;
constexpr u64 LDM_MAX_DATABASE_SECTORS = 65536;     // 32 MiB, far above the 1 MiB of real databases
constexpr u32 LDM_MIN_SLOT_BYTES = 32;              // a header and a few bytes of data
constexpr size_t LDM_MAX_NAME_BYTES = 128;
constexpr size_t LDM_MAX_GUID_TEXT_BYTES = 65;
constexpr size_t LDM_MAX_STATE_BYTES = 15;
constexpr size_t LDM_MAX_HINT_BYTES = 16;
