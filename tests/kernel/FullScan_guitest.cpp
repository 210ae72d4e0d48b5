// The full scan: what the scanners see (the scan's chunks and runs, in order,
// with the volume's bytes) whatever the read requests are, unreadable pieces
// skipped and counted, the free-cluster map, cancelling within a second, the
// counters and times of the dialogs, and the quick-scan dialog.
#include "fsframe/FileSystemMgr.h"
#include "kernel/GuiKernel.h"
#include "kernel/KCalcPartitionLayoutDlg.h"
#include "kernel/KFullScanDlg.h"
#include "kernel/KQuickScanLostPartitionDlg.h"
#include "kernel/KScanningThread.h"
#include "kernel/ScanTimes.h"
#include "tests/fsframe/MemoryVolume.h"
#include "tests/fsframe/NullFileSystem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace
{
// A memory volume that reports a number of sectors per track.
class KTrackVolume : public KMemoryVolume
{
public:
    // The defaults give a hard disk with 512-byte sectors; the device type matters because it
    // helps decide which thread the scanners run on.
    KTrackVolume(u64 u64Sectors, u32 nSectorsPerTrack, u32 nBytesPerSector = 512, int nDeviceType = DT_HARDDISK)
        : KMemoryVolume(nBytesPerSector, u64Sectors, nDeviceType), m_nSectorsPerTrack(nSectorsPerTrack)
    {
    }
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        // The base fills the structure first, or it would overwrite the track size. Its status is
        // passed on, so a test can still make the geometry fail through nGeometryStatus.
        const int nStatus = KMemoryVolume::GetGeometry(pGeometry);
        pGeometry->nSectorsPerTrack = m_nSectorsPerTrack;
        return nStatus;
    }

private:
    u32 m_nSectorsPerTrack;
};

// A scanner that records every piece it is given and checks its bytes.
class KRecordingScanner : public KNullFileSystem
{
public:
    // Without a volume the bytes are not compared, and only the pieces, threads and calls are
    // recorded.
    explicit KRecordingScanner(const KMemoryVolume* pVolume = nullptr) : m_pVolume(pVolume) {}
    void SetVolumeIO(IVolumeIO* pVolume) override { pSetVolume = pVolume; }
    IVolumeIO* GetVolumeIO() override { return pSetVolume; }
    int ResetScan() override
    {
        // The thread is noted here because the reset runs on the scanning thread; comparing it
        // with setThreads tells whether the pieces came on another one.
        ++nResets;
        resetThread = std::this_thread::get_id();
        return 0;
    }
    int ScanSectors(ScannedInfo* pInfo, u64 u64First, const void* pSectors, int nCount) override
    {
        // No lock guards the vector and the set, so a test reads them only after the scan has
        // ended. A test that looks in during the scan uses the atomic nPiecesSeen.
        vecPieces.push_back({u64First, static_cast<u32>(nCount)});
        ++nPiecesSeen;
        setThreads.insert(std::this_thread::get_id());
        if (m_pVolume)
        {
            // The size assumes 512-byte sectors, so a scanner that checks bytes needs a volume of
            // that sector size.
            const std::vector<u8> expected = m_pVolume->Expected(u64First, static_cast<size_t>(nCount) * 512);
            if (std::memcmp(expected.data(), pSectors, expected.size()) != 0)
                ++nWrongBytes;
        }
        // Each call adds three files in all, one FAT and two identified. The dialog test relies on
        // this: its total must be a multiple of 3.
        ++pInfo->nFatFiles;
        pInfo->nFilesIdentified += 2;
        if (nDelayMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
        return 0;
    }
    int FinishScan() override
    {
        ++nFinishes;
        // The client is looked up during the call, as the dialog changes it: a calculation dialog
        // while finishing, the null client afterwards.
        bFinishedUnderCalc = dynamic_cast<KCalcPartitionLayoutDlg*>(GetProgressClient()) != nullptr;
        SetValue(1);
        return 0;
    }

    std::vector<std::pair<u64, u32>> vecPieces;
    std::set<std::thread::id> setThreads;
    std::thread::id resetThread;         // the scanning thread's
    std::atomic<size_t> nPiecesSeen{0};  // read while the scan runs
    // What the scan handed over through SetVolumeIO, kept apart from m_pVolume, which only
    // supplies the expected bytes.
    IVolumeIO* pSetVolume = nullptr;
    int nResets = 0;
    int nFinishes = 0;
    int nWrongBytes = 0;
    int nDelayMs = 0;
    bool bFinishedUnderCalc = false;

private:
    const KMemoryVolume* m_pVolume;
};

// Whole chunks from sector 0, the last one cut to what is left: 1000 sectors in chunks of 126 give
// seven whole ones and then {882, 118}. nChunk must not be 0, or the loop would not end.
std::vector<std::pair<u64, u32>> ExpectedChunks(u64 u64Total, u32 nChunk)
{
    std::vector<std::pair<u64, u32>> v;
    for (u64 s = 0; s < u64Total; s += nChunk)
        v.push_back({s, static_cast<u32>(std::min<u64>(nChunk, u64Total - s))});
    return v;
}

void RunScan(KScanningThread& thread, std::vector<IFileSystem*>* pScanners, KUsageBitmap* pBitmap, IVolumeIO* pVolume,
             int nModule = RM_UNDELETE)
{
    // The scanners and the volume are set before start, as the thread uses them once it runs.
    // wait() blocks without an event loop, but QSignalSpy records directly in the emitting thread,
    // so its counts are complete on return. The scanners' plain fields can then be read too.
    thread.SetScanParams(pScanners, pBitmap);
    thread.SetVolume(pVolume, nModule);
    thread.start();
    thread.wait();
}

// Returns at once and answers later, so call it before the click that opens the box, as that click
// blocks. If no box is visible yet, it tries again every 20 ms until one is. The box must have the
// given button.
void AnswerNextMessageBox(QMessageBox::StandardButton button, int nDelayMs)
{
    QTimer::singleShot(nDelayMs, [button] {
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pBox = qobject_cast<QMessageBox*>(pWidget); pBox && pBox->isVisible())
            {
                pBox->button(button)->click();
                return;
            }
        AnswerNextMessageBox(button, 20);
    });
}
}  // namespace

