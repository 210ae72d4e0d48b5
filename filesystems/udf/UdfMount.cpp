// Opening a UDF track: the anchor, the volume descriptor sequence, the VAT,
// the file set descriptor and the directory tree.
#include "filesystems/udf/UdfFileSystem.h"

#include "device/UdfLayout.h"
#include "device/VolumeIO.h"
#include "filesystems/DiscSupport.h"
#include "platform/Saturating.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <unordered_set>

namespace
{
// Builds the file tree of one track in a single forward pass, in which each step supplies what the
// next needs. Mount collects the first partition and logical volume descriptors it meets, sets the
// partition start, then the VAT and the correction, and only then maps the root block. ReadTree
// takes directories from a stack, and ParseFids turns their identifiers into records and pushes
// subfolders back onto it. MapBlock ties these together through m_nPartitionStart,
// m_nFsdCorrection and m_vecVat, so a change to the order of those assignments changes every
// sector computed afterwards.
constexpr u32 MAX_SEQUENCE_SECTORS = 256;  // a descriptor sequence is 16 sectors or so
constexpr u32 FSD_SEARCH_SECTORS = 400;
constexpr u32 MAX_VAT_ENTRIES = 1u << 22;

bool ContainsNoCase(const u8* pData, size_t nBytes, const char* pszText)
{
    const size_t nText = strlen(pszText);
    // Writing the bound as i + nText <= nBytes keeps it from wrapping when the data is shorter
    // than the text.
    for (size_t i = 0; i + nText <= nBytes; ++i)
        if (strncasecmp(reinterpret_cast<const char*>(pData + i), pszText, nText) == 0)
            return true;
    return false;
}

// The text of a 128-byte dstring: its last byte holds the bytes used.
std::string DecodeIdentifier(const u8* pIdentifier)
{
    // The count includes the leading compression ID byte, hence nUsed - 1 below. A count of 9
    // passes 8; a count of 0 or above 127 is replaced by 127 and passes 126, so the subtraction
    // cannot wrap.
    u32 nUsed = pIdentifier[UDF_LVD_IDENTIFIER_BYTES - 1];
    if (nUsed == 0 || nUsed > UDF_LVD_IDENTIFIER_BYTES - 1)
        nUsed = UDF_LVD_IDENTIFIER_BYTES - 1;
    std::string str = KUdfFileSystem::DecodeDString(pIdentifier, nUsed - 1);
    TrimWhitespace(str);
    return str;
}
}  // namespace

// Turns a partition block into a volume sector. With partition start 257 and correction 3, block 2
// gives 262; with a VAT whose entry 2 is 900 it gives 1157. A block past the end of the VAT takes
// the path without a table.
u32 KUdfFileSystem::MapBlock(u32 nBlock) const
{
    if (!m_vecVat.empty() && nBlock < m_vecVat.size())
        nBlock = m_vecVat[nBlock];
    else
        nBlock += m_nFsdCorrection;
    return nBlock + m_nPartitionStart;
}

// Zero means success. Sectors larger than a block are refused because callers size their buffers
// in units of UDF_BLOCK_BYTES.
int KUdfFileSystem::ReadBlocks(u64 u64Sector, u8* pOut, u32 nBlocks)
{
    if (!m_pVolume || m_nBytesPerSector > static_cast<int>(UDF_BLOCK_BYTES))
        return ERROR_INVALID_PARAMETER;
    return m_pVolume->ReadSectors(u64Sector, pOut, nBlocks);
}

// Succeeds even when sectors are unreadable: they and the holes come back as zeros, which keeps
// later data at its right offset. It fails only when there is nothing to read or the buffer cannot
// be allocated.
bool KUdfFileSystem::ReadRuns(const StreamVector& runs, u64 u64Cap, std::vector<u8>* pData)
{
    // The buffer never grows past the cap nor past the partition, whatever
    // the runs add up to.
    if (m_nPartitionLength != ~0u && m_nPartitionLength != 0)
        u64Cap = std::min<u64>(u64Cap, static_cast<u64>(m_nPartitionLength) * UDF_BLOCK_BYTES);
    if (m_u64VolumeSectors != 0)
        u64Cap = std::min<u64>(u64Cap, SatMul(m_u64VolumeSectors, UDF_BLOCK_BYTES));
    u64 u64Total = 0;
    for (const tagStreamBlock& run : runs)
        u64Total = SatAdd(u64Total, static_cast<u64>(run.nSectors) * UDF_BLOCK_BYTES);
    // The cap is rounded up to whole blocks, so the divisions below are exact. With 2048-byte
    // blocks a cap of 5000 allows 6144 bytes.
    u64Total = std::min(u64Total, (u64Cap + UDF_BLOCK_BYTES - 1) / UDF_BLOCK_BYTES * UDF_BLOCK_BYTES);
    if (u64Total == 0)
        return false;
    try
    {
        pData->assign(static_cast<size_t>(u64Total), 0);
    }
    catch (...)
    {
        return false;
    }
    u64 u64Offset = 0;
    for (const tagStreamBlock& run : runs)
    {
        if (u64Offset >= u64Total)
            break;
        const u32 nSectors = static_cast<u32>(std::min<u64>(run.nSectors, (u64Total - u64Offset) / UDF_BLOCK_BYTES));
        if (run.u64StartSector != STREAM_HOLE && nSectors &&
            ReadBlocks(run.u64StartSector, pData->data() + u64Offset, nSectors) != 0)
            // Sector by sector, so only the unreadable ones stay zero.
            for (u32 i = 0; i < nSectors; ++i)
                if (ReadBlocks(run.u64StartSector + i, pData->data() + u64Offset + i * UDF_BLOCK_BYTES,
                                           1) != 0)
                    memset(pData->data() + u64Offset + i * UDF_BLOCK_BYTES, 0, UDF_BLOCK_BYTES);
        // Advances by the full run, holes included, not by the clipped count; a clipped run
        // thereby ends the loop.
        u64Offset += static_cast<u64>(run.nSectors) * UDF_BLOCK_BYTES;
    }
    return true;
}

