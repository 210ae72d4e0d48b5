// The on-disk layout of UDF (ECMA-167 with the UDF conventions): descriptor
// tags, the anchor, partition and logical volume descriptors, the file set
// descriptor, file identifiers, file entries, allocation descriptors and the
// virtual allocation table. Byte offsets inside a descriptor, little-endian.
#pragma once

#include "platform/ByteReader.h"
#include "platform/PlatformTypes.h"

#include <cstddef>

constexpr u32 UDF_BLOCK_BYTES = 2048;
constexpr u32 UDF_ANCHOR_SECTOR = 256;          // the anchor, sectors after the track start

// ---- descriptor tag (16 bytes at the start of every descriptor) ----
constexpr size_t UDF_TAG_ID = 0;                // u16
constexpr size_t UDF_TAG_VERSION = 2;           // u16, 2 (ECMA-167 2nd edition) or 3
constexpr size_t UDF_TAG_CHECKSUM = 4;          // u8, sum of the tag's other 15 bytes
constexpr size_t UDF_TAG_CRC = 8;               // u16, CRC of the descriptor body
constexpr size_t UDF_TAG_CRC_LENGTH = 10;       // u16, bytes of the body the CRC covers
constexpr size_t UDF_TAG_LOCATION = 12;         // u32, the descriptor's own logical block
constexpr size_t UDF_TAG_BYTES = 16;

constexpr u16 UDF_TAG_ANCHOR = 2;
constexpr u16 UDF_TAG_PARTITION = 5;
constexpr u16 UDF_TAG_LOGICAL_VOLUME = 6;
constexpr u16 UDF_TAG_TERMINATING = 8;
constexpr u16 UDF_TAG_FILE_SET = 256;
constexpr u16 UDF_TAG_FILE_ID = 257;
constexpr u16 UDF_TAG_FILE_ENTRY = 261;
constexpr u16 UDF_TAG_EXTENDED_FILE_ENTRY = 266;

// ---- anchor volume descriptor pointer ----
constexpr size_t UDF_AVDP_MAIN_LENGTH = 16;     // u32, bytes of the main descriptor sequence
constexpr size_t UDF_AVDP_MAIN_LOCATION = 20;   // u32, its first sector
constexpr size_t UDF_AVDP_RESERVE_LENGTH = 24;  // u32
constexpr size_t UDF_AVDP_RESERVE_LOCATION = 28;

// ---- partition descriptor ----
constexpr size_t UDF_PD_NUMBER = 22;            // u16
constexpr size_t UDF_PD_START = 188;            // u32, first sector of the partition
constexpr size_t UDF_PD_LENGTH = 192;           // u32, sectors
constexpr size_t UDF_PD_KEPT_BYTES = 512;

// ---- logical volume descriptor ----
constexpr size_t UDF_LVD_IDENTIFIER = 84;       // dstring, 128 bytes
constexpr size_t UDF_LVD_IDENTIFIER_BYTES = 128;
constexpr size_t UDF_LVD_BLOCK_SIZE = 212;      // u32
constexpr size_t UDF_LVD_FSD_LENGTH = 248;      // u32, extent of the file set descriptor (long_ad)
constexpr size_t UDF_LVD_FSD_BLOCK = 252;       // u32
constexpr char UDF_VIRTUAL_PARTITION_ID[] = "Virtual Partition";

// ---- file set descriptor ----
constexpr size_t UDF_FSD_ROOT_LENGTH = 400;     // u32, root directory ICB (long_ad)
constexpr size_t UDF_FSD_ROOT_BLOCK = 404;      // u32

// ---- file identifier descriptor ----
constexpr size_t UDF_FID_CHARACTERISTICS = 18;  // u8
constexpr size_t UDF_FID_NAME_LENGTH = 19;      // u8, L_FI
constexpr size_t UDF_FID_ICB_LENGTH = 20;       // u32, the file entry's extent (long_ad)
constexpr size_t UDF_FID_ICB_BLOCK = 24;        // u32
constexpr size_t UDF_FID_IMPL_USE_LENGTH = 36;  // u16, L_IU
constexpr size_t UDF_FID_IMPL_USE = 38;         // L_IU bytes, then the identifier
constexpr size_t UDF_FID_MIN_BYTES = 38;

constexpr u8 UDF_FID_HIDDEN = 0x01;
constexpr u8 UDF_FID_DIRECTORY = 0x02;
constexpr u8 UDF_FID_DELETED = 0x04;
constexpr u8 UDF_FID_PARENT = 0x08;