class FullScanTest : public QObject
{
    Q_OBJECT

private slots:
    void timeTexts();
    void chunkSizes();
    // Qt Test calls the function ending in _data first and then runs the test once for each row it
    // added.
    void scannersSeeTheChunksInOrder_data();
    void scannersSeeTheChunksInOrder();
    void readErrorsAreSkippedAndCounted();
    void noVolumeOrGeometry();
    void freeClusterRuns_data();
    void freeClusterRuns();
    void mapWithoutClearBits();
    void dialogShowsCountersAndFinishes();
    void cancelStopsWithinASecond();
    void progressBarScaling();
    void quickScanDialog();
};

void FullScanTest::timeTexts()
{
    // 3,907 seconds are 1 hour, 5 minutes and 7 seconds; the parts are not padded with zeros.
    QCOMPARE(FormatScanTime(3907000), QString("1:5:7"));
    QCOMPARE(FormatScanTime(0), QString("0:0:0"));
    // Nothing done yet gives no rate to estimate from, so the text is empty.
    QCOMPARE(FormatRemainingTime(59000, 0, 100), QString());
    QCOMPARE(FormatRemainingTime(59000, 50, 100), QString("less than 1 minute."));
    // The estimate is the elapsed time times what is left over what is done: 600 s * 75 / 25 =
    // 1,800 s, or 30 minutes.
    QCOMPARE(FormatRemainingTime(600000, 25, 100), QString("0:30:0"));
    QCOMPARE(FormatRemainingTime(120000, 25, 100), QString("0:6:0"));
    QCOMPARE(FormatRemainingTime(120000, 100, 100), QString("less than 1 minute."));
    // 3,600,000 ms * 999,999 is about 3.6 * 10^12, far beyond 32 bits, so the calculation must be
    // done in 64.
    QCOMPARE(FormatRemainingTime(3600000, 1, 1000000), QString("999999:0:0"));
}

