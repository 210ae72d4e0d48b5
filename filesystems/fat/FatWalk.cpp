#include "device/Bitmap.h"
#include "device/TimeUtil.h"
#include "device/VolumeIO.h"
#include "filesystems/fat/FatFileSystem.h"
#include "platform/ByteReader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Entries whose size field is this or more give no record.
constexpr u32 FAT_MAX_RECORD_SIZE = 0xFFFFFFF8;
constexpr u16 FAT_RECORD_FLAGS = RF_ALWAYS | RF_SIZE_VALID | RF_ATTRIBUTES_VALID | RF_CREATION_VALID |
                                 RF_MODIFICATION_VALID | RF_ALWAYS_HIGH;

bool HasDotEntries(const u8* pData)
{
    return memcmp(pData, ". ", 2) == 0 && memcmp(pData + FAT_DIR_ENTRY_BYTES, ".. ", 3) == 0;
}

u64 ToFileTime(u16 wDate, u16 wTime)
{
    FILETIME ft{};
    if (!ConvertDosDateTimeToFileTime(wDate, wTime, &ft))
        return 0;
    u64 v;
    memcpy(&v, &ft, sizeof(v));
    return v;
}
}  // namespace

tagFatFileNode* KFatFileSystem::AddEntryRecord(const u8* pEntry, const std::string& strName, u32 nParentId)
{
    tagFatFileNode* pRecord = m_store.AddRecordWithName(strName.c_str());
    if (!pRecord)
        return nullptr;
    const u32 nCluster = FatEntryFirstCluster(pEntry);
    const u64 u64Creation = ToFileTime(LoadLE16(pEntry + FAT_DIR_CDATE), LoadLE16(pEntry + FAT_DIR_CTIME));
    const u64 u64Modification = ToFileTime(LoadLE16(pEntry + FAT_DIR_WDATE), LoadLE16(pEntry + FAT_DIR_WTIME));
    pRecord->wFlags = FAT_RECORD_FLAGS;
    pRecord->u64Size = LoadLE32(pEntry + FAT_DIR_SIZE);
    memcpy(&pRecord->ftCreation, &u64Creation, sizeof(u64Creation));
    memcpy(&pRecord->ftModification, &u64Modification, sizeof(u64Modification));
    pRecord->u64FirstSector =
        nCluster >= FAT_FIRST_CLUSTER ? static_cast<u64>(FatClusterSector(m_params, nCluster)) : NO_FIRST_SECTOR;
    pRecord->wAttributes = pEntry[FAT_DIR_ATTR];
    // FAT stamps are local times.
    pRecord->bySource =
        static_cast<u8>((pEntry[0] == FAT_DIR_DELETED ? RS_DELETED : RS_NORMAL) | RS_FAT | RS_LOCAL_TIME);
    pRecord->nId = nCluster;
    pRecord->nParentId = nParentId;
    pRecord->nFirstCluster = nCluster;
    return pRecord;
}

