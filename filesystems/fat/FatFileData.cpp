/*
 * Finds the sectors of a file and copies its data to an output file. GetRuns follows the FAT
 * chain, OpenStream vets the record and gives the runs to a stream, and SaveFile pulls that stream
 * chunk by chunk while reporting progress. Raw records take a stream of their own and bypass the
 * chain. Unreadable sectors do not stop a save: they become zeros, and the result is
 * ERROR_READ_FAULT once the rest has succeeded.
 */
#include "device/Buffer.h"
#include "device/VolumeIO.h"
#include "filesystems/fat/FatFileSystem.h"
#include "fsframe/OutputFile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace
{
// Progress values are signed, so a size above INT64_MAX is held at the maximum instead of turning
// negative.
i64 ClampToI64(u64 u64Value)
{
    return u64Value > static_cast<u64>(INT64_MAX) ? INT64_MAX : static_cast<i64>(u64Value);
}
}  // namespace

bool KFatFileSystem::GetRuns(const tagFatFileNode* pRecord, StreamVector* pRuns) const
{
    pRuns->clear();
    const u64 u64Bps = static_cast<u64>(m_nBytesPerSector);
    const u64 u64Spc = m_params.nSectorsPerCluster;
    if (u64Bps == 0 || pRecord->u64Size == 0)
        return false;
    const u32 nFirst = pRecord->nFirstCluster;
    try
    {
        if (nFirst < FAT_FIRST_CLUSTER || nFirst >= m_params.nFatEntries || u64Spc == 0)
        {
            // No cluster to follow: the sectors from the record's first sector on.
            const u64 u64Sectors = CeilDiv(pRecord->u64Size, u64Bps);
            if (u64Sectors > 0xFFFFFFFFULL)
                return false;
            pRuns->push_back(tagStreamBlock{pRecord->u64FirstSector, static_cast<u32>(u64Sectors)});
            return true;
        }
        const u64 u64Clusters = CeilDiv(pRecord->u64Size, u64Spc * u64Bps);
        // Divides the limit instead of multiplying the count, which could overflow. As the whole
        // file then stays within 32 bits of sectors, the nSectors sums below cannot wrap, even if
        // all clusters merge into one run.
        if (u64Clusters > 0xFFFFFFFFULL / u64Spc)
            return false;
        u32 nCluster = nFirst;
        // Counting clusters by file size also ends the walk when a damaged chain loops back on
        // itself.
        for (u64 i = 0; i < u64Clusters; ++i)
        {
            const u64 u64Start = static_cast<u64>(FatClusterSector(m_params, nCluster));
            // With 4 sectors per cluster and data from sector 100, the chain 5, 6, 9 starts at
            // sectors 112, 116 and 128. It yields two runs: 8 sectors from 112 and 4 from 128.
            if (!pRuns->empty() && pRuns->back().u64StartSector + pRuns->back().nSectors == u64Start)
                pRuns->back().nSectors += static_cast<u32>(u64Spc);
            else
                pRuns->push_back(tagStreamBlock{u64Start, static_cast<u32>(u64Spc)});
            const u32 nNext = m_fat.GetEntry(nCluster);
            // An intact chain also leaves here, as its end mark is no valid cluster; the remainder
            // added is then 0. If a file of 5 clusters breaks off after its second, the last run
            // grows by 3 clusters.
            if (nNext < FAT_FIRST_CLUSTER || nNext >= m_params.nFatEntries)
            {
                // The chain breaks off (a deleted file's entries are free):
                // the rest is taken as contiguous.
                pRuns->back().nSectors += static_cast<u32>((u64Clusters - i - 1) * u64Spc);
                break;
            }
            nCluster = nNext;
        }
    }
    catch (const std::bad_alloc&)
    {
        pRuns->clear();
        return false;
    }
    return true;
}

