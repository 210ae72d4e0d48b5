// The on-disk layout of the dynamic-disk (LDM) database: the private header,
// the table of contents, the volume-manager header and the record slots.
// Byte offsets; every number is big-endian.
#pragma once

#include "platform/PlatformTypes.h"

#include <cstddef>

constexpr u32 LDM_SECTOR_BYTES = 512;

// ---- private header ("PRIVHEAD", one sector) ----
constexpr u64 LDM_PRIVHEAD_SECTOR = 6;              // on an MBR disk; copies at the disk's end
constexpr size_t LDM_PH_SIGNATURE = 0;              // 8 bytes
constexpr size_t LDM_PH_CHECKSUM = 8;               // u32
constexpr size_t LDM_PH_VERSION_MAJOR = 12;         // u16, 2
constexpr size_t LDM_PH_VERSION_MINOR = 14;         // u16, 11 or 12
constexpr size_t LDM_PH_TIMESTAMP = 16;             // u64
constexpr size_t LDM_PH_SEQUENCE = 24;              // u64
constexpr size_t LDM_PH_PRIMARY_SIZE = 32;          // u64
constexpr size_t LDM_PH_SECONDARY_SIZE = 40;        // u64
constexpr size_t LDM_PH_DISK_GUID = 48;             // text, zero-terminated
constexpr size_t LDM_PH_HOST_GUID = 112;            // text, zero-terminated
constexpr size_t LDM_PH_GROUP_GUID = 176;           // text, zero-terminated
constexpr size_t LDM_PH_GROUP_NAME = 240;           // text, zero-terminated
constexpr size_t LDM_PH_GUID_BYTES = 64;            // room for each GUID text
constexpr size_t LDM_PH_GROUP_NAME_BYTES = 31;
constexpr size_t LDM_PH_LOGICAL_START = 283;        // u64, first sector of the data area
constexpr size_t LDM_PH_LOGICAL_SIZE = 291;         // u64
constexpr size_t LDM_PH_CONFIG_START = 299;         // u64, first sector of the database
constexpr size_t LDM_PH_CONFIG_SIZE = 307;          // u64, sectors
constexpr size_t LDM_PH_TOC_COUNT = 315;            // u64
constexpr size_t LDM_PH_TOC_SIZE = 323;             // u64
constexpr size_t LDM_PH_CONFIG_COUNT = 331;         // u32
constexpr size_t LDM_PH_LOG_COUNT = 335;            // u32
constexpr size_t LDM_PH_CONFIG_SECTORS = 339;       // u64
constexpr size_t LDM_PH_LOG_SECTORS = 347;          // u64
constexpr size_t LDM_PH_DISK_SIGNATURE = 355;       // u32
constexpr char LDM_PRIVHEAD_MAGIC[] = "PRIVHEAD";

// ---- table of contents ("TOCBLOCK", one sector; database-relative) ----
constexpr u64 LDM_TOC_SECTOR = 1;                   // two copies from here
constexpr u64 LDM_TOC_BACKUP_FROM_END = 3;          // two more, this far before the database end
constexpr size_t LDM_TOC_SIGNATURE = 0;             // 8 bytes
constexpr size_t LDM_TOC_SEQUENCE1 = 8;             // u32
constexpr size_t LDM_TOC_SEQUENCE2 = 16;            // u32
constexpr size_t LDM_TOC_SLOTS = 36;                // region slots
constexpr size_t LDM_TOC_SLOT_BYTES = 34;
constexpr int LDM_TOC_SLOT_COUNT = 14;
constexpr size_t LDM_TOC_SLOT_NAME = 0;             // text, zero-padded
constexpr size_t LDM_TOC_SLOT_NAME_BYTES = 8;
constexpr size_t LDM_TOC_SLOT_FLAGS = 8;            // u16
constexpr size_t LDM_TOC_SLOT_START = 10;           // u64, sectors from the database start
constexpr size_t LDM_TOC_SLOT_SIZE = 18;            // u64, sectors
constexpr size_t LDM_TOC_SLOT_FLAGS2 = 26;          // u64
constexpr char LDM_TOCBLOCK_MAGIC[] = "TOCBLOCK";
constexpr char LDM_TOC_CONFIG[] = "config";
constexpr char LDM_TOC_LOG[] = "log";

