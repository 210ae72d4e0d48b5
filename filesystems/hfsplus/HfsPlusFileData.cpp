// A file's data: its fork's extents from the catalog record (read again from
// its node) and from the extents-overflow index, as a stream; saving copies
// that stream into a new file.
#include "filesystems/hfsplus/HfsPlusFileSystem.h"

#include "device/Buffer.h"
#include "device/HfsPlusLayout.h"
#include "device/VolumeIO.h"
#include "fsframe/OutStream.h"
#include "fsframe/OutputFile.h"
#include "platform/ByteReader.h"
#include "platform/Saturating.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace
{
// The longest catalog key: its length field, parent id and 255 name units.
constexpr size_t MAX_CATALOG_KEY_BYTES = 2 + 6 + 2 * 255;

i64 ClampToI64(u64 u64Value)
{
    return u64Value > static_cast<u64>(INT64_MAX) ? INT64_MAX : static_cast<i64>(u64Value);
}
}  // namespace

IOutStream* KHFSPlusFileSystem::OpenStream(const tagFileNodeHeader* pRecord)
{
    if (!pRecord || !(pRecord->wFlags & RF_SIZE_VALID) || !(pRecord->wFlags & RF_ATTRIBUTES_VALID) ||
        (pRecord->wAttributes & FA_FOLDER))
        return nullptr;
    if (pRecord->bySource & RS_RAW)
        return OpenRawStream(pRecord, m_pVolume);
    if (!m_store.OwnsRecord(pRecord))
        return nullptr;
    const tagHfsPlusFileNode* pHfs = static_cast<const tagHfsPlusFileNode*>(pRecord);
    if (pHfs->u64Size == 0 || (!pHfs->byDataFork && !pHfs->byResourceFork))
        return nullptr;
    return OpenDataForkStream(pHfs, !pHfs->byDataFork, nullptr);
}