// Bytes of the FID at nOffset: 38 + L_IU + L_FI rounded up to 4.
inline u32 UdfFidTotalLength(const KByteReader& data, size_t nOffset)
{
    const u32 nBytes = UDF_FID_MIN_BYTES + data.U16Or(nOffset + UDF_FID_IMPL_USE_LENGTH) +
                       data.U8Or(nOffset + UDF_FID_NAME_LENGTH);
    return (nBytes + 3) & ~3u;
}

// ---- file entry and extended file entry ----
constexpr size_t UDF_FE_FILE_TYPE = 27;         // u8, in the ICB tag
constexpr size_t UDF_FE_ICB_FLAGS = 34;         // u16, allocation type in the low 3 bits
constexpr size_t UDF_FE_INFO_LENGTH = 56;       // u64, bytes of the file
constexpr size_t UDF_FE_BLOCKS_RECORDED = 64;   // u64
constexpr size_t UDF_FE_ACCESS_TIME = 72;
constexpr size_t UDF_FE_MODIFICATION_TIME = 84;
constexpr size_t UDF_FE_ATTRIBUTE_TIME = 96;
constexpr size_t UDF_FE_EA_LENGTH = 168;        // u32, L_EA
constexpr size_t UDF_FE_AD_LENGTH = 172;        // u32, L_AD
constexpr size_t UDF_FE_EA = 176;

constexpr size_t UDF_EFE_BLOCKS_RECORDED = 72;
constexpr size_t UDF_EFE_ACCESS_TIME = 80;
constexpr size_t UDF_EFE_MODIFICATION_TIME = 92;
constexpr size_t UDF_EFE_ATTRIBUTE_TIME = 116;
constexpr size_t UDF_EFE_EA_LENGTH = 208;
constexpr size_t UDF_EFE_AD_LENGTH = 212;
constexpr size_t UDF_EFE_EA = 216;

constexpr u8 UDF_FILE_TYPE_DIRECTORY = 4;
constexpr u8 UDF_FILE_TYPE_VAT = 248;

constexpr u16 UDF_AD_SHORT = 0;                 // 8 bytes: length, block
constexpr u16 UDF_AD_LONG = 1;                  // 16 bytes: length, block, partition, use
constexpr u16 UDF_AD_EXTENDED = 2;              // 20 bytes: length, recorded, information, block at 12
constexpr u16 UDF_AD_INLINE = 3;                // the data itself stands in the entry
constexpr size_t UDF_SHORT_AD_BYTES = 8;
constexpr size_t UDF_LONG_AD_BYTES = 16;
constexpr size_t UDF_EXTENDED_AD_BYTES = 20;
constexpr size_t UDF_EXTENDED_AD_BLOCK = 12;

// The two top bits of an extent length: its type.
constexpr u32 UDF_EXTENT_LENGTH_MASK = 0x3FFFFFFF;
constexpr u32 UDF_EXTENT_RECORDED = 0;          // allocated and recorded: data
constexpr u32 UDF_EXTENT_NOT_RECORDED = 1;      // allocated, not recorded: reads as zeros
constexpr u32 UDF_EXTENT_NOT_ALLOCATED = 2;     // a hole: reads as zeros
constexpr u32 UDF_EXTENT_CONTINUATION = 3;      // the next extent of allocation descriptors

// ---- timestamp (12 bytes) ----
constexpr size_t UDF_TS_YEAR = 2;               // u16
constexpr size_t UDF_TS_MONTH = 4;              // u8
constexpr size_t UDF_TS_DAY = 5;
constexpr size_t UDF_TS_HOUR = 6;
constexpr size_t UDF_TS_MINUTE = 7;
constexpr size_t UDF_TS_SECOND = 8;
constexpr size_t UDF_TS_BYTES = 12;

// ---- virtual allocation table ----
constexpr size_t UDF_VAT2_HEADER_LENGTH = 0;    // u16, UDF 2.x: bytes before the entries
constexpr size_t UDF_VAT2_IDENTIFIER = 4;       // the logical volume identifier
constexpr size_t UDF_VAT2_PREVIOUS = 132;       // u32, previous VAT's ICB, all ones when none
constexpr size_t UDF_VAT15_TRAILER_BYTES = 36;  // UDF 1.5: entries, then an identifier and a block

// Dstring compression ids: 8-bit characters or UCS-2 big-endian.
constexpr u8 UDF_CS0_8BIT = 8;
constexpr u8 UDF_CS0_16BIT = 16;
