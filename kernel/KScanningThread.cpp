#include "kernel/KScanningThread.h"

#include "device/Buffer.h"
#include "device/VolumeIO.h"
#include "fsframe/ScanRing.h"
#include "kernel/GuiKernel.h"
#include "kernel/ScanTimes.h"

#include <algorithm>
#include <mutex>
#include <numeric>

// The volume as the scanners see it during the scan: every call goes to the
// real volume, and reads one at a time, so the next request can be read while
// the scanners work on the last one (some scanners read the volume too).
class KScanVolume : public IVolumeIO
{
public:
    void SetInner(IVolumeIO* pInner) { m_pInner = pInner; }
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pInner->ReadSectors(u64Lba, pBuffer, nSectors);
    }
    int GetDeviceType(int* pnType) override { return m_pInner->GetDeviceType(pnType); }
    int GetVolumeType(int* pnType) override { return m_pInner->GetVolumeType(pnType); }
    int GetGeometry(DiskGeometry* pGeometry) override { return m_pInner->GetGeometry(pGeometry); }
    int GetDescription(std::string* pstrText) override { return m_pInner->GetDescription(pstrText); }
    bool IsRemovable() override { return m_pInner->IsRemovable(); }
    int GetIndex() override { return m_pInner->GetIndex(); }
    int GetName(std::string* pstrName) override { return m_pInner->GetName(pstrName); }
    int Open(const tagVolumeInfo* pInfo, int nIndex) override { return m_pInner->Open(pInfo, nIndex); }

private:
    IVolumeIO* m_pInner = nullptr;
    std::mutex m_mutex;
};

namespace
{
constexpr i64 REPORT_INTERVAL_MS = 1000;
constexpr u32 MIN_CHUNK_SECTORS = 63;
constexpr u32 CD_CHUNK_SECTORS = 8;
constexpr u64 REQUEST_ALIGNMENT = 4096;
// Read buffers in the ring: the scanning thread reads into one while the
// scanners work on the other. A longer ring no longer stays in the processor's
// cache, and the reads from the page cache then slow down by a fifth.
constexpr u32 SCAN_SLOTS = 2;

// A CD/DVD drive or a disc image. (Every basic volume has the track
// operations of a drive, so the type says it, not the interface.)
bool IsDiscVolume(IVolumeIO* pVolume)
{
    int nVolumeType = 0, nDeviceType = 0;
    return (pVolume->GetVolumeType(&nVolumeType) == 0 && nVolumeType == VT_CDROM_DRIVE) ||
           (pVolume->GetDeviceType(&nDeviceType) == 0 && nDeviceType == DT_CDROM);
}

// The next run of clear bits from *pu64Cursor, at most nRunBits long; set
// bits before it are skipped a byte at a time where whole bytes are set.
// False when the map has no clear bit left.
bool NextRun(const KBitmap& bitmap, u64* pu64Cursor, u32 nRunBits, u64* pu64Start, u32* pnBits)
{
    const u64 u64Last = bitmap.GetLastIndex();
    const u8* pBits = bitmap.GetData();
    u64 u64Cursor = *pu64Cursor;
    while (u64Cursor <= u64Last && bitmap.GetBit(u64Cursor))
    {
        if (u64Cursor % 8 == 0 && u64Cursor / 8 < static_cast<u64>(bitmap.GetByteLength()) && pBits[u64Cursor / 8] == 0xFF &&
            u64Cursor + 8 <= u64Last + 1)
            u64Cursor += 8;
        else
            ++u64Cursor;
    }
    *pu64Start = u64Cursor;
    u32 nBits = 0;
    while (nBits < nRunBits && u64Cursor <= u64Last && !bitmap.GetBit(u64Cursor))
    {
        ++nBits;
        ++u64Cursor;
    }
    *pu64Cursor = u64Cursor;
    *pnBits = nBits;
    return nBits > 0;
}
}  // namespace

KScanningThread::KScanningThread(QObject* pParent) : QThread(pParent), m_pScanVolume(std::make_unique<KScanVolume>())
{
    RegisterScannedInfoMetaType();
}

KScanningThread::~KScanningThread()
{
    m_nCanceled = 1;
    wait();
}

