// B-tree nodes of the volume: header nodes, the node-use map, and the index
// of the extents-overflow file's leaf records.
#include "filesystems/hfsplus/HfsPlusFileSystem.h"

#include "device/Buffer.h"
#include "device/HfsPlusLayout.h"
#include "platform/ByteReader.h"
#include "platform/Saturating.h"

#include <algorithm>
#include <new>

namespace
{
bool IndexLess(const HfsExtentIndexEntry& a, const HfsExtentIndexEntry& b)
{
    if (a.nForkType != b.nForkType)
        return a.nForkType < b.nForkType;
    if (a.nFileId != b.nFileId)
        return a.nFileId < b.nFileId;
    return a.nStartBlock < b.nStartBlock;
}

// The bytes of record nIndex of a node: from its offset to the next entry of
// the offset table; empty when either offset is damaged.
KByteReader NodeRecord(const u8* pNode, size_t nBytes, u32 nIndex)
{
    const u32 nStart = RecordOffset(pNode, nBytes, nIndex);
    const u32 nEnd = RecordOffset(pNode, nBytes, nIndex + 1);
    if (nStart == 0 || nEnd <= nStart)
        return KByteReader();
    return KByteReader(pNode + nStart, nEnd - nStart);
}
}  // namespace

bool KHFSPlusFileSystem::ForEachNode(const std::vector<HfsExtent>& vecExtents, u32 nNodeSectors,
                                     const NodeVisitor& visit)
{
    if (nNodeSectors == 0 || m_volume.nSectorsPerBlock == 0 || m_nBytesPerSector == 0)
        return true;
    const u64 u64NodeBytes = static_cast<u64>(nNodeSectors) * m_nBytesPerSector;
    if (u64NodeBytes > HFSP_MAX_NODE_BYTES)
        return true;
    const u32 nPerRead = std::max<u32>(1, static_cast<u32>(NODE_READ_BYTES / u64NodeBytes));
    KBuffer buffer;
    if (!buffer.Alloc(static_cast<int>(nPerRead * u64NodeBytes)))
        return false;
    u64 u64Node = 0;
    for (const HfsExtent& extent : vecExtents)
    {
        const u64 u64First = SatAdd(m_volume.u64StartSector, SatMul(extent.nStartBlock, m_volume.nSectorsPerBlock));
        // Only the part of an extent that lies on the volume reader is walked.
        u64 u64Sectors = SatMul(extent.nBlockCount, m_volume.nSectorsPerBlock);
        if (m_u64TotalSectors)
            u64Sectors = std::min(u64Sectors, u64First < m_u64TotalSectors ? m_u64TotalSectors - u64First : 0);
        const u64 u64Nodes = u64Sectors / nNodeSectors;
        for (u64 n = 0; n < u64Nodes; n += nPerRead)
        {
            const u32 nChunk = static_cast<u32>(std::min<u64>(nPerRead, u64Nodes - n));
            const u64 u64Sector = SatAdd(u64First, n * nNodeSectors);
            const bool bRead = ReadSectorsChecked(u64Sector, buffer.GetData(), static_cast<u64>(nChunk) * nNodeSectors);
            for (u32 i = 0; i < nChunk; ++i, ++u64Node)
            {
                if (u64Node > 0xFFFFFFFFu)
                    return true;
                const u8* pNode = bRead ? buffer.GetData() + i * u64NodeBytes : nullptr;
                if (!visit(pNode, static_cast<size_t>(u64NodeBytes), u64Sector + static_cast<u64>(i) * nNodeSectors,
                           static_cast<u32>(u64Node)))
                    return true;
            }
        }
    }
    return true;
}

u64 KHFSPlusFileSystem::NodeSector(const std::vector<HfsExtent>& vecExtents, u32 nNodeSectors, u32 nNode) const
{
    u64 u64Left = static_cast<u64>(nNode) * nNodeSectors;
    for (const HfsExtent& extent : vecExtents)
    {
        const u64 u64Sectors = SatMul(extent.nBlockCount, m_volume.nSectorsPerBlock);
        if (u64Left < u64Sectors)
            return SatAdd(SatAdd(m_volume.u64StartSector, SatMul(extent.nStartBlock, m_volume.nSectorsPerBlock)),
                          u64Left);
        u64Left -= u64Sectors;
    }
    return ~0ULL;
}

