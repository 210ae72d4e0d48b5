// The full scan: every sector is tested for an extents-overflow leaf node, a
// catalog node and a volume header. Nodes are remembered by sector, size and
// counts; headers become found volumes, which load from the remembered nodes.
#include "filesystems/hfsplus/HfsPlusFileSystem.h"

#include "device/Buffer.h"
#include "device/HfsPlusLayout.h"
#include "device/VolumeIO.h"
#include "filesystems/hfsplus/HfsPlusCatalog.h"
#include "platform/ByteReader.h"
#include "platform/Saturating.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// The largest node the scan sizes, in sectors of 512 bytes.
constexpr u32 MAX_SIZING_SECTORS = 128;

// Counts stop at 0xFFFFFFFF instead of wrapping. The test subtracts first because the sum itself
// could wrap: for 0xFFFFFFF0 and 0x20, a is above 0xFFFFFFDF and the result is the maximum.
u32 SatAdd32(u32 a, u32 b)
{
    return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b;
}

// The first node size (in sectors, a power of two) whose node of nBytes
// available bytes ends with the offsets nSecond, 14; 0 when none does.
u32 FindNodeSize(const u8* pData, size_t nBytes, u32 nBytesPerSector, u32 nSecond, u32 nFromSectors)
{
    // A node's last four bytes hold the offsets of records 1 and 0, so the size sought is the one
    // that has nSecond and 14 at its end. With 512-byte sectors the sizes tried run from 512 to
    // 32,768 bytes. nFromSectors must not be 0, since doubling 0 would never end the loop.
    for (u32 k = nFromSectors; k <= MAX_SIZING_SECTORS; k *= 2)
    {
        const u64 u64Bytes = static_cast<u64>(k) * nBytesPerSector;
        if (u64Bytes > HFSP_MAX_NODE_BYTES || u64Bytes > nBytes)
            break;
        if (!IsValidNodeSize(static_cast<u32>(u64Bytes)))
            continue;
        if (LoadBE16(pData + u64Bytes - 2) == 14 && LoadBE16(pData + u64Bytes - 4) == nSecond)
            return k;
    }
    return 0;
}
}  // namespace

// Found volumes and node hits are cleared together because FinishScan matches them by sector. The
// volume type read here later tells ScanVolumeHeader whether it works on a whole disk.
int KHFSPlusFileSystem::ResetScan()
{
    if (!m_pVolume || m_nBytesPerSector == 0)
        return ERROR_CURRENT_DIRECTORY;
    m_store.Clear();
    m_volume = HfsVolumeRecord{};
    m_vecExtentIndex.clear();
    m_vecFoundVolumes.clear();
    m_vecCatalogHits.clear();
    m_vecExtentsHits.clear();
    m_vecLiveIds.clear();
    m_nVolumeType = 0;
    m_pVolume->GetVolumeType(&m_nVolumeType);
    return 0;
}

// The node size at u64Sector whose offset table ends with nSecond, 14: first
// inside the scan buffer, then from a read of up to 128 sectors.
u32 KHFSPlusFileSystem::NodeSectorsAt(u64 u64Sector, u32 nSecond)
{
    const u32 nSectors = std::max<u32>(1, MAX_SIZING_SECTORS * 512 / m_nBytesPerSector);
    u64 u64Read = nSectors;
    // A total of 0 sets no limit. Otherwise the read stops at the last sector: with 1,000 sectors
    // in total and u64Sector 990, 10 are read.
    if (m_u64TotalSectors)
        u64Read = std::min<u64>(u64Read, m_u64TotalSectors > u64Sector ? m_u64TotalSectors - u64Sector : 0);
    if (u64Read == 0)
        return 0;
    // The buffer is allocated on first use and kept. After a non-zero result it holds the node
    // from its first byte, and ScanSectors counts records straight from it.
    if (!m_scanNode.GetData() && !m_scanNode.Alloc(static_cast<int>(nSectors * m_nBytesPerSector)))
        return 0;
    if (!ReadSectorsChecked(u64Sector, m_scanNode.GetData(), u64Read))
        return 0;
    return FindNodeSize(m_scanNode.GetData(), static_cast<size_t>(u64Read) * m_nBytesPerSector, m_nBytesPerSector,
                        nSecond, 1);
}