bool KUdfFileSystem::ReadEntry(u32 nSector, std::vector<u8>* pBytes, tagUdfEntryInfo* pInfo)
{
    // An entry fills one block, whatever ICB extent length a FID claims.
    pBytes->assign(UDF_BLOCK_BYTES, 0);
    if (ReadBlocks(nSector, pBytes->data(), 1) != 0)
        return false;
    return ParseFileEntry(pBytes->data(), pBytes->size(), m_nPartitionStart, pInfo);
}

// The table is emptied first, so a failed load leaves MapBlock working without a VAT. It needs
// m_nPartitionStart, which ReadEntry uses to place the runs.
bool KUdfFileSystem::LoadVat(u32 nSector, const u8* pIdentifier)
{
    m_vecVat.clear();
    std::vector<u8> entry;
    tagUdfEntryInfo info;
    if (!ReadEntry(nSector, &entry, &info))
        return false;
    // mkudffs writes its VAT inside its entry: embedded data is a VAT too.
    std::vector<u8> data;
    if (info.bInline)
        data.assign(entry.begin() + info.nInlineOffset, entry.begin() + info.nInlineOffset + info.nInlineLength);
    else if (!ReadRuns(info.runs, MAX_METADATA_BYTES, &data))
        return false;
    const size_t nLength = data.size();
    const KByteReader vat(data.data(), nLength);
    size_t nFirst = 0, nCount = 0;
    // The newer layout has a header and the entries follow it; otherwise the entries start at
    // offset 0 and a trailer ends them. A 152-byte header in 2048 bytes of data leaves (2048 -
    // 152) / 4 = 474 entries.
    if (vat.Equals(UDF_VAT2_IDENTIFIER, pIdentifier, 4) && vat.U32Or(UDF_VAT2_PREVIOUS) == 0xFFFFFFFFu)
    {
        nFirst = vat.U16Or(UDF_VAT2_HEADER_LENGTH);
        nCount = nFirst < nLength ? (nLength - nFirst) / 4 : 0;
    }
    else
        nCount = nLength > UDF_VAT15_TRAILER_BYTES ? (nLength - UDF_VAT15_TRAILER_BYTES) / 4 : 0;
    if (nCount == 0)
        return false;
    nCount = std::min<size_t>(nCount, MAX_VAT_ENTRIES);
    try
    {
        m_vecVat.resize(nCount);
    }
    catch (...)
    {
        return false;
    }
    for (size_t i = 0; i < nCount; ++i)
        m_vecVat[i] = LoadLE32(data.data() + nFirst + i * 4);
    return true;
}

