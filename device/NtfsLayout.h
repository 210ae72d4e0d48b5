// The on-disk layout of NTFS: the boot sector, file records with their update
// sequence, and attribute headers. Byte offsets, little-endian.
#pragma once

#include "platform/PlatformTypes.h"

#include <cstddef>

// ---- boot sector ----
constexpr size_t NTFS_BOOT_OEM_ID = 3;              // 8 bytes, "NTFS    "
constexpr size_t NTFS_BOOT_BYTES_PER_SECTOR = 11;   // u16
constexpr size_t NTFS_BOOT_SECTORS_PER_CLUSTER = 13;  // u8
constexpr size_t NTFS_BOOT_MEDIA = 21;              // u8
constexpr size_t NTFS_BOOT_HIDDEN_SECTORS = 28;     // u32
constexpr size_t NTFS_BOOT_TOTAL_SECTORS = 40;      // u64, the volume less its backup boot sector
constexpr size_t NTFS_BOOT_MFT_CLUSTER = 48;        // u64, first cluster of $MFT
constexpr size_t NTFS_BOOT_MFT_MIRROR_CLUSTER = 56;  // u64, first cluster of $MFTMirr
constexpr size_t NTFS_BOOT_RECORD_SIZE = 64;        // i8: clusters per file record, or 2^-v bytes when negative
constexpr size_t NTFS_BOOT_INDEX_SIZE = 68;         // i8: clusters per index record, same rule
constexpr size_t NTFS_BOOT_SERIAL = 72;             // u64
constexpr size_t NTFS_BOOT_SIGNATURE = 510;         // u16, 0xAA55

// ---- file record header ----
constexpr u32 NTFS_FILE_SIGNATURE = 0x454C4946;     // "FILE"
constexpr u32 NTFS_INDX_SIGNATURE = 0x58444E49;     // "INDX"
constexpr size_t NTFS_REC_SIGNATURE = 0;            // u32
constexpr size_t NTFS_REC_USA_OFFSET = 4;           // u16, offset of the update sequence array
constexpr size_t NTFS_REC_USA_COUNT = 6;            // u16, entries: the number and one per sector
constexpr size_t NTFS_REC_LSN = 8;                  // u64
constexpr size_t NTFS_REC_SEQUENCE = 16;            // u16, sequence number of the record
constexpr size_t NTFS_REC_LINK_COUNT = 18;          // u16
constexpr size_t NTFS_REC_FIRST_ATTR = 20;          // u16, offset of the first attribute
constexpr size_t NTFS_REC_FLAGS = 22;               // u16, NTFS_RECORD_*
constexpr size_t NTFS_REC_BYTES_IN_USE = 24;        // u32
constexpr size_t NTFS_REC_BYTES_ALLOCATED = 28;     // u32, the record size
constexpr size_t NTFS_REC_BASE_RECORD = 32;         // u64, file reference of the base record; 0 in a base record
constexpr size_t NTFS_REC_NEXT_ATTR_ID = 40;        // u16
constexpr size_t NTFS_REC_NUMBER = 44;              // u32, the record's own number (NTFS 3.1)
constexpr size_t NTFS_REC_HEADER_BYTES = 32;

constexpr u16 NTFS_RECORD_IN_USE = 0x0001;
constexpr u16 NTFS_RECORD_DIRECTORY = 0x0002;

// Update sequence: the last two bytes of every 512-byte stride hold the number.
constexpr size_t NTFS_USA_STRIDE = 512;
constexpr size_t NTFS_USA_CHECK = 510;

// ---- attribute header ----
constexpr size_t NTFS_ATTR_TYPE = 0;                // u32
constexpr size_t NTFS_ATTR_LENGTH = 4;              // u32, whole attribute
constexpr size_t NTFS_ATTR_NON_RESIDENT = 8;        // u8
constexpr size_t NTFS_ATTR_NAME_LENGTH = 9;         // u8, UTF-16 units
constexpr size_t NTFS_ATTR_NAME_OFFSET = 10;        // u16
constexpr size_t NTFS_ATTR_FLAGS = 12;              // u16, NTFS_ATTR_FLAG_*
constexpr size_t NTFS_ATTR_ID = 14;                 // u16
constexpr size_t NTFS_ATTR_COMMON_HEADER = 16;      // type through attribute id
// Resident attributes.
constexpr size_t NTFS_ATTR_VALUE_LENGTH = 16;       // u32
constexpr size_t NTFS_ATTR_VALUE_OFFSET = 20;       // u16
constexpr size_t NTFS_ATTR_RESIDENT_HEADER = 24;
// Non-resident attributes.
constexpr size_t NTFS_ATTR_FIRST_VCN = 16;          // u64
constexpr size_t NTFS_ATTR_LAST_VCN = 24;           // u64
constexpr size_t NTFS_ATTR_MAPPING_OFFSET = 32;     // u16, offset of the run list
constexpr size_t NTFS_ATTR_COMPRESSION_UNIT = 34;   // u16, log2 of clusters per compression unit
constexpr size_t NTFS_ATTR_ALLOCATED_SIZE = 40;     // u64
constexpr size_t NTFS_ATTR_DATA_SIZE = 48;          // u64
constexpr size_t NTFS_ATTR_INITIALIZED_SIZE = 56;   // u64
constexpr size_t NTFS_ATTR_COMPRESSED_SIZE = 64;    // u64, compressed or sparse attributes only
constexpr size_t NTFS_ATTR_NON_RESIDENT_HEADER = 64;