// Each sector is tested on its own, as a node or header can begin at any of them. Hits are kept in
// scan order, which LoadFoundVolume relies on to recognise contiguous runs. pInfo may be null,
// which only skips the running totals. A hit that finds no memory is dropped and the scan goes on.
int KHFSPlusFileSystem::ScanSectors(ScannedInfo* pInfo, u64 u64FirstSector, const void* pSectors, int nSectorCount)
{
    if (!m_pVolume || m_nBytesPerSector == 0)
        return ERROR_NOT_SAME_DEVICE;
    if (!pSectors || nSectorCount <= 0)
        return 0;
    const u8* pData = static_cast<const u8*>(pSectors);
    const size_t nBps = m_nBytesPerSector;
    const size_t nTotal = static_cast<size_t>(nSectorCount) * nBps;
    for (int i = 0; i < nSectorCount; ++i)
    {
        const u8* p = pData + static_cast<size_t>(i) * nBps;
        const size_t nLeft = nTotal - static_cast<size_t>(i) * nBps;
        const u64 u64Sector = u64FirstSector + static_cast<u64>(i);
        // Cheap tests first: a node is a leaf or index node with reserved 0.
        const i8 nKind = static_cast<i8>(p[HFSP_NODE_KIND]);
        if ((nKind == HFSP_KIND_LEAF || nKind == HFSP_KIND_INDEX) && p[HFSP_NODE_RESERVED] == 0 &&
            p[HFSP_NODE_RESERVED + 1] == 0)
        {
            if (IsExtentsLeafNode(p, nLeft))
            {
                // 90 is 14 descriptor bytes, 12 key bytes and eight extents of 8 bytes. In a node
                // with one record the free-space offset stands there with the same value. A node
                // that runs past the buffer is sized from a fresh read instead.
                u32 k = FindNodeSize(p, nLeft, m_nBytesPerSector, 90, 1);
                if (k == 0)
                    k = NodeSectorsAt(u64Sector, 90);
                if (k)
                {
                    try
                    {
                        m_vecExtentsHits.push_back(HfsNodeHit{u64Sector, k, 0, 0, 0});
                    }
                    catch (const std::bad_alloc&)
                    {
                    }
                }
            }
            if (IsCatalogNode(p, nLeft))
            {
                // Catalog records vary in length, so there is no fixed second offset to look for
                // as with extents nodes. With 0 the node is passed over.
                const u32 nSecond = SecondRecordOffset(p, nLeft);
                u32 k = nSecond ? FindNodeSize(p, nLeft, m_nBytesPerSector, nSecond, 1) : 0;
                const u8* pNode = p;
                if (nSecond && k == 0)
                {
                    k = NodeSectorsAt(u64Sector, nSecond);
                    // Records must be counted in the buffer the size was found in, because p may
                    // not reach the node's end.
                    pNode = m_scanNode.GetData();
                }
                if (k)
                {
                    HfsNodeHit hit{u64Sector, k, 0, 0, 0};
                    CountCatalogRecords(pNode, static_cast<size_t>(k) * nBps, &hit.nFiles, &hit.nFolders);
                    if (pInfo)
                    {
                        pInfo->nHfsPlusFiles = SatAdd32(pInfo->nHfsPlusFiles, hit.nFiles);
                        pInfo->nHfsPlusFolders = SatAdd32(pInfo->nHfsPlusFolders, hit.nFolders);
                    }
                    try
                    {
                        m_vecCatalogHits.push_back(hit);
                    }
                    catch (const std::bad_alloc&)
                    {
                    }
                }
            }
        }
        // Sectors below 2,048 bytes can hold a header only at their start, so two letters rule the
        // others out cheaply. Larger sectors hold it further in, so each one is passed on.
        if ((p[0] == 'H' && (p[1] == '+' || p[1] == 'X')) || nBps >= 2 * HFSP_HEADER_OFFSET)
            ScanVolumeHeader(u64Sector, p, nLeft);
    }
    return 0;
}