void FullScanTest::chunkSizes()
{
    DiskGeometry geometry{};
    geometry.nSectorsPerTrack = 63;
    // Two tracks make a chunk, 2 * 63 = 126. The disc module takes 8 whatever the track size is,
    // and a track size of 0 falls back to 63.
    QCOMPARE(KScanningThread::ChunkSectors(geometry, RM_UNDELETE), 126u);
    QCOMPARE(KScanningThread::ChunkSectors(geometry, RM_CD_DVD), 8u);
    geometry.nSectorsPerTrack = 0;
    QCOMPARE(KScanningThread::ChunkSectors(geometry, RM_LOST_PARTITION), 63u);
    // Requests of whole chunks, about 4 MiB, starting on 4 KiB boundaries.
    const struct
    {
        // A chunk of 126 * 512 = 64,512 bytes is 15.75 blocks of 4,096, so only a multiple of 4
        // chunks keeps the next request aligned; for 63 sectors it takes a multiple of 8. The last
        // case is a chunk of 256 MiB, larger than a request.
        u32 nChunk, nBps;
    } cases[] = {{126, 512}, {63, 512}, {8, 2048}, {126, 4096}, {65536, 4096}};
    for (const auto& c : cases)
    {
        const u32 n = KScanningThread::ChunksPerRequest(c.nChunk, c.nBps);
        const u64 u64Bytes = static_cast<u64>(n) * c.nChunk * c.nBps;
        // At least one chunk must be read even if it exceeds the limit, so a count of 1 is exempt
        // from the size and alignment rules. Otherwise a request fills more than half of the
        // limit.
        QVERIFY(n >= 1);
        QVERIFY(u64Bytes <= KScanningThread::READ_REQUEST_BYTES || n == 1);
        QVERIFY(u64Bytes % 4096 == 0 || n == 1);
        QVERIFY(u64Bytes * 2 > KScanningThread::READ_REQUEST_BYTES || n == 1);
    }
}

void FullScanTest::scannersSeeTheChunksInOrder_data()
{
    QTest::addColumn<quint64>("sectors");
    QTest::addColumn<int>("perTrack");
    QTest::addColumn<int>("module");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("deviceType");
    // Scanners of a disk work on a thread of their own beside the reads;
    // those of a disc use the drive themselves, so they run between the reads.
    QTest::addColumn<bool>("besideReads");
    // A slow second scanner: no buffer is read into again before it is done.
    QTest::addColumn<int>("secondDelayMs");
    QTest::newRow("1000 sectors, 63 per track") << quint64(1000) << 63 << int(RM_UNDELETE) << 126 << int(DT_HARDDISK) << true << 0;
    // 30001 = 238 * 126 + 13, so this also ends in a short piece of 13 sectors.
    QTest::newRow("several requests") << quint64(30001) << 63 << int(RM_DAMAGED_PARTITION) << 126 << int(DT_HARDDISK) << true << 0;
    QTest::newRow("slow second scanner") << quint64(40000) << 63 << int(RM_UNDELETE) << 126 << int(DT_HARDDISK) << true << 1;
    QTest::newRow("CD module") << quint64(20000) << 63 << int(RM_CD_DVD) << 8 << int(DT_CDROM) << false << 0;
    // The device type alone keeps the scanners between the reads here, while the chunk stays 126,
    // as the module picks that and not the device.
    QTest::newRow("disc in another module") << quint64(3000) << 63 << int(RM_UNDELETE) << 126 << int(DT_CDROM) << false << 0;
    QTest::newRow("no track size") << quint64(777) << 0 << int(RM_UNDELETE) << 63 << int(DT_FLOPPY) << true << 0;
}

