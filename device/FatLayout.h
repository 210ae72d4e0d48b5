// The on-disk layout of FAT12/16/32: the boot sector with its BIOS parameter
// block, directory entries and long-name entries. Byte offsets, little-endian.
#pragma once

#include "platform/ByteReader.h"
#include "platform/PlatformTypes.h"

#include <cstddef>

// ---- boot sector ----
constexpr size_t FAT_BOOT_BYTES = 512;
constexpr size_t FAT_BPB_OEM_NAME = 3;              // 8 bytes
constexpr size_t FAT_BPB_BYTES_PER_SECTOR = 11;     // u16
constexpr size_t FAT_BPB_SECTORS_PER_CLUSTER = 13;  // u8, a power of two
constexpr size_t FAT_BPB_RESERVED_SECTORS = 14;     // u16, sectors before the first FAT
constexpr size_t FAT_BPB_FAT_COUNT = 16;            // u8
constexpr size_t FAT_BPB_ROOT_ENTRIES = 17;         // u16, FAT12/16 root directory entries
constexpr size_t FAT_BPB_TOTAL_SECTORS_16 = 19;     // u16, 0 when the u32 field holds the count
constexpr size_t FAT_BPB_MEDIA = 21;                // u8, 0xF0 or 0xF8-0xFF
constexpr size_t FAT_BPB_SECTORS_PER_FAT_16 = 22;   // u16, 0 on FAT32
constexpr size_t FAT_BPB_SECTORS_PER_TRACK = 24;    // u16
constexpr size_t FAT_BPB_HEADS = 26;                // u16
constexpr size_t FAT_BPB_HIDDEN_SECTORS = 28;       // u32, sectors before the volume
constexpr size_t FAT_BPB_TOTAL_SECTORS_32 = 32;     // u32
// FAT12/16 extended parameters.
constexpr size_t FAT16_BS_DRIVE_NUMBER = 36;        // u8
constexpr size_t FAT16_BS_BOOT_SIGNATURE = 38;      // u8, 0x29 when serial, label and type follow
constexpr size_t FAT16_BS_VOLUME_SERIAL = 39;       // u32
constexpr size_t FAT16_BS_VOLUME_LABEL = 43;        // 11 bytes
constexpr size_t FAT16_BS_TYPE = 54;                // 8 bytes, "FAT12   " or "FAT16   "
// FAT32 extended parameters.
constexpr size_t FAT32_BPB_SECTORS_PER_FAT = 36;    // u32
constexpr size_t FAT32_BPB_EXT_FLAGS = 40;          // u16, bit 7: only the FAT in bits 0-3 is active
constexpr size_t FAT32_BPB_VERSION = 42;            // u16
constexpr size_t FAT32_BPB_ROOT_CLUSTER = 44;       // u32, first cluster of the root directory
constexpr size_t FAT32_BPB_FSINFO_SECTOR = 48;      // u16
constexpr size_t FAT32_BPB_BACKUP_BOOT = 50;        // u16, sector of the backup boot sector (usually 6)
constexpr size_t FAT32_BS_DRIVE_NUMBER = 64;        // u8
constexpr size_t FAT32_BS_BOOT_SIGNATURE = 66;      // u8
constexpr size_t FAT32_BS_VOLUME_SERIAL = 67;       // u32
constexpr size_t FAT32_BS_VOLUME_LABEL = 71;        // 11 bytes
constexpr size_t FAT32_BS_TYPE = 82;                // 8 bytes, "FAT32   "
constexpr size_t FAT_BS_SIGNATURE = 510;            // u16, 0xAA55

constexpr u32 FAT32_DEFAULT_BACKUP_BOOT = 6;        // the backup boot sector, sectors after the boot sector
constexpr u32 FAT_MAX_SECTORS_PER_CLUSTER = 128;

// The first data cluster; cluster numbers of a volume with n clusters run from
// 2 to n + 1.
constexpr u32 FAT_FIRST_CLUSTER = 2;

// ---- file allocation table ----
constexpr u32 FAT32_ENTRY_MASK = 0x0FFFFFFF;   // the top four bits of a FAT32 entry are reserved
// The bad-cluster mark of each width; values above it end a chain.
constexpr u32 FAT12_BAD_CLUSTER = 0xFF7;
constexpr u32 FAT16_BAD_CLUSTER = 0xFFF7;
constexpr u32 FAT32_BAD_CLUSTER = 0x0FFFFFF7;
// Bits of one FAT entry.
constexpr u32 FAT12_ENTRY_BITS = 12;
constexpr u32 FAT16_ENTRY_BITS = 16;
constexpr u32 FAT32_ENTRY_BITS = 32;

// Total sectors as the boot sector gives them: the u16 field, or the u32 field
// when the u16 one is 0. The rule of every reader that trusts the BPB.
inline u64 FatTotalSectorsOfBpb(const KByteReader& boot)
{
    const u64 u64Total = boot.U16Or(FAT_BPB_TOTAL_SECTORS_16);
    return u64Total ? u64Total : boot.U32Or(FAT_BPB_TOTAL_SECTORS_32);
}

