/*
 * Decides whether a sector already in memory starts an NTFS, FAT32 or FAT16 volume, first by its
 * own fields, then by structures on the disk that those fields point to. Each Test function runs
 * the matching parameter check before it derives a sector number, so its divisors and buffer sizes
 * rest on values already bounded. The result is a plain yes or no, with no reason given for a
 * refusal, and nothing is kept between calls.
 */
#include "device/BootSectorTests.h"

#include "device/DiskChecks.h"
#include "device/FatLayout.h"
#include "device/NtfsLayout.h"
#include "platform/ByteReader.h"
#include "platform/Saturating.h"

namespace
{
constexpr u32 MAX_NTFS_RECORD_BYTES = 4096;

bool IsClusterSize(u8 n)
{
    // n & (n - 1) clears the lowest set bit: 8 & 7 is 0, but 6 & 5 is 4. Zero would pass that test
    // too, so it is refused by itself; ReadFat32Params divides by this value.
    return n != 0 && n <= FAT_MAX_SECTORS_PER_CLUSTER && (n & (n - 1)) == 0;
}

// Type, cluster size and sector size, common to every test.
bool CheckCommon(const KByteReader& r, int nType)
{
    // The length test comes first because GetBootSectorType gets the bare pointer and no size.
    if (!r.Has(0, BOOT_SECTOR_BYTES) || GetBootSectorType(r.Data()) != nType)
        return false;
    return IsClusterSize(r.U8Or(FAT_BPB_SECTORS_PER_CLUSTER)) && r.U16Or(FAT_BPB_BYTES_PER_SECTOR) == BOOT_SECTOR_BYTES;
}

// Bytes of one MFT file record, 0 when unusable (over 4,096 bytes is refused).
u32 NtfsRecordBytes(const KByteReader& r)
{
    // The byte is signed. A negative value is a power of two in bytes (0xF6 is -10, so 1,024
    // bytes); a positive one counts clusters (1 with 8 sectors per cluster is 4,096 bytes).
    const i8 v = static_cast<i8>(r.U8Or(NTFS_BOOT_RECORD_SIZE));
    u64 u64Bytes = 0;
    // -v can reach 128, and shifting a 64-bit value that far is undefined; from 32 on the size
    // becomes 0 and fails the range check below.
    if (v < 0)
        u64Bytes = -v < 32 ? 1ull << -v : 0;
    else
        u64Bytes = static_cast<u64>(v) * r.U8Or(NTFS_BOOT_SECTORS_PER_CLUSTER) * BOOT_SECTOR_BYTES;
    // The lower bound makes the record at least one sector to read; the upper one keeps it inside
    // the stack buffer of TestNtfsBootSector.
    if (u64Bytes < BOOT_SECTOR_BYTES || u64Bytes > MAX_NTFS_RECORD_BYTES)
        return 0;
    return static_cast<u32>(u64Bytes);
}

struct tagFat32Params
{
    u32 nSectorsPerCluster;
    u32 nReserved;
    u32 nFats;
    u64 u64Total;
    u64 u64SectorsPerFat;
    u32 nRootCluster;
};

bool ReadFat32Params(const KByteReader& r, tagFat32Params* pOut)
{
    if (!CheckCommon(r, PT_FAT32))
        return false;
    // Filled locally and copied out after the last check, so a refusal leaves *pOut as it was.
    tagFat32Params p{};
    p.nSectorsPerCluster = r.U8Or(FAT_BPB_SECTORS_PER_CLUSTER);
    p.nReserved = r.U16Or(FAT_BPB_RESERVED_SECTORS);
    p.nFats = r.U8Or(FAT_BPB_FAT_COUNT);
    if (p.nFats != 1 && p.nFats != 2)
        return false;
    p.u64Total = FatTotalSectorsOfBpb(r);
    if (p.u64Total == 0)
        return false;
    const u32 nFat16 = r.U16Or(FAT_BPB_SECTORS_PER_FAT_16);
    const u32 nFat32 = r.U32Or(FAT32_BPB_SECTORS_PER_FAT);
    // Either FAT size field may be used alone; when both are filled they must agree.
    if (nFat16 != 0 && nFat32 != 0 && nFat32 != nFat16)
        return false;
    p.u64SectorsPerFat = nFat16 != 0 ? nFat16 : nFat32;
    if (p.u64SectorsPerFat == 0)
        return false;
    p.nRootCluster = r.U32Or(FAT32_BPB_ROOT_CLUSTER);
    // Cluster numbers start at 2, and TestFat32BootSector subtracts 2 from this one. The upper
    // bound is rough, as it counts the whole volume: 100,000 sectors at 8 per cluster allow
    // numbers up to 12,499.
    if (p.nRootCluster <= 1 || p.nRootCluster >= p.u64Total / p.nSectorsPerCluster)
        return false;
    *pOut = p;
    return true;
}

bool ReaderHas512ByteSectors(ISectorReader& reader)
{
    // The tests use sector numbers from the boot fields as reader sectors without conversion, and
    // size their buffers in 512-byte units.
    return reader.GetBytesPerSector() == BOOT_SECTOR_BYTES;
}

// The first FAT sector of a FAT16 volume: F8 FF FF, bit 0 of byte 3 set.
bool IsFat16FatStart(ISectorReader& reader, u64 u64Sector)
{
    u8 sector[BOOT_SECTOR_BYTES];
    if (reader.ReadSectors(u64Sector, sector, 1) != 0)
        return false;
    // The upper bits of byte 3 are left open because FAT16 keeps its clean-shutdown and disk-error
    // flags there; a volume that was not unmounted properly still passes.
    return sector[0] == 0xF8 && sector[1] == 0xFF && sector[2] == 0xFF && (sector[3] & 1) != 0;
}
}  // namespace