void FullScanTest::scannersSeeTheChunksInOrder()
{
    QFETCH(quint64, sectors);
    QFETCH(int, perTrack);
    QFETCH(int, module);
    QFETCH(int, chunk);
    QFETCH(int, deviceType);
    QFETCH(bool, besideReads);
    QFETCH(int, secondDelayMs);
    // Sectors are 512 bytes even in the disc rows, since the scanners compare that many bytes per
    // sector.
    KTrackVolume volume(sectors, static_cast<u32>(perTrack), 512, deviceType);
    KRecordingScanner first(&volume), second(&volume);
    second.nDelayMs = secondDelayMs;
    std::vector<IFileSystem*> scanners{&first, &second};
    KScanningThread thread;
    QSignalSpy spyMax(&thread, &KScanningThread::progress_set_max_value);
    QSignalSpy spyEnd(&thread, &KScanningThread::progress_end);
    RunScan(thread, &scanners, nullptr, &volume, module);
    QCOMPARE(first.vecPieces, ExpectedChunks(sectors, static_cast<u32>(chunk)));
    QCOMPARE(second.vecPieces, first.vecPieces);
    QCOMPARE(first.nWrongBytes, 0);
    // The slow second scanner would find wrong bytes here if a later read reused its buffer too
    // early.
    QCOMPARE(second.nWrongBytes, 0);
    QCOMPARE(first.setThreads.size(), size_t(1));
    QCOMPARE(second.setThreads.size(), size_t(1));
    QVERIFY(first.setThreads == second.setThreads);
    // ResetScan ran on the scanning thread, so the pieces must have come on a different thread
    // exactly when the row says they are scanned beside the reads.
    QCOMPARE(*first.setThreads.begin() != first.resetThread, besideReads);
    QCOMPARE(first.nResets, 1);
    QVERIFY(first.pSetVolume == &volume);
    QVERIFY(first.GetProgressClient() == &thread);
    // Both scanners add to one shared structure, one FAT file per piece each: 1000 sectors make 8
    // pieces and so a count of 16.
    QCOMPARE(thread.GetScannedInfo().nFatFiles, u32(2 * first.vecPieces.size()));
    QCOMPARE(thread.GetUnreadableSectors(), u64(0));
    // Few large requests, not one per chunk.
    const u64 u64Request = static_cast<u64>(KScanningThread::ChunksPerRequest(chunk, 512)) * chunk;
    // Rounded up, as the last request may be short: were a request 8,064 sectors, 30,001 sectors
    // would take 4 reads.
    QCOMPARE(u64(volume.nReads), (sectors + u64Request - 1) / u64Request);
    QCOMPARE(spyMax.count(), 1);
    QCOMPARE(spyMax.at(0).at(0).toLongLong(), qint64(sectors));
    QCOMPARE(spyEnd.count(), 1);
    // The scanners still point to the thread as their client and, being declared before it,
    // outlive it; the pointers are cleared while it exists.
    first.SetProgressClient(nullptr);
    second.SetProgressClient(nullptr);
}

void FullScanTest::readErrorsAreSkippedAndCounted()
{
    KTrackVolume volume(20000, 63);
    volume.setBadSectors = {500, 12000, 12001};
    KRecordingScanner scanner(&volume);
    std::vector<IFileSystem*> scanners{&scanner};
    KScanningThread thread;
    RunScan(thread, &scanners, nullptr, &volume);
    // Sector 500 lies in the chunk 378 to 503, and 12000 and 12001 share the chunk 11970 to 12095.
    // So two chunks are missing and 252 sectors are counted, although three are bad; the other
    // chunks of the same requests must still arrive.
    std::vector<std::pair<u64, u32>> expected;
    for (const auto& piece : ExpectedChunks(20000, 126))
        if (!(piece.first <= 500 && 500 < piece.first + piece.second) &&
            !(piece.first <= 12000 && 12001 < piece.first + piece.second))
            expected.push_back(piece);
    QCOMPARE(scanner.vecPieces, expected);
    QCOMPARE(scanner.nWrongBytes, 0);
    QCOMPARE(thread.GetUnreadableSectors(), u64(2 * 126));
    scanner.SetProgressClient(nullptr);
}

void FullScanTest::noVolumeOrGeometry()
{
    KRecordingScanner scanner;
    std::vector<IFileSystem*> scanners{&scanner};
    {
        // The inner scope ends this thread object before the scanner goes to a second one. Without
        // a volume the scan stops before it reports a start or resets a scanner.
        KScanningThread thread;
        QSignalSpy spyStart(&thread, &KScanningThread::progress_start);
        RunScan(thread, &scanners, nullptr, nullptr);
        QCOMPARE(spyStart.count(), 0);
        QCOMPARE(scanner.nResets, 0);
    }
    KTrackVolume volume(100, 63);
    volume.nGeometryStatus = ERROR_READ_FAULT;
    KScanningThread thread;
    QSignalSpy spyEnd(&thread, &KScanningThread::progress_end);
    RunScan(thread, &scanners, nullptr, &volume);
    // When the geometry fails, the scanners have already been reset. Nothing is read, but the end
    // is still signalled, so a listener is not left waiting.
    QCOMPARE(scanner.nResets, 1);
    QVERIFY(scanner.vecPieces.empty());
    QCOMPARE(volume.nReads, 0);
    QCOMPARE(spyEnd.count(), 1);
    scanner.SetProgressClient(nullptr);
}

