#include "device/FreeClusterMaps.h"

#include "device/DiskChecks.h"
#include "device/FatLayout.h"
#include "device/NtfsLayout.h"
#include "device/VolumeIO.h"
#include "platform/ByteReader.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace
{
constexpr u32 SECTOR_BYTES = 512;
constexpr u32 MAX_FILE_RECORD_BYTES = 4096;
constexpr u32 NTFS_BITMAP_PIECE_SECTORS = 126;
// FAT sectors read at a time.
constexpr u32 FAT_PIECE_SECTORS = 1024;

bool ValidSectorsPerCluster(u8 nValue)
{
    return nValue != 0 && nValue <= FAT_MAX_SECTORS_PER_CLUSTER && (nValue & (nValue - 1)) == 0;
}

// Every read of the loaders is of 512-byte sectors: a volume with other
// sectors gets no map (and a sector read never overruns a 512-byte buffer).
bool Has512ByteSectors(IVolumeIO* pVolumeIo)
{
    DiskGeometry geometry{};
    return pVolumeIo && pVolumeIo->GetGeometry(&geometry) == 0 && geometry.nBytesPerSector == SECTOR_BYTES;
}

// The checks every loader begins with.
bool CommonChecks(IVolumeIO* pVolumeIo, const DBR& dbr, int nType, bool bFat)
{
    if (!Has512ByteSectors(pVolumeIo))
        return false;
    const KByteReader r(dbr.abBytes, sizeof dbr.abBytes);
    if (GetBootSectorType(dbr.abBytes, sizeof dbr.abBytes) != nType ||
        !ValidSectorsPerCluster(r.U8Or(FAT_BPB_SECTORS_PER_CLUSTER)) ||
        r.U16Or(FAT_BPB_BYTES_PER_SECTOR) != SECTOR_BYTES)
        return false;
    const u8 nFats = r.U8Or(FAT_BPB_FAT_COUNT);
    return !bFat || nFats == 1 || nFats == 2;
}

bool ReadVolume(IVolumeIO* pVolumeIo, u64 u64Lba, void* pBuffer, u32 nSectors)
{
    return pVolumeIo && pVolumeIo->ReadSectors(u64Lba, pBuffer, nSectors) == 0;
}

// The volume's size in sectors, 0 when unknown.
u64 VolumeSectors(IVolumeIO* pVolumeIo)
{
    DiskGeometry geometry{};
    return pVolumeIo && pVolumeIo->GetGeometry(&geometry) == 0 ? geometry.u64TotalSectors : 0;
}

// Reads one NTFS file record and checks it with its fix-ups applied.
bool ReadFileRecord(IVolumeIO* pVolumeIo, u64 u64Lba, u32 nSectors, u8* pBuffer)
{
    memset(pBuffer, 0, MAX_FILE_RECORD_BYTES);
    return ReadVolume(pVolumeIo, u64Lba, pBuffer, nSectors) &&
           CheckNtfsFileRecord(pBuffer, nSectors * SECTOR_BYTES, 0) == 1;
}

// Sets bit i for every nonzero entry i + 2 of the FAT at u64FatLba (nFatSectors
// long), read in pieces; entries are nEntryBytes wide.
bool MapFat(IVolumeIO* pVolumeIo, u64 u64FatLba, u32 nFatSectors, u32 nEntryBytes, u64 u64Clusters, KBitmap& bitmap)
{
    if (u64Clusters == 0 || !bitmap.Create(u64Clusters))
        return false;
    std::unique_ptr<u8[]> pPiece(new (std::nothrow) u8[static_cast<size_t>(FAT_PIECE_SECTORS) * SECTOR_BYTES]);
    if (!pPiece)
    {
        bitmap.Free();
        return false;
    }
    const u64 u64EntriesPerSector = SECTOR_BYTES / nEntryBytes;
    for (u32 nDone = 0; nDone < nFatSectors;)
    {
        const u32 nCount = std::min(FAT_PIECE_SECTORS, nFatSectors - nDone);
        if (!ReadVolume(pVolumeIo, u64FatLba + nDone, pPiece.get(), nCount))
        {
            bitmap.Free();
            return false;
        }
        const KByteReader r(pPiece.get(), static_cast<size_t>(nCount) * SECTOR_BYTES);
        const u64 u64FirstEntry = static_cast<u64>(nDone) * u64EntriesPerSector;
        const u64 u64Entries = static_cast<u64>(nCount) * u64EntriesPerSector;
        for (u64 e = 0; e < u64Entries; ++e)
        {
            const u64 u64Entry = u64FirstEntry + e;
            if (u64Entry < FAT_FIRST_CLUSTER)
                continue;
            const u64 u64Bit = u64Entry - FAT_FIRST_CLUSTER;
            if (u64Bit >= u64Clusters)
                return true;
            const size_t nOffset = static_cast<size_t>(e * nEntryBytes);
            const u32 nValue = nEntryBytes == 2 ? r.U16Or(nOffset) : (r.U32Or(nOffset) & FAT32_ENTRY_MASK);
            if (nValue)
                bitmap.SetBit(u64Bit, 1);
        }
        nDone += nCount;
    }
    return true;
}

// A FAT's first sector: a media byte, then all ones, the fourth byte's bit 0 set.
bool LooksLikeFat(const u8* pSector)
{
    const u8 byMedia = pSector[0];
    return (byMedia == 0xF0 || byMedia >= 0xF8) && pSector[1] == 0xFF && pSector[2] == 0xFF && (pSector[3] & 1);
}
}  // namespace