void KScanningThread::SetScanParams(std::vector<IFileSystem*>* pScanners, KUsageBitmap* pBitmap)
{
    m_pScanners = pScanners;
    m_pBitmap = pBitmap;
    m_pVolume = GetGuiKernel()->GetSelectedVolumeIO();
    m_nModule = GetGuiKernel()->GetRecoveryModule();
}

void KScanningThread::SetVolume(IVolumeIO* pVolume, int nModule)
{
    m_pVolume = pVolume;
    m_nModule = nModule;
}

void KScanningThread::SetMaxValue(i64 s64Max)
{
    emit progress_set_max_value(s64Max);
}

void KScanningThread::SetValue(i64 s64Value)
{
    emit progress_set_progress_value(s64Value);
}

void KScanningThread::Start()
{
    emit progress_start();
}

void KScanningThread::End()
{
    emit progress_end();
}

void KScanningThread::set_scanning_canceled()
{
    m_nCanceled = 1;
}

u32 KScanningThread::ChunkSectors(const DiskGeometry& geometry, int nModule)
{
    if (nModule == RM_CD_DVD)
        return CD_CHUNK_SECTORS;
    const u64 u64Chunk = 2ULL * geometry.nSectorsPerTrack;
    return static_cast<u32>(std::clamp<u64>(u64Chunk, MIN_CHUNK_SECTORS, 0x10000));
}

u32 KScanningThread::ChunksPerRequest(u32 nChunkSectors, u32 nBytesPerSector)
{
    const u64 u64ChunkBytes = static_cast<u64>(nChunkSectors) * nBytesPerSector;
    if (u64ChunkBytes == 0)
        return 1;
    // Requests of a multiple of nStep chunks start on 4 KiB boundaries.
    const u64 u64Step = REQUEST_ALIGNMENT / std::gcd(u64ChunkBytes, REQUEST_ALIGNMENT);
    const u64 u64Fit = READ_REQUEST_BYTES / u64ChunkBytes;
    if (u64Fit >= u64Step)
        return static_cast<u32>(u64Fit - u64Fit % u64Step);
    return static_cast<u32>(std::max<u64>(u64Fit, 1));
}

void KScanningThread::run()
{
    // A disc's scanners use its track operations: they get the drive itself,
    // and its reads are not overlapped; other scanners work beside the reads.
    m_bOverlap = ScansBesideReads(m_pVolume, m_nModule);
    m_pScanVolume->SetInner(m_pVolume);
    ScanVolumeByBitmap(m_pScanners, m_pBitmap);
    // The scanners keep the real volume for finishing and loading.
    if (m_pScanners && m_pVolume)
        for (IFileSystem* pScanner : *m_pScanners)
            pScanner->SetVolumeIO(m_pVolume);
}

bool KScanningThread::ScansBesideReads(IVolumeIO* pVolume, int nModule)
{
    return pVolume && nModule != RM_CD_DVD && !IsDiscVolume(pVolume);
}

IVolumeIO* KScanningThread::ReadVolume() const
{
    return m_bOverlap ? static_cast<IVolumeIO*>(m_pScanVolume.get()) : m_pVolume;
}

bool KScanningThread::ReadGeometry(DiskGeometry* pGeometry)
{
    *pGeometry = DiskGeometry{};
    if (m_pVolume->GetGeometry(pGeometry) != 0 || pGeometry->nBytesPerSector == 0 ||
        pGeometry->nBytesPerSector > MAX_BYTES_PER_SECTOR)
    {
        // Not scanned, as if it had no sectors.
        *pGeometry = DiskGeometry{};
        return false;
    }
    return true;
}

void KScanningThread::PrepareScanners(std::vector<IFileSystem*>* pScanners)
{
    if (!pScanners)
        return;
    for (IFileSystem* pScanner : *pScanners)
    {
        pScanner->SetProgressClient(this);
        pScanner->SetVolumeIO(ReadVolume());
    }
    for (IFileSystem* pScanner : *pScanners)
        pScanner->ResetScan();
    m_info = ScannedInfo{};
    m_elapsed.start();
    m_reportClock.start();
}

