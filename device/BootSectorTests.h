// Boot-sector tests shared by the gap search of the volume list and the
// lost-partition quick scanner. A test looks at one boot sector already read
// (pSector, nBytes of it, which lay at absolute sector u64Sector of the
// reader) and reads through the reader the structures that confirm it. The
// tests accept only 512-byte file-system sectors; a failed read fails a test.
// A quick scanner holding a disk reader wraps it: KVolumeSectorReader r(pDisk).
#pragma once

#include "device/SectorReader.h"

#include <cstddef>

constexpr u32 BOOT_SECTOR_BYTES = 512;

// Parameter checks of the boot sector alone (no reads). NTFS: type, sectors
// per cluster a power of two up to 128, 512 bytes per sector, a usable
// file-record size. FAT32: the same plus one or two FATs, total sectors and
// sectors per FAT present and consistent, root cluster inside the volume.
// FAT16: type, cluster size, 512 bytes per sector, one or two FATs.
bool CheckNtfsBootParameters(const u8* pSector, size_t nBytes);
bool CheckFat32BootParameters(const u8* pSector, size_t nBytes);
bool CheckFat16BootParameters(const u8* pSector, size_t nBytes);

// NTFS: the parameters, and MFT record 0 passes the file-record check and its
// first $FILE_NAME begins with "$MFT".
bool TestNtfsBootSector(ISectorReader& reader, u64 u64Sector, const u8* pSector, size_t nBytes);
// FAT32: the parameters, every used entry of the root directory's first
// cluster is a valid directory entry, and the backup boot sector six sectors
// further passes the parameter checks.
bool TestFat32BootSector(ISectorReader& reader, u64 u64Sector, const u8* pSector, size_t nBytes);
// FAT16: the parameters, and the first FAT (and the second, when the volume
// has two) begins F8 FF FF with bit 0 of its fourth byte set.
bool TestFat16BootSector(ISectorReader& reader, u64 u64Sector, const u8* pSector, size_t nBytes);

// Total sectors of an NTFS boot sector (u64 at 40); 0 when not readable.
u64 NtfsBootTotalSectors(const u8* pSector, size_t nBytes);
// Total sectors of a FAT boot sector by the BPB rule: the u16 at 19, or the
// u32 at 32 when that is 0 (FatTotalSectorsOfBpb).
u64 FatBootTotalSectors(const u8* pSector, size_t nBytes);
