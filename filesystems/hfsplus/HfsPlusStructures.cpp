/*
 * Decides from raw big-endian bytes whether they hold an HFS+ volume header or a B-tree node, and
 * turns forks, extents and dates into host form. The functions keep no state. The node tests read
 * through KByteReader and accept less than a whole node, while the fork and extent conversions
 * take no length and need all their bytes from the caller.
 */
#include "filesystems/hfsplus/HfsPlusStructures.h"

#include "device/HfsPlusLayout.h"
#include "device/HfsPlusProbe.h"
#include "platform/ByteReader.h"

namespace
{
// The descriptor fields every catalog or extents node test looks at: a leaf or
// index node with its reserved field zero.
bool IsLeafOrIndex(const KByteReader& r)
{
    // Kind 0 is an index node, so the fallback for a missing byte must be neither kind; 0x7F makes
    // a short buffer fail. The cast is needed because a leaf's kind is -1, stored as 0xFF.
    const i8 nKind = static_cast<i8>(r.U8Or(HFSP_NODE_KIND, 0x7F));
    return (nKind == HFSP_KIND_LEAF || nKind == HFSP_KIND_INDEX) && r.Has(HFSP_NODE_RESERVED, 2) &&
           r.U16BEOr(HFSP_NODE_RESERVED) == 0;
}
}  // namespace

bool CheckVolumeHeader(const u8* pHeader, size_t nBytes)
{
    return pHeader && IsHfsPlusHeader(pHeader, nBytes);
}

HfsForkData SwapForkData(const u8* pFork)
{
    HfsForkData fork{};
    fork.u64LogicalSize = LoadBE64(pFork + HFSP_FORK_LOGICAL_SIZE);
    fork.nClumpSize = LoadBE32(pFork + HFSP_FORK_CLUMP_SIZE);
    fork.nTotalBlocks = LoadBE32(pFork + HFSP_FORK_TOTAL_BLOCKS);
    SwapExtentRecord(pFork + HFSP_FORK_EXTENTS, fork.extents);
    return fork;
}

void SwapExtentRecord(const u8* pExtents, HfsExtent* pOut)
{
    for (int i = 0; i < HFSP_FORK_EXTENT_COUNT; ++i)
    {
        pOut[i].nStartBlock = LoadBE32(pExtents + i * HFSP_EXTENT_BYTES);
        pOut[i].nBlockCount = LoadBE32(pExtents + i * HFSP_EXTENT_BYTES + 4);
    }
}

FILETIME HfsTimeToFileTime(u32 nSeconds)
{
    return U64ToFileTime(static_cast<u64>(nSeconds) * 10000000ULL + HFSP_EPOCH_FILETIME);
}

bool IsValidNodeSize(u32 nBytes)
{
    // A power of two shares no bit with the number below it: 4,096 & 4,095 is 0, while 6,144 &
    // 6,143 is 4,096.
    return nBytes >= HFSP_MIN_NODE_BYTES && nBytes <= HFSP_MAX_NODE_BYTES && (nBytes & (nBytes - 1)) == 0;
}

u32 RecordOffset(const u8* pNode, size_t nBytes, u32 nIndex)
{
    // Entries run backwards from the node's end: in a 4,096-byte node, record 0 has bytes 4,094
    // and 4,095, record 1 the two before.
    const u64 u64Back = 2 * (static_cast<u64>(nIndex) + 1);
    if (!pNode || u64Back > nBytes)
        return 0;
    const u32 nOffset = LoadBE16(pNode + nBytes - u64Back);
    // A record lies after the descriptor and before the table's own entries.
    if (nOffset < HFSP_NODE_DESCRIPTOR_BYTES || nOffset > nBytes - u64Back)
        return 0;
    return nOffset;
}

bool IsNodeMarkedFree(const std::vector<u8>& vecMap, u64 u64Node)
{
    // Bits count from the high end: node 10 is bit 0x20 of byte 1.
    return u64Node / 8 < vecMap.size() && !(vecMap[static_cast<size_t>(u64Node / 8)] & (0x80 >> (u64Node % 8)));
}