bool CheckNtfsBootParameters(const u8* pSector, size_t nBytes)
{
    const KByteReader r(pSector, nBytes);
    return CheckCommon(r, PT_NTFS) && NtfsRecordBytes(r) != 0;
}

bool CheckFat32BootParameters(const u8* pSector, size_t nBytes)
{
    tagFat32Params params;
    return ReadFat32Params(KByteReader(pSector, nBytes), &params);
}

bool CheckFat16BootParameters(const u8* pSector, size_t nBytes)
{
    const KByteReader r(pSector, nBytes);
    if (!CheckCommon(r, PT_FAT16))
        return false;
    const u8 nFats = r.U8Or(FAT_BPB_FAT_COUNT);
    return nFats == 1 || nFats == 2;
}

bool TestNtfsBootSector(ISectorReader& reader, u64 u64Sector, const u8* pSector, size_t nBytes)
{
    const KByteReader boot(pSector, nBytes);
    if (!ReaderHas512ByteSectors(reader) || !CheckNtfsBootParameters(pSector, nBytes))
        return false;
    const u32 nRecordBytes = NtfsRecordBytes(boot);
    u64 u64Offset = 0, u64Mft = 0;
    // The cluster number is a 64-bit disk field, so a wrapped product or sum would point at an
    // unrelated sector. Cluster 786,432 at 8 sectors per cluster in a volume at sector 2,048 gives
    // sector 6,293,504.
    if (__builtin_mul_overflow(boot.U64Or(NTFS_BOOT_MFT_CLUSTER), u64(boot.U8Or(NTFS_BOOT_SECTORS_PER_CLUSTER)), &u64Offset) ||
        !CheckedAdd(u64Sector, u64Offset, &u64Mft))
        return false;
    alignas(8) u8 record[MAX_NTFS_RECORD_BYTES];
    if (reader.ReadSectors(u64Mft, record, nRecordBytes / BOOT_SECTOR_BYTES) != 0)
        return false;
    if (!CheckNtfsFileRecord(record, nRecordBytes, 0))
        return false;
    const u8* pAttr = FindNtfsAttribute(record, NTFS_ATTR_FILE_NAME, 0, static_cast<int>(nRecordBytes));
    // The size computed next is the distance from pAttr to the end of the record, which makes
    // sense only for a pointer inside it.
    if (!pAttr || pAttr < record || pAttr >= record + nRecordBytes)
        return false;
    const KByteReader attr(pAttr, static_cast<size_t>(record + nRecordBytes - pAttr));
    // A missing flag byte reads as 1 and is refused. The value of a non-resident attribute lies
    // outside the record, so there would be no name to compare here.
    if (attr.U8Or(NTFS_ATTR_NON_RESIDENT, 1) != 0)
        return false;
    const u32 nValueLength = attr.U32Or(NTFS_ATTR_VALUE_LENGTH);
    const KByteReader value = attr.Sub(attr.U16Or(NTFS_ATTR_VALUE_OFFSET), nValueLength);
    // "$MFT" as UTF-16 little-endian, without a terminator.
    static const u8 kMft[] = {'$', 0, 'M', 0, 'F', 0, 'T', 0};
    // The name length counts characters, not bytes; four of them are the eight bytes compared.
    return value.U8Or(NTFS_FN_NAME_LENGTH) >= 4 && value.Equals(NTFS_FN_NAME, kMft, sizeof(kMft));
}

