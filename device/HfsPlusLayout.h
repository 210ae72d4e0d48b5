// The on-disk layout of the HFS+ and HFSX volume header. Byte offsets inside
// the header, big-endian.
#pragma once

#include "platform/PlatformTypes.h"

#include <cstddef>

constexpr u64 HFSP_HEADER_OFFSET = 1024;            // the header: byte 1,024 of the volume
constexpr u64 HFSP_ALTERNATE_FROM_END = 1024;       // the alternate header: 1,024 bytes before the end
constexpr size_t HFSP_HEADER_BYTES = 512;

constexpr size_t HFSP_VH_SIGNATURE = 0;             // u16, "H+" or "HX"
constexpr size_t HFSP_VH_VERSION = 2;               // u16, 4 for HFS+, 5 for HFSX
constexpr size_t HFSP_VH_ATTRIBUTES = 4;            // u32
constexpr size_t HFSP_VH_LAST_MOUNTED = 8;          // u32, four characters of the last system that mounted it
constexpr size_t HFSP_VH_JOURNAL_BLOCK = 12;        // u32
constexpr size_t HFSP_VH_CREATE_DATE = 16;          // u32, seconds since 1904 (local time)
constexpr size_t HFSP_VH_MODIFY_DATE = 20;          // u32
constexpr size_t HFSP_VH_BACKUP_DATE = 24;          // u32
constexpr size_t HFSP_VH_CHECKED_DATE = 28;         // u32
constexpr size_t HFSP_VH_FILE_COUNT = 32;           // u32
constexpr size_t HFSP_VH_FOLDER_COUNT = 36;         // u32
constexpr size_t HFSP_VH_BLOCK_SIZE = 40;           // u32, bytes per allocation block
constexpr size_t HFSP_VH_TOTAL_BLOCKS = 44;         // u32
constexpr size_t HFSP_VH_FREE_BLOCKS = 48;          // u32
constexpr size_t HFSP_VH_NEXT_ALLOCATION = 52;      // u32
constexpr size_t HFSP_VH_RSRC_CLUMP = 56;           // u32
constexpr size_t HFSP_VH_DATA_CLUMP = 60;           // u32
constexpr size_t HFSP_VH_NEXT_CATALOG_ID = 64;      // u32
constexpr size_t HFSP_VH_WRITE_COUNT = 68;          // u32
constexpr size_t HFSP_VH_ENCODINGS = 72;            // u64
constexpr size_t HFSP_VH_FINDER_INFO = 80;          // 32 bytes
constexpr size_t HFSP_VH_ALLOCATION_FILE = 112;     // fork data, 80 bytes each
constexpr size_t HFSP_VH_EXTENTS_FILE = 192;
constexpr size_t HFSP_VH_CATALOG_FILE = 272;
constexpr size_t HFSP_VH_ATTRIBUTES_FILE = 352;
constexpr size_t HFSP_VH_STARTUP_FILE = 432;

// Fork data (80 bytes): the logical size, clump size, total blocks and the
// first eight extents.
constexpr size_t HFSP_FORK_LOGICAL_SIZE = 0;        // u64
constexpr size_t HFSP_FORK_CLUMP_SIZE = 8;          // u32
constexpr size_t HFSP_FORK_TOTAL_BLOCKS = 12;       // u32
constexpr size_t HFSP_FORK_EXTENTS = 16;            // 8 extents of (u32 start block, u32 block count)
constexpr size_t HFSP_FORK_BYTES = 80;
constexpr size_t HFSP_EXTENT_BYTES = 8;
constexpr int HFSP_FORK_EXTENT_COUNT = 8;

constexpr u16 HFSP_SIGNATURE_HFSPLUS = 0x482B;      // "H+"
constexpr u16 HFSP_SIGNATURE_HFSX = 0x4858;         // "HX"
constexpr u16 HFSP_VERSION_HFSPLUS = 4;
constexpr u16 HFSP_VERSION_HFSX = 5;
