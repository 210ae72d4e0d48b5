/*
 * Rebuilds the folders and files of a volume the scan found, using the list of directory sectors
 * it hit instead of a walk down from the root. LoadFoundVolume turns the scan record into
 * parameters, loads a FAT if it can, settles where the root lies and picks the range of hits
 * inside the volume. A first pass reads directory starts and root sectors, and a second turns
 * directory clusters still unread into lost folders. Both passes share one bitmap of visited
 * clusters, which keeps a cluster from being recorded twice, and the counter that numbers the lost
 * folders.
 */
#include "device/Bitmap.h"
#include "device/VolumeIO.h"
#include "filesystems/fat/FatFileSystem.h"
#include "fsframe/BuildFileTree.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// The root of a volume found without one is guessed to lie in the sectors
// before its data area.
constexpr i64 GUESSED_ROOT_SECTORS = 64;

// Turns the unsigned "none" mark, and numbers too large for i64, into the signed one, so callers
// can test for a missing sector with < 0.
i64 SectorOrNone(u64 u64Sector)
{
    return u64Sector == FAT_NO_SECTOR64 || u64Sector > static_cast<u64>(INT64_MAX) ? FAT_NO_SECTOR
                                                                                   : static_cast<i64>(u64Sector);
}

// How a directory hit is read in the first pass.
enum HitUse
{
    HU_NONE,
    HU_DIRECTORY_START,  // (a) the first cluster of a directory
    HU_FIRST_CLUSTER,    // (b) another directory sector at the start of the first data cluster
    HU_ROOT_SECTOR,      // (c) a sector of the root region that starts no data cluster
};
}  // namespace

void KFatFileSystem::SetParamsFromFound(const FatVolumeRecord& r)
{
    ResetFatVolumeParams(&m_params);
    m_params.nFatType = r.nPartitionType;
    // Zero becomes 1 because the cluster size is a divisor below and in LoadFoundVolume.
    m_params.nSectorsPerCluster = r.wSectorsPerCluster ? r.wSectorsPerCluster : 1;
    m_params.nSectorsPerFat = r.nSectorsPerFat;
    m_params.s64Fat1Sector = SectorOrNone(r.u64Fat1Sector);
    m_params.s64Fat2Sector = SectorOrNone(r.u64Fat2Sector);
    m_params.s64RootSector = SectorOrNone(r.u64RootSector);
    m_params.nRootSectors = r.nRootSectors;
    m_params.s64DataSector = SectorOrNone(r.u64DataSector);
    // One past the last sector. The clamp keeps a huge sum a valid number instead of letting
    // SectorOrNone turn it into "none".
    m_params.s64LastSector = SectorOrNone(std::min<u64>(r.u64StartSector + r.u64Sectors, INT64_MAX));
    // Without a FAT size the count is estimated from the volume size, plus 2 because cluster
    // numbers start at 2: 8,000 sectors at 8 per cluster give 1,002 entries.
    const u64 u64Entries = r.nSectorsPerFat
                               ? FatEntriesOfFat(r.nPartitionType, r.nSectorsPerFat, static_cast<u32>(m_nBytesPerSector))
                               : std::min<u64>(r.u64Sectors / m_params.nSectorsPerCluster + 2, FAT32_BAD_CLUSTER);
    m_params.nFatEntries = static_cast<u32>(u64Entries);
    // No cluster lies past the scanned volume.
    if (m_params.s64DataSector >= 0)
        m_params.nFatEntries = CapFatEntriesToVolume(m_params.nFatEntries, m_params.s64DataSector, m_u64TotalSectors,
                                                     m_params.nSectorsPerCluster);
}

// The counter goes up before it is used, so the first folder is $Root1. The cluster number serves
// as the id, and entries recorded with that cluster as their parent appear under this folder.
int KFatFileSystem::AddLostRootFolder(u32 nCluster, u32* pnRootNumber)
{
    const QByteArray name =
        QCoreApplication::translate("KFatFileSystem", "$Root%1").arg(++*pnRootNumber).toUtf8();
    tagFatFileNode* pRecord = m_store.AddRecordWithName(name.constData());
    if (!pRecord)
        return ERROR_NOT_ENOUGH_MEMORY;
    pRecord->wFlags = 0x85;
    pRecord->wAttributes = FA_FOLDER;
    pRecord->bySource = RS_LOST | RS_FAT;
    pRecord->u64FirstSector = NO_FIRST_SECTOR;
    pRecord->nId = nCluster;
    pRecord->nParentId = static_cast<u32>(TREE_LOST_FILES_ID);
    pRecord->nFirstCluster = nCluster;
    return 0;
}