void KScanningThread::ReadPieces(u64 u64First, u32 nSectors, u32 nPieceSectors, u8* pBuffer, u32 nBytesPerSector,
                                 std::vector<u8>* pvecGood)
{
    // Piece by piece, so only what cannot be read is left out.
    const u32 nPieces = (nSectors + nPieceSectors - 1) / nPieceSectors;
    pvecGood->assign(nPieces, 1);
    for (u32 i = 0; i < nPieces; ++i)
    {
        const u32 nOffset = i * nPieceSectors;
        const u32 nCount = std::min(nPieceSectors, nSectors - nOffset);
        ++m_u64Requests;
        if (ReadVolume()->ReadSectors(u64First + nOffset, pBuffer + static_cast<u64>(nOffset) * nBytesPerSector, nCount) != 0)
        {
            (*pvecGood)[i] = 0;
            m_u64Unreadable += nCount;
        }
    }
}

bool KScanningThread::ReportIfDue(u64 u64Done, u64 u64Total)
{
    if (m_reportClock.elapsed() < REPORT_INTERVAL_MS)
        return true;
    if (IsCanceled())
        return false;
    SetValue(static_cast<i64>(std::min<u64>(u64Done, INT64_MAX)));
    const i64 s64Elapsed = m_elapsed.elapsed();
    emit progress_scanning_information(m_info, FormatScanTime(s64Elapsed),
                                       FormatRemainingTime(s64Elapsed, u64Done, u64Total));
    if (m_u64Unreadable.load() != m_u64ReportedUnreadable)
    {
        m_u64ReportedUnreadable = m_u64Unreadable.load();
        emit progress_unreadable_sectors(static_cast<i64>(m_u64ReportedUnreadable));
    }
    m_reportClock.start();
    return true;
}

void KScanningThread::ScanVolume(std::vector<IFileSystem*>* pScanners)
{
    if (!m_pVolume)
        return;
    DiskGeometry geometry;
    ReadGeometry(&geometry);
    const u64 u64Total = geometry.u64TotalSectors;
    const u32 nBps = std::max<u32>(geometry.nBytesPerSector, 1);
    const u32 nChunk = ChunkSectors(geometry, m_nModule);
    SetMaxValue(static_cast<i64>(std::min<u64>(u64Total, INT64_MAX)));
    Start();
    KScanRing ring(pScanners, this, nBps);
    const u32 nChunksPerRequest =
        ring.Start(SCAN_SLOTS, ChunksPerRequest(nChunk, nBps), static_cast<u64>(nChunk) * nBps, m_bOverlap);
    if (nChunksPerRequest == 0)
        return;
    PrepareScanners(pScanners);

    const auto tick = [&] {
        m_info = ring.Info();
        return ReportIfDue(ring.Done(), u64Total) && !IsCanceled();
    };
    const u64 u64RequestSectors = static_cast<u64>(nChunksPerRequest) * nChunk;
    std::vector<u8> vecGood;
    for (u64 u64Position = 0; u64Position < u64Total && !IsCanceled();)
    {
        KScanRing::tagSlot* pSlot = ring.NextSlot(tick);
        if (!pSlot)
            break;
        const u32 nSectors = static_cast<u32>(std::min(u64RequestSectors, u64Total - u64Position));
        u8* pData = pSlot->buffer.GetData();
        ++m_u64Requests;
        if (ReadVolume()->ReadSectors(u64Position, pData, nSectors) == 0)
            vecGood.assign((nSectors + nChunk - 1) / nChunk, 1);
        else
            ReadPieces(u64Position, nSectors, nChunk, pData, nBps, &vecGood);
        // The scanners see the chunks of the scan, in order.
        for (u32 i = 0; i * nChunk < nSectors; ++i)
        {
            const u32 nOffset = i * nChunk;
            const u32 nCount = std::min(nChunk, nSectors - nOffset);
            pSlot->vecPieces.push_back({u64Position + nOffset, nCount, nOffset, u64Position + nOffset + nCount, vecGood[i] != 0});
        }
        ring.Publish(tick);
        u64Position += nSectors;
        if (!tick())
            break;
    }
    ring.Finish(tick);
    m_info = ring.Info();
    End();
}