int LoadVolumeUsageBitmap(IVolumeIO* pVolumeIo, KBitmap& bitmap, int& nSectorsPerCluster, i64& s64ScanningOffset)
{
    bitmap.Free();
    DBR dbr{};
    if (!Has512ByteSectors(pVolumeIo) || !ReadVolume(pVolumeIo, 0, dbr.abBytes, 1))
        return 0;
    return LoadNtfsUsageBitmap(0, dbr, pVolumeIo, bitmap, nSectorsPerCluster, s64ScanningOffset) ||
           LoadFat16UsageBitmap(0, dbr, pVolumeIo, bitmap, nSectorsPerCluster, s64ScanningOffset) ||
           LoadFat32UsageBitmap(0, dbr, pVolumeIo, bitmap, nSectorsPerCluster, s64ScanningOffset, 0);
}

int LoadNtfsUsageBitmap(i64 s64StartSector, const DBR& dbr, IVolumeIO* pVolumeIo, KBitmap& bitmap,
                        int& nSectorsPerCluster, i64& s64ScanningOffset)
{
    if (s64StartSector < 0 || !CommonChecks(pVolumeIo, dbr, PT_NTFS, false))
        return 0;
    const KByteReader boot(dbr.abBytes, sizeof dbr.abBytes);
    const u32 nSpc = boot.U8Or(NTFS_BOOT_SECTORS_PER_CLUSTER);
    const i8 nRecordField = static_cast<i8>(boot.U8Or(NTFS_BOOT_RECORD_SIZE));
    u64 u64RecordBytes = 0;
    if (nRecordField < 0)
        u64RecordBytes = -nRecordField < 32 ? (1ULL << -nRecordField) : ~0ULL;
    else
        u64RecordBytes = static_cast<u64>(nRecordField) * nSpc * SECTOR_BYTES;
    if (u64RecordBytes < SECTOR_BYTES || u64RecordBytes > MAX_FILE_RECORD_BYTES)
        return 0;
    const u32 nRecordSectors = static_cast<u32>(u64RecordBytes / SECTOR_BYTES);
    const u64 u64MftCluster = boot.U64Or(NTFS_BOOT_MFT_CLUSTER);
    const u64 u64Total = VolumeSectors(pVolumeIo);
    if (u64Total == 0 || u64MftCluster >= u64Total / nSpc)
        return 0;
    const u64 u64Mft = static_cast<u64>(s64StartSector) + u64MftCluster * nSpc;

    u8 abRecord[MAX_FILE_RECORD_BYTES];
    if (!ReadFileRecord(pVolumeIo, u64Mft + NTFS_RECORD_MFT * nRecordSectors, nRecordSectors, abRecord))
        return 0;
    const u8* pName = FindNtfsAttribute(abRecord, NTFS_ATTR_FILE_NAME, 0, static_cast<int>(u64RecordBytes));
    if (!pName)
        return 0;
    const KByteReader nameAttr(pName, static_cast<size_t>(abRecord + u64RecordBytes - pName));
    const size_t nValue = nameAttr.U16Or(NTFS_ATTR_VALUE_OFFSET);
    static const u8 MFT_NAME[] = {'$', 0, 'M', 0, 'F', 0, 'T', 0};
    if (!nameAttr.Has(nValue + NTFS_FN_NAME, sizeof MFT_NAME) ||
        memcmp(nameAttr.Data() + nValue + NTFS_FN_NAME, MFT_NAME, sizeof MFT_NAME) != 0)
        return 0;

    if (!ReadFileRecord(pVolumeIo, u64Mft + NTFS_RECORD_BITMAP * nRecordSectors, nRecordSectors, abRecord))
        return 0;
    const u8* pData = FindNtfsAttribute(abRecord, NTFS_ATTR_DATA, 0, static_cast<int>(u64RecordBytes));
    if (!pData)
        return 0;
    const KByteReader data(pData, static_cast<size_t>(abRecord + u64RecordBytes - pData));
    // A resident $Bitmap has no run list.
    if (data.U8Or(NTFS_ATTR_NON_RESIDENT) == 0)
        return 0;
    const size_t nRuns = data.U16Or(NTFS_ATTR_MAPPING_OFFSET);
    u8 byHeader = 0;
    if (!data.U8(nRuns, &byHeader))
        return 0;
    const u32 nLengthBytes = byHeader & 0x0F;
    const u32 nOffsetBytes = byHeader >> 4;
    if (nLengthBytes == 0 || nLengthBytes > 8 || nOffsetBytes == 0 || nOffsetBytes > 8 ||
        !data.Has(nRuns + 1, nLengthBytes + nOffsetBytes))
        return 0;
    u64 u64Length = 0, u64Cluster = 0;
    for (u32 i = 0; i < nLengthBytes; ++i)
        u64Length |= static_cast<u64>(data.U8Or(nRuns + 1 + i)) << (8 * i);
    for (u32 i = 0; i < nOffsetBytes; ++i)
        u64Cluster |= static_cast<u64>(data.U8Or(nRuns + 1 + nLengthBytes + i)) << (8 * i);
    // The run must lie on the volume: that also bounds the map's size.
    const u64 u64Clusters = u64Total / nSpc;
    if (u64Length == 0 || u64Length > u64Clusters || u64Cluster > u64Clusters - u64Length)
        return 0;
    // A bit per cluster: a run longer than the volume's clusters need (and
    // one cluster more) is no $Bitmap.
    const u64 u64RunSectors = u64Length * nSpc;
    if (u64RunSectors * SECTOR_BYTES > u64Clusters / 8 + static_cast<u64>(nSpc) * SECTOR_BYTES)
        return 0;
    if (!bitmap.Create(u64RunSectors * SECTOR_BYTES * 8) ||
        static_cast<u64>(bitmap.GetByteLength()) < u64RunSectors * SECTOR_BYTES)
    {
        bitmap.Free();
        return 0;
    }
    const u64 u64RunStart = static_cast<u64>(s64StartSector) + u64Cluster * nSpc;
    for (u64 u64Done = 0; u64Done < u64RunSectors;)
    {
        const u32 nCount = static_cast<u32>(std::min<u64>(NTFS_BITMAP_PIECE_SECTORS, u64RunSectors - u64Done));
        if (!ReadVolume(pVolumeIo, u64RunStart + u64Done, bitmap.GetData() + u64Done * SECTOR_BYTES, nCount))
        {
            bitmap.Free();
            return 0;
        }
        u64Done += nCount;
    }
    s64ScanningOffset = 0;
    nSectorsPerCluster = static_cast<int>(nSpc);
    return 1;
}