// Returns an error only when the track cannot be looked up. A track without a usable UDF volume
// returns 0 and adds no files.
int KUdfFileSystem::Mount(int nTrack)
{
    u64 u64Start = 0, u64Length = 0;
    bool bAudio = false;
    if (!GetDiscTrack(m_pVolume, nTrack, &u64Start, &u64Length, &bAudio))
        return ERROR_FUNCTION_FAILED;
    // Sectors are narrowed to 32 bits further on, so a track starting beyond that range is passed
    // over.
    if (bAudio || (u64Start >> 32) || u64Length == 0)
        return 0;
    std::vector<u8> sector(UDF_BLOCK_BYTES);
    if (ReadBlocks(u64Start + UDF_ANCHOR_SECTOR, sector.data(), 1) != 0 ||
        LoadLE16(sector.data()) != UDF_TAG_ANCHOR)
        return 0;
    const KByteReader anchor(sector.data(), sector.size());
    const u32 nSequences[2][2] = {{anchor.U32Or(UDF_AVDP_MAIN_LOCATION), anchor.U32Or(UDF_AVDP_MAIN_LENGTH)},
                                  {anchor.U32Or(UDF_AVDP_RESERVE_LOCATION), anchor.U32Or(UDF_AVDP_RESERVE_LENGTH)}};
    const u32 nMainLocation = nSequences[0][0];

    std::vector<u8> partition, volume;
    // The reserve sequence is read only for a descriptor the main one did not yield. The locations
    // are volume sectors, so the track start is not added to them, unlike the anchor's.
    for (const auto& seq : nSequences)
    {
        const u32 nSectors = std::min<u32>(MAX_SEQUENCE_SECTORS, (seq[1] + UDF_BLOCK_BYTES - 1) / UDF_BLOCK_BYTES);
        for (u32 i = 0; i < nSectors && (partition.empty() || volume.empty()); ++i)
        {
            SetValue(0);
            if (ReadBlocks(static_cast<u64>(seq[0]) + i, sector.data(), 1) != 0)
                continue;
            const u16 nTag = LoadLE16(sector.data());
            if (nTag == UDF_TAG_PARTITION && partition.empty())
                partition.assign(sector.begin(), sector.begin() + UDF_PD_KEPT_BYTES);
            else if (nTag == UDF_TAG_LOGICAL_VOLUME && volume.empty())
                volume = sector;
        }
    }
    if (partition.empty() || volume.empty() || LoadLE32(&volume[UDF_LVD_BLOCK_SIZE]) != UDF_BLOCK_BYTES)
        return 0;
    const u8* pIdentifier = &volume[UDF_LVD_IDENTIFIER];
    const std::string strIdentifier = DecodeIdentifier(pIdentifier);
    const u32 nFsdBlock = LoadLE32(&volume[UDF_LVD_FSD_BLOCK]);
    // The partition maps are not parsed: the identifier anywhere in the descriptor marks the
    // volume as virtual.
    const bool bVirtual = ContainsNoCase(volume.data(), volume.size(), UDF_VIRTUAL_PARTITION_ID);
    m_nPartitionStart = LoadLE32(&partition[UDF_PD_START]);
    m_nPartitionLength = LoadLE32(&partition[UDF_PD_LENGTH]);

    // The VAT's entry is expected in the last sector written: first the track's, then the
    // partition's. If both fail, mounting goes on with direct block numbers.
    if (bVirtual && !LoadVat(static_cast<u32>(u64Start + u64Length - 1), pIdentifier))
        LoadVat(static_cast<u32>(SatAdd(m_nPartitionStart, m_nPartitionLength) - 1), pIdentifier);

    // The base moves to the main sequence only when that lies after the partition start and the
    // file set would fall before it. Start 0, main sequence 32 and file set block 0 give base 32;
    // start 257 with the same sequence stays 257.
    u64 u64Base = m_nPartitionStart;
    if (nMainLocation > m_nPartitionStart && static_cast<u64>(nFsdBlock) + m_nPartitionStart < nMainLocation)
        u64Base = nMainLocation;
    for (u32 j = 0; j < FSD_SEARCH_SECTORS; ++j)
    {
        if (ReadBlocks(nFsdBlock + u64Base + j, sector.data(), 1) != 0)
            break;
        SetValue(0);
        if (LoadLE16(sector.data()) != UDF_TAG_FILE_SET)
            continue;
        // How far the file set lay from its expected place is applied to later blocks too: start
        // and base 257 with a find at j = 3 give 3. With a VAT it is 0, since the table already
        // gives the positions. It must be set before the root is mapped.
        m_nFsdCorrection = m_vecVat.empty() ? static_cast<u32>(u64Base + j - m_nPartitionStart) : 0;
        const u32 nRootSector = MapBlock(LoadLE32(&sector[UDF_FSD_ROOT_BLOCK]));
        SetRootRecordName(m_store.GetRecord(0), strIdentifier + "(UDF)");
        ReadTree(nRootSector);
        break;
    }
    // The records hold mapped entry sectors by now, so the table is no longer needed.
    m_vecVat.clear();
    return 0;
}