int KFatFileSystem::LoadFoundVolume(int nIndex)
{
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_vecFound.size())
        return ERROR_INVALID_PARAMETER;
    m_store.Clear();
    // Cluster sizes of 0 pass the next check, since SetParamsFromFound replaces them. Failures
    // from here on leave the store empty, while a bad index above leaves it as it was.
    const FatVolumeRecord found = m_vecFound[static_cast<size_t>(nIndex)];
    // A record of a result file is checked as the scan would have made it.
    if (!IsFatType(found.nPartitionType) || found.wSectorsPerCluster > FAT_MAX_SECTORS_PER_CLUSTER)
        return ERROR_INVALID_PARAMETER;
    SetParamsFromFound(found);
    if (m_params.s64DataSector < 0)
        return ERROR_INVALID_PARAMETER;
    // A volume found from directory starts has no FAT: its directories and
    // files are read as contiguous.
    m_fat.Load(m_pVolume, m_params, static_cast<u32>(m_nBytesPerSector), m_u64TotalSectors);

    const i64 s64Data = m_params.s64DataSector;
    const i64 s64Spc = m_params.nSectorsPerCluster;
    // With no known root, FAT32 gets the one cluster before the data area and the other types up
    // to 64 sectors. Data at sector 1000 gives a root of 936 to 999; data at sector 40 gives
    // sectors 0 to 39.
    if (m_params.s64RootSector < 0)
    {
        if (m_params.nFatType == PT_FAT32)
        {
            m_params.s64RootSector = s64Data - s64Spc;
            m_params.nRootSectors = m_params.nSectorsPerCluster;
        }
        else
        {
            m_params.s64RootSector = s64Data - GUESSED_ROOT_SECTORS;
            m_params.nRootSectors = static_cast<u32>(GUESSED_ROOT_SECTORS);
            if (m_params.s64RootSector < 0)
            {
                m_params.s64RootSector = 0;
                m_params.nRootSectors = static_cast<u32>(std::min<i64>(s64Data, GUESSED_ROOT_SECTORS));
            }
        }
    }
    // Root regions are at most 4,096 sectors (65,536 entries).
    m_params.nRootSectors = std::min<u32>(m_params.nRootSectors, 4096);
    const i64 s64Root = m_params.s64RootSector;
    const i64 s64RootEnd = s64Root + m_params.nRootSectors;
    // Cluster number of a root inside the data area: data at 1000, 8 sectors per cluster and a
    // root at 1016 give 16 / 8 + 2 = 4. For a root before the data area, -1 matches no cluster.
    const i64 s64RootCluster = s64Root >= s64Data ? (s64Root - s64Data) / s64Spc + 2 : -1;
    if (m_vecHits.empty())
        return ERROR_FUNCTION_FAILED;

    // Sets *pnCluster only when the sector begins a data cluster under this volume's parameters.
    auto clusterStart = [&](const FatDirHit& hit, u32* pnCluster) {
        const i64 s64Sector = SectorOrNone(hit.u64Sector);
        if (!IsFatClusterStart(m_params, s64Sector))
            return false;
        *pnCluster = FatSectorCluster(m_params, s64Sector);
        return true;
    };
    auto firstPassUse = [&](const FatDirHit& hit, u32* pnCluster) {
        const i64 s64Sector = SectorOrNone(hit.u64Sector);
        *pnCluster = 0;
        const bool bStart = clusterStart(hit, pnCluster);
        // The number the hit carries must equal the one its position gives. With data at 1000 and
        // 8 sectors per cluster, a hit at 1080 has to carry 12; a different number means it does
        // not fit this volume's layout.
        if (bStart && hit.byKind == FAT_HIT_DIR_START && hit.nCluster == *pnCluster)
            return HU_DIRECTORY_START;
        // The range ends one cluster after the data start, so cluster 2 is the only one that can
        // match. Other partial hits are left to the second pass.
        if (bStart && hit.byKind == FAT_HIT_DIR_PART && s64Sector >= s64Root && s64Sector < s64Data + s64Spc)
            return HU_FIRST_CLUSTER;
        if (!bStart && s64Sector >= s64Root && s64Sector < s64RootEnd)
            return HU_ROOT_SECTOR;
        return HU_NONE;
    };

    // The hits that lie in this volume, ascending: first and last selected.
    size_t nFirst = m_vecHits.size(), nLast = 0, nSelected = 0;
    for (size_t i = 0; i < m_vecHits.size(); ++i)
    {
        const FatDirHit& hit = m_vecHits[i];
        const i64 s64Sector = SectorOrNone(hit.u64Sector);
        // Stopping here instead of skipping is right only because the hits are in ascending order.
        if (s64Sector < 0 || s64Sector >= m_params.s64LastSector)
            break;
        u32 nCluster = 0;
        const bool bInRoot = s64Sector >= s64Root && s64Sector < s64RootEnd;
        const bool bSelected = bInRoot || (clusterStart(hit, &nCluster) &&
                                           (hit.byKind == FAT_HIT_DIR_PART || hit.nCluster == nCluster));
        if (!bSelected)
            continue;
        // The range from nFirst to nLast may also hold hits that were not selected, so both passes
        // classify each hit again.
        nFirst = std::min(nFirst, i);
        nLast = i;
        ++nSelected;
    }
    if (!CreateRootRecords(false, found.u64Sectors))
        return ERROR_NOT_ENOUGH_MEMORY;
    // The two top folders exist by now, so a volume without usable hits loads as an empty tree and
    // not as an error.
    if (nSelected == 0)
        return 0;

    const size_t nBps = static_cast<size_t>(m_nBytesPerSector);
    std::vector<u8> vecBuffer;
    KBitmap visited;
    try
    {
        // Large enough for the whole root region or one cluster; the reads below take one sector
        // or one cluster at a time.
        vecBuffer.assign(std::max(m_params.nRootSectors, m_params.nSectorsPerCluster) * nBps, 0);
    }
    catch (const std::bad_alloc&)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (!visited.Create(std::max<u32>(m_params.nFatEntries, FAT_FIRST_CLUSTER)))
        return ERROR_NOT_ENOUGH_MEMORY;
    // Marks the cluster of a data-area sector; false when it was read already.
    auto visit = [&](i64 s64Sector) {
        const u32 nCluster = FatSectorCluster(m_params, s64Sector);
        if (nCluster < FAT_FIRST_CLUSTER || nCluster >= m_params.nFatEntries || visited.GetBit(nCluster))
            return false;
        visited.SetBit(nCluster, 1);
        return true;
    };
    // Entries found in the root's own cluster go under the root, whose id is 0, and others under
    // the cluster they were read from.
    auto parentOf = [&](u32 nCluster) { return static_cast<i64>(nCluster) == s64RootCluster ? 0u : nCluster; };

    SetStage(PS_LOAD_FILES);
    SetMaxValue(static_cast<i64>(nSelected));
    Start();
    const u32 nMaxClusters = MaxDirectoryClusters();
    u32 nRootNumber = 0;
    u64 u64Taken = 0;
    i64 s64LastRootSector = FAT_NO_SECTOR;
    for (size_t i = nFirst; i <= nLast; ++i)
    {
        const FatDirHit& hit = m_vecHits[i];
        u32 nCluster = 0;
        const HitUse use = firstPassUse(hit, &nCluster);
        if (use == HU_NONE)
            continue;
        ++u64Taken;
        const i64 s64Sector = SectorOrNone(hit.u64Sector);
        // The folder is made before its cluster is read, so it stays, empty, if the read fails.
        if (use == HU_FIRST_CLUSTER && !visited.GetBit(nCluster) && AddLostRootFolder(nCluster, &nRootNumber) != 0)
        {
            End();
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        // No list of folders to walk is passed: subfolders are reached through their own hits, not
        // from their parents.
        tagEntryPass pass{use == HU_ROOT_SECTOR ? 0u : parentOf(nCluster), false, nullptr, &visited, nullptr, 0};
        if (use == HU_ROOT_SECTOR && s64Sector >= s64Data)
        {
            // A root sector inside the data area (FAT32): its whole cluster is
            // read once, so the sectors around it are not lost.
            m_longName.Clear();
            const i64 s64Start = FatClusterSector(m_params, FatSectorCluster(m_params, s64Sector));
            // Several root sectors can lie in one cluster; visit lets only the first of them read
            // it. A failed read is passed over, and only a lack of memory ends the load.
            if (visit(s64Sector) &&
                m_pVolume->ReadSectors(static_cast<u64>(s64Start), vecBuffer.data(), m_params.nSectorsPerCluster) == 0 &&
                RecordEntries(vecBuffer.data(), m_params.nSectorsPerCluster * nBps / FAT_DIR_ENTRY_BYTES, &pass) != 0)
            {
                End();
                return ERROR_NOT_ENOUGH_MEMORY;
            }
        }
        else if (use == HU_ROOT_SECTOR)
        {
            // Root sectors are read one by one; a long name may run on into the next.
            if (s64Sector != s64LastRootSector + 1)
                m_longName.Clear();
            s64LastRootSector = s64Sector;
            if (m_pVolume->ReadSectors(static_cast<u64>(s64Sector), vecBuffer.data(), 1) == 0 &&
                RecordEntries(vecBuffer.data(), nBps / FAT_DIR_ENTRY_BYTES, &pass) != 0)
            {
                End();
                return ERROR_NOT_ENOUGH_MEMORY;
            }
        }
        else
        {
            // Cleared once per directory and not per cluster, so a long name may run on into the
            // next cluster.
            m_longName.Clear();
            i64 s64At = s64Sector;
            for (u32 nRead = 0; nRead < nMaxClusters; ++nRead)
            {
                if (!visit(s64At) ||
                    m_pVolume->ReadSectors(static_cast<u64>(s64At), vecBuffer.data(), m_params.nSectorsPerCluster) != 0)
                    break;
                // Only the first cluster has to look like a directory start; later clusters of a
                // directory do not begin that way.
                if (nRead == 0 && use == HU_DIRECTORY_START && !IsFatDirectoryStart(vecBuffer.data(), nBps))
                    break;
                if (RecordEntries(vecBuffer.data(), m_params.nSectorsPerCluster * nBps / FAT_DIR_ENTRY_BYTES, &pass) != 0)
                {
                    End();
                    return ERROR_NOT_ENOUGH_MEMORY;
                }
                // The next cluster is tested here only for the end of the chain. One outside the
                // FAT entries is refused by visit at the top of the loop.
                const u32 nNext = m_fat.GetEntry(FatSectorCluster(m_params, s64At));
                if (pass.nRecords == 0 || m_fat.IsChainEnd(nNext))
                    break;
                s64At = FatClusterSector(m_params, nNext);
            }
        }
        // A partial hit at cluster 2 is counted in both passes, so the count can exceed the
        // maximum and is capped.
        SetValue(static_cast<i64>(std::min<u64>(u64Taken, nSelected)));
        if (IsCanceled())
        {
            End();
            return 0;
        }
    }

    // Directory clusters the first pass did not reach become lost folders.
    for (size_t i = nFirst; i <= nLast; ++i)
    {
        const FatDirHit& hit = m_vecHits[i];
        u32 nCluster = 0;
        // Hits of the directory-start kind are not taken up here, even if the first pass refused
        // them.
        if (hit.byKind != FAT_HIT_DIR_PART || !clusterStart(hit, &nCluster))
            continue;
        ++u64Taken;
        // The range is tested first because the cluster number indexes the bitmap.
        if (nCluster < FAT_FIRST_CLUSTER || nCluster >= m_params.nFatEntries || visited.GetBit(nCluster))
            continue;
        if (AddLostRootFolder(nCluster, &nRootNumber) != 0)
        {
            End();
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        visited.SetBit(nCluster, 1);
        if (m_pVolume->ReadSectors(hit.u64Sector, vecBuffer.data(), m_params.nSectorsPerCluster) != 0)
            break;
        m_longName.Clear();
        // Only this one cluster is read and the FAT is not followed; further clusters of the same
        // directory show up through their own hits.
        tagEntryPass pass{parentOf(nCluster), false, nullptr, &visited, nullptr, 0};
        if (RecordEntries(vecBuffer.data(), m_params.nSectorsPerCluster * nBps / FAT_DIR_ENTRY_BYTES, &pass) != 0)
        {
            End();
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        SetValue(static_cast<i64>(std::min<u64>(u64Taken, nSelected)));
        if (IsCanceled())
            break;
    }
    End();
    return 0;
}