constexpr u16 NTFS_ATTR_FLAG_COMPRESSED = 0x0001;
constexpr u16 NTFS_ATTR_FLAG_ENCRYPTED = 0x4000;
constexpr u16 NTFS_ATTR_FLAG_SPARSE = 0x8000;

// Attribute types.
constexpr u32 NTFS_ATTR_STANDARD_INFORMATION = 0x10;
constexpr u32 NTFS_ATTR_ATTRIBUTE_LIST = 0x20;
constexpr u32 NTFS_ATTR_FILE_NAME = 0x30;
constexpr u32 NTFS_ATTR_OBJECT_ID = 0x40;
constexpr u32 NTFS_ATTR_SECURITY_DESCRIPTOR = 0x50;
constexpr u32 NTFS_ATTR_VOLUME_NAME = 0x60;
constexpr u32 NTFS_ATTR_VOLUME_INFORMATION = 0x70;
constexpr u32 NTFS_ATTR_DATA = 0x80;
constexpr u32 NTFS_ATTR_INDEX_ROOT = 0x90;
constexpr u32 NTFS_ATTR_INDEX_ALLOCATION = 0xA0;
constexpr u32 NTFS_ATTR_BITMAP = 0xB0;
constexpr u32 NTFS_ATTR_REPARSE_POINT = 0xC0;
constexpr u32 NTFS_ATTR_LOGGED_UTILITY_STREAM = 0x100;
constexpr u32 NTFS_ATTR_END = 0xFFFFFFFF;

// ---- $STANDARD_INFORMATION value ----
constexpr size_t NTFS_SI_CREATION = 0;              // u64 FILETIME
constexpr size_t NTFS_SI_MODIFICATION = 8;          // u64 FILETIME
constexpr size_t NTFS_SI_MFT_CHANGE = 16;           // u64 FILETIME
constexpr size_t NTFS_SI_ACCESS = 24;               // u64 FILETIME
constexpr size_t NTFS_SI_ATTRIBUTES = 32;           // u32, file attribute bits

// ---- $FILE_NAME value ----
constexpr size_t NTFS_FN_PARENT = 0;                // u64 file reference: 48-bit record, 16-bit sequence
constexpr size_t NTFS_FN_CREATION = 8;              // u64 FILETIME
constexpr size_t NTFS_FN_MODIFICATION = 16;         // u64 FILETIME
constexpr size_t NTFS_FN_MFT_CHANGE = 24;           // u64 FILETIME
constexpr size_t NTFS_FN_ACCESS = 32;               // u64 FILETIME
constexpr size_t NTFS_FN_ALLOCATED_SIZE = 40;       // u64
constexpr size_t NTFS_FN_DATA_SIZE = 48;            // u64
constexpr size_t NTFS_FN_ATTRIBUTES = 56;           // u32
constexpr size_t NTFS_FN_NAME_LENGTH = 64;          // u8, UTF-16 units
constexpr size_t NTFS_FN_NAMESPACE = 65;            // u8, NTFS_NAMESPACE_*
constexpr size_t NTFS_FN_NAME = 66;                 // UTF-16LE

constexpr u8 NTFS_NAMESPACE_POSIX = 0;
constexpr u8 NTFS_NAMESPACE_WIN32 = 1;
constexpr u8 NTFS_NAMESPACE_DOS = 2;
constexpr u8 NTFS_NAMESPACE_WIN32_AND_DOS = 3;

// The record-number half of a file reference.
constexpr u64 NTFS_REFERENCE_RECORD_MASK = 0x0000FFFFFFFFFFFFull;

// Well-known records.
constexpr u32 NTFS_RECORD_MFT = 0;
constexpr u32 NTFS_RECORD_MFT_MIRROR = 1;
constexpr u32 NTFS_RECORD_VOLUME = 3;
constexpr u32 NTFS_RECORD_ROOT = 5;
constexpr u32 NTFS_RECORD_BITMAP = 6;