int LoadFat16UsageBitmap(i64 s64StartSector, const DBR& dbr, IVolumeIO* pVolumeIo, KBitmap& bitmap,
                         int& nSectorsPerCluster, i64& s64ScanningOffset)
{
    if (s64StartSector < 0 || !CommonChecks(pVolumeIo, dbr, PT_FAT16, true))
        return 0;
    const KByteReader boot(dbr.abBytes, sizeof dbr.abBytes);
    const u32 nSpc = boot.U8Or(FAT_BPB_SECTORS_PER_CLUSTER);
    const u32 nReserved = boot.U16Or(FAT_BPB_RESERVED_SECTORS);
    const u32 nFats = boot.U8Or(FAT_BPB_FAT_COUNT);
    const u32 nSectorsPerFat = boot.U16Or(FAT_BPB_SECTORS_PER_FAT_16);
    if (nSectorsPerFat == 0)
        return 0;
    const u64 u64FirstFat = static_cast<u64>(s64StartSector) + nReserved;
    u8 abSector[SECTOR_BYTES];
    for (u64 u64Lba : {u64FirstFat, u64FirstFat + nSectorsPerFat})
        if (!ReadVolume(pVolumeIo, u64Lba, abSector, 1) || !LooksLikeFat(abSector))
            return 0;
    // The clusters past the volume's own end are not mapped: the boot
    // sector's count never sizes a map larger than the volume.
    const u64 u64TotalSectors = std::min(
        std::max<u64>(boot.U16Or(FAT_BPB_TOTAL_SECTORS_16), boot.U32Or(FAT_BPB_TOTAL_SECTORS_32)),
        VolumeSectors(pVolumeIo));
    const u64 u64RootSectors = (static_cast<u64>(boot.U16Or(FAT_BPB_ROOT_ENTRIES)) * 32 + SECTOR_BYTES - 1) / SECTOR_BYTES;
    const u64 u64DataStart = nReserved + static_cast<u64>(nFats) * nSectorsPerFat + u64RootSectors;
    if (u64TotalSectors <= u64DataStart || u64DataStart > VolumeSectors(pVolumeIo))
        return 0;
    const u64 u64Clusters = (u64TotalSectors - u64DataStart) / nSpc;
    if (!MapFat(pVolumeIo, u64FirstFat, nSectorsPerFat, 2, u64Clusters, bitmap))
        return 0;
    s64ScanningOffset = static_cast<i64>(u64DataStart);
    nSectorsPerCluster = static_cast<int>(nSpc);
    return 1;
}