void FullScanTest::freeClusterRuns_data()
{
    QTest::addColumn<int>("perBit");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("usesMap");
    QTest::newRow("8 sectors per bit") << 8 << qint64(100) << true;
    QTest::newRow("3 sectors per bit") << 3 << qint64(0) << true;
    QTest::newRow("1 sector per bit") << 1 << qint64(7) << true;
    QTest::newRow("0 sectors per bit") << 0 << qint64(0) << false;
    // A run holds at most 128 sectors, so not even one bit of 129 would fit. Like 0 sectors per
    // bit or a negative offset, this makes the scan ignore the map and read the whole volume.
    QTest::newRow("129 sectors per bit") << 129 << qint64(0) << false;
    QTest::newRow("negative offset") << 8 << qint64(-1) << false;
}

void FullScanTest::freeClusterRuns()
{
    QFETCH(int, perBit);
    QFETCH(qint64, offset);
    QFETCH(bool, usesMap);
    const u64 u64Bits = 700;
    // Large enough for each row: the highest bit ends at 100 + 700 * 8 = 5700, and 64 sectors
    // follow that no bit covers.
    KTrackVolume volume(100 + u64Bits * 8 + 64, 63);
    KUsageBitmap map;
    QCOMPARE(map.bitmap.Create(u64Bits), 1);
    map.s64ScanningOffset = offset;
    map.nSectorsPerCluster = perBit;
    // In use: 0-9, 100-399 except 250, and the last 20 bits.
    for (u64 i = 0; i < u64Bits; ++i)
        if (i < 10 || (i >= 100 && i < 400 && i != 250) || i >= u64Bits - 20)
            map.bitmap.SetBit(i, 1);
    KRecordingScanner scanner(&volume);
    std::vector<IFileSystem*> scanners{&scanner};
    KScanningThread thread;
    QSignalSpy spyMax(&thread, &KScanningThread::progress_set_max_value);
    RunScan(thread, &scanners, &map, &volume);
    if (!usesMap)
    {
        QCOMPARE(scanner.vecPieces, ExpectedChunks(100 + u64Bits * 8 + 64, 126));
        scanner.SetProgressClient(nullptr);
        return;
    }
    // The runs the scan defines: clear bits up to a set bit or 128 sectors.
    std::vector<std::pair<u64, u32>> expected;
    // Whole bits only: 8 sectors per bit give 16 bits, while 3 give 42 bits, or 126 sectors.
    const u32 nRunBits = 128 / static_cast<u32>(perBit);
    for (u64 i = 0; i < u64Bits;)
    {
        if (map.bitmap.GetBit(i))
        {
            ++i;
            continue;
        }
        const u64 u64Start = i;
        u32 n = 0;
        while (n < nRunBits && i < u64Bits && !map.bitmap.GetBit(i))
        {
            ++n;
            ++i;
        }
        // With 8 sectors per bit and offset 100, the first free bit is 10, so the first run starts
        // at sector 100 + 10 * 8 = 180 and is 128 long. Bit 250 stands alone and gives a run of 8.
        expected.push_back({static_cast<u64>(offset) + u64Start * perBit, n * static_cast<u32>(perBit)});
    }
    QCOMPARE(scanner.vecPieces, expected);
    QCOMPARE(scanner.nWrongBytes, 0);
    // With a map, progress counts clear bits and not sectors: 90 + 1 + 280 = 371 here.
    QCOMPARE(spyMax.at(0).at(0).toLongLong(), qint64(map.bitmap.CountClearBits()));
    // Neighbouring runs come in one request.
    QVERIFY(volume.nReads <= 3);
    scanner.SetProgressClient(nullptr);
}

