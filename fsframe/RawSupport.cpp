/*
 * Copies a record's contiguous sector run into an output file, or wraps the run in a stream. Both
 * paths first require a volume, the raw flag and a usable sector size, then turn bytes into
 * sectors and cut the length to what the volume holds. Saving creates its file only after those
 * checks and reports progress through the inherited server methods; streaming only builds the run
 * list and hands it over.
 */
#include "fsframe/RawSupport.h"

#include "device/Buffer.h"
#include "device/VolumeIO.h"
#include "fsframe/FileNodeHeader.h"
#include "fsframe/OutStream.h"
#include "fsframe/OutputFile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace
{
// The most runs a raw stream is split into (u32 sectors each).
constexpr u64 MAX_RAW_STREAM_RUNS = 65536;

// Progress values are signed, so a larger size is capped rather than turning negative.
i64 ClampToI64(u64 u64Value)
{
    return u64Value > static_cast<u64>(INT64_MAX) ? INT64_MAX : static_cast<i64>(u64Value);
}

// Rounds up without adding first, which could overflow: 1000 bytes at 512 per sector give 1 + 1 =
// 2 sectors.
u64 SectorsFor(u64 u64Bytes, u64 u64Bps)
{
    return u64Bytes / u64Bps + (u64Bytes % u64Bps != 0 ? 1 : 0);
}

// The bytes of the volume from sector u64First to its end; unbounded when the
// volume does not know its size.
u64 VolumeBytesFrom(const DiskGeometry& geometry, u64 u64First)
{
    if (geometry.u64TotalSectors == 0)
        return ~0ULL;
    if (u64First >= geometry.u64TotalSectors)
        return 0;
    const u64 u64Sectors = geometry.u64TotalSectors - u64First;
    const u64 u64Bps = geometry.nBytesPerSector;
    // The division tests for overflow before multiplying; a product that would not fit becomes the
    // unbounded value.
    return u64Sectors > ~0ULL / u64Bps ? ~0ULL : u64Sectors * u64Bps;
}
}  // namespace

int KRawSupport::IsRawNode(const tagFileNodeHeader* pRecord) const
{
    return pRecord && (pRecord->bySource & RS_RAW) ? 1 : 0;
}

u64 KRawSupport::GetStartSector(const tagFileNodeHeader* pRecord) const
{
    return pRecord ? pRecord->u64FirstSector : NO_FIRST_SECTOR;
}

int KRawSupport::SaveRawFile(IVolumeIO* pVolume, const tagFileNodeHeader* pRecord, const std::string& strPath)
{
    std::string strDirectory, strName;
    // Splitting allocates strings; running out of memory becomes a status instead of an exception
    // leaving the method.
    try
    {
        SplitOutputPath(strPath, &strDirectory, &strName);
    }
    catch (const std::bad_alloc&)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return SaveRawFile(pVolume, pRecord, strDirectory, strName);
}

