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

// B-tree nodes: a 14-byte descriptor, records from byte 14 on, and a table of
// u16 record offsets at the end of the node, record 0 last; the entry after
// the last record holds the offset of the free space.
constexpr size_t HFSP_NODE_FORWARD_LINK = 0;        // u32
constexpr size_t HFSP_NODE_BACKWARD_LINK = 4;       // u32
constexpr size_t HFSP_NODE_KIND = 8;                // s8
constexpr size_t HFSP_NODE_HEIGHT = 9;              // u8
constexpr size_t HFSP_NODE_RECORD_COUNT = 10;       // u16
constexpr size_t HFSP_NODE_RESERVED = 12;           // u16
constexpr size_t HFSP_NODE_DESCRIPTOR_BYTES = 14;
constexpr i8 HFSP_KIND_LEAF = -1;
constexpr i8 HFSP_KIND_INDEX = 0;
constexpr i8 HFSP_KIND_HEADER = 1;
constexpr i8 HFSP_KIND_MAP = 2;
constexpr u32 HFSP_MIN_NODE_BYTES = 512;
constexpr u32 HFSP_MAX_NODE_BYTES = 32768;

// The header node: its first record (the header record) at byte 14, the
// user-data record at 120 and the node-use map from byte 248 to the offset table.
constexpr size_t HFSP_HEADER_TREE_DEPTH = 14;       // u16
constexpr size_t HFSP_HEADER_ROOT_NODE = 16;        // u32
constexpr size_t HFSP_HEADER_LEAF_RECORDS = 20;     // u32
constexpr size_t HFSP_HEADER_FIRST_LEAF = 24;       // u32
constexpr size_t HFSP_HEADER_LAST_LEAF = 28;        // u32
constexpr size_t HFSP_HEADER_NODE_SIZE = 32;        // u16
constexpr size_t HFSP_HEADER_MAX_KEY_LENGTH = 34;   // u16
constexpr size_t HFSP_HEADER_TOTAL_NODES = 36;      // u32
constexpr size_t HFSP_HEADER_FREE_NODES = 40;       // u32
constexpr size_t HFSP_HEADER_MAP_RECORD = 248;      // the first node-use bitmap, most significant bit first

// Catalog keys: u16 key length, u32 parent id, then the name as u16 length
// and that many UTF-16BE units.
constexpr size_t HFSP_CKEY_LENGTH = 0;              // u16, bytes after this field
constexpr size_t HFSP_CKEY_PARENT_ID = 2;           // u32
constexpr size_t HFSP_CKEY_NAME_LENGTH = 6;         // u16, in UTF-16 units
constexpr size_t HFSP_CKEY_NAME = 8;
constexpr u32 HFSP_MAX_NAME_UNITS = 255;

// Catalog record types.
constexpr u16 HFSP_RECORD_FOLDER = 1;
constexpr u16 HFSP_RECORD_FILE = 2;
constexpr u16 HFSP_RECORD_FOLDER_THREAD = 3;
constexpr u16 HFSP_RECORD_FILE_THREAD = 4;

// Folder and file records, from the record type on.
constexpr size_t HFSP_CREC_TYPE = 0;                // u16
constexpr size_t HFSP_CREC_ID = 8;                  // u32, the folder's or file's catalog node id
constexpr size_t HFSP_CREC_CREATE_DATE = 12;        // u32
constexpr size_t HFSP_CREC_MODIFY_DATE = 16;        // u32, content modified
constexpr size_t HFSP_FOLDER_RECORD_BYTES = 88;
constexpr size_t HFSP_FILE_DATA_FORK = 88;          // fork data
constexpr size_t HFSP_FILE_RESOURCE_FORK = 168;     // fork data
constexpr size_t HFSP_FILE_RECORD_BYTES = 248;
// Thread records: u16 type, u16 reserved, u32 parent id, the name.
constexpr size_t HFSP_THREAD_PARENT_ID = 4;
constexpr size_t HFSP_THREAD_NAME_LENGTH = 8;
constexpr size_t HFSP_THREAD_FIXED_BYTES = 10;

// Extents-overflow keys (12 bytes): u16 key length 10, u8 fork type, u8 pad,
// u32 file id, u32 start block; the record: eight extents (64 bytes).
constexpr size_t HFSP_EKEY_LENGTH = 0;              // u16
constexpr size_t HFSP_EKEY_FORK_TYPE = 2;           // u8, 0x00 data, 0xFF resource
constexpr size_t HFSP_EKEY_PAD = 3;
constexpr size_t HFSP_EKEY_FILE_ID = 4;             // u32
constexpr size_t HFSP_EKEY_START_BLOCK = 8;         // u32
constexpr size_t HFSP_EKEY_BYTES = 12;
constexpr u16 HFSP_EKEY_LENGTH_VALUE = 10;
constexpr size_t HFSP_EXTENT_RECORD_BYTES = 64;
constexpr u8 HFSP_FORK_DATA = 0x00;
constexpr u8 HFSP_FORK_RESOURCE = 0xFF;

// Reserved catalog node ids.
constexpr u32 HFSP_CNID_ROOT_PARENT = 1;
constexpr u32 HFSP_CNID_ROOT_FOLDER = 2;
constexpr u32 HFSP_CNID_EXTENTS_FILE = 3;
constexpr u32 HFSP_CNID_CATALOG_FILE = 4;

// The FILETIME of 1904-01-01 00:00 UTC, where HFS+ dates begin.
constexpr u64 HFSP_EPOCH_FILETIME = 95616288000000000ULL;
