// The catalog file: every node is read in large chunks, in node order, and its
// folder and file records become records of the store. Nodes the B-tree's map
// marks free still hold the records they had: those are listed as deleted.
#include "filesystems/hfsplus/HfsPlusFileSystem.h"

#include "device/HfsPlusLayout.h"
#include "filesystems/hfsplus/HfsPlusCatalog.h"
#include "platform/ByteReader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Every field of a catalog record is valid, and it is an HFS+ record.
constexpr u16 HFS_RECORD_FLAGS = RF_ALWAYS | RF_SIZE_VALID | RF_ATTRIBUTES_VALID | RF_CREATION_VALID |
                                 RF_MODIFICATION_VALID | RF_HFSPLUS | RF_ALWAYS_HIGH;
static_assert(HFS_RECORD_FLAGS == 0xBF);

bool IsJournalFile(const std::string& strName)
{
    return strName == ".journal_info_block" || strName == ".journal";
}
}  // namespace

int KHFSPlusFileSystem::ParseCatalogNode(const u8* pNode, size_t nBytes, u64 u64NodeSector, bool bCheck,
                                         u64 u64IdBase, u8 bySource, std::string* pstrLabel)
{
    if (!pNode)
        return 0;
    if (bCheck && (nBytes != static_cast<size_t>(m_volume.nCatalogNodeSectors) * m_nBytesPerSector ||
                   IsHeaderNode(pNode, nBytes) || !IsCatalogNode(pNode, nBytes)))
        return 0;
    std::vector<HfsCatalogEntry> vecEntries;
    if (!ParseCatalogLeaf(pNode, nBytes, vecEntries))
        return -1;
    const bool bStale = (bySource & RS_DELETED) && u64IdBase == 0;
    for (const HfsCatalogEntry& entry : vecEntries)
    {
        const std::string strName = CatalogNameToUtf8(pNode + entry.nNameOffset, entry.nNameUnits);
        if (strName.empty() || IsJournalFile(strName))
            continue;
        if (pstrLabel && entry.nParentId == HFSP_CNID_ROOT_PARENT && entry.nId == HFSP_CNID_ROOT_FOLDER)
        {
            *pstrLabel = strName;
            return 1;
        }
        // A stale copy of a record the live catalog still holds is not a lost file.
        if (bStale && std::binary_search(m_vecLiveIds.begin(), m_vecLiveIds.end(), entry.nId))
            continue;
        tagHfsPlusFileNode* pRecord = m_store.AddRecordWithName(strName.c_str());
        if (!pRecord)
            return -1;
        if (!bStale && u64IdBase == 0)
        {
            try
            {
                m_vecLiveIds.push_back(entry.nId);
            }
            catch (const std::bad_alloc&)
            {
                return -1;
            }
        }
        pRecord->u64ParentId = u64IdBase + (entry.nParentId == HFSP_CNID_ROOT_FOLDER ? 0 : entry.nParentId);
        pRecord->u64Id = u64IdBase + entry.nId;
        pRecord->nRecordOffset = entry.nKeyOffset;
        pRecord->u64NodeSector = u64NodeSector;
        pRecord->u64Size = 0;
        pRecord->u64FirstSector = NO_FIRST_SECTOR;
        pRecord->wAttributes = 0;
        pRecord->wFlags = HFS_RECORD_FLAGS;
        pRecord->ftCreation = HfsTimeToFileTime(entry.nCreateDate);
        pRecord->ftModification = HfsTimeToFileTime(entry.nModifyDate);
        pRecord->bySource = bySource;
        if (entry.nType == HFSP_RECORD_FOLDER)
        {
            pRecord->wAttributes = FA_FOLDER;
            continue;
        }
        const u64 u64Start = m_volume.u64StartSector;
        const u64 u64Spb = m_volume.nSectorsPerBlock;
        if (entry.u64ResourceSize != 0)
        {
            pRecord->byResourceFork = 1;
            if (entry.u64DataSize == 0)
            {
                pRecord->u64Size = entry.u64ResourceSize;
                pRecord->u64FirstSector = u64Start + entry.nResourceFirstBlock * u64Spb;
            }
        }
        if (entry.u64DataSize != 0)
        {
            pRecord->byDataFork = 1;
            pRecord->u64Size = entry.u64DataSize;
            pRecord->u64FirstSector = u64Start + entry.nDataFirstBlock * u64Spb;
        }
    }
    return 0;
}

int KHFSPlusFileSystem::WalkCatalog(const std::vector<HfsExtent>& vecExtents, std::string* pstrLabel)
{
    const u32 nNodeSectors = m_volume.nCatalogNodeSectors;
    std::vector<u8> vecMap;
    std::vector<u64> vecFreeNodes;
    u64 u64Blocks = 0;
    for (const HfsExtent& extent : vecExtents)
        u64Blocks += extent.nBlockCount;
    ReadNodeMap(vecExtents, nNodeSectors, vecMap);

    SetStage(PS_LOAD_FILES);
    SetMaxValue(static_cast<i64>(u64Blocks * m_volume.nSectorsPerBlock / nNodeSectors));
    Start();
    int nResult = 0;
    bool bCanceled = false;
    u64 u64Done = 0;
    auto visit = [&](const u8* pNode, size_t nBytes, u64 u64Sector, u32 nNode) {
        if (IsCanceled())
        {
            bCanceled = true;
            return false;
        }
        SetValue(static_cast<i64>(++u64Done));
        if (!pNode)
            return true;
        if (IsNodeMarkedFree(vecMap, nNode))
        {
            // Only a node that once was a catalog node is worth a second look.
            if (!pstrLabel && IsCatalogNode(pNode, nBytes) && !IsHeaderNode(pNode, nBytes))
            {
                try
                {
                    vecFreeNodes.push_back(u64Sector);
                }
                catch (const std::bad_alloc&)
                {
                    nResult = -1;
                    return false;
                }
            }
            return true;
        }
        nResult = ParseCatalogNode(pNode, nBytes, u64Sector, true, 0, RS_NORMAL, pstrLabel);
        return nResult == 0;
    };
    if (!ForEachNode(vecExtents, nNodeSectors, visit))
        nResult = -1;
    if (nResult == 0 && !bCanceled && !vecFreeNodes.empty())
    {
        std::sort(m_vecLiveIds.begin(), m_vecLiveIds.end());
        std::vector<u8> vecNode(static_cast<size_t>(nNodeSectors) * m_nBytesPerSector);
        for (const u64 u64Sector : vecFreeNodes)
        {
            if (IsCanceled())
                break;
            if (!ReadSectorsChecked(u64Sector, vecNode.data(), nNodeSectors))
                continue;
            if (ParseCatalogNode(vecNode.data(), vecNode.size(), u64Sector, true, 0, RS_NORMAL | RS_DELETED,
                                 nullptr) < 0)
            {
                nResult = -1;
                break;
            }
        }
    }
    End();
    return nResult;
}
