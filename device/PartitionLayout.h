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
constexpr size_t MBR_PE_STATUS = 0;                 // u8: 0x80 active or 0
constexpr size_t MBR_PE_CHS_FIRST = 1;              // 3 bytes
constexpr size_t MBR_PE_TYPE = 4;                   // u8, MBR_TYPE_*
constexpr size_t MBR_PE_CHS_LAST = 5;               // 3 bytes
constexpr size_t MBR_PE_START = 8;                  // u32, first sector (EBR entries: relative)
constexpr size_t MBR_PE_COUNT = 12;                 // u32, sectors

constexpr u8 MBR_TYPE_EMPTY = 0x00;
constexpr u8 MBR_TYPE_EXTENDED = 0x05;
constexpr u8 MBR_TYPE_EXTENDED_LBA = 0x0F;
constexpr u8 MBR_TYPE_LDM = 0x42;                   // Windows dynamic disk
constexpr u8 MBR_TYPE_GPT_PROTECTIVE = 0xEE;

// ---- GPT header (at LBA 1; the backup at the disk's last LBA) ----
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