void FullScanTest::mapWithoutClearBits()
{
    KTrackVolume volume(1000, 63);
    KUsageBitmap map;
    QCOMPARE(map.bitmap.Create(64), 1);
    // The test counts on Fill(0) leaving no clear bit. Such a map is still used: nothing is read,
    // and the scan does not fall back to the whole volume as it does for an unusable map.
    map.bitmap.Fill(0);
    map.s64ScanningOffset = 0;
    map.nSectorsPerCluster = 8;
    KRecordingScanner scanner;
    std::vector<IFileSystem*> scanners{&scanner};
    KScanningThread thread;
    QSignalSpy spyMax(&thread, &KScanningThread::progress_set_max_value);
    RunScan(thread, &scanners, &map, &volume);
    QCOMPARE(spyMax.at(0).at(0).toLongLong(), qint64(0));
    QCOMPARE(volume.nReads, 0);
    QCOMPARE(scanner.nResets, 1);
    scanner.SetProgressClient(nullptr);
}

void FullScanTest::dialogShowsCountersAndFinishes()
{
    KTrackVolume volume(126 * 30, 63);
    volume.setBadSectors = {200};
    KRecordingScanner scanner(&volume);
    // The chunk with sector 200 is skipped, and the other 29 take 45 ms each, about 1.3 s in all.
    // The scan must last over a second for the dialog to show a report that the probe can catch.
    scanner.nDelayMs = 45;
    std::vector<IFileSystem*> scanners{&scanner};
    QString strElapsedSeen;
    QString strTotalSeen;
    QTimer probe;
    // The constructor below runs the scan in its own event loop, and this timer fires there. It
    // keeps the last texts seen while the dialog is visible and is stopped before the captured
    // strings go away.
    connect(&probe, &QTimer::timeout, [&] {
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pDlg = qobject_cast<KFullScanDlg*>(pWidget); pDlg && pDlg->isVisible())
            {
                strElapsedSeen = pDlg->findChild<QLabel*>("ElapsedTime")->text();
                strTotalSeen = pDlg->findChild<QLabel*>("TotalFiles")->text();
            }
    });
    probe.start(100);
    KFullScanDlg dlg(&scanners, nullptr, &volume, RM_UNDELETE);
    probe.stop();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.windowTitle(), QString("Full Scan"));
    QCOMPARE(dlg.size(), QSize(535, 240));
    QVERIFY(!dlg.isVisible());
    QCOMPARE(scanner.nFinishes, 1);
    QVERIFY(scanner.bFinishedUnderCalc);
    // The dialog has detached the scanner itself, so this test need not clear the client.
    QVERIFY(scanner.GetProgressClient() == GetNullProgressClient());
    QCOMPARE(dlg.GetUnreadableSectors(), u64(126));
    QCOMPARE(dlg.findChild<QLabel*>("UnreadableSectors")->text(), QString("Unreadable sectors skipped: 126"));
    // A report came after the first second: the counters of the chunks so far.
    QCOMPARE(strElapsedSeen.left(4), QString("0:0:"));
    QVERIFY(!strElapsedSeen.endsWith(":0"));
    const int nTotal = strTotalSeen.toInt();
    QVERIFY2(nTotal > 0 && nTotal % 3 == 0, qPrintable(strTotalSeen));
    QCOMPARE(dlg.findChild<QLabel*>("FatFiles")->text().toInt() * 3, dlg.findChild<QLabel*>("TotalFiles")->text().toInt());
    // The bar ends at its full value even though one chunk could not be read.
    QCOMPARE(dlg.findChild<QProgressBar*>("progressBar")->value(), 126 * 30);
}