int KRawSupport::SaveRawFile(IVolumeIO* pVolume, const tagFileNodeHeader* pRecord, const std::string& strDirectory,
                             const std::string& strName)
{
    if (!pVolume || !IsRawNode(pRecord))
        return ERROR_INVALID_PARAMETER;
    DiskGeometry geometry{};
    int nStatus = pVolume->GetGeometry(&geometry);
    if (nStatus != 0)
        return nStatus;
    // A zero size would divide by zero in SectorsFor and VolumeBytesFrom; the upper limit keeps
    // the buffer size within an int: 126 * 65536 = 8,257,536 bytes.
    if (geometry.nBytesPerSector == 0 || geometry.nBytesPerSector > MAX_BYTES_PER_SECTOR)
        return ERROR_INVALID_PARAMETER;
    int nDeviceType = 0;
    nStatus = pVolume->GetDeviceType(&nDeviceType);
    if (nStatus != 0)
        return nStatus;

    const u64 u64Bps = geometry.nBytesPerSector;
    const u32 nChunk = nDeviceType == DT_CDROM ? SAVE_CHUNK_SECTORS_CDROM : SAVE_CHUNK_SECTORS;
    KBuffer buffer;
    if (!buffer.Alloc(static_cast<int>(nChunk * u64Bps)))
        return ERROR_NOT_ENOUGH_MEMORY;
    // Created only now, so that the failures above leave no file behind.
    KOutputFile file;
    nStatus = file.Create(strDirectory, strName);
    if (nStatus != 0)
        return nStatus;

    // Only what lies on the volume is read; the rest of the record is reported.
    const u64 u64First = pRecord->u64FirstSector;
    const u64 u64RecordSize = pRecord->u64Size;
    const u64 u64Size = std::min(u64RecordSize, VolumeBytesFrom(geometry, u64First));
    // A record cut short here ends in ERROR_READ_FAULT even when every read succeeds.
    bool bUnreadable = u64Size < u64RecordSize;
    const u64 u64Total = SectorsFor(u64Size, u64Bps);
    SetStage(PS_SAVE_FILE);
    SetMaxValue(ClampToI64(u64Size));
    Start();
    u64 u64Written = 0;
    for (u64 s = 0; s < u64Total;)
    {
        if (IsCanceled())
        {
            // Cancelling keeps what was written, unlike a write error, which discards the file.
            file.Keep();
            End();
            return ERROR_CANCELLED;
        }
        const u32 n = static_cast<u32>(std::min<u64>(nChunk, u64Total - s));
        // An unreadable piece is written as zeros, so the file keeps its layout.
        if (u64First > ~0ULL - s || pVolume->ReadSectors(u64First + s, buffer.GetData(), n) != 0)
        {
            std::memset(buffer.GetData(), 0, n * u64Bps);
            bUnreadable = true;
        }
        // The last sector is trimmed to the record's end: 1000 bytes at 512 per sector read 1024
        // bytes and write 1000.
        const u64 u64Bytes = std::min<u64>(n * u64Bps, u64Size - u64Written);
        nStatus = WriteOutputFile(file.GetHandle(), buffer.GetData(), static_cast<int>(u64Bytes), nullptr);
        if (nStatus != 0)
        {
            file.Discard();
            End();
            return nStatus;
        }
        u64Written += u64Bytes;
        SetValue(ClampToI64(u64Written));
        s += n;
    }
    SetValue(ClampToI64(u64Size));
    // A commit error outranks the read fault, and End runs whichever way the commit goes.
    nStatus = file.Commit();
    End();
    if (nStatus != 0)
        return nStatus;
    return bUnreadable ? ERROR_READ_FAULT : 0;
}

IOutStream* KRawSupport::OpenRawStream(const tagFileNodeHeader* pRecord, IVolumeIO* pVolume)
{
    if (!pVolume || !IsRawNode(pRecord))
        return nullptr;
    DiskGeometry geometry{};
    if (pVolume->GetGeometry(&geometry) != 0 || geometry.nBytesPerSector == 0 ||
        geometry.nBytesPerSector > MAX_BYTES_PER_SECTOR)
        return nullptr;
    // The smart pointer deletes the stream on each early return below.
    std::unique_ptr<KOutStream> pStream(new (std::nothrow) KOutStream(pRecord, pVolume));
    if (!pStream)
        return nullptr;

    const u64 u64First = pRecord->u64FirstSector;
    u64 u64Sectors = SectorsFor(pRecord->u64Size, geometry.nBytesPerSector);
    // Never more runs than the volume can hold; a size beyond the volume reads
    // as the end of the runs.
    if (geometry.u64TotalSectors > 0)
        u64Sectors = std::min(u64Sectors, geometry.u64TotalSectors > u64First ? geometry.u64TotalSectors - u64First : 0);
    // Run starts stay below the hole marker.
    u64Sectors = std::min<u64>({u64Sectors, STREAM_HOLE - u64First, MAX_RAW_STREAM_RUNS * 0xFFFFFFFFULL});
    StreamVector runs;
    try
    {
        for (u64 s = 0; s < u64Sectors;)
        {
            // A run's length is a u32, so 0x100000000 sectors become one run of 0xFFFFFFFF and one
            // of 1.
            const u32 n = static_cast<u32>(std::min<u64>(u64Sectors - s, 0xFFFFFFFFULL));
            runs.push_back(tagStreamBlock{u64First + s, n});
            s += n;
        }
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    if (!pStream->SetRuns(&runs))
        return nullptr;
    return pStream.release();
}
