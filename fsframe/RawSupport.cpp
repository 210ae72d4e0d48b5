#include "fsframe/RawSupport.h"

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

i64 ClampToI64(u64 u64Value)
{
    return u64Value > static_cast<u64>(INT64_MAX) ? INT64_MAX : static_cast<i64>(u64Value);
}

u64 SectorsFor(u64 u64Bytes, u64 u64Bps)
{
    return u64Bytes / u64Bps + (u64Bytes % u64Bps != 0 ? 1 : 0);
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
    if (!pVolume || !IsRawNode(pRecord))
        return ERROR_INVALID_PARAMETER;
    DiskGeometry geometry{};
    int nStatus = pVolume->GetGeometry(&geometry);
    if (nStatus != 0)
        return nStatus;
    if (geometry.nBytesPerSector == 0 || geometry.nBytesPerSector > MAX_BYTES_PER_SECTOR)
        return ERROR_INVALID_PARAMETER;
    int nDeviceType = 0;
    nStatus = pVolume->GetDeviceType(&nDeviceType);
    if (nStatus != 0)
        return nStatus;

    const u64 u64Bps = geometry.nBytesPerSector;
    const u32 nChunk = nDeviceType == DT_CDROM ? SAVE_CHUNK_SECTORS_CDROM : SAVE_CHUNK_SECTORS;
    std::unique_ptr<u8[]> pBuffer(new (std::nothrow) u8[nChunk * u64Bps]);
    if (!pBuffer)
        return ERROR_NOT_ENOUGH_MEMORY;
    const i64 hFile = CreateOutputFile(strPath, &nStatus);
    if (hFile == INVALID_OUTPUT_FILE)
        return nStatus;

    const u64 u64Size = pRecord->u64Size;
    const u64 u64First = pRecord->u64FirstSector;
    const u64 u64Total = SectorsFor(u64Size, u64Bps);
    SetStage(PS_SAVE_FILE);
    SetMaxValue(ClampToI64(u64Size));
    Start();
    u64 u64Written = 0;
    for (u64 s = 0; s < u64Total && nStatus == 0;)
    {
        if (IsCanceled())
        {
            CloseOutputFile(hFile);
            End();
            return ERROR_CANCELLED;
        }
        const u32 n = static_cast<u32>(std::min<u64>(nChunk, u64Total - s));
        // An unreadable piece (or one past the last addressable sector) is
        // written as zeros, so the file keeps its length and layout.
        if (u64First > ~0ULL - s || pVolume->ReadSectors(u64First + s, pBuffer.get(), n) != 0)
            std::memset(pBuffer.get(), 0, n * u64Bps);
        const u64 u64Bytes = std::min<u64>(n * u64Bps, u64Size - u64Written);
        nStatus = WriteOutputFile(hFile, pBuffer.get(), static_cast<int>(u64Bytes), nullptr);
        if (nStatus == 0)
        {
            u64Written += u64Bytes;
            SetValue(ClampToI64(u64Written));
        }
        s += n;
    }
    if (nStatus == 0)
        SetValue(ClampToI64(u64Size));
    const int nCloseStatus = CloseOutputFile(hFile);
    End();
    return nStatus != 0 ? nStatus : nCloseStatus;
}

IOutStream* KRawSupport::OpenRawStream(const tagFileNodeHeader* pRecord, IVolumeIO* pVolume)
{
    if (!pVolume || !IsRawNode(pRecord))
        return nullptr;
    DiskGeometry geometry{};
    if (pVolume->GetGeometry(&geometry) != 0 || geometry.nBytesPerSector == 0 ||
        geometry.nBytesPerSector > MAX_BYTES_PER_SECTOR)
        return nullptr;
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
