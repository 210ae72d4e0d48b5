// The header that every record of a record store begins with, followed by the
// reader's own tail. In memory the name is a real pointer into the store's name
// pool, so the packed header is 47 bytes here; the result file keeps the
// 43-byte layout with 4 bytes at offset 2 written as zero.
#pragma once

#include "platform/PlatformTypes.h"

#pragma pack(push, 1)
struct tagFileNodeHeader
{
    u16 wFlags;              // which fields are valid (RF_*)
    char* pszName;           // zero-terminated name in the store's name pool
    u64 u64Size;             // size in bytes (treated as signed by the tree builder)
    FILETIME ftCreation;
    FILETIME ftModification;
    u64 u64FirstSector;      // first data sector relative to the volume; all ones when none
    u16 wAttributes;         // FA_* bits
    u8 bySource;             // RS_* bits
    u8 byNameLength;         // 255 when the name is longer than 254
    u8 byReserved;
};
#pragma pack(pop)

static_assert(sizeof(tagFileNodeHeader) == 47, "packed record header");

constexpr int FILE_NODE_HEADER_SIZE = sizeof(tagFileNodeHeader);  // in memory
constexpr int STORED_FILE_NODE_HEADER_SIZE = 43;                  // in result files

// wFlags
constexpr u16 RF_ALWAYS = 0x01;
constexpr u16 RF_SIZE_VALID = 0x02;
constexpr u16 RF_ATTRIBUTES_VALID = 0x04;
constexpr u16 RF_CREATION_VALID = 0x08;
constexpr u16 RF_MODIFICATION_VALID = 0x10;
constexpr u16 RF_HFSPLUS = 0x20;
constexpr u16 RF_ALWAYS_HIGH = 0x80;

// wAttributes
constexpr u16 FA_FOLDER = 0x10;
constexpr u16 FA_ENCRYPTED = 0x40;
constexpr u16 FA_COMPRESSED = 0x800;
constexpr u16 FA_CD_AUDIO_TRACK = 0x1000;
constexpr u16 FA_CD_DATA_TRACK = 0x2000;

// bySource
constexpr u8 RS_NORMAL = 0x01;
constexpr u8 RS_DELETED = 0x02;
constexpr u8 RS_RAW = 0x04;
constexpr u8 RS_LOST = 0x08;
constexpr u8 RS_LOCAL_TIME = 0x10;
constexpr u8 RS_FAT = 0x20;
constexpr u8 RS_ISO_ROOT = 0x40;
constexpr u8 RS_JOLIET_ROOT = 0x80;

constexpr u64 NO_FIRST_SECTOR = ~0ULL;

// The tail of a record begins right after the in-memory header.
inline u8* RecordTail(tagFileNodeHeader* pRecord)
{
    return reinterpret_cast<u8*>(pRecord) + FILE_NODE_HEADER_SIZE;
}
inline const u8* RecordTail(const tagFileNodeHeader* pRecord)
{
    return reinterpret_cast<const u8*>(pRecord) + FILE_NODE_HEADER_SIZE;
}
