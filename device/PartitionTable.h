// Partition discovery on one disk: the GPT, the MBR with its EBR chain, and
// deleted partitions whose boot sector still stands in a gap. The walks read
// through an ISectorReader in the disk's own sectors (any power of two from
// 512 bytes) and produce entries without readers. Every table field is
// untrusted: extents are kept inside the disk, chains and entry arrays are
// bounded, and a damaged table gives fewer entries, never a fault.
#pragma once

#include "device/SectorReader.h"
#include "device/VolumeInfo.h"

#include <vector>

// The disk the walks run on.
struct tagDiskLayout
{
    int nDeviceType = 0;       // DeviceType of the extents made
    int nDeviceIndex = 0;
    u64 u64TotalSectors = 0;   // in the reader's sectors
};

// An unpartitioned area: its first sector, and its length counted as one
// more than its free sectors (the measure the thresholds below apply to).
struct tagDiskGap
{
    u64 u64First = 0;
    u64 u64Length = 0;
};

constexpr int MAX_EBR_LINKS = 100;                 // EBRs followed in one chain
constexpr u64 MAX_GPT_ENTRY_SECTORS = 1024;        // larger entry arrays: not a GPT
constexpr i64 MIN_LEADING_GAP = 0x100000;          // gap before a single partition
constexpr i64 MIN_GAP = 0x200000;                  // gaps between and after partitions
constexpr u32 GAP_SEARCH_BLOCKS = 10;              // the gap's first 10 x 63 sectors are searched
constexpr u32 GAP_SEARCH_BLOCK_SECTORS = 63;
constexpr int MAX_GAP_SEARCH_PASSES = 256;

// A dynamic disk: every partition type byte of sector 0 is 0 or 0x42, and
// one is not 0.
bool IsDynamicDisk(ISectorReader& reader, const tagDiskLayout& disk);

// The PartitionType of the volume in (u64First, u64Count): its boot sector's
// type, or PT_HFSPLUS when it has an HFS+ header, else PT_UNKNOWN. pSector
// holds its first sector (nBytes of it).
int ClassifyPartition(ISectorReader& reader, const tagDiskLayout& disk, const u8* pSector, size_t nBytes,
                      u64 u64First, u64 u64Count);

// GPT partitions of the accepted types, in table order: 1 when the disk is a
// GPT disk, 0 (and nothing added) when it is not and the caller falls back to
// the MBR, 8 when memory runs out (partitions added so far stay). The primary
// table is used when its header CRC and its entry-array CRC match; else the
// backup table (header at the disk's last LBA, its own array) when both of
// its CRCs match; else the primary table as it stands. A sound header whose
// entry array has entries shorter than 128 bytes, spans more than
// MAX_GPT_ENTRY_SECTORS or lies outside the disk is not a GPT.
int ReadGptPartitions(ISectorReader& reader, const tagDiskLayout& disk, std::vector<tagVolumeInfo>& vecOut);

// MBR and EBR partitions (VT_BASIC), or one entry for the whole disk when its
// sector 0 is itself a FAT or NTFS boot sector: 0, 1627 when sector 0 cannot
// be read, 8 when memory runs out. An EBR chain stops after MAX_EBR_LINKS
// links, at an EBR it has visited before, at an unreadable EBR and at a link
// of type 0.
int ReadMbrPartitions(ISectorReader& reader, const tagDiskLayout& disk, std::vector<tagVolumeInfo>& vecOut);

// The gaps of a disk whose partitions are sorted by first sector.
std::vector<tagDiskGap> FindDiskGaps(const std::vector<tagVolumeInfo>& vecSorted, u64 u64TotalSectors);

// Sorts the disk's partitions by first sector, then searches the gaps for
// boot sectors of deleted NTFS and FAT32 partitions (VT_DELETED_PARTITION),
// one per pass, until a pass finds nothing; the list stays sorted. Only
// 512-byte sectors are searched. 0, or 8 when memory runs out.
int FindDeletedPartitions(ISectorReader& reader, const tagDiskLayout& disk, std::vector<tagVolumeInfo>& vecParts);

// Every partition of one disk, appended to vecOut: the GPT, else the MBR and
// the gap search. 0, 1627 when the disk's tables cannot be read, 8 when memory
// runs out (what was found is still appended).
int ReadDiskPartitions(ISectorReader& reader, const tagDiskLayout& disk, std::vector<tagVolumeInfo>& vecOut);