bool IsHeaderNode(const u8* pNode, size_t nBytes)
{
    const KByteReader r(pNode, nBytes);
    return r.Has(0, HFSP_NODE_DESCRIPTOR_BYTES) && r.U32BEOr(HFSP_NODE_BACKWARD_LINK) == 0 &&
           static_cast<i8>(r.U8Or(HFSP_NODE_KIND)) == HFSP_KIND_HEADER && r.U8Or(HFSP_NODE_HEIGHT) == 0 &&
           r.U16BEOr(HFSP_NODE_RECORD_COUNT) == 3;
}

u32 HeaderNodeSize(const u8* pNode, size_t nBytes)
{
    if (!IsHeaderNode(pNode, nBytes))
        return 0;
    const u32 nSize = KByteReader(pNode, nBytes).U16BEOr(HFSP_HEADER_NODE_SIZE);
    return IsValidNodeSize(nSize) ? nSize : 0;
}

bool IsCatalogNode(const u8* pNode, size_t nBytes)
{
    const KByteReader r(pNode, nBytes);
    if (!IsLeafOrIndex(r))
        return false;
    const size_t nFirst = HFSP_NODE_DESCRIPTOR_BYTES;
    u16 nKeyLength = 0, nNameLength = 0;
    if (!r.U16BE(nFirst + HFSP_CKEY_LENGTH, &nKeyLength) || nKeyLength > 762 ||
        !r.U16BE(nFirst + HFSP_CKEY_NAME_LENGTH, &nNameLength))
        return false;
    // Six bytes are the parent id and an empty name's length, so the record starts at byte 22. A
    // node that fails here still gets the folder and file test.
    if (nKeyLength == 6 && nBytes > 32)
    {
        // A thread record: its key has no name.
        const u16 nType = r.U16BEOr(22);
        if ((nType == HFSP_RECORD_FOLDER_THREAD || nType == HFSP_RECORD_FILE_THREAD) && r.U16BEOr(24) == 0 &&
            r.U32BEOr(26) != 0 && r.U16BEOr(30) <= HFSP_MAX_NAME_UNITS && nNameLength == 0)
            return true;
    }
    // The type field read below ends at byte 18 plus the key length.
    if (nBytes <= static_cast<size_t>(nKeyLength) + 18 || nNameLength > HFSP_MAX_NAME_UNITS)
        return false;
    const u16 nType = r.U16BEOr(nFirst + 2 + nKeyLength, 0);
    return nType == HFSP_RECORD_FOLDER || nType == HFSP_RECORD_FILE;
}

bool IsExtentsLeafNode(const u8* pNode, size_t nBytes)
{
    const KByteReader r(pNode, nBytes);
    if (nBytes < 92 || !IsLeafOrIndex(r))
        return false;
    const size_t nKey = HFSP_NODE_DESCRIPTOR_BYTES;
    const u8 nFork = r.U8Or(nKey + HFSP_EKEY_FORK_TYPE);
    const u16 nNextKey = r.U16BEOr(90);
    // An overflow record can't start at file block 0, since the fork's first eight extents are
    // kept elsewhere. Byte 90 holds the next record's key length, or 0 in free space.
    return r.U16BEOr(nKey + HFSP_EKEY_LENGTH) == HFSP_EKEY_LENGTH_VALUE &&
           (nFork == HFSP_FORK_DATA || nFork == HFSP_FORK_RESOURCE) && r.U8Or(nKey + HFSP_EKEY_PAD) == 0 &&
           r.U32BEOr(nKey + HFSP_EKEY_FILE_ID) != 0 && r.U32BEOr(nKey + HFSP_EKEY_START_BLOCK) != 0 &&
           (nNextKey == 0 || nNextKey == HFSP_EKEY_LENGTH_VALUE);
}