int KFatFileSystem::RecordEntries(const u8* pData, size_t nEntries, tagEntryPass* pPass)
{
    const tagFatEntryLimits limits = EntryLimits();
    const u64 u64ClusterBytes = static_cast<u64>(m_params.nSectorsPerCluster) * static_cast<u64>(m_nBytesPerSector);
    for (size_t k = 0; k < nEntries; ++k)
    {
        const u8* pEntry = pData + k * FAT_DIR_ENTRY_BYTES;
        const u8 byFirst = pEntry[0];
        const u8 nAttr = pEntry[FAT_DIR_ATTR];
        const bool bSlot = nAttr == FAT_ATTR_LFN;
        const u32 nCluster = FatEntryFirstCluster(pEntry);
        // Free entries, "." and "..", volume labels and implausible entries
        // end a run of long-name slots.
        if (byFirst == FAT_DIR_END || byFirst == ' ' || byFirst == '.' || (!bSlot && (nAttr & FAT_ATTR_VOLUME)) ||
            !IsValidDirEntry(pEntry, limits) || (!bSlot && nCluster >= m_params.nFatEntries))
        {
            m_longName.DropSlots();
            continue;
        }
        if (bSlot)
        {
            m_longName.AddSlot(pEntry);
            continue;
        }
        std::string strName;
        try
        {
            strName = m_longName.TakeName(pEntry);
            if (strName.empty())
                strName = MakeShortName(pEntry);
        }
        catch (const std::bad_alloc&)
        {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        m_longName.Clear();
        const u32 nSize = LoadLE32(pEntry + FAT_DIR_SIZE);
        if (nSize >= FAT_MAX_RECORD_SIZE)
            continue;
        if (!AddEntryRecord(pEntry, strName, pPass->nParentId))
            return ERROR_NOT_ENOUGH_MEMORY;
        ++pPass->nRecords;
        const bool bDeleted = byFirst == FAT_DIR_DELETED;
        if (nAttr & FAT_ATTR_DIRECTORY)
        {
            if (pPass->pNext && nCluster >= FAT_FIRST_CLUSTER && !pPass->pVisited->GetBit(nCluster))
            {
                try
                {
                    pPass->pNext->push_back(tagWalkEntry{pPass->bDeletedBranch || bDeleted, false, nCluster,
                                                         FatClusterSector(m_params, nCluster),
                                                         m_params.nSectorsPerCluster});
                }
                catch (const std::bad_alloc&)
                {
                    return ERROR_NOT_ENOUGH_MEMORY;
                }
            }
        }
        else if (!bDeleted && !pPass->bDeletedBranch && pPass->pu64Progress && u64ClusterBytes != 0)
        {
            *pPass->pu64Progress += (nSize + u64ClusterBytes - 1) / u64ClusterBytes;
        }
    }
    return 0;
}

bool KFatFileSystem::ReadDirectorySectors(i64 s64First, u32 nSectors, u8* pBuffer, bool* pbFirstRead)
{
    const size_t nBps = static_cast<size_t>(m_nBytesPerSector);
    *pbFirstRead = false;
    if (s64First < 0)
    {
        memset(pBuffer, 0, nSectors * nBps);
        return false;
    }
    if (m_pVolume->ReadSectors(static_cast<u64>(s64First), pBuffer, nSectors) == 0)
    {
        *pbFirstRead = true;
        return true;
    }
    // One bad sector costs only itself: the others are read one by one.
    bool bAll = true;
    for (u32 i = 0; i < nSectors; ++i)
    {
        u8* pSector = pBuffer + i * nBps;
        const bool bRead = m_pVolume->ReadSectors(static_cast<u64>(s64First) + i, pSector, 1) == 0;
        if (!bRead)
        {
            memset(pSector, 0, nBps);
            bAll = false;
        }
        if (i == 0)
            *pbFirstRead = bRead;
    }
    return bAll;
}

void KFatFileSystem::MarkIncomplete(u32 nFolderId)
{
    try
    {
        if (std::find(m_vecIncomplete.begin(), m_vecIncomplete.end(), nFolderId) == m_vecIncomplete.end())
            m_vecIncomplete.push_back(nFolderId);
    }
    catch (const std::bad_alloc&)
    {
    }
}

int KFatFileSystem::WalkDirectories()
{
    const size_t nBps = static_cast<size_t>(m_nBytesPerSector);
    const u32 nBufferSectors = std::max(m_params.nRootSectors, m_params.nSectorsPerCluster);
    std::vector<u8> vecBuffer;
    std::vector<tagWalkEntry> vecLevel, vecNext;
    KBitmap visited;
    try
    {
        vecBuffer.assign(nBufferSectors * nBps, 0);
        vecLevel.push_back(
            tagWalkEntry{false, true, 0, m_params.s64RootSector, m_params.nRootSectors});
    }
    catch (const std::bad_alloc&)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (!visited.Create(std::max<u32>(m_params.nFatEntries, FAT_FIRST_CLUSTER)))
        return ERROR_NOT_ENOUGH_MEMORY;

    const bool bFixedRoot = m_params.nFatType != PT_FAT32;
    const u32 nMaxClusters = MaxDirectoryClusters();
    u64 u64Progress = 0;
    while (!vecLevel.empty())
    {
        for (const tagWalkEntry& walk : vecLevel)
        {
            const bool bChain = !(walk.bRoot && bFixedRoot);
            i64 s64Sector = walk.s64FirstSector;
            u32 nSectors = walk.nSectors;
            u32 nCluster = bChain ? FatSectorCluster(m_params, s64Sector) : 0;
            tagEntryPass pass{walk.nParentId, walk.bDeletedBranch, &vecNext, &visited, &u64Progress, 0};
            for (u32 nRead = 0; nRead < nMaxClusters; ++nRead)
            {
                if (bChain)
                {
                    if (nCluster < FAT_FIRST_CLUSTER || nCluster >= m_params.nFatEntries || visited.GetBit(nCluster))
                        break;
                    visited.SetBit(nCluster, 1);
                    if (!walk.bDeletedBranch)
                        ++u64Progress;
                }
                bool bFirstRead = false;
                if (!ReadDirectorySectors(s64Sector, nSectors, vecBuffer.data(), &bFirstRead))
                    MarkIncomplete(walk.nParentId);
                // A subdirectory whose first cluster lacks "." and ".." is no
                // directory (its cluster was reused): nothing of it is listed.
                if (nRead == 0 && !walk.bRoot && bFirstRead && !HasDotEntries(vecBuffer.data()))
                    break;
                const int nStatus = RecordEntries(vecBuffer.data(), nSectors * nBps / FAT_DIR_ENTRY_BYTES, &pass);
                if (nStatus != 0)
                    return nStatus;
                if (!bChain)
                    break;
                const u32 nNext = m_fat.GetEntry(nCluster);
                if (m_fat.IsChainEnd(nNext))
                    break;
                nCluster = nNext;
                s64Sector = FatClusterSector(m_params, nCluster);
                nSectors = m_params.nSectorsPerCluster;
            }
            SetValue(static_cast<i64>(u64Progress));
            if (IsCanceled())
                return 0;
        }
        vecLevel.swap(vecNext);
        vecNext.clear();
    }
    return 0;
}
