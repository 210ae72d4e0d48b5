// The on-disk layout of partition tables: the MBR with its extended (EBR)
// chain, and the GUID partition table. Byte offsets, little-endian.
#pragma once

#include "platform/PlatformTypes.h"

#include <cstddef>

// ---- MBR and EBR ----
constexpr size_t MBR_TABLE = 0x1BE;                 // four 16-byte entries
constexpr size_t MBR_ENTRY_BYTES = 16;
constexpr int MBR_ENTRY_COUNT = 4;
constexpr size_t MBR_SIGNATURE = 510;               // u16, 0xAA55
constexpr u16 MBR_SIGNATURE_VALUE = 0xAA55;
// One table entry.
constexpr size_t MBR_PE_STATUS = 0;                 // u8: MBR_STATUS_ACTIVE or 0
constexpr size_t MBR_PE_CHS_FIRST = 1;              // 3 bytes
constexpr size_t MBR_PE_TYPE = 4;                   // u8, MBR_TYPE_*
constexpr size_t MBR_PE_CHS_LAST = 5;               // 3 bytes
constexpr size_t MBR_PE_START = 8;                  // u32, first sector (EBR entries: relative)
constexpr size_t MBR_PE_COUNT = 12;                 // u32, sectors

constexpr u8 MBR_STATUS_ACTIVE = 0x80;              // the partition booted from
constexpr u8 MBR_TYPE_EMPTY = 0x00;
constexpr u8 MBR_TYPE_EXTENDED = 0x05;
constexpr u8 MBR_TYPE_EXTENDED_LBA = 0x0F;
constexpr u8 MBR_TYPE_LDM = 0x42;                   // Windows dynamic disk
constexpr u8 MBR_TYPE_GPT_PROTECTIVE = 0xEE;

// ---- GPT header (at LBA 1; the backup at the disk's last LBA) ----
constexpr u64 GPT_HEADER_LBA = 1;                   // the primary header; its array usually follows
constexpr u64 GPT_SIGNATURE_VALUE = 0x5452415020494645ull;  // "EFI PART"
constexpr size_t GPT_SIGNATURE = 0;                 // u64
constexpr size_t GPT_REVISION = 8;                  // u32
constexpr size_t GPT_HEADER_SIZE = 12;              // u32, bytes covered by the header CRC
constexpr size_t GPT_HEADER_CRC = 16;               // u32, CRC32 of the header with this field zero
constexpr size_t GPT_CURRENT_LBA = 24;              // u64, where this header is
constexpr size_t GPT_BACKUP_LBA = 32;               // u64, where the other header is
constexpr size_t GPT_FIRST_USABLE_LBA = 40;         // u64
constexpr size_t GPT_LAST_USABLE_LBA = 48;          // u64
constexpr size_t GPT_DISK_GUID = 56;                // 16 bytes
constexpr size_t GPT_ENTRIES_LBA = 72;              // u64, first sector of the entry array
constexpr size_t GPT_ENTRY_COUNT = 80;              // u32
constexpr size_t GPT_ENTRY_SIZE = 84;               // u32, bytes of one entry (128 or more)
constexpr size_t GPT_ENTRIES_CRC = 88;              // u32, CRC32 of the whole entry array
constexpr size_t GPT_HEADER_MIN_BYTES = 92;
// One entry of the array.
constexpr size_t GPT_PE_TYPE_GUID = 0;              // 16 bytes, all zero for an unused entry
constexpr size_t GPT_PE_UNIQUE_GUID = 16;           // 16 bytes
constexpr size_t GPT_PE_FIRST_LBA = 32;             // u64
constexpr size_t GPT_PE_LAST_LBA = 40;              // u64, inclusive
constexpr size_t GPT_PE_ATTRIBUTES = 48;            // u64
constexpr size_t GPT_PE_NAME = 56;                  // 36 UTF-16 units
constexpr size_t GPT_GUID_BYTES = 16;
constexpr u32 GPT_MIN_ENTRY_BYTES = 128;

// Partition type GUIDs in their on-disk byte order (the first three groups
// little-endian).
constexpr u8 GPT_TYPE_BASIC_DATA[GPT_GUID_BYTES] = {        // EBD0A0A2-B9E5-4433-87C0-68B6B72699C7
    0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
constexpr u8 GPT_TYPE_WINDOWS_RECOVERY[GPT_GUID_BYTES] = {  // DE94BBA4-06D1-4D40-A16A-BFD50179D6AC
    0xA4, 0xBB, 0x94, 0xDE, 0xD1, 0x06, 0x40, 0x4D, 0xA1, 0x6A, 0xBF, 0xD5, 0x01, 0x79, 0xD6, 0xAC};
constexpr u8 GPT_TYPE_EFI_SYSTEM[GPT_GUID_BYTES] = {        // C12A7328-F81F-11D2-BA4B-00A0C93EC93B
    0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
constexpr u8 GPT_TYPE_APPLE_HFSPLUS[GPT_GUID_BYTES] = {     // 48465300-0000-11AA-AA11-00306543ECAC
    0x00, 0x53, 0x46, 0x48, 0x00, 0x00, 0xAA, 0x11, 0xAA, 0x11, 0x00, 0x30, 0x65, 0x43, 0xEC, 0xAC};
constexpr u8 GPT_TYPE_APPLE_BOOT[GPT_GUID_BYTES] = {        // 426F6F74-0000-11AA-AA11-00306543ECAC
    0x74, 0x6F, 0x6F, 0x42, 0x00, 0x00, 0xAA, 0x11, 0xAA, 0x11, 0x00, 0x30, 0x65, 0x43, 0xEC, 0xAC};
