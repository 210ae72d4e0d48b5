#include "device/DiskChecks.h"
#include "device/VolumeIO.h"
#include "device/VolumeLabels.h"
#include "filesystems/fat/FatFileSystem.h"
#include "platform/ByteReader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr u32 SCAN_SECTOR_BYTES = 512;
constexpr u32 BOOT_SCORE = 1000;
constexpr u32 FOLDER_SCORE = 10;
constexpr u64 FAT12_MAX_SECTORS = 0x40000;
constexpr u64 FAT16_MAX_SECTORS = 0x800000;
constexpr u32 MAX_ROOT_ENTRIES = 2048;
// A single directory sector with one file whose size is below this counts.
constexpr u64 MAX_SINGLE_ENTRY_SIZE = 0x40000000;

bool IsPowerOfTwo(u32 n)
{
    return n != 0 && (n & (n - 1)) == 0;
}
}  // namespace

bool CheckFatBootCandidate(u32 nFatType, const u8* pSector, size_t nBytes, u64 u64Start, FatVolumeRecord* pRecord)
{
    if (nBytes < FAT_BOOT_BYTES || static_cast<u32>(GetBootSectorType(pSector, nBytes)) != nFatType)
        return false;
    const KByteReader boot(pSector, nBytes);
    const u32 nSpc = boot.U8Or(FAT_BPB_SECTORS_PER_CLUSTER);
    const u32 nFats = boot.U8Or(FAT_BPB_FAT_COUNT);
    const u32 nRootEntries = boot.U16Or(FAT_BPB_ROOT_ENTRIES);
    const u64 u64Total = FatTotalSectorsOfBpb(boot);
    const u32 nReserved = boot.U16Or(FAT_BPB_RESERVED_SECTORS);
    if (boot.U16Or(FAT_BPB_BYTES_PER_SECTOR) != SCAN_SECTOR_BYTES || nFats < 1 || nFats > 2 || !IsPowerOfTwo(nSpc))
        return false;
    u32 nSpf = boot.U16Or(FAT_BPB_SECTORS_PER_FAT_16);
    u32 nRootCluster = 0;
    switch (nFatType)
    {
    case PT_FAT12:
        if (nSpc > 64 || nRootEntries < 1 || nRootEntries > MAX_ROOT_ENTRIES || u64Total < 1 ||
            u64Total > FAT12_MAX_SECTORS || nSpf == 0)
            return false;
        break;
    case PT_FAT16:
        if (nSpc > FAT_MAX_SECTORS_PER_CLUSTER || nRootEntries < 1 || nRootEntries > MAX_ROOT_ENTRIES ||
            u64Total < 1 || u64Total > FAT16_MAX_SECTORS || nSpf == 0)
            return false;
        break;
    case PT_FAT32:
    {
        const u32 nSpf32 = boot.U32Or(FAT32_BPB_SECTORS_PER_FAT);
        if (nSpc > FAT_MAX_SECTORS_PER_CLUSTER || u64Total == 0 || (nSpf != 0 && nSpf32 != 0 && nSpf32 != nSpf))
            return false;
        if (nSpf == 0)
            nSpf = nSpf32;
        nRootCluster = boot.U32Or(FAT32_BPB_ROOT_CLUSTER);
        if (nSpf == 0 || nRootCluster < FAT_FIRST_CLUSTER || nRootCluster >= u64Total / nSpc)
            return false;
        break;
    }
    default: return false;
    }

    FatVolumeRecord r{};
    r.wRecordSize = FAT_VOLUME_RECORD_SIZE;
    r.nPartitionType = nFatType;
    r.wSectorsPerCluster = static_cast<u16>(nSpc);
    r.u64StartSector = u64Start;
    r.u64Sectors = u64Total;
    r.nSectorsPerFat = nSpf;
    r.u64Fat1Sector = u64Start + nReserved;
    r.u64Fat2Sector = nFats == 2 ? r.u64Fat1Sector + nSpf : FAT_NO_SECTOR64;
    const u64 u64AfterFats = u64Start + static_cast<u64>(nFats) * nSpf + nReserved;
    if (nFatType == PT_FAT32)
    {
        r.u64DataSector = u64AfterFats;
        r.nRootSectors = nSpc;
        r.u64RootSector = static_cast<u64>(nRootCluster - 2) * nSpc + r.u64DataSector;
    }
    else
    {
        r.u64RootSector = u64AfterFats;
        r.nRootSectors = static_cast<u32>(CeilDiv(nRootEntries, SCAN_SECTOR_BYTES / FAT_DIR_ENTRY_BYTES));
        r.u64DataSector = r.u64RootSector + r.nRootSectors;
    }
    *pRecord = r;
    return true;
}

