// The on-disk layout of ISO 9660 and its Joliet extension: volume
// descriptors, directory records and path-table records. Byte offsets,
// little-endian unless a field says big-endian; sectors of 2,048 bytes.
#pragma once

#include "platform/ByteReader.h"
#include "platform/PlatformTypes.h"

#include <cstddef>

constexpr u32 ISO_SECTOR_BYTES = 2048;
constexpr u32 ISO_DESCRIPTORS_START = 16;        // first volume descriptor, sectors after the session start
constexpr u32 ISO_DESCRIPTORS_MAX = 20;          // descriptors read before giving up

// ---- volume descriptor ----
constexpr size_t ISO_VD_TYPE = 0;                // u8
constexpr size_t ISO_VD_ID = 1;                  // 5 bytes, "CD001"
constexpr size_t ISO_VD_VERSION = 6;             // u8
constexpr size_t ISO_VD_FLAGS = 7;               // u8, supplementary: bit 0 set = escapes not all ISO 2375
constexpr size_t ISO_VD_VOLUME_ID = 40;          // 32 bytes (Joliet: 16 UCS-2 big-endian characters)
constexpr size_t ISO_VD_VOLUME_ID_BYTES = 32;
constexpr size_t ISO_VD_SPACE_SIZE = 80;         // u32, sectors of the volume
constexpr size_t ISO_VD_ESCAPES = 88;            // 32 bytes, supplementary: escape sequences
constexpr size_t ISO_VD_BLOCK_SIZE = 128;        // u16
constexpr size_t ISO_VD_PATH_TABLE_SIZE = 132;   // u32, bytes
constexpr size_t ISO_VD_PATH_TABLE_L = 140;      // u32, sector of the little-endian path table
constexpr size_t ISO_VD_ROOT_RECORD = 156;       // 34 bytes, directory record of the root
constexpr size_t ISO_VD_KEPT_BYTES = 813;        // the part of a descriptor the reader keeps

constexpr u8 ISO_VD_PRIMARY = 1;
constexpr u8 ISO_VD_SUPPLEMENTARY = 2;
constexpr u8 ISO_VD_TERMINATOR = 255;
constexpr char ISO_STANDARD_ID[] = "CD001";

// The three Joliet escape sequences (UCS-2 levels 1 to 3): "%/@", "%/C", "%/E"
// followed by a zero byte, read as a u32.
constexpr u32 JOLIET_ESCAPE_LEVEL1 = 0x402F25;
constexpr u32 JOLIET_ESCAPE_LEVEL2 = 0x432F25;
constexpr u32 JOLIET_ESCAPE_LEVEL3 = 0x452F25;

inline bool IsIsoVolumeDescriptor(const KByteReader& vd)
{
    return vd.Equals(ISO_VD_ID, ISO_STANDARD_ID, 5);
}

inline bool IsJolietDescriptor(const KByteReader& vd)
{
    if (vd.U8Or(ISO_VD_TYPE) != ISO_VD_SUPPLEMENTARY || (vd.U8Or(ISO_VD_FLAGS) & 1))
        return false;
    const u32 nEscape = vd.U32Or(ISO_VD_ESCAPES);
    return nEscape == JOLIET_ESCAPE_LEVEL1 || nEscape == JOLIET_ESCAPE_LEVEL2 || nEscape == JOLIET_ESCAPE_LEVEL3;
}

// ---- directory record ----
constexpr size_t ISO_DR_LENGTH = 0;              // u8, bytes of the record; 0 ends the sector's records
constexpr size_t ISO_DR_EXT_ATTR_LENGTH = 1;     // u8
constexpr size_t ISO_DR_EXTENT = 2;              // u32, first sector of the data
constexpr size_t ISO_DR_DATA_LENGTH = 10;        // u32, bytes
constexpr size_t ISO_DR_DATE = 18;               // 7 bytes: years since 1900, month, day, hour, minute, second, zone
constexpr size_t ISO_DR_FLAGS = 25;              // u8
constexpr size_t ISO_DR_NAME_LENGTH = 32;        // u8
constexpr size_t ISO_DR_NAME = 33;               // the identifier
constexpr size_t ISO_DR_MIN_BYTES = 34;          // a record with a one-byte identifier

constexpr u8 ISO_FLAG_HIDDEN = 0x01;
constexpr u8 ISO_FLAG_DIRECTORY = 0x02;
constexpr u8 ISO_FLAG_ASSOCIATED = 0x04;
constexpr u8 ISO_FLAG_MULTI_EXTENT = 0x80;

// The identifiers of the "." and ".." records.
constexpr u8 ISO_NAME_SELF = 0x00;
constexpr u8 ISO_NAME_PARENT = 0x01;

// The 7-byte recording date as it stands in a record.
struct IsoRecordDate
{
    u8 nYears;   // since 1900
    u8 nMonth;
    u8 nDay;
    u8 nHour;
    u8 nMinute;
    u8 nSecond;
    i8 nZone;    // offset from Greenwich in 15-minute units
};

inline IsoRecordDate IsoDateAt(const u8* p)
{
    return {p[0], p[1], p[2], p[3], p[4], p[5], static_cast<i8>(p[6])};
}

// The record length of the record at nOffset of a sector when the whole record,
// its identifier included, lies inside the sector; 0 otherwise (the end of
// the sector's records, or a damaged record).
inline u32 IsoRecordLengthAt(const KByteReader& sector, size_t nOffset)
{
    const u8 nLength = sector.U8Or(nOffset);
    if (nLength < ISO_DR_MIN_BYTES - 1 || !sector.Has(nOffset, nLength))
        return 0;
    const u8 nNameLength = sector.U8Or(nOffset + ISO_DR_NAME_LENGTH);
    if (ISO_DR_NAME + nNameLength > nLength)
        return 0;
    return nLength;
}

// ---- path-table record ----
constexpr size_t ISO_PT_NAME_LENGTH = 0;         // u8
constexpr size_t ISO_PT_EXT_ATTR_LENGTH = 1;     // u8
constexpr size_t ISO_PT_EXTENT = 2;              // u32, the directory's first sector
constexpr size_t ISO_PT_PARENT = 6;              // u16, number (from 1) of the parent's path-table record
constexpr size_t ISO_PT_NAME = 8;

// Longest path table read in one piece; real tables of 100,000 folders are a few MB.
constexpr u32 ISO_MAX_PATH_TABLE_BYTES = 64u << 20;