// The larger of the two fields: the lost-partition probes size a volume so,
// since a damaged BPB may hold a stale small value beside the real one.
inline u64 FatTotalSectorsLargerField(const KByteReader& boot)
{
    const u64 u64Small = boot.U16Or(FAT_BPB_TOTAL_SECTORS_16);
    const u64 u64Large = boot.U32Or(FAT_BPB_TOTAL_SECTORS_32);
    return u64Small > u64Large ? u64Small : u64Large;
}

// A valid media byte: 0xF0 (removable media such as floppies) or 0xF8-0xFF.
inline bool IsFatMediaByte(u8 nMedia)
{
    return nMedia == 0xF0 || nMedia >= 0xF8;
}

// ---- directory entry (32 bytes) ----
constexpr size_t FAT_DIR_ENTRY_BYTES = 32;
constexpr size_t FAT_DIR_NAME = 0;             // 11 bytes: 8 name, 3 extension, blank-padded
constexpr size_t FAT_DIR_NAME_BYTES = 11;
constexpr size_t FAT_DIR_ATTR = 11;            // u8, FAT_ATTR_*
constexpr size_t FAT_DIR_CASE = 12;            // u8: 0x08 base name lower case, 0x10 extension lower case
constexpr size_t FAT_DIR_CTIME_TENTHS = 13;    // u8, tens of milliseconds, 0-199
constexpr size_t FAT_DIR_CTIME = 14;           // u16
constexpr size_t FAT_DIR_CDATE = 16;           // u16
constexpr size_t FAT_DIR_ADATE = 18;           // u16, last access date
constexpr size_t FAT_DIR_CLUSTER_HIGH = 20;    // u16, FAT32 only
constexpr size_t FAT_DIR_WTIME = 22;           // u16, last write time
constexpr size_t FAT_DIR_WDATE = 24;           // u16
constexpr size_t FAT_DIR_CLUSTER_LOW = 26;     // u16
constexpr size_t FAT_DIR_SIZE = 28;            // u32, bytes

constexpr u8 FAT_ATTR_READ_ONLY = 0x01;
constexpr u8 FAT_ATTR_HIDDEN = 0x02;
constexpr u8 FAT_ATTR_SYSTEM = 0x04;
constexpr u8 FAT_ATTR_VOLUME = 0x08;
constexpr u8 FAT_ATTR_DIRECTORY = 0x10;
constexpr u8 FAT_ATTR_ARCHIVE = 0x20;
constexpr u8 FAT_ATTR_RESERVED6 = 0x40;
constexpr u8 FAT_ATTR_LFN = 0x0F;              // read-only, hidden, system and volume together

constexpr u8 FAT_CASE_LOWER_BASE = 0x08;
constexpr u8 FAT_CASE_LOWER_EXT = 0x10;

constexpr u8 FAT_DIR_END = 0x00;               // first name byte: no entry here or after
constexpr u8 FAT_DIR_DELETED = 0xE5;           // first name byte of a deleted entry
constexpr u8 FAT_DIR_KANJI_E5 = 0x05;          // first name byte standing for a real 0xE5

// The first cluster of a directory entry (the high half is 0 on FAT12/16).
inline u32 FatEntryFirstCluster(const u8* pEntry)
{
    return (static_cast<u32>(LoadLE16(pEntry + FAT_DIR_CLUSTER_HIGH)) << 16) | LoadLE16(pEntry + FAT_DIR_CLUSTER_LOW);
}

// ---- long-name entry (32 bytes, FAT_ATTR_LFN) ----
constexpr size_t FAT_LFN_ORDINAL = 0;          // u8: sequence 1-20, 0x40 on the last (first stored) slot
constexpr size_t FAT_LFN_NAME1 = 1;            // 5 UTF-16 units
constexpr size_t FAT_LFN_ATTR = 11;            // u8, FAT_ATTR_LFN
constexpr size_t FAT_LFN_TYPE = 12;            // u8, 0
constexpr size_t FAT_LFN_CHECKSUM = 13;        // u8, of the short name
constexpr size_t FAT_LFN_NAME2 = 14;           // 6 UTF-16 units
constexpr size_t FAT_LFN_CLUSTER = 26;         // u16, 0
constexpr size_t FAT_LFN_NAME3 = 28;           // 2 UTF-16 units
constexpr u8 FAT_LFN_LAST = 0x40;
constexpr u8 FAT_LFN_ORDINAL_MASK = 0x3F;
constexpr int FAT_LFN_UNITS_PER_SLOT = 13;
constexpr int FAT_LFN_MAX_SLOTS = 20;          // 255 units of name

// The checksum of an 11-byte short name that its long-name slots carry.
inline u8 FatShortNameChecksum(const u8* pName)
{
    u8 nSum = 0;
    for (size_t i = 0; i < FAT_DIR_NAME_BYTES; ++i)
        nSum = static_cast<u8>(((nSum & 1) << 7) + (nSum >> 1) + pName[i]);
    return nSum;
}