void KUdfFileSystem::ReadTree(u32 nRootSector)
{
    // Directories waiting to be read: {entry sector, record id}. Each file
    // entry is read as a directory once, so a damaged graph of links (loops,
    // shared folders) costs one pass.
    std::vector<std::array<u32, 2>> pending{{nRootSector, 0}};
    std::unordered_set<u32> visited;
    std::vector<u8> entry, data;
    tagUdfEntryInfo info;
    bool bRoot = true;
    while (!pending.empty())
    {
        if (IsCanceled())
            break;
        // A copy, not a reference, because pop_back destroys the element.
        const auto [nSector, nId] = pending.back();
        pending.pop_back();
        if (!visited.insert(nSector).second)
            continue;
        if (!ReadEntry(nSector, &entry, &info))
            continue;
        if (bRoot)
        {
            if (tagUdfFileNode* pRoot = m_store.GetRecord(0))
            {
                pRoot->u64Size = info.u64Size;
                pRoot->ftModification = info.ftModification;
            }
            bRoot = false;
        }
        SetValue(0);
        if (info.bInline)
        {
            ParseFids(entry.data() + info.nInlineOffset, info.nInlineLength, nId, &pending);
            continue;
        }
        // Directory blocks: the same partition as the entry, through the VAT
        // block by block when there is one.
        tagUdfEntryInfo blocks;
        // Parsed again with base 0 to get partition-relative blocks; the runs in info already
        // include the partition start and would bypass the VAT and the correction.
        if (!ParseFileEntry(entry.data(), entry.size(), 0, &blocks))
            continue;
        StreamVector runs;
        // Counted in blocks, this keeps a damaged entry from producing an endless list of
        // one-block runs in the VAT case.
        u64 u64Budget = MAX_METADATA_BYTES / UDF_BLOCK_BYTES;
        for (const tagStreamBlock& run : blocks.runs)
        {
            const u32 nCount = static_cast<u32>(std::min<u64>(run.nSectors, u64Budget));
            u64Budget -= nCount;
            // Without a VAT a run stays contiguous and is moved whole. With one, neighbouring
            // blocks may lie far apart: blocks 10 to 12 mapped to 500, 501 and 90 become three
            // runs.
            if (run.u64StartSector == STREAM_HOLE)
                runs.push_back(run);
            else if (m_vecVat.empty())
                runs.push_back({static_cast<u64>(m_nPartitionStart) + m_nFsdCorrection + run.u64StartSector, nCount});
            else
                for (u32 i = 0; i < nCount; ++i)
                    runs.push_back({MapBlock(static_cast<u32>(run.u64StartSector + i)), 1});
        }
        const u64 u64Cap = std::min<u64>(MAX_METADATA_BYTES, std::max<u64>(info.u64Size, UDF_BLOCK_BYTES));
        // The buffer holds whole blocks, so parsing stops at the recorded size; a size of 0 parses
        // nothing.
        if (ReadRuns(runs, u64Cap, &data))
            ParseFids(data.data(), std::min<u64>(data.size(), info.u64Size), nId, &pending);
    }
}

void KUdfFileSystem::ParseFids(const u8* pData, size_t nLength, u32 nParentId,
                               std::vector<std::array<u32, 2>>* pPending)
{
    const KByteReader r(pData, nLength);
    std::vector<u8> entry;
    tagUdfEntryInfo info;
    for (size_t nOffset = 0; nOffset + UDF_FID_MIN_BYTES <= nLength;)
    {
        if (r.U16Or(nOffset + UDF_TAG_ID) != UDF_TAG_FILE_ID)
            break;
        tagUdfFid fid;
        if (!ReadFid(r, nOffset, &fid))
            break;
        // Must come before the first continue, or a nameless identifier, such as the one for the
        // parent, would be read forever.
        nOffset += fid.nTotal;
        if (fid.strName.empty())
            continue;
        const u8 nCharacteristics = fid.nCharacteristics;
        const u32 nIcbBlock = fid.nIcbBlock;
        const std::string& strName = fid.strName;
        tagUdfFileNode* pRecord = m_store.AddRecordWithName(strName.c_str());
        if (!pRecord)
            continue;
        const bool bFolder = (nCharacteristics & UDF_FID_DIRECTORY) != 0;
        const u32 nIcbSector = MapBlock(nIcbBlock);
        pRecord->wFlags = 0x97;
        // A file identifier a recorder marked deleted is listed as a deleted file.
        pRecord->bySource = (nCharacteristics & UDF_FID_DELETED) ? RS_DELETED : RS_NORMAL;
        pRecord->wAttributes = bFolder ? FA_FOLDER : 0;
        pRecord->nIcbSector = nIcbSector;
        pRecord->nIcbSectors = 1;
        pRecord->u64FirstSector = nIcbSector;
        // Children refer to this id as their parent. Two names for one entry get the same id, and
        // ReadTree reads that directory once, so its children are not listed twice.
        pRecord->nId = nIcbSector + ID_BASE;
        pRecord->nParentId = nParentId;
        // An unreadable entry leaves the name listed without size or time, and a folder is then
        // not queued.
        if (!ReadEntry(nIcbSector, &entry, &info))
            continue;
        pRecord->u64Size = info.u64Size;
        pRecord->ftModification = info.ftModification;
        if (bFolder)
            pPending->push_back({nIcbSector, static_cast<u32>(pRecord->nId)});
    }
}