// Headers inside one sector: at its start, and where a sector of 2,048 bytes
// or more holds the header of a volume starting at it or ending with it.
void KHFSPlusFileSystem::ScanVolumeHeader(u64 u64Sector, const u8* pSector, size_t nBytes)
{
    const u64 u64Bps = m_nBytesPerSector;
    size_t offsets[3] = {0, 0, 0};
    int nOffsets = 0;
    if (u64Bps < 2 * HFSP_HEADER_OFFSET)
        offsets[nOffsets++] = 0;
    else
    {
        // With 2,048-byte sectors both places are byte 1,024, tested once; with 4,096-byte sectors
        // they are 1,024 and 3,072.
        offsets[nOffsets++] = HFSP_HEADER_OFFSET;
        if (u64Bps - HFSP_ALTERNATE_FROM_END != HFSP_HEADER_OFFSET)
            offsets[nOffsets++] = static_cast<size_t>(u64Bps - HFSP_ALTERNATE_FROM_END);
    }
    for (int n = 0; n < nOffsets; ++n)
    {
        const size_t nOffset = offsets[n];
        if (nOffset + HFSP_HEADER_BYTES > nBytes || !CheckVolumeHeader(pSector + nOffset, HFSP_HEADER_BYTES))
            continue;
        const u8* pHeader = pSector + nOffset;
        HfsVolumeRecord volume{};
        volume.nValid = 1;
        // A block of 4,096 bytes is 8 sectors of 512 or 2 of 2,048. A block smaller than a sector
        // gives 0, and the header is dropped because fork positions are multiples of this count.
        volume.nSectorsPerBlock = LoadBE32(pHeader + HFSP_VH_BLOCK_SIZE) / m_nBytesPerSector;
        if (volume.nSectorsPerBlock == 0)
            continue;
        volume.u64Sectors = static_cast<u64>(LoadBE32(pHeader + HFSP_VH_TOTAL_BLOCKS)) * volume.nSectorsPerBlock;
        volume.forkExtents = SwapForkData(pHeader + HFSP_VH_EXTENTS_FILE);
        volume.forkCatalog = SwapForkData(pHeader + HFSP_VH_CATALOG_FILE);
        volume.forkAttributes = SwapForkData(pHeader + HFSP_VH_ATTRIBUTES_FILE);
        const u64 u64HeaderByte = u64Sector * u64Bps + nOffset;
        const bool bDisk = m_nVolumeType == VT_PHYSICAL_DISK || m_nVolumeType == VT_CDROM_DRIVE;
        // As the main header: the volume starts 1,024 bytes before it.
        bool bCandidate = false;
        // With 512-byte sectors, a header in sector 2,050 starts at byte 1,049,600, which puts the
        // volume's start at sector 2,048.
        const bool bPrimary = u64HeaderByte >= HFSP_HEADER_OFFSET && (u64HeaderByte - HFSP_HEADER_OFFSET) % u64Bps == 0;
        if (bPrimary)
        {
            volume.u64StartSector = (u64HeaderByte - HFSP_HEADER_OFFSET) / u64Bps;
            if (VerifyVolume(volume))
                bCandidate = true;
            else if (volume.u64StartSector == 0 && !bDisk)
            {
                // A main header at the start of a partition is kept even when its B-trees can't be
                // confirmed. VerifyVolume may have stored sizes before it failed, so both go back
                // to 0; LoadFoundVolume then parses no extents nodes and reads no node map.
                volume.nCatalogNodeSectors = 0;
                volume.nExtentsNodeSectors = 0;
                bCandidate = true;
            }
        }
        const u64 u64EndByte = u64HeaderByte + HFSP_ALTERNATE_FROM_END;
        // A fallback for a partition where nothing has been found so far; it needs a known total.
        // The volume is taken to start at sector 0 whatever size its header gives.
        if (!bCandidate && !bDisk && m_vecFoundVolumes.empty() && m_u64TotalSectors &&
            u64EndByte == m_u64TotalSectors * u64Bps)
        {
            // The alternate header at the end of the scanned partition.
            volume.u64StartSector = 0;
            if (!VerifyVolume(volume))
            {
                volume.nCatalogNodeSectors = 0;
                volume.nExtentsNodeSectors = 0;
            }
            bCandidate = true;
        }
        if (!bCandidate)
        {
            // An alternate header: the volume ends 1,024 bytes after it.
            const u64 u64VolumeBytes = volume.u64Sectors * u64Bps;
            // The start is counted back from the end. With 512-byte sectors, a header in sector
            // 9,998 ends the volume at sector 10,000, and a size of 8,000 sectors puts its start
            // at 2,000. This also runs for a main header that failed above, so here VerifyVolume
            // has to succeed.
            if (u64EndByte < u64VolumeBytes || (u64EndByte - u64VolumeBytes) % u64Bps != 0)
                continue;
            volume.u64StartSector = (u64EndByte - u64VolumeBytes) / u64Bps;
            if (!VerifyVolume(volume))
                continue;
        }
        AddFoundVolume(volume);
    }
}

