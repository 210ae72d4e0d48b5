// The worker thread of a full scan: reads the volume (or only its free
// clusters) in large sequential requests and hands every scanner the pieces
// of the scan's chunk size, reporting progress, counters and times once a
// second. Unreadable pieces are skipped and counted. The scanners work on a
// thread of their own one request behind the reads (but a disc's scanners,
// which use the drive, on this thread between reads).
#pragma once

#include "fsframe/FileSystem.h"
#include "fsframe/Progress.h"
#include "kernel/UsageBitmap.h"

#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

class IVolumeIO;
class KScanVolume;
struct DiskGeometry;

class KScanningThread : public QThread, public IProgress_Client
{
    Q_OBJECT

public:
    // One read request covers about this much (whole chunks, page-aligned).
    static constexpr u64 READ_REQUEST_BYTES = 4 << 20;
    // Sectors of one run of the free-cluster scan at most.
    static constexpr u32 MAX_RUN_SECTORS = 128;
    // Sector sizes beyond this are a damaged geometry: nothing is scanned.
    static constexpr u32 MAX_BYTES_PER_SECTOR = 65536;

    explicit KScanningThread(QObject* pParent = nullptr);
    ~KScanningThread() override;

    // The scanners and the map (or null) are the caller's. The volume and the
    // module are the kernel's selected volume and module, taken now.
    void SetScanParams(std::vector<IFileSystem*>* pScanners, KUsageBitmap* pBitmap);
    // Another volume and module in their place.
    void SetVolume(IVolumeIO* pVolume, int nModule);

    void SetStage(u16 wStage) override { (void)wStage; }
    void SetMaxValue(i64 s64Max) override;
    void SetValue(i64 s64Value) override;
    void Start() override;
    void End() override;
    int IsCanceled() override { return m_nCanceled.load(std::memory_order_relaxed); }

    // Sectors handed to the scanners in one piece: two tracks, at least 63;
    // 8 in the CD/DVD module.
    static u32 ChunkSectors(const DiskGeometry& geometry, int nModule);
    // Pieces of nChunkSectors read by one request: as many as fit in
    // READ_REQUEST_BYTES and keep every request on a 4 KiB boundary; at least 1.
    static u32 ChunksPerRequest(u32 nChunkSectors, u32 nBytesPerSector);

    // The scanners of pVolume work on a thread of their own beside the reads:
    // true but for a CD/DVD drive or disc image and the CD/DVD module.
    static bool ScansBesideReads(IVolumeIO* pVolume, int nModule);

    // Read after the thread has finished (or from its reports).
    u64 GetUnreadableSectors() const { return m_u64Unreadable.load(); }
    u64 GetReadRequests() const { return m_u64Requests.load(); }
    ScannedInfo GetScannedInfo() const { return m_info; }

signals:
    void progress_set_max_value(qint64);
    void progress_set_progress_value(qint64);
    void progress_start();
    void progress_end();
    void progress_scanning_information(ScannedInfo, QString, QString);
    void progress_unreadable_sectors(qint64);

public slots:
    void set_scanning_canceled();

protected:
    void run() override;

private:
    void ScanVolume(std::vector<IFileSystem*>* pScanners);
    void ScanVolumeByBitmap(std::vector<IFileSystem*>* pScanners, KUsageBitmap* pBitmap);
    // Geometry of the volume with a usable sector size, else false.
    bool ReadGeometry(DiskGeometry* pGeometry);
    void PrepareScanners(std::vector<IFileSystem*>* pScanners);
    // After a failed request: each piece of nPieceSectors alone; *pvecGood
    // says which pieces arrived, the others are counted as unreadable.
    void ReadPieces(u64 u64First, u32 nSectors, u32 nPieceSectors, u8* pBuffer, u32 nBytesPerSector,
                    std::vector<u8>* pvecGood);
    // The volume reads go through while the scan runs.
    IVolumeIO* ReadVolume() const;
    // A report when a second has passed; false when the scan is cancelled.
    bool ReportIfDue(u64 u64Done, u64 u64Total);

    std::atomic<int> m_nCanceled{0};
    QElapsedTimer m_elapsed;
    QElapsedTimer m_reportClock;
    std::vector<IFileSystem*>* m_pScanners = nullptr;
    KUsageBitmap* m_pBitmap = nullptr;
    IVolumeIO* m_pVolume = nullptr;
    std::unique_ptr<KScanVolume> m_pScanVolume;
    bool m_bOverlap = false;
    int m_nModule = 0;
    ScannedInfo m_info{};
    std::atomic<u64> m_u64Unreadable{0};
    std::atomic<u64> m_u64Requests{0};
    u64 m_u64ReportedUnreadable = 0;
};