// ---- volume-manager header ("VMDB", the first sector of the config region) ----
constexpr size_t LDM_VMDB_SIGNATURE = 0;            // 4 bytes
constexpr size_t LDM_VMDB_LAST_SEQUENCE = 4;        // u32, sequence number of the last slot
constexpr size_t LDM_VMDB_SLOT_SIZE = 8;            // u32, bytes of one record slot
constexpr size_t LDM_VMDB_FIRST_SLOT = 12;          // u32, bytes from this sector to the first slot
constexpr size_t LDM_VMDB_UPDATE_STATUS = 16;       // u16, 1 when consistent
constexpr size_t LDM_VMDB_VERSION_MAJOR = 18;       // u16, 4
constexpr size_t LDM_VMDB_VERSION_MINOR = 20;       // u16, 10
constexpr size_t LDM_VMDB_GROUP_NAME = 22;          // 31 bytes
constexpr size_t LDM_VMDB_GROUP_GUID = 53;          // 64 bytes, text
constexpr size_t LDM_VMDB_COMMITTED_SEQ = 117;      // u64
constexpr size_t LDM_VMDB_PENDING_SEQ = 125;        // u64
constexpr size_t LDM_VMDB_COMMITTED_VOLUMES = 133;  // u32
constexpr size_t LDM_VMDB_COMMITTED_COMPONENTS = 137;
constexpr size_t LDM_VMDB_COMMITTED_PARTITIONS = 141;
constexpr size_t LDM_VMDB_COMMITTED_DISKS = 145;
constexpr size_t LDM_VMDB_PENDING_VOLUMES = 161;    // u32
constexpr size_t LDM_VMDB_PENDING_COMPONENTS = 165;
constexpr size_t LDM_VMDB_PENDING_PARTITIONS = 169;
constexpr size_t LDM_VMDB_PENDING_DISKS = 173;
constexpr char LDM_VMDB_MAGIC[] = "VMDB";
constexpr u32 LDM_DEFAULT_SLOT_BYTES = 128;         // slot size when the VMDB is not found

// ---- record slot ("VBLK") ----
constexpr size_t LDM_VBLK_SIGNATURE = 0;            // 4 bytes
constexpr size_t LDM_VBLK_SEQUENCE = 4;             // u32
constexpr size_t LDM_VBLK_GROUP = 8;                // u32, 0 for an empty slot
constexpr size_t LDM_VBLK_PART = 12;                // u16, this part's number in the group
constexpr size_t LDM_VBLK_PART_COUNT = 14;          // u16
constexpr size_t LDM_VBLK_STATUS = 16;              // u16
constexpr size_t LDM_VBLK_FLAGS = 18;               // u8, bits by record type
constexpr size_t LDM_VBLK_TYPE = 19;                // u8, revision (high nibble) and kind
constexpr size_t LDM_VBLK_DATA_LENGTH = 20;         // u32, bytes of record data from LDM_VBLK_DATA
constexpr size_t LDM_VBLK_DATA = 24;
constexpr size_t LDM_VBLK_PART_HEADER = 16;         // bytes of a later part that are not data
constexpr char LDM_VBLK_MAGIC[] = "VBLK";

// Record types (revision and kind).
constexpr u8 LDM_RECORD_COMPONENT = 0x32;
constexpr u8 LDM_RECORD_PARTITION = 0x33;
constexpr u8 LDM_RECORD_DISK = 0x34;
constexpr u8 LDM_RECORD_DISK_V4 = 0x44;             // disk GUID in binary form
constexpr u8 LDM_RECORD_DISK_GROUP = 0x35;
constexpr u8 LDM_RECORD_DISK_GROUP_V4 = 0x45;
constexpr u8 LDM_RECORD_VOLUME = 0x51;

// Flag bits of the slot header, by record type.
constexpr u8 LDM_COMPONENT_FLAG_STRIPE = 0x10;      // stripe size and column count follow
constexpr u8 LDM_PARTITION_FLAG_COLUMN = 0x08;      // column number follows
constexpr u8 LDM_VOLUME_FLAG_HINT = 0x02;           // drive hint text
constexpr u8 LDM_VOLUME_FLAG_ID1 = 0x08;            // first identity text
constexpr u8 LDM_VOLUME_FLAG_ID2 = 0x20;            // second identity text
constexpr u8 LDM_VOLUME_FLAG_SIZE2 = 0x80;          // second size number

// Component layouts.
constexpr u8 LDM_LAYOUT_STRIPED = 1;
constexpr u8 LDM_LAYOUT_CONCATENATED = 2;
constexpr u8 LDM_LAYOUT_RAID5 = 3;

// Volume record fields between the type name and the component count.
constexpr size_t LDM_VOLUME_STATE_BYTES = 14;
constexpr size_t LDM_VOLUME_GUID_BYTES = 16;
constexpr size_t LDM_DISK_GUID_BYTES = 16;          // binary GUID of a later disk record
constexpr u8 LDM_VOLUME_TYPE_GEN = 3;
constexpr u8 LDM_VOLUME_TYPE_RAID5 = 4;
constexpr int LDM_MAX_VAR_NUMBER_BYTES = 8;