IOutStream* KFatFileSystem::OpenStream(const tagFileNodeHeader* pHeader)
{
    // The cast to tagFatFileNode further down relies on the record belonging to this store.
    if (!pHeader || !m_store.OwnsRecord(pHeader))
        return nullptr;
    if ((pHeader->wFlags & (RF_ATTRIBUTES_VALID | RF_SIZE_VALID)) != (RF_ATTRIBUTES_VALID | RF_SIZE_VALID))
        return nullptr;
    if (pHeader->wAttributes & (FA_COMPRESSED | FA_ENCRYPTED | FA_FOLDER))
        return nullptr;
    // The signed view refuses an empty file and also sizes of 2^63 or more, which could not be
    // used as seek offsets.
    if (static_cast<i64>(pHeader->u64Size) <= 0)
        return nullptr;
    if (pHeader->bySource & RS_RAW)
        return OpenRawStream(pHeader, m_pVolume);
    if (!m_pVolume)
        return nullptr;
    std::unique_ptr<KOutStream> pStream(new (std::nothrow) KOutStream(pHeader, m_pVolume));
    if (!pStream)
        return nullptr;
    StreamVector runs;
    if (!GetRuns(static_cast<const tagFatFileNode*>(pHeader), &runs) || !pStream->SetRuns(&runs))
        return nullptr;
    // Ownership passes to the caller here; on the earlier returns the unique_ptr frees the stream.
    return pStream.release();
}

int KFatFileSystem::SaveFile(const tagFileNodeHeader* pRecord, const std::string& strPath)
{
    // The stream and the buffer come before the output file, so a refused record or a lack of
    // memory creates no file. An empty file gets no stream and ends here too.
    std::unique_ptr<IOutStream> pStream(OpenStream(pRecord));
    if (!pStream)
        return ERROR_FUNCTION_FAILED;
    const u64 u64Bps = static_cast<u64>(m_nBytesPerSector);
    const u64 u64Chunk = SAVE_CHUNK_SECTORS * u64Bps;
    KBuffer buffer;
    std::string strDirectory, strName;
    try
    {
        SplitOutputPath(strPath, &strDirectory, &strName);
    }
    catch (const std::bad_alloc&)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (!buffer.Alloc(static_cast<int>(u64Chunk)))
        return ERROR_NOT_ENOUGH_MEMORY;
    KOutputFile file;
    int nStatus = file.Create(strDirectory, strName);
    if (nStatus != 0)
        return nStatus;

    const u64 u64Size = pRecord->u64Size;
    u8* pData = buffer.GetData();
    bool bUnreadable = false;
    // From Start on, each way out of the function calls End.
    SetStage(PS_SAVE_FILE);
    SetMaxValue(ClampToI64(u64Size));
    Start();
    for (u64 u64Written = 0; u64Written < u64Size;)
    {
        if (IsCanceled())
        {
            file.Keep();
            End();
            return ERROR_CANCELLED;
        }
        const u64 u64Bytes = std::min(u64Chunk, u64Size - u64Written);
        // Every chunk is read from its own offset, so a chunk that failed
        // never shifts the ones after it.
        u64 u64Done = 0;
        u64 u64Position = 0;
        // A short read counts as a failure. The retry then refills the buffer from its beginning,
        // so nothing from the first attempt is relied on.
        if (pStream->Seek(STREAM_SEEK_SET, static_cast<i64>(u64Written), &u64Position) != STREAM_DONE ||
            pStream->Read(pData, u64Bytes, &u64Done) != STREAM_DONE || u64Done < u64Bytes)
        {
            // Sector by sector, what can be read is kept; the rest is zeros.
            for (u64 u64At = 0; u64At < u64Bytes; u64At += u64Bps)
            {
                // The last piece may be shorter than a sector: 1300 bytes go as 512, 512 and 276.
                const u64 u64Piece = std::min(u64Bps, u64Bytes - u64At);
                u64 u64Got = 0;
                if (pStream->Seek(STREAM_SEEK_SET, static_cast<i64>(u64Written + u64At), &u64Position) != STREAM_DONE ||
                    pStream->Read(pData + u64At, u64Piece, &u64Got) != STREAM_DONE || u64Got < u64Piece)
                {
                    // Clears the whole piece, as the buffer may still hold part of a failed read
                    // or bytes of the previous chunk. Zeros of equal length keep the following
                    // data at its right offset.
                    memset(pData + u64At, 0, u64Piece);
                    bUnreadable = true;
                }
            }
        }
        nStatus = WriteOutputFile(file.GetHandle(), pData, static_cast<int>(u64Bytes), nullptr);
        if (nStatus != 0)
        {
            file.Discard();
            End();
            return nStatus;
        }
        u64Written += u64Bytes;
        SetValue(ClampToI64(u64Written));
    }
    SetValue(ClampToI64(u64Size));
    // Set after the last write, because another write would change the modification time again.
    SetOutputFileTimes(file.GetHandle(), pRecord);
    nStatus = file.Commit();
    End();
    if (nStatus != 0)
        return nStatus;
    // A failed commit has already returned its own status, so a read fault here means the file is
    // complete but for zeroed sectors.
    return bUnreadable ? ERROR_READ_FAULT : 0;
}