bool FitsScannedVolume(const FatVolumeRecord& r, u64 u64VolumeSectors)
{
    if (u64VolumeSectors == 0 || r.u64RootSector > u64VolumeSectors ||
        r.u64RootSector + r.nRootSectors > u64VolumeSectors)
        return false;
    const u64 u64End = r.u64StartSector + r.u64Sectors;
    return r.nPartitionType == PT_FAT32 ? u64End - std::min<u64>(u64End, FAT32_DEFAULT_BACKUP_BOOT) <= u64VolumeSectors
                                        : u64End <= u64VolumeSectors;
}

bool IsFatDirectoryStart(const u8* pSector, size_t nBytes)
{
    return nBytes >= 2 * FAT_DIR_ENTRY_BYTES && memcmp(pSector, ". ", 2) == 0 &&
           memcmp(pSector + FAT_DIR_ENTRY_BYTES, ".. ", 3) == 0;
}

int KFatFileSystem::ResetScan()
{
    if (!m_pVolume || m_nBytesPerSector <= 0)
        return ERROR_CURRENT_DIRECTORY;
    m_store.Clear();
    m_vecFound.clear();
    m_mapFound.clear();
    m_vecHits.clear();
    m_vecWorking.clear();
    m_u64LastDirStart = FAT_NO_SECTOR64;
    return 0;
}

void KFatFileSystem::RebuildFoundIndex()
{
    m_mapFound.clear();
    try
    {
        for (size_t i = 0; i < m_vecFound.size(); ++i)
            m_mapFound[tagFatFoundKey{m_vecFound[i].u64DataSector, m_vecFound[i].wSectorsPerCluster}].push_back(
                static_cast<u32>(i));
    }
    catch (const std::bad_alloc&)
    {
        m_mapFound.clear();
    }
}

bool KFatFileSystem::AppendFound(const FatVolumeRecord& record)
{
    const size_t nBefore = m_vecFound.size();
    try
    {
        m_vecFound.push_back(record);
        m_mapFound[tagFatFoundKey{record.u64DataSector, record.wSectorsPerCluster}].push_back(
            static_cast<u32>(m_vecFound.size() - 1));
    }
    catch (const std::bad_alloc&)
    {
        m_vecFound.resize(nBefore);
        return false;
    }
    return true;
}

bool KFatFileSystem::HasSameFoundVolume(const FatVolumeRecord& record) const
{
    const auto it = m_mapFound.find(tagFatFoundKey{record.u64DataSector, record.wSectorsPerCluster});
    if (it == m_mapFound.end())
        return false;
    for (const u32 nIndex : it->second)
    {
        const FatVolumeRecord& r = m_vecFound[nIndex];
        if (r.nPartitionType == record.nPartitionType && r.u64Sectors == record.u64Sectors &&
            r.u64StartSector == record.u64StartSector)
            return true;
    }
    return false;
}

void KFatFileSystem::CountDirectoryEntries(FatVolumeRecord* pRecord, const u8* pSector, size_t nEntries,
                                           ScannedInfo* pInfo)
{
    const tagFatEntryLimits limits{0, 0, 0, m_u64TotalSectors, static_cast<u32>(m_nBytesPerSector)};
    const u64 u64ClusterBytes = static_cast<u64>(pRecord->wSectorsPerCluster) * static_cast<u64>(m_nBytesPerSector);
    for (size_t k = 0; k < nEntries; ++k)
    {
        const u8* pEntry = pSector + k * FAT_DIR_ENTRY_BYTES;
        if (pEntry[0] == FAT_DIR_END)
            break;
        if (pEntry[FAT_DIR_ATTR] == FAT_ATTR_LFN || !IsValidDirEntry(pEntry, limits) ||
            !IsValidDirEntryTimes(pEntry, false))
            continue;
        if (!(pEntry[FAT_DIR_ATTR] & FAT_ATTR_DIRECTORY))
        {
            ++pRecord->nFiles;
            ++pRecord->nScore;
            if (pInfo)
                ++pInfo->nFatFiles;
        }
        if (u64ClusterBytes == 0)
            continue;
        const u64 u64End = FatEntryFirstCluster(pEntry) + CeilDiv(LoadLE32(pEntry + FAT_DIR_SIZE), u64ClusterBytes);
        if (u64End > pRecord->nHighestClusterEnd)
            pRecord->nHighestClusterEnd = static_cast<u32>(std::min<u64>(u64End, 0xFFFFFFFFu));
    }
}