u32 KHFSPlusFileSystem::ReadHeaderNodeSize(const HfsForkData& fork)
{
    if (fork.nTotalBlocks == 0 || fork.extents[0].nBlockCount == 0 || m_nBytesPerSector == 0)
        return 0;
    std::vector<u8> vecSector;
    try
    {
        vecSector.resize(m_nBytesPerSector);
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    const u64 u64Sector =
        SatAdd(m_volume.u64StartSector, SatMul(fork.extents[0].nStartBlock, m_volume.nSectorsPerBlock));
    if (!ReadSectorsChecked(u64Sector, vecSector.data(), 1))
        return 0;
    const u32 nSize = HeaderNodeSize(vecSector.data(), vecSector.size());
    // Nodes are read as whole sectors.
    return nSize >= m_nBytesPerSector && nSize % m_nBytesPerSector == 0 ? nSize : 0;
}

bool KHFSPlusFileSystem::ReadNodeMap(const std::vector<HfsExtent>& vecExtents, u32 nNodeSectors,
                                     std::vector<u8>& vecMap)
{
    vecMap.clear();
    const size_t nNodeBytes = static_cast<size_t>(nNodeSectors) * m_nBytesPerSector;
    if (nNodeSectors == 0 || nNodeBytes > HFSP_MAX_NODE_BYTES)
        return false;
    std::vector<u8> vecNode;
    try
    {
        vecNode.resize(nNodeBytes);
        u64 u64Sector = NodeSector(vecExtents, nNodeSectors, 0);
        if (u64Sector == ~0ULL || !ReadSectorsChecked(u64Sector, vecNode.data(), nNodeSectors) ||
            !IsHeaderNode(vecNode.data(), nNodeBytes))
            return false;
        const u32 nTotalNodes = LoadBE32(vecNode.data() + HFSP_HEADER_TOTAL_NODES);
        // The header node's map record, then map nodes along the forward links.
        KByteReader map = NodeRecord(vecNode.data(), nNodeBytes, 2);
        u32 nNext = LoadBE32(vecNode.data() + HFSP_NODE_FORWARD_LINK);
        // No more map than the nodes the file really holds, and no more hops.
        u64 u64ForkNodes = 0;
        for (const HfsExtent& extent : vecExtents)
            u64ForkNodes = SatAdd(u64ForkNodes, SatMul(extent.nBlockCount, m_volume.nSectorsPerBlock) / nNodeSectors);
        const u64 u64Nodes = std::min<u64>(nTotalNodes, u64ForkNodes);
        const u64 u64Wanted = (u64Nodes + 7) / 8;
        for (u64 u64Hops = 0;; ++u64Hops)
        {
            const size_t nTake = static_cast<size_t>(std::min<u64>(map.Size(), u64Wanted - vecMap.size()));
            vecMap.insert(vecMap.end(), map.Data(), map.Data() + nTake);
            if (vecMap.size() >= u64Wanted || nNext == 0 || u64Hops >= u64Nodes)
                break;
            u64Sector = NodeSector(vecExtents, nNodeSectors, nNext);
            if (u64Sector == ~0ULL || !ReadSectorsChecked(u64Sector, vecNode.data(), nNodeSectors) ||
                static_cast<i8>(vecNode[HFSP_NODE_KIND]) != HFSP_KIND_MAP)
                break;
            map = NodeRecord(vecNode.data(), nNodeBytes, 0);
            nNext = LoadBE32(vecNode.data() + HFSP_NODE_FORWARD_LINK);
        }
    }
    catch (const std::bad_alloc&)
    {
        vecMap.clear();
        return false;
    }
    return true;
}

void KHFSPlusFileSystem::ParseExtentsNode(const u8* pNode, size_t nBytes, u64 u64NodeSector)
{
    if (!pNode || nBytes != static_cast<size_t>(m_volume.nExtentsNodeSectors) * m_nBytesPerSector ||
        IsHeaderNode(pNode, nBytes) || !IsExtentsLeafNode(pNode, nBytes) ||
        static_cast<i8>(pNode[HFSP_NODE_KIND]) != HFSP_KIND_LEAF || LoadBE16(pNode + nBytes - 2) != 14 ||
        LoadBE16(pNode + nBytes - 4) != 90)
        return;
    const u32 nCount = LoadBE16(pNode + HFSP_NODE_RECORD_COUNT);
    const u64 u64Table = 2 * (static_cast<u64>(nCount) + 1);
    if (u64Table + HFSP_NODE_DESCRIPTOR_BYTES > nBytes)
        return;
    const size_t nTableStart = nBytes - static_cast<size_t>(u64Table);
    size_t nPreviousEnd = HFSP_NODE_DESCRIPTOR_BYTES;
    for (u32 i = 0; i < nCount; ++i)
    {
        const size_t nOffset = RecordOffset(pNode, nBytes, i);
        if (nOffset == 0 || nOffset < nPreviousEnd || nOffset + HFSP_EKEY_BYTES + HFSP_EXTENT_RECORD_BYTES > nTableStart)
            break;
        const u8* p = pNode + nOffset;
        if (LoadBE16(p + HFSP_EKEY_LENGTH) != HFSP_EKEY_LENGTH_VALUE)
            break;
        nPreviousEnd = nOffset + HFSP_EKEY_BYTES + HFSP_EXTENT_RECORD_BYTES;
        HfsExtent extents[HFSP_FORK_EXTENT_COUNT];
        SwapExtentRecord(p + HFSP_EKEY_BYTES, extents);
        u64 u64Blocks = 0;
        for (const HfsExtent& extent : extents)
            u64Blocks += extent.nBlockCount;
        // A record that covers no block would never move a fork's walk on.
        if (u64Blocks == 0 || u64Blocks > 0xFFFFFFFFu)
            continue;
        HfsExtentIndexEntry entry{};
        entry.nForkType = p[HFSP_EKEY_FORK_TYPE];
        entry.nFileId = LoadBE32(p + HFSP_EKEY_FILE_ID);
        entry.nStartBlock = LoadBE32(p + HFSP_EKEY_START_BLOCK);
        entry.nBlocks = static_cast<u32>(u64Blocks);
        entry.u64NodeSector = u64NodeSector;
        entry.nRecordOffset = static_cast<u32>(nOffset);
        try
        {
            m_vecExtentIndex.push_back(entry);
        }
        catch (const std::bad_alloc&)
        {
            return;
        }
    }
}

bool KHFSPlusFileSystem::IndexExtentsFile()
{
    const u32 nNodeSectors = m_volume.nExtentsNodeSectors;
    std::vector<HfsExtent> vecOwn;
    std::vector<u8> vecMap;
    try
    {
        for (const HfsExtent& extent : m_volume.forkExtents.extents)
            if (extent.nBlockCount)
                vecOwn.push_back(extent);
        ReadNodeMap(vecOwn, nNodeSectors, vecMap);
        // Nodes the map marks free hold stale records that would shadow live ones.
        auto visit = [&](const u8* pNode, size_t nBytes, u64 u64Sector, u32 nNode) {
            if (IsNodeMarkedFree(vecMap, nNode))
                return true;
            ParseExtentsNode(pNode, nBytes, u64Sector);
            return true;
        };
        ForEachNode(vecOwn, nNodeSectors, visit);
        SortExtentIndex();
        // The extents file's own further extents lie in the records it holds.
        std::vector<HfsExtent> vecAll;
        if (!CollectForkExtents(m_volume.forkExtents, HFSP_FORK_DATA, HFSP_CNID_EXTENTS_FILE, vecAll))
            return false;
        if (vecAll.size() > vecOwn.size())
        {
            std::vector<HfsExtent> vecMore(vecAll.begin() + static_cast<std::ptrdiff_t>(vecOwn.size()), vecAll.end());
            ReadNodeMap(vecAll, nNodeSectors, vecMap);
            u32 nBase = 0;
            for (const HfsExtent& extent : vecOwn)
                nBase += static_cast<u32>(SatMul(extent.nBlockCount, m_volume.nSectorsPerBlock) / nNodeSectors);
            auto visitMore = [&](const u8* pNode, size_t nBytes, u64 u64Sector, u32 nNode) {
                return visit(pNode, nBytes, u64Sector, nBase + nNode);
            };
            ForEachNode(vecMore, nNodeSectors, visitMore);
            SortExtentIndex();
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}

void KHFSPlusFileSystem::SortExtentIndex()
{
    std::sort(m_vecExtentIndex.begin(), m_vecExtentIndex.end(), IndexLess);
}

const HfsExtentIndexEntry* KHFSPlusFileSystem::FindExtentIndexEntry(u32 nForkType, u32 nFileId,
                                                                    u32 nStartBlock) const
{
    HfsExtentIndexEntry key{};
    key.nForkType = nForkType;
    key.nFileId = nFileId;
    key.nStartBlock = nStartBlock;
    const auto it = std::lower_bound(m_vecExtentIndex.begin(), m_vecExtentIndex.end(), key, IndexLess);
    if (it == m_vecExtentIndex.end() || IndexLess(key, *it))
        return nullptr;
    return &*it;
}

bool KHFSPlusFileSystem::ReadOverflowRecord(const HfsExtentIndexEntry& entry, HfsExtent* pExtents)
{
    const u32 nNodeSectors = m_volume.nExtentsNodeSectors;
    const size_t nNodeBytes = static_cast<size_t>(nNodeSectors) * m_nBytesPerSector;
    if (nNodeSectors == 0 || nNodeBytes > HFSP_MAX_NODE_BYTES ||
        entry.nRecordOffset + HFSP_EKEY_BYTES + HFSP_EXTENT_RECORD_BYTES > nNodeBytes)
        return false;
    u8 node[HFSP_MAX_NODE_BYTES];
    if (!ReadSectorsChecked(entry.u64NodeSector, node, nNodeSectors))
        return false;
    const u8* p = node + entry.nRecordOffset;
    // The node must still hold the record the index names.
    if (LoadBE16(p + HFSP_EKEY_LENGTH) != HFSP_EKEY_LENGTH_VALUE || p[HFSP_EKEY_FORK_TYPE] != entry.nForkType ||
        LoadBE32(p + HFSP_EKEY_FILE_ID) != entry.nFileId || LoadBE32(p + HFSP_EKEY_START_BLOCK) != entry.nStartBlock)
        return false;
    SwapExtentRecord(p + HFSP_EKEY_BYTES, pExtents);
    return true;
}

bool KHFSPlusFileSystem::CollectForkExtents(const HfsForkData& fork, u32 nForkType, u32 nFileId,
                                            std::vector<HfsExtent>& vecOut)
{
    vecOut.clear();
    try
    {
        u64 u64Blocks = 0;
        for (const HfsExtent& extent : fork.extents)
            if (extent.nBlockCount)
            {
                vecOut.push_back(extent);
                u64Blocks += extent.nBlockCount;
            }
        while (u64Blocks < fork.nTotalBlocks && vecOut.size() < MAX_FORK_EXTENTS)
        {
            const HfsExtentIndexEntry* pEntry = FindExtentIndexEntry(nForkType, nFileId, static_cast<u32>(u64Blocks));
            HfsExtent extents[HFSP_FORK_EXTENT_COUNT];
            if (!pEntry || !ReadOverflowRecord(*pEntry, extents))
                break;
            u64 u64Added = 0;
            for (const HfsExtent& extent : extents)
                if (extent.nBlockCount)
                {
                    vecOut.push_back(extent);
                    u64Added += extent.nBlockCount;
                }
            if (u64Added == 0)
                break;
            u64Blocks += u64Added;
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}