KOutStream* KHFSPlusFileSystem::OpenDataForkStream(const tagHfsPlusFileNode* pRecord, bool bResource,
                                                   u64* pu64RunBytes)
{
    if (!m_pVolume || m_nBytesPerSector == 0 || m_volume.nSectorsPerBlock == 0)
        return nullptr;
    const size_t nOffset = pRecord->nRecordOffset;
    if (nOffset > HFSP_MAX_NODE_BYTES)
        return nullptr;
    // The record as it lies in its node, with room for the longest key.
    const size_t nWant = nOffset + MAX_CATALOG_KEY_BYTES + HFSP_FILE_RECORD_BYTES;
    const u64 u64Sectors = (nWant + m_nBytesPerSector - 1) / m_nBytesPerSector;
    std::vector<u8> vecRecord;
    try
    {
        vecRecord.resize(static_cast<size_t>(u64Sectors) * m_nBytesPerSector);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    u64 u64Read = u64Sectors;
    // Near the end of the volume, only the sectors the short key needs.
    if (!ReadSectorsChecked(pRecord->u64NodeSector, vecRecord.data(), u64Read))
    {
        u64Read = (nOffset + 2 + 6 + HFSP_FILE_RECORD_BYTES + m_nBytesPerSector - 1) / m_nBytesPerSector;
        if (!ReadSectorsChecked(pRecord->u64NodeSector, vecRecord.data(), u64Read))
            return nullptr;
        const u64 u64Key = 2 + static_cast<u64>(LoadBE16(vecRecord.data() + nOffset));
        const u64 u64Need = (nOffset + u64Key + HFSP_FILE_RECORD_BYTES + m_nBytesPerSector - 1) / m_nBytesPerSector;
        if (u64Need > u64Read)
        {
            if (u64Need > u64Sectors || !ReadSectorsChecked(pRecord->u64NodeSector, vecRecord.data(), u64Need))
                return nullptr;
            u64Read = u64Need;
        }
    }
    const KByteReader r(vecRecord.data(), static_cast<size_t>(u64Read) * m_nBytesPerSector);
    const size_t nBody = nOffset + 2 + r.U16BEOr(nOffset, 0xFFFF);
    if (!r.Has(nBody, HFSP_FILE_RECORD_BYTES) || r.U16BEOr(nBody + HFSP_CREC_TYPE) != HFSP_RECORD_FILE ||
        r.U32BEOr(nBody + HFSP_CREC_ID) != static_cast<u32>(pRecord->u64Id))
        return nullptr;
    const HfsForkData fork =
        SwapForkData(r.Data() + nBody + (bResource ? HFSP_FILE_RESOURCE_FORK : HFSP_FILE_DATA_FORK));

    std::vector<HfsExtent> vecExtents;
    if (!CollectForkExtents(fork, bResource ? HFSP_FORK_RESOURCE : HFSP_FORK_DATA, static_cast<u32>(pRecord->u64Id),
                            vecExtents))
        return nullptr;
    std::unique_ptr<KOutStream> pStream(new (std::nothrow) KOutStream(pRecord, m_pVolume));
    if (!pStream)
        return nullptr;
    StreamVector runs;
    u64 u64RunSectors = 0;
    try
    {
        for (const HfsExtent& extent : vecExtents)
        {
            u64 u64First = SatAdd(m_volume.u64StartSector, SatMul(extent.nStartBlock, m_volume.nSectorsPerBlock));
            u64 u64Left = SatMul(extent.nBlockCount, m_volume.nSectorsPerBlock);
            // An extent is cut where the volume reader ends; the file ends there.
            if (m_u64TotalSectors)
                u64Left = std::min(u64Left, u64First < m_u64TotalSectors ? m_u64TotalSectors - u64First : 0);
            if (u64Left == 0)
                break;
            u64RunSectors = SatAdd(u64RunSectors, u64Left);
            // Runs hold u32 sector counts, and start below the hole marker.
            while (u64Left > 0 && u64First < STREAM_HOLE)
            {
                const u32 n = static_cast<u32>(std::min<u64>(u64Left, 0x80000000u));
                runs.push_back(tagStreamBlock{u64First, n});
                u64First = SatAdd(u64First, n);
                u64Left -= n;
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    if (!pStream->SetRuns(&runs))
        return nullptr;
    if (pu64RunBytes)
        *pu64RunBytes = SatMul(u64RunSectors, m_nBytesPerSector);
    return pStream.release();
}

int KHFSPlusFileSystem::SaveFile(const tagFileNodeHeader* pRecord, const std::string& strPath)
{
    std::string strDirectory, strName;
    try
    {
        SplitOutputPath(strPath, &strDirectory, &strName);
    }
    catch (const std::bad_alloc&)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return SaveFile(pRecord, strDirectory, strName);
}

int KHFSPlusFileSystem::SaveFile(const tagFileNodeHeader* pRecord, const std::string& strDirectory,
                                 const std::string& strName)
{
    // The fork's stream, and how much of it its extents hold on the volume.
    if (pRecord && (pRecord->bySource & RS_RAW))
        return SaveRawFile(m_pVolume, pRecord, strDirectory, strName);
    u64 u64OnVolume = 0;
    std::unique_ptr<IOutStream> pStream;
    if (pRecord && (pRecord->wFlags & RF_SIZE_VALID) && (pRecord->wFlags & RF_ATTRIBUTES_VALID) &&
        !(pRecord->wAttributes & FA_FOLDER) && m_store.OwnsRecord(pRecord))
    {
        const tagHfsPlusFileNode* pHfs = static_cast<const tagHfsPlusFileNode*>(pRecord);
        if (pHfs->u64Size > 0 && (pHfs->byDataFork || pHfs->byResourceFork))
            pStream.reset(OpenDataForkStream(pHfs, !pHfs->byDataFork, &u64OnVolume));
    }
    if (!pStream)
        return ERROR_FUNCTION_FAILED;
    const u64 u64Chunk = static_cast<u64>(SAVE_CHUNK_SECTORS) * m_nBytesPerSector;
    KBuffer buffer;
    if (!buffer.Alloc(static_cast<int>(u64Chunk)))
        return ERROR_NOT_ENOUGH_MEMORY;
    KOutputFile file;
    int nStatus = file.Create(strDirectory, strName);
    if (nStatus != 0)
        return nStatus;
    u64 u64RecordSize = 0;
    pStream->GetSize(&u64RecordSize);
    // A size beyond the fork's extents is damage: the file ends where they do.
    const u64 u64Size = std::min(u64RecordSize, u64OnVolume);
    bool bUnreadable = u64Size < u64RecordSize;
    SetStage(PS_SAVE_FILE);
    SetMaxValue(ClampToI64(u64Size));
    Start();
    for (u64 u64Pos = 0; u64Pos < u64Size;)
    {
        if (IsCanceled())
        {
            file.Keep();
            End();
            return ERROR_CANCELLED;
        }
        const u64 u64Bytes = std::min(u64Chunk, u64Size - u64Pos);
        u64 u64Done = 0;
        u64 u64Position = 0;
        const int nRead = pStream->Seek(STREAM_SEEK_SET, static_cast<i64>(u64Pos), &u64Position) == STREAM_DONE
                              ? pStream->Read(buffer.GetData(), u64Bytes, &u64Done)
                              : STREAM_ERROR;
        // An unreadable piece is written as zeros, so the file keeps its layout.
        if (nRead != STREAM_DONE || u64Done < u64Bytes)
        {
            std::memset(buffer.GetData() + std::min(u64Done, u64Bytes), 0, u64Bytes - std::min(u64Done, u64Bytes));
            bUnreadable = true;
        }
        nStatus = WriteOutputFile(file.GetHandle(), buffer.GetData(), static_cast<int>(u64Bytes), nullptr);
        if (nStatus != 0)
        {
            file.Discard();
            End();
            return nStatus;
        }
        u64Pos += u64Bytes;
        SetValue(ClampToI64(u64Pos));
    }
    SetOutputFileTimes(file.GetHandle(), pRecord);
    nStatus = file.Commit();
    End();
    if (nStatus != 0)
        return nStatus;
    return bUnreadable ? ERROR_READ_FAULT : 0;
}
