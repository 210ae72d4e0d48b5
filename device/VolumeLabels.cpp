#include "device/VolumeLabels.h"

#include "device/DiskChecks.h"
#include "device/FatLayout.h"
#include "device/NtfsLayout.h"
#include "device/TextUtil.h"
#include "platform/ByteReader.h"
#include "platform/PlatformText.h"
#include "platform/efs/EfsLib.h"

#include <cstring>

namespace
{
constexpr u32 SECTOR_BYTES = 512;
constexpr int DIR_ENTRIES_PER_SECTOR = SECTOR_BYTES / FAT_DIR_ENTRY_BYTES;

constexpr u64 VOLUME_RECORD_SECTOR = 6;  // record 3 ($Volume) with 1,024-byte records
constexpr int NTFS_RECORD_BYTES = 1024;
constexpr int LABEL_BUFFER = 512;

bool GetTotalSectors(IVolumeIO* pVolumeIo, u64* pu64Total)
{
    DiskGeometry geometry{};
    if (!pVolumeIo || pVolumeIo->GetGeometry(&geometry) != 0 || geometry.nBytesPerSector != SECTOR_BYTES)
        return false;
    *pu64Total = geometry.u64TotalSectors;
    return true;
}
}  // namespace

int ReadFatVolumeLabel(IVolumeIO* pVolumeIo, const std::vector<i64>& vecSectors, std::string& strOut)
{
    u64 u64Total;
    if (!GetTotalSectors(pVolumeIo, &u64Total))
        return 0;
    u8 sector[SECTOR_BYTES];
    for (const i64 s64Sector : vecSectors)
    {
        if (s64Sector < 0 || static_cast<u64>(s64Sector) >= u64Total)
            return 0;
        if (pVolumeIo->ReadSectors(static_cast<u64>(s64Sector), sector, 1) != 0)
            return 0;
        for (int i = 0; i < DIR_ENTRIES_PER_SECTOR; ++i)
        {
            const u8* pEntry = sector + FAT_DIR_ENTRY_BYTES * static_cast<size_t>(i);
            const u8 nAttr = pEntry[FAT_DIR_ATTR];
            if (nAttr == FAT_ATTR_LFN || pEntry[0] == FAT_DIR_DELETED)
                continue;
            if (pEntry[0] == 0)
                return 0;
            if (nAttr & FAT_ATTR_VOLUME)
            {
                std::string strLabel(reinterpret_cast<const char*>(pEntry), 11);
                TrimBlanks(strLabel);
                strOut = PlatOemToUtf8(strLabel.data(), static_cast<int>(strLabel.size()));
                return 1;
            }
        }
    }
    return 0;
}

int ReadNtfsVolumeLabel(IVolumeIO* pVolumeIo, i64 s64MftStart, std::string& strOut)
{
    u64 u64Total;
    if (!GetTotalSectors(pVolumeIo, &u64Total))
        return 0;
    if (s64MftStart < 0 || static_cast<u64>(s64MftStart) >= u64Total)
        return 0;
    u8 record[NTFS_RECORD_BYTES];
    // Unsigned: a start near the largest signed value must not overflow.
    if (pVolumeIo->ReadSectors(static_cast<u64>(s64MftStart) + VOLUME_RECORD_SECTOR, record,
                               NTFS_RECORD_BYTES / SECTOR_BYTES) != 0)
        return 0;
    if (!CheckNtfsFileRecord(record, NTFS_RECORD_BYTES, 0))
        return 0;
    const u8* pAttr = FindNtfsAttribute(record, NTFS_ATTR_VOLUME_NAME, 0, NTFS_RECORD_BYTES);
    if (!pAttr)
        return 0;
    // A resident attribute that passed the bounds check: its value lies inside.
    const KByteReader rec(record, sizeof record);
    const size_t nAttr = static_cast<size_t>(pAttr - record);
    if (rec.U8Or(nAttr + NTFS_ATTR_NON_RESIDENT))
        return 0;
    const u32 nValueLength = rec.U32Or(nAttr + NTFS_ATTR_VALUE_LENGTH);
    const u32 nValueOffset = rec.U16Or(nAttr + NTFS_ATTR_VALUE_OFFSET);
    const KByteReader value = rec.Sub(nAttr + nValueOffset, nValueLength);
    if (value.Size() != nValueLength)
        return 0;
    char szLabel[LABEL_BUFFER];
    memset(szLabel, 0, sizeof szLabel);
    UnicodeToAnsi(szLabel, LABEL_BUFFER - 1, value.Data(), static_cast<int>(nValueLength));
    strOut = szLabel;
    return 1;
}
