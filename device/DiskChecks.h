// Recognition and validation of on-disk structures shared by the volume list,
// the quick scanner and the FAT and NTFS readers. Every function
// reads only inside the bytes it is given (the size passed, or the fixed size
// of the structure: 512 for a boot sector, 32 for a FAT entry, 11 for a short
// name) and never faults on damaged data.
#pragma once

#include "device/NtfsLayout.h"
#include "device/VolumeInfo.h"
#include "platform/PlatformTypes.h"

#include <cstddef>

// "FAT12   " / "FAT16   " at 54, "FAT32   " at 82, "NTFS    " at 3, tested in
// this order; PT_UNKNOWN otherwise, or when nBytes is below 512 or pSector null.
int GetBootSectorType(const u8* pSector, size_t nBytes = 512);

// The file-record check: header and update sequence (bHeaderOnly), or also the
// fix-ups applied in place and every attribute walked. 1 or 0. The update
// sequence array must lie inside the record and before the first sector's
// check bytes; an attribute must lie inside the record (a length of 0, below
// the 16-byte common header, or past the record refuses it); a $FILE_NAME
// name must lie inside its value.
int CheckNtfsFileRecord(u8* pRecord, u32 nBytes, int bHeaderOnly);
// Replaces the last two bytes of each of the (update sequence count - 1)
// sectors by the update sequence entries. 0 when nBytes does not hold those
// sectors or the array lies outside the first sector or nBytes.
int NtfsApplyFixups(u8* pRecord, int nBytes);
// The nNth (from 0) attribute of type nType, or null. The walk ends at the
// end marker, at nRecordBytes or the bytes allocated, and at an attribute of
// length 0 or whose length runs past the record. A non-resident attribute is
// returned as found (it lies inside the record); a resident one only when it
// passes CheckNtfsAttributeBounds.
const u8* FindNtfsAttribute(const u8* pRecord, u32 nType, int nNth, int nRecordBytes);
u8* FindNtfsAttribute(u8* pRecord, u32 nType, int nNth, int nRecordBytes);
// A resident attribute lies inside the record (after its first byte), its
// value offset, length and value length are nonzero, and its value and name
// lie inside the attribute. 1 or 0, by arithmetic on offsets only.
int CheckNtfsAttributeBounds(const u8* pRecord, int nRecordBytes, const u8* pAttribute);

// The 11 name bytes are above 0x19 (a first byte 0x05, which stands for
// 0xE5, aside) and none is '"', '*', '/', ':', '<', '>', '?', '\\', '|' or 0xFF.
int IsValidFatShortName(const u8* pEntry);
// A plausible 32-byte FAT directory entry. nClusterCount is the number of data
// clusters (numbered 2 to nClusterCount + 1), 0 when not known.
int IsValidFatDirEntry(const u8* pEntry, u32 nClusterCount);