void FullScanTest::cancelStopsWithinASecond()
{
    // 2,000 chunks at 5 ms take at least 10 s, so both timers fire long before the scan could end
    // by itself.
    KTrackVolume volume(126 * 2000, 63);
    KRecordingScanner scanner;
    scanner.nDelayMs = 5;
    std::vector<IFileSystem*> scanners{&scanner};
    QElapsedTimer sinceYes;
    // "No" first: the scan goes on.
    QTimer::singleShot(200, [] {
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pDlg = qobject_cast<KFullScanDlg*>(pWidget); pDlg && pDlg->isVisible())
            {
                // Armed before the click, which does not return until the box is answered.
                AnswerNextMessageBox(QMessageBox::No, 30);
                pDlg->findChild<QPushButton*>("btnCancel")->click();
            }
    });
    size_t nPiecesAtYes = 0;
    // Finding the dialog still visible at 600 ms also shows that the "No" given earlier did not
    // end the scan.
    QTimer::singleShot(600, [&] {
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pDlg = qobject_cast<KFullScanDlg*>(pWidget); pDlg && pDlg->isVisible())
            {
                QTimer::singleShot(30, [&] {
                    for (QWidget* pBoxWidget : QApplication::topLevelWidgets())
                        if (auto* pBox = qobject_cast<QMessageBox*>(pBoxWidget); pBox && pBox->isVisible())
                        {
                            QCOMPARE(pBox->windowTitle(), QString("Cancel?"));
                            QCOMPARE(pBox->text(), QString("Do you want to stop the scan?"));
                            sinceYes.start();
                            // The scan is still running, so this reads the atomic counter and not
                            // the size of the vector.
                            nPiecesAtYes = scanner.nPiecesSeen;
                            pBox->button(QMessageBox::Yes)->click();
                        }
                });
                pDlg->findChild<QPushButton*>("btnCancel")->click();
            }
    });
    QElapsedTimer total;
    total.start();
    KFullScanDlg dlg(&scanners, nullptr, &volume, RM_UNDELETE);
    QVERIFY(sinceYes.isValid());
    QVERIFY2(sinceYes.elapsed() < 1000, qPrintable(QString::number(sinceYes.elapsed())));
    QVERIFY(dlg.WasCanceled());
    QVERIFY(nPiecesAtYes > 0);
    QVERIFY(scanner.vecPieces.size() < 2000);
    // A cancelled scan is still finished once and accepted, so what was found so far stays usable;
    // only WasCanceled tells it from a full one.
    QCOMPARE(scanner.nFinishes, 1);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
}

void FullScanTest::progressBarScaling()
{
    // The maximum comes first, then the value. A progress bar holds an int, and 3,000,000,000
    // exceeds its 2,147,483,647, so both are divided by 1,000; a maximum of 1,000,000 fits and is
    // left alone. The largest 64-bit value must not turn negative.
    QCOMPARE(KFullScanDlg::ScaledValue(3000000000ULL, 3000000000ULL), 3000000);
    QCOMPARE(KFullScanDlg::ScaledValue(3000000000ULL, 1500000000ULL), 1500000);
    QCOMPARE(KFullScanDlg::ScaledValue(1000000, 500000), 500000);
    QVERIFY(KFullScanDlg::ScaledValue(~0ULL, ~0ULL) > 0);
}

void FullScanTest::quickScanDialog()
{
    // Unlike the full-scan dialog, this constructor neither shows the dialog nor runs a search:
    // the caller shows it and then drives it with SetMaxValue, Start, SetValue and End.
    KQuickScanLostPartitionDlg dlg;
    QCOMPARE(dlg.windowTitle(), QString("Quick Scan"));
    QCOMPARE(dlg.size(), QSize(537, 197));
    QVERIFY(!dlg.isVisible());
    dlg.show();
    auto* pBar = dlg.findChild<QProgressBar*>("progressBar");
    auto* pRemaining = dlg.findChild<QLabel*>("RemainingTime");
    dlg.SetMaxValue(1000);
    dlg.Start();
    QCOMPARE(pBar->value(), 0);
    dlg.SetValue(0);
    QCOMPARE(pRemaining->text(), QString());
    QCOMPARE(dlg.findChild<QLabel*>("ElapsedTime")->text(), QString("0:0:0"));
    dlg.SetValue(1000);
    QCOMPARE(pRemaining->text(), QString("less than 1 minute."));
    QCOMPARE(pBar->value(), 1000);
    // Large maxima stay within the bar.
    dlg.SetMaxValue(5000000000LL);
    dlg.SetValue(2500000000LL);
    // Compared with the bar's own maximum, as 5,000,000,000 does not fit an int and has to be
    // scaled.
    QCOMPARE(pBar->value(), pBar->maximum() / 2);
    dlg.End();
    // End fills the bar, although the last value given was only half of the maximum.
    QCOMPARE(pBar->value(), pBar->maximum());
    // Escape does not close it; Cancel hides it and the search sees that.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.IsCanceled(), 0);
    dlg.findChild<QPushButton*>("btnCancel")->click();
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.IsCanceled(), 1);
}

QTEST_MAIN(FullScanTest)
#include "FullScan_guitest.moc"