void KScanningThread::ScanVolumeByBitmap(std::vector<IFileSystem*>* pScanners, KUsageBitmap* pBitmap)
{
    if (!pBitmap || pBitmap->s64ScanningOffset < 0 || pBitmap->nSectorsPerCluster < 1 ||
        pBitmap->nSectorsPerCluster > static_cast<int>(MAX_RUN_SECTORS) || pBitmap->bitmap.GetByteLength() == 0)
    {
        ScanVolume(pScanners);
        return;
    }
    const KBitmap& bitmap = pBitmap->bitmap;
    const u64 u64Max = bitmap.CountClearBits();
    if (!m_pVolume)
        return;
    DiskGeometry geometry;
    ReadGeometry(&geometry);
    const u32 nBps = std::max<u32>(geometry.nBytesPerSector, 1);
    const u32 nSectorsPerBit = static_cast<u32>(pBitmap->nSectorsPerCluster);
    const u32 nRunBits = MAX_RUN_SECTORS / nSectorsPerBit;
    SetMaxValue(static_cast<i64>(std::min<u64>(u64Max, INT64_MAX)));
    Start();
    KScanRing ring(pScanners, this, nBps);
    const u32 nRunsPerRequest = ring.Start(SCAN_SLOTS, ChunksPerRequest(MAX_RUN_SECTORS, geometry.nBytesPerSector),
                                           static_cast<u64>(MAX_RUN_SECTORS) * nBps, m_bOverlap);
    if (nRunsPerRequest == 0)
        return;
    PrepareScanners(pScanners);
    if (geometry.u64TotalSectors == 0)
    {
        End();
        return;
    }
    const auto tick = [&] {
        m_info = ring.Info();
        return ReportIfDue(ring.Done(), u64Max) && !IsCanceled();
    };

    // Runs that follow each other on the volume are read by one request and
    // then scanned run by run, each as the scan defines it.
    struct KRun
    {
        u64 u64First;
        u32 nSectors;
        u32 nBits;
    };
    std::vector<KRun> vecBatch;
    const u64 u64Capacity = static_cast<u64>(nRunsPerRequest) * MAX_RUN_SECTORS;
    u64 u64BatchSectors = 0;
    u64 u64BitsDone = 0;
    bool bGoOn = true;
    auto flush = [&]() {
        if (vecBatch.empty() || !bGoOn)
            return;
        KScanRing::tagSlot* pSlot = ring.NextSlot(tick);
        if (!pSlot)
        {
            bGoOn = false;
            return;
        }
        u8* pData = pSlot->buffer.GetData();
        ++m_u64Requests;
        const bool bWhole = ReadVolume()->ReadSectors(vecBatch.front().u64First, pData, static_cast<u32>(u64BatchSectors)) == 0;
        u32 nOffset = 0;
        for (const KRun& run : vecBatch)
        {
            bool bGood = bWhole;
            if (!bWhole)
            {
                ++m_u64Requests;
                bGood = ReadVolume()->ReadSectors(run.u64First, pData + static_cast<u64>(nOffset) * nBps, run.nSectors) == 0;
                if (!bGood)
                    m_u64Unreadable += run.nSectors;
            }
            u64BitsDone += run.nBits;
            pSlot->vecPieces.push_back({run.u64First, run.nSectors, nOffset, u64BitsDone, bGood});
            nOffset += run.nSectors;
        }
        ring.Publish(tick);
        vecBatch.clear();
        u64BatchSectors = 0;
        bGoOn = tick();
    };

    u64 u64Cursor = 0;
    const u64 u64Offset = static_cast<u64>(pBitmap->s64ScanningOffset);
    while (bGoOn && u64Cursor <= bitmap.GetLastIndex() && !IsCanceled())
    {
        u64 u64Start = 0;
        u32 nBits = 0;
        if (!NextRun(bitmap, &u64Cursor, nRunBits, &u64Start, &nBits))
            break;
        const u64 u64First = u64Offset + u64Start * nSectorsPerBit;
        const u32 nSectors = nBits * nSectorsPerBit;
        if (!vecBatch.empty() &&
            (vecBatch.back().u64First + vecBatch.back().nSectors != u64First || u64BatchSectors + nSectors > u64Capacity))
            flush();
        vecBatch.push_back({u64First, nSectors, nBits});
        u64BatchSectors += nSectors;
    }
    flush();
    ring.Finish(tick);
    m_info = ring.Info();
    End();
}