void KFatFileSystem::CountRootDirectory(FatVolumeRecord* pRecord, ScannedInfo* pInfo)
{
    const size_t nBps = static_cast<size_t>(m_nBytesPerSector);
    std::vector<u8> vecRoot;
    try
    {
        vecRoot.assign(pRecord->nRootSectors * nBps, 0);
        std::vector<i64> vecSectors;
        for (u32 i = 0; i < pRecord->nRootSectors; ++i)
            vecSectors.push_back(static_cast<i64>(pRecord->u64RootSector + i));
        std::string strLabel;
        if (ReadFatVolumeLabel(m_pVolume, vecSectors, strLabel) && strLabel.size() < sizeof(pRecord->szLabel))
            memcpy(pRecord->szLabel, strLabel.c_str(), strLabel.size() + 1);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    if (m_pVolume->ReadSectors(pRecord->u64RootSector, vecRoot.data(), pRecord->nRootSectors) == 0)
        CountDirectoryEntries(pRecord, vecRoot.data(), vecRoot.size() / FAT_DIR_ENTRY_BYTES, pInfo);
}

void KFatFileSystem::AddFoundVolume(const FatVolumeRecord& record, ScannedInfo* pInfo)
{
    if (!AppendFound(record))
        return;
    FatVolumeRecord& added = m_vecFound.back();
    added.nScore += BOOT_SCORE;
    CountRootDirectory(&added, pInfo);
}

void KFatFileSystem::ScanDirectoryStart(const u8* pSector, u64 u64Sector, ScannedInfo* pInfo)
{
    const u32 nDot = FatEntryFirstCluster(pSector);
    const bool bRootLevel = FatEntryFirstCluster(pSector + FAT_DIR_ENTRY_BYTES) == 0;
    m_vecWorking.clear();
    m_u64LastDirStart = u64Sector;
    const u64 u64Clusters = static_cast<u32>(nDot - 2);  // clusters 0 and 1 wrap round: no data sector
    try
    {
        for (u32 s = 1; s <= FAT_MAX_SECTORS_PER_CLUSTER; s <<= 1)
        {
            if (u64Clusters * s > u64Sector)
                continue;
            const auto it = m_mapFound.find(tagFatFoundKey{u64Sector - u64Clusters * s, s});
            if (it == m_mapFound.end() || it->second.empty())
                continue;
            FatVolumeRecord& r = m_vecFound[it->second.front()];
            m_vecWorking.push_back(it->second.front());
            r.nScore += FOLDER_SCORE;
            ++r.nFolders;
            if (bRootLevel)
                ++r.nRootLevelFolders;
        }
        if (m_vecWorking.empty())
        {
            for (u32 s = 1; s <= FAT_MAX_SECTORS_PER_CLUSTER; s <<= 1)
            {
                if (u64Clusters * s > u64Sector)
                    continue;
                FatVolumeRecord r{};
                r.wRecordSize = FAT_VOLUME_RECORD_SIZE;
                r.nPartitionType = PT_FAT32;
                r.wSectorsPerCluster = static_cast<u16>(s);
                r.u64StartSector = r.u64DataSector = u64Sector - u64Clusters * s;
                r.u64Sectors = m_u64TotalSectors - std::min<u64>(m_u64TotalSectors, u64{r.u64StartSector});
                r.u64RootSector = r.u64Fat1Sector = r.u64Fat2Sector = FAT_NO_SECTOR64;
                r.nFolders = 1;
                r.nRootLevelFolders = bRootLevel ? 1 : 0;
                if (!AppendFound(r))
                    return;
                m_vecWorking.push_back(static_cast<u32>(m_vecFound.size() - 1));
            }
        }
        m_vecHits.push_back(FatDirHit{FAT_HIT_DIR_START, u64Sector, nDot});
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    if (pInfo)
        ++pInfo->nFatFolders;
}

bool KFatFileSystem::IsDirectorySector(const u8* pSector) const
{
    const tagFatEntryLimits limits{0, 0, 0, m_u64TotalSectors, static_cast<u32>(m_nBytesPerSector)};
    const size_t nEntries = static_cast<size_t>(m_nBytesPerSector) / FAT_DIR_ENTRY_BYTES;
    u32 nSeen = 0, nGood = 0;
    u64 u64Sizes = 0;
    for (size_t k = 0; k < nEntries; ++k)
    {
        const u8* pEntry = pSector + k * FAT_DIR_ENTRY_BYTES;
        if (pEntry[0] == FAT_DIR_END)
            break;
        ++nSeen;
        if (IsValidDirEntry(pEntry, limits) && IsValidDirEntryTimes(pEntry, false))
        {
            ++nGood;
            if (pEntry[FAT_DIR_ATTR] != FAT_ATTR_LFN)
                u64Sizes += LoadLE32(pEntry + FAT_DIR_SIZE);
        }
        if (nGood == 0)
            break;  // the first entry must be valid
    }
    return (nGood > 2 && nGood >= nSeen / 2) || (nGood == 1 && nSeen == 1 && u64Sizes > 0 && u64Sizes < MAX_SINGLE_ENTRY_SIZE);
}

int KFatFileSystem::ScanSectors(ScannedInfo* pInfo, u64 u64FirstSector, const void* pSectors, int nSectorCount)
{
    if (!m_pVolume || m_nBytesPerSector <= 0)
        return ERROR_NOT_SAME_DEVICE;
    if (!pSectors || nSectorCount <= 0)
        return 0;
    const size_t nBps = static_cast<size_t>(m_nBytesPerSector);
    const u8* pData = static_cast<const u8*>(pSectors);
    for (int i = 0; i < nSectorCount; ++i)
    {
        const u8* pSector = pData + static_cast<size_t>(i) * nBps;
        const u64 u64Sector = u64FirstSector + static_cast<u64>(i);
        // The FAT12, FAT16 and FAT32 checks each begin with the boot-sector
        // type, so only the one that type names can accept the sector.
        FatVolumeRecord record;
        const int nBootType = GetBootSectorType(pSector, nBps);
        const bool bBoot = (nBootType == PT_FAT12 || nBootType == PT_FAT16 || nBootType == PT_FAT32) &&
                           CheckFatBootCandidate(static_cast<u32>(nBootType), pSector, nBps, u64Sector, &record);
        if (bBoot && FitsScannedVolume(record, m_u64TotalSectors))
        {
            AddFoundVolume(record, pInfo);
            if (pInfo)
                ++pInfo->nFatBootRecords;
        }
        if (bBoot && record.nPartitionType == PT_FAT32 && u64Sector >= FAT32_DEFAULT_BACKUP_BOOT)
        {
            // The same sector as the backup boot sector of a volume six sectors before.
            FatVolumeRecord backup;
            if (CheckFatBootCandidate(PT_FAT32, pSector, nBps, u64Sector - FAT32_DEFAULT_BACKUP_BOOT, &backup) &&
                FitsScannedVolume(backup, m_u64TotalSectors) && !HasSameFoundVolume(backup))
                AddFoundVolume(backup, nullptr);
        }
        bool bDirectory = false;
        if (IsFatDirectoryStart(pSector, nBps))
        {
            ScanDirectoryStart(pSector, u64Sector, pInfo);
            bDirectory = true;
        }
        else if (!bBoot && IsDirectorySector(pSector))
        {
            try
            {
                m_vecHits.push_back(FatDirHit{FAT_HIT_DIR_PART, u64Sector, 0});
            }
            catch (const std::bad_alloc&)
            {
                continue;
            }
            if (pInfo)
                ++pInfo->nFatFolderParts;
            bDirectory = true;
        }
        if (!bDirectory || m_u64LastDirStart == FAT_NO_SECTOR64)
            continue;
        // The sector lies in the first cluster of the last directory start
        // under each geometry that start matched.
        const u64 u64Behind = u64Sector - m_u64LastDirStart;
        for (const u32 nIndex : m_vecWorking)
        {
            FatVolumeRecord& r = m_vecFound[nIndex];
            if (r.wSectorsPerCluster > u64Behind)
                CountDirectoryEntries(&r, pSector, nBps / FAT_DIR_ENTRY_BYTES, pInfo);
        }
    }
    return 0;
}

int KFatFileSystem::FinishScan()
{
    m_vecWorking.clear();
    m_u64LastDirStart = FAT_NO_SECTOR64;
    SetMaxValue(1);
    Start();
    // A volume ahead of every other in both files and folders ranks first:
    // it holds the only largest file count and the only largest folder count.
    size_t nMostFiles = 0, nMostFolders = 0;
    bool bFilesTied = false, bFoldersTied = false;
    u32 nBest = 0;
    for (size_t i = 0; i < m_vecFound.size(); ++i)
    {
        const FatVolumeRecord& r = m_vecFound[i];
        nBest = std::max<u32>(nBest, u32{r.nScore});
        if (i == 0 || r.nFiles > m_vecFound[nMostFiles].nFiles)
        {
            nMostFiles = i;
            bFilesTied = false;
        }
        else if (r.nFiles == m_vecFound[nMostFiles].nFiles)
        {
            bFilesTied = true;
        }
        if (i == 0 || r.nFolders > m_vecFound[nMostFolders].nFolders)
        {
            nMostFolders = i;
            bFoldersTied = false;
        }
        else if (r.nFolders == m_vecFound[nMostFolders].nFolders)
        {
            bFoldersTied = true;
        }
    }
    if (!m_vecFound.empty() && nMostFiles == nMostFolders && !bFilesTied && !bFoldersTied)
        m_vecFound[nMostFiles].nScore = nBest + 1;
    int nVolumeType = 0;
    const bool bWholeDisk = m_pVolume && m_pVolume->GetVolumeType(&nVolumeType) == 0 && nVolumeType == VT_PHYSICAL_DISK;
    std::vector<FatVolumeRecord> vecKept;
    try
    {
        vecKept.reserve(m_vecFound.size());
    }
    catch (const std::bad_alloc&)
    {
        End();
        return 0;
    }
    for (FatVolumeRecord& r : m_vecFound)
    {
        SetValue(0);
        const bool bFromDirectories = r.u64Sectors == m_u64TotalSectors - std::min<u64>(m_u64TotalSectors, u64{r.u64StartSector}) &&
                                      r.u64DataSector == r.u64StartSector;
        if (bFromDirectories && bWholeDisk)
        {
            const u64 u64Sectors = static_cast<u64>(r.wSectorsPerCluster) * r.nHighestClusterEnd;
            if (r.u64StartSector + u64Sectors <= m_u64TotalSectors)
                r.u64Sectors = u64Sectors;
            if (r.nRootLevelFolders > 2)
                r.nPartitionType = r.u64Sectors <= FAT12_MAX_SECTORS ? PT_FAT12
                                   : r.u64Sectors <= FAT16_MAX_SECTORS ? PT_FAT16
                                                                       : PT_FAT32;
            if (r.nFolders < 2)
                continue;
        }
        else if (r.nFiles == 0 && r.nFolders == 0)
        {
            continue;
        }
        vecKept.push_back(r);
    }
    // More folders first; with as many folders, more files first.
    std::stable_sort(vecKept.begin(), vecKept.end(), [](const FatVolumeRecord& a, const FatVolumeRecord& b) {
        return a.nFolders != b.nFolders ? a.nFolders > b.nFolders : a.nFiles > b.nFiles;
    });
    m_vecFound.swap(vecKept);
    RebuildFoundIndex();
    SetValue(1);
    End();
    return 0;
}

int KFatFileSystem::GetFoundVolumeCount(int* pnCount)
{
    if (!pnCount)
        return 0;
    *pnCount = static_cast<int>(m_vecFound.size());
    return 1;
}

int KFatFileSystem::GetFoundVolumeInfo(int nIndex, FoundVolumeInfo* pInfo)
{
    if (!pInfo || nIndex < 0 || static_cast<size_t>(nIndex) >= m_vecFound.size())
        return 0;
    memcpy(pInfo, &m_vecFound[static_cast<size_t>(nIndex)], FOUND_VOLUME_INFO_SIZE);
    return 1;
}
