// The HFS+ structures the reader keeps and the checks of what it reads: the
// volume header, B-tree node descriptors and offset tables, fork data, and the
// records of the result file (found volumes, node hits, the extents index).
#pragma once

#include "platform/PlatformTypes.h"

#include <cstddef>
#include <vector>

#pragma pack(push, 1)
struct HfsExtent
{
    u32 nStartBlock;
    u32 nBlockCount;
};

// A fork in host byte order (80 bytes).
struct HfsForkData
{
    u64 u64LogicalSize;
    u32 nClumpSize;
    u32 nTotalBlocks;
    HfsExtent extents[8];
};

// A volume: the current one or one the full scan found (288 bytes, stored
// byte for byte in result files).
struct HfsVolumeRecord
{
    u32 nValid;
    u32 nReserved;
    u64 u64StartSector;        // first sector on the volume reader
    u64 u64Sectors;
    u32 nSectorsPerBlock;
    u32 nCatalogNodeSectors;   // 0 when not learned
    u32 nExtentsNodeSectors;   // 0 when not learned
    u32 nScore;                // files + 2 x folders
    u32 nFiles;
    u32 nFolders;
    HfsForkData forkExtents;
    HfsForkData forkCatalog;
    HfsForkData forkAttributes;
};

// One leaf record of the extents-overflow file (32 bytes).
struct HfsExtentIndexEntry
{
    u32 nForkType;             // 0x00 data, 0xFF resource
    u32 nFileId;
    u32 nStartBlock;           // the first file block the record covers
    u32 nBlocks;               // the sum of its eight block counts
    u64 u64NodeSector;
    u32 nRecordOffset;         // byte offset of the record's key from that sector
    u32 nReserved;
};

// A B-tree node the full scan met (24 bytes).
struct HfsNodeHit
{
    u64 u64Sector;
    u32 nNodeSectors;
    u32 nFiles;                // catalog nodes only
    u32 nFolders;
    u32 nReserved;
};
#pragma pack(pop)

static_assert(sizeof(HfsForkData) == 80);
static_assert(sizeof(HfsVolumeRecord) == 288);
static_assert(offsetof(HfsVolumeRecord, forkExtents) == 48);
static_assert(offsetof(HfsVolumeRecord, forkCatalog) == 128);
static_assert(offsetof(HfsVolumeRecord, forkAttributes) == 208);
static_assert(sizeof(HfsExtentIndexEntry) == 32);
static_assert(sizeof(HfsNodeHit) == 24);

// True for a volume header of HFS+ (signature "H+", version 4) or HFSX ("HX",
// version 5) with a block size that is a power of two from 512 to 65,536,
// whatever system last mounted the volume. Needs 512 bytes.
bool CheckVolumeHeader(const u8* pHeader, size_t nBytes);

// The fork data at pFork (80 big-endian bytes) in host order.
HfsForkData SwapForkData(const u8* pFork);
// Eight extents at pExtents (64 big-endian bytes) in host order.
void SwapExtentRecord(const u8* pExtents, HfsExtent* pOut);

// FILETIME of an HFS+ date (unsigned seconds since 1904-01-01 00:00 UTC).
FILETIME HfsTimeToFileTime(u32 nSeconds);

// A node size a B-tree may have: a power of two from 512 to 32,768 bytes.
bool IsValidNodeSize(u32 nBytes);

// The offset of record nIndex from the node's offset table (record 0 in the
// last two bytes), or 0 when the table entry lies outside the node or before
// the records. nIndex may equal the record count (the free-space offset).
u32 RecordOffset(const u8* pNode, size_t nBytes, u32 nIndex);

// True when a B-tree's node-use map marks node nNode free; a node past the
// end of the map counts as used.
bool IsNodeMarkedFree(const std::vector<u8>& vecMap, u64 u64Node);

// Node descriptor tests over the first bytes of a node (see the reader).
bool IsHeaderNode(const u8* pNode, size_t nBytes);
bool IsCatalogNode(const u8* pNode, size_t nBytes);
bool IsExtentsLeafNode(const u8* pNode, size_t nBytes);

// The node size a header node gives (u16 at byte 32), 0 when it is no header
// node or the size is not a valid one.
u32 HeaderNodeSize(const u8* pNode, size_t nBytes);