bool TestFat32BootSector(ISectorReader& reader, u64 u64Sector, const u8* pSector, size_t nBytes)
{
    tagFat32Params p;
    if (!ReaderHas512ByteSectors(reader) || !ReadFat32Params(KByteReader(pSector, nBytes), &p))
        return false;
    // Sectors before the data area; a volume smaller than that is not FAT32.
    const u64 u64Meta = p.nReserved + p.nFats * p.u64SectorsPerFat;
    // Also keeps the subtraction in the next step from wrapping.
    if (u64Meta >= p.u64Total)
        return false;
    const u32 nClusterCount = static_cast<u32>((p.u64Total - u64Meta) / p.nSectorsPerCluster);
    u64 u64Root = 0;
    // Cluster 2 is the first of the data area. With 32 reserved sectors, two FATs of 1,000 and 8
    // sectors per cluster, the data area starts 2,032 sectors after the boot sector and cluster 5
    // at 2,032 + 3 * 8 = 2,056.
    if (!CheckedAdd(u64Sector, u64Meta + u64(p.nRootCluster - 2) * p.nSectorsPerCluster, &u64Root))
        return false;
    // A cluster is at most 128 sectors: held on the stack, so no failed
    // allocation can hide a volume that is there.
    const size_t nClusterBytes = size_t(p.nSectorsPerCluster) * BOOT_SECTOR_BYTES;
    u8 cluster[FAT_MAX_SECTORS_PER_CLUSTER * BOOT_SECTOR_BYTES];
    if (reader.ReadSectors(u64Root, cluster, p.nSectorsPerCluster) != 0)
        return false;
    for (size_t n = 0; n + FAT_DIR_ENTRY_BYTES <= nClusterBytes; n += FAT_DIR_ENTRY_BYTES)
    {
        const u8* pEntry = cluster + n;
        // 0xE5 marks a deleted entry and 0 an unused one; both are skipped, so a root cluster
        // without any used entry passes.
        if (pEntry[0] != 0xE5 && pEntry[0] != 0 && !IsValidFatDirEntry(pEntry, nClusterCount))
            return false;
    }
    u64 u64Backup = 0;
    u8 backup[BOOT_SECTOR_BYTES];
    if (!CheckedAdd(u64Sector, FAT32_DEFAULT_BACKUP_BOOT, &u64Backup) || reader.ReadSectors(u64Backup, backup, 1) != 0)
        return false;
    // The backup is held to the same parameter rules but not compared with the first sector.
    return CheckFat32BootParameters(backup, sizeof(backup));
}

bool TestFat16BootSector(ISectorReader& reader, u64 u64Sector, const u8* pSector, size_t nBytes)
{
    const KByteReader boot(pSector, nBytes);
    if (!ReaderHas512ByteSectors(reader) || !CheckFat16BootParameters(pSector, nBytes))
        return false;
    u64 u64Fat1 = 0, u64Fat2 = 0;
    // The reserved sectors include the boot sector itself: a volume at sector 63 with one reserved
    // sector has its first FAT at 64, and with 250 sectors per FAT the second at 314.
    if (!CheckedAdd(u64Sector, boot.U16Or(FAT_BPB_RESERVED_SECTORS), &u64Fat1) || !IsFat16FatStart(reader, u64Fat1))
        return false;
    // A volume made with one FAT has nothing to compare after it.
    if (boot.U8Or(FAT_BPB_FAT_COUNT) == 1)
        return true;
    return CheckedAdd(u64Fat1, boot.U16Or(FAT_BPB_SECTORS_PER_FAT_16), &u64Fat2) && IsFat16FatStart(reader, u64Fat2);
}

u64 NtfsBootTotalSectors(const u8* pSector, size_t nBytes)
{
    // The sector type is not looked at, so the number means something only after
    // CheckNtfsBootParameters has passed.
    return KByteReader(pSector, nBytes).U64Or(NTFS_BOOT_TOTAL_SECTORS);
}

u64 FatBootTotalSectors(const u8* pSector, size_t nBytes)
{
    return FatTotalSectorsOfBpb(KByteReader(pSector, nBytes));
}