int LoadFat32UsageBitmap(i64 s64StartSector, const DBR& dbr, IVolumeIO* pVolumeIo, KBitmap& bitmap,
                         int& nSectorsPerCluster, i64& s64ScanningOffset, int bBackupDbr)
{
    if (s64StartSector < 0 || !CommonChecks(pVolumeIo, dbr, PT_FAT32, true))
        return 0;
    const KByteReader boot(dbr.abBytes, sizeof dbr.abBytes);
    const u32 nSpc = boot.U8Or(FAT_BPB_SECTORS_PER_CLUSTER);
    const u32 nTotal16 = boot.U16Or(FAT_BPB_TOTAL_SECTORS_16);
    const u32 nTotal32 = boot.U32Or(FAT_BPB_TOTAL_SECTORS_32);
    const u64 u64Total = nTotal16 ? nTotal16 : nTotal32;
    if (u64Total == 0)
        return 0;
    const u32 nFat16 = boot.U16Or(FAT_BPB_SECTORS_PER_FAT_16);
    const u32 nFat32 = boot.U32Or(FAT32_BPB_SECTORS_PER_FAT);
    if (nFat16 && nFat32 && nFat32 != nFat16)
        return 0;
    const u32 nSectorsPerFat = nFat16 ? nFat16 : nFat32;
    if (nSectorsPerFat == 0)
        return 0;
    const u32 nRootCluster = boot.U32Or(FAT32_BPB_ROOT_CLUSTER);
    if (nRootCluster < FAT_FIRST_CLUSTER || nRootCluster >= u64Total / nSpc)
        return 0;
    if (bBackupDbr)
        return 1;
    DBR backup{};
    int nBackupSpc = 0;
    i64 s64BackupOffset = 0;
    const u64 u64Backup = static_cast<u64>(s64StartSector) + FAT32_DEFAULT_BACKUP_BOOT;
    if (!ReadVolume(pVolumeIo, u64Backup, backup.abBytes, 1) ||
        !LoadFat32UsageBitmap(static_cast<i64>(u64Backup), backup, pVolumeIo, bitmap, nBackupSpc, s64BackupOffset, 1))
        return 0;
    const u32 nReserved = boot.U16Or(FAT_BPB_RESERVED_SECTORS);
    const u32 nFats = boot.U8Or(FAT_BPB_FAT_COUNT);
    const u64 u64DataStart = static_cast<u64>(s64StartSector) + nReserved + static_cast<u64>(nFats) * nSectorsPerFat;
    const u64 u64Largest = std::min(std::max<u64>(nTotal16, nTotal32), VolumeSectors(pVolumeIo));
    // The FATs lie on the volume: that bounds the reads of the map.
    if (u64Largest <= u64DataStart || u64DataStart > VolumeSectors(pVolumeIo))
        return 0;
    const u64 u64Clusters = (u64Largest - u64DataStart) / nSpc;
    if (!MapFat(pVolumeIo, static_cast<u64>(s64StartSector) + nReserved, nSectorsPerFat, 4, u64Clusters, bitmap))
        return 0;
    nSectorsPerCluster = static_cast<int>(nSpc);
    s64ScanningOffset = static_cast<i64>(u64DataStart);
    return 1;
}