// The main and alternate headers of one volume give the same start and size, so the volume is
// listed once and the first record stays.
void KHFSPlusFileSystem::AddFoundVolume(const HfsVolumeRecord& volume)
{
    for (const HfsVolumeRecord& found : m_vecFoundVolumes)
        if (found.u64StartSector == volume.u64StartSector && found.u64Sectors == volume.u64Sectors)
            return;
    try
    {
        m_vecFoundVolumes.push_back(volume);
    }
    catch (const std::bad_alloc&)
    {
    }
}

// Checks that the header's forks lead to B-trees on the medium, and stores the node sizes learned
// in volume. Either the extents or the catalog tree is enough, but an attributes file, if the
// header has one, must begin with a header node too. A failed read counts as not verified.
bool KHFSPlusFileSystem::VerifyVolume(HfsVolumeRecord& volume)
{
    if (volume.nSectorsPerBlock == 0)
        return false;
    std::vector<u8> vecSector;
    try
    {
        vecSector.resize(m_nBytesPerSector);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // The size of the header node of the fork's B-tree in sectors; 0 when
    // there is none; false when the read fails.
    auto headerNode = [&](const HfsForkData& fork, u32* pnSectors) {
        *pnSectors = 0;
        // The header node is the first node of a B-tree, so it lies where the fork's first extent
        // starts. One sector is enough, as the size field is at byte 32.
        const u64 u64Sector = SatAdd(volume.u64StartSector, SatMul(fork.extents[0].nStartBlock, volume.nSectorsPerBlock));
        if (!ReadSectorsChecked(u64Sector, vecSector.data(), 1))
            return false;
        const u32 nSize = HeaderNodeSize(vecSector.data(), vecSector.size());
        if (nSize >= m_nBytesPerSector && nSize % m_nBytesPerSector == 0)
            *pnSectors = nSize / m_nBytesPerSector;
        return true;
    };
    u32 nExtents = 0, nCatalog = 0, nAttributes = 0;
    if (!headerNode(volume.forkExtents, &nExtents) || !headerNode(volume.forkCatalog, &nCatalog))
        return false;
    volume.nExtentsNodeSectors = nExtents;
    volume.nCatalogNodeSectors = nCatalog;
    if (!nExtents && !nCatalog)
        return false;
    // A volume without an attributes file (none of its blocks) has no header node there.
    if (volume.forkAttributes.nTotalBlocks == 0 && volume.forkAttributes.extents[0].nBlockCount == 0)
        return true;
    return headerNode(volume.forkAttributes, &nAttributes) && nAttributes != 0;
}

// The end is exclusive. Saturating sums keep a damaged size from wrapping round to a small end.
bool KHFSPlusFileSystem::IsNodeInsideVolume(const HfsNodeHit& hit) const
{
    const u64 u64End = SatAdd(m_volume.u64StartSector, m_volume.u64Sectors);
    return hit.u64Sector >= m_volume.u64StartSector && SatAdd(hit.u64Sector, hit.nNodeSectors) <= u64End;
}

// The whole node must lie within one extent; neighbouring extents are not joined. Blocks count
// from the volume's start: block 10, with 8 sectors per block and a volume at sector 2,048, is
// sector 2,128. pExtra may be null.
bool KHFSPlusFileSystem::IsNodeInFork(const HfsNodeHit& hit, const HfsForkData& fork,
                                      const std::vector<HfsExtent>* pExtra) const
{
    if (!IsNodeInsideVolume(hit))
        return false;
    const u64 u64HitEnd = SatAdd(hit.u64Sector, hit.nNodeSectors);
    auto inExtent = [&](const HfsExtent& extent) {
        const u64 u64Start = SatAdd(m_volume.u64StartSector, SatMul(extent.nStartBlock, m_volume.nSectorsPerBlock));
        const u64 u64End = SatAdd(u64Start, SatMul(extent.nBlockCount, m_volume.nSectorsPerBlock));
        return extent.nBlockCount && hit.u64Sector >= u64Start && u64HitEnd <= u64End;
    };
    for (const HfsExtent& extent : fork.extents)
        if (inExtent(extent))
            return true;
    if (pExtra)
        for (const HfsExtent& extent : *pExtra)
            if (inExtent(extent))
                return true;
    return false;
}

// Has to run after the last ScanSectors call, when all hits and volumes are known. Counts are
// built from 0, so a second call gives the same result, and a hit inside two overlapping volumes
// counts for both. Three files and two folders score 7.
int KHFSPlusFileSystem::FinishScan()
{
    SetMaxValue(1);
    SetValue(0);
    for (HfsVolumeRecord& volume : m_vecFoundVolumes)
    {
        const u64 u64End = SatAdd(volume.u64StartSector, volume.u64Sectors);
        u32 nFiles = 0, nFolders = 0;
        for (const HfsNodeHit& hit : m_vecCatalogHits)
            if (hit.u64Sector >= volume.u64StartSector && SatAdd(hit.u64Sector, hit.nNodeSectors) <= u64End)
            {
                nFiles = SatAdd32(nFiles, hit.nFiles);
                nFolders = SatAdd32(nFolders, hit.nFolders);
            }
        volume.nFiles = nFiles;
        volume.nFolders = nFolders;
        volume.nScore = SatAdd32(nFiles, SatAdd32(nFolders, nFolders));
    }
    return 0;
}

int KHFSPlusFileSystem::GetFoundVolumeCount(int* pnCount)
{
    if (!pnCount)
        return 0;
    *pnCount = static_cast<int>(std::min<size_t>(m_vecFoundVolumes.size(), 0x7FFFFFFF));
    return 1;
}

// Returns 1 for success, like GetFoundVolumeCount; a bad index gives 0 and leaves pInfo untouched.
int KHFSPlusFileSystem::GetFoundVolumeInfo(int nIndex, FoundVolumeInfo* pInfo)
{
    if (!pInfo || nIndex < 0 || static_cast<size_t>(nIndex) >= m_vecFoundVolumes.size())
        return 0;
    const HfsVolumeRecord& volume = m_vecFoundVolumes[static_cast<size_t>(nIndex)];
    memset(pInfo, 0, sizeof(*pInfo));
    pInfo->wRecordSize = FOUND_VOLUME_INFO_SIZE;
    pInfo->nPartitionType = PT_HFSPLUS;
    pInfo->nScore = volume.nScore;
    pInfo->nFiles = volume.nFiles;
    pInfo->nFolders = volume.nFolders;
    pInfo->wSectorsPerCluster = static_cast<u16>(std::min<u32>(volume.nSectorsPerBlock, 0xFFFF));
    pInfo->u64Sectors = volume.u64Sectors;
    pInfo->u64StartSector = volume.u64StartSector;
    return 1;
}

// Rebuilds a volume from the scan's hits instead of following B-tree links. Extents nodes come
// first, then the catalog's full extent list, then the catalog nodes, and last those the node map
// marks free. nIndex must be below the found volume count. Canceling is no error: what was loaded
// stays and the result is 0.
int KHFSPlusFileSystem::LoadFoundVolume(int nIndex)
{
    m_volume = m_vecFoundVolumes[static_cast<size_t>(nIndex)];
    m_store.Clear();
    m_vecExtentIndex.clear();
    m_vecLiveIds.clear();
    if (m_volume.nSectorsPerBlock == 0)
        return ERROR_INVALID_PARAMETER;
    u64 u64Hits = 0;
    for (const HfsNodeHit& hit : m_vecExtentsHits)
        u64Hits += IsNodeInsideVolume(hit);
    for (const HfsNodeHit& hit : m_vecCatalogHits)
        u64Hits += IsNodeInsideVolume(hit);
    SetStage(PS_LOAD_FILES);
    SetMaxValue(static_cast<i64>(u64Hits));
    Start();
    u64 u64Done = 0;
    std::vector<u8> vecNode;
    try
    {
        vecNode.resize(HFSP_MAX_NODE_BYTES);
    }
    catch (const std::bad_alloc&)
    {
        End();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // Each read overwrites vecNode, so a node must be parsed before the next one is read.
    auto readHit = [&](const HfsNodeHit& hit) {
        const u64 u64Bytes = static_cast<u64>(hit.nNodeSectors) * m_nBytesPerSector;
        return u64Bytes > 0 && u64Bytes <= HFSP_MAX_NODE_BYTES &&
               ReadSectorsChecked(hit.u64Sector, vecNode.data(), hit.nNodeSectors);
    };
    bool bCanceled = false;
    for (const HfsNodeHit& hit : m_vecExtentsHits)
    {
        if (!IsNodeInsideVolume(hit))
            continue;
        if (IsCanceled())
        {
            bCanceled = true;
            break;
        }
        SetValue(static_cast<i64>(++u64Done));
        // The extents file is never continued in itself, hence no extra list. A node whose size
        // differs from the one its header node gave is passed over.
        if (IsNodeInFork(hit, m_volume.forkExtents, nullptr) && m_volume.nExtentsNodeSectors &&
            hit.nNodeSectors == m_volume.nExtentsNodeSectors && readHit(hit))
            ParseExtentsNode(vecNode.data(), static_cast<size_t>(hit.nNodeSectors) * m_nBytesPerSector, hit.u64Sector);
    }
    // The catalog can have more extents than the eight in the volume header, with the rest listed
    // in the extents file. So the index is filled and sorted before the catalog's extents are
    // collected.
    SortExtentIndex();

    std::vector<HfsExtent> vecCatalog;
    m_vecExtraCatalogExtents.clear();
    if (!CollectForkExtents(m_volume.forkCatalog, HFSP_FORK_DATA, HFSP_CNID_CATALOG_FILE, vecCatalog))
    {
        End();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // vecCatalog has to begin with the header's non-empty extents. With eight of those and eleven
    // collected, the last three are the extra ones.
    size_t nOwn = 0;
    for (const HfsExtent& extent : m_volume.forkCatalog.extents)
        nOwn += extent.nBlockCount != 0;
    m_vecExtraCatalogExtents.assign(vecCatalog.begin() + static_cast<std::ptrdiff_t>(nOwn), vecCatalog.end());
    // The live catalog's node map, when its header node is still there.
    std::vector<u8> vecMap;
    const u32 nCatalogSectors = m_volume.nCatalogNodeSectors;
    if (nCatalogSectors)
        ReadNodeMap(vecCatalog, nCatalogSectors, vecMap);
    // Lays the catalog's extents end to end and divides the distance by the node size. With
    // extents of 160 and 80 sectors and 16-sector nodes, a hit 32 sectors into the second is node
    // 12. nCatalogSectors must not be 0. A sector in no extent gives ~0, which IsNodeMarkedFree
    // takes as used.
    auto nodeNumber = [&](const HfsNodeHit& hit) -> u64 {
        u64 u64Before = 0;
        for (const HfsExtent& extent : vecCatalog)
        {
            const u64 u64Start = SatAdd(m_volume.u64StartSector, SatMul(extent.nStartBlock, m_volume.nSectorsPerBlock));
            const u64 u64Sectors = SatMul(extent.nBlockCount, m_volume.nSectorsPerBlock);
            if (hit.u64Sector >= u64Start && hit.u64Sector - u64Start < u64Sectors)
                return (u64Before + hit.u64Sector - u64Start) / nCatalogSectors;
            u64Before += u64Sectors;
        }
        return ~0ULL;
    };

    m_store.Clear();
    CreateRootRecords(m_volume.u64Sectors);
    std::vector<const HfsNodeHit*> vecStale;
    u64 u64Group = 0;
    u64 u64PreviousEnd = ~0ULL;
    int nResult = 0;
    for (const HfsNodeHit& hit : m_vecCatalogHits)
    {
        if (bCanceled || nResult < 0)
            break;
        if (!IsNodeInsideVolume(hit))
            continue;
        const u64 u64End = SatAdd(hit.u64Sector, hit.nNodeSectors);
        const bool bFollows = hit.u64Sector == u64PreviousEnd;
        u64PreviousEnd = u64End;
        if (IsCanceled())
        {
            bCanceled = true;
            break;
        }
        SetValue(static_cast<i64>(++u64Done));
        const size_t nBytes = static_cast<size_t>(hit.nNodeSectors) * m_nBytesPerSector;
        if (IsNodeInFork(hit, m_volume.forkCatalog, &m_vecExtraCatalogExtents))
        {
            const u64 u64Node = nCatalogSectors ? nodeNumber(hit) : ~0ULL;
            if (IsNodeMarkedFree(vecMap, u64Node))
            {
                vecStale.push_back(&hit);
                continue;
            }
            if (readHit(hit))
                nResult = ParseCatalogNode(vecNode.data(), nBytes, hit.u64Sector, false, 0, RS_NORMAL, nullptr);
            continue;
        }
        // Catalog nodes outside the live catalog: each contiguous run is a
        // group of deleted records with its own id range.
        if (u64Group == 0)
            u64Group = 1;
        // Group 0 is left to the live catalog. If 8-sector nodes at sectors 100, 108 and 200 are
        // the first hits, the first two share group 2 and the third gets group 3. HFS+ ids have 32
        // bits, so equal ids from different groups stay apart.
        if (!bFollows)
            ++u64Group;
        if (readHit(hit))
            nResult = ParseCatalogNode(vecNode.data(), nBytes, hit.u64Sector, false, u64Group << 32,
                                       RS_NORMAL | RS_DELETED, nullptr);
    }
    // The live ids are complete only here, and are sorted before the first stale node is parsed.
    // Stale nodes keep the live catalog's id base 0 but are marked deleted.
    std::sort(m_vecLiveIds.begin(), m_vecLiveIds.end());
    for (const HfsNodeHit* pHit : vecStale)
    {
        if (bCanceled || nResult < 0)
            break;
        if (readHit(*pHit))
            nResult = ParseCatalogNode(vecNode.data(), static_cast<size_t>(pHit->nNodeSectors) * m_nBytesPerSector,
                                       pHit->u64Sector, false, 0, RS_NORMAL | RS_DELETED, nullptr);
    }
    End();
    return nResult < 0 ? ERROR_NOT_ENOUGH_MEMORY : 0;
}
