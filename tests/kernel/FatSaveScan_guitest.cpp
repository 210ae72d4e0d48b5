// Saving and full-scanning a FAT image made by mkfs.fat and mtools through
// the FAT reader: byte-identical files in the same folders with their times,
// numbered names and planted links; the full scan's found volume, also with
// an unreadable range and after a cancel. Skipped while no FAT reader is in
// the factory table.
#include "device/VolumeManager.h"
#include "filesystems/FileSystemFactories.h"
#include "fsframe/FileSystemMgr.h"
#include "kernel/GuiKernel.h"
#include "kernel/KFullScanDlg.h"
#include "kernel/KScanningThread.h"
#include "kernel/KSavingFileThread.h"
#include "kernel/KSavingFilesDlg.h"
#include "platform/PlatformDevice.h"
#include "tests/kernel/GuiFixture.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Reads through another volume; chosen sectors fail, and each read may wait.
class KFaultyVolume : public IVolumeIO
{
public:
    // The inner volume is borrowed: it is not deleted here and must outlive this object.
    explicit KFaultyVolume(IVolumeIO* pInner) : m_pInner(pInner) {}
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        if (nDelayMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
        // Half-open ranges overlap when each starts before the other ends. With 30000 to 30300
        // bad, a read of 126 sectors at 29988 fails, as 29988 < 30300 and 30114 > 30000. The
        // default range of 0 to 0 fails nothing, as no sector number is below 0. The delay comes
        // first, so a failing read waits too.
        if (u64Lba < u64BadEnd && u64Lba + nSectors > u64BadStart)
            return ERROR_READ_FAULT;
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

    // Set these before a scan starts: the reads take them without a lock, on the thread that
    // scans.
    u64 u64BadStart = 0;
    u64 u64BadEnd = 0;
    int nDelayMs = 0;

private:
    IVolumeIO* m_pInner;
};

// A file that does not open gives an empty array, the same as an empty file, so callers compare
// the lists of names first.
QByteArray ReadAll(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below strRoot by its relative path.
QStringList FilesBelow(const QString& strRoot)
{
    QStringList list;
    // Hidden is needed for names that start with a dot, which Files alone leaves out.
    QDirIterator it(strRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        list << QDir(strRoot).relativeFilePath(it.next());
    // The iterator promises no order, and the lists are compared element by element.
    list.sort();
    return list;
}
}  // namespace

class FatSaveScanTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the tests; a QSKIP or a failure in it keeps all of them from
    // running.
    void initTestCase();
    void savedTreeMatchesTheSources();
    void fullScanFindsTheVolume();
    void fullScanSkipsAnUnreadableRange();
    void cancelledScanStillFindsCandidates();

private:
    QString m_strDir;
    KVolumeManager m_volumes;
    // Both pointers are taken from the entries of m_volumes and are not deleted here.
    IVolumeIO* m_pDisk = nullptr;
    IVolumeIO* m_pFatVolume = nullptr;
};

void FatSaveScanTest::initTestCase()
{
    m_strDir = GuiFixtureDir(QStringLiteral("save_fat"));
    if (m_strDir.isEmpty())
        QSKIP("mkfs.fat and mtools are needed for the FAT image");
    // The order matters: the variables are in the environment before the devices are refreshed,
    // and the refresh comes before the scan that fills the volume list.
    qputenv("QDR_NO_SYSTEM_DEVICES", "1");
    qputenv("QDR_DISK_IMAGES", QFile::encodeName(m_strDir + "/fat.img"));
    PlatRefreshDevices();
    m_volumes.ScanVolumes(0);
    for (int i = 0; i < m_volumes.GetVolumeCount(); ++i)
    {
        tagVolumeInfo* pInfo = m_volumes.GetVolumeInfo(i);
        if (pInfo->nVolumeType == VT_PHYSICAL_DISK)
            m_pDisk = pInfo->pVolumeIo;
        else if (pInfo->nPartitionType == PT_FAT16 && !m_pFatVolume)
            m_pFatVolume = pInfo->pVolumeIo;
    }
    // Only the disk is required here. The saving test checks for the FAT volume itself, so the
    // scan tests can run without one.
    QVERIFY(m_pDisk);
    KFileSystemMgr manager(GetFileSystemFactories());
    if (!manager.Create(FS_FAT16))
        QSKIP("no FAT reader in the factory table");
}

void FatSaveScanTest::savedTreeMatchesTheSources()
{
    QVERIFY(m_pFatVolume);
    KFileSystemMgr manager(GetFileSystemFactories());
    IFileSystem* pFat = manager.Create(FS_FAT16);
    QVERIFY(pFat);
    pFat->SetVolumeIO(m_pFatVolume);
    QCOMPARE(pFat->LoadRecords(-1), 0);
    KNodeTree tree;
    QCOMPARE(pFat->BuildTree(&tree), 0);
    // Only the root is checked; the count of 6 saved files below relies on this reaching the files
    // under it.
    tree.SetCheck(tree.GetRoot(), 1);

    QTemporaryDir outside, target;
    // Two names are taken before the save. Alpha.txt is a real file whose content must survive,
    // closed here so that its bytes are on disk. Second.dat is a link to a file that does not
    // exist, so a save that opened the link for writing would create "victim" outside the target
    // folder.
    QFile existing(target.path() + "/Alpha.txt");
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    QVERIFY(QFile::link(outside.path() + "/victim", target.path() + "/Second.dat"));

    // The constructor runs the whole save and returns when it is over, so the result and counts
    // can be read at once.
    KSavingFilesDlg dlg(tree.GetRoot(), target.path(), &tree, pFat);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.GetCounts().nFailed, 0);
    QCOMPARE(dlg.GetCounts().nSaved, 6);

    const QString strSrc = m_strDir + "/src";
    QStringList expected = FilesBelow(strSrc);
    // Both names must exist in the source folder, since indexOf gives -1 for a missing one and
    // replace does not accept that. The saved copies get the number, while Alpha.txt is added back
    // for the file that was there before; the renames change the order, hence the second sort.
    expected.replace(expected.indexOf("Alpha.txt"), "Alpha(1).txt");
    expected.replace(expected.indexOf("Second.dat"), "Second(1).dat");
    expected << "Alpha.txt";
    expected.sort();
    QStringList saved = FilesBelow(target.path());
    saved.removeAll("Second.dat");  // the planted link
    QCOMPARE(saved, expected);
    for (const QString& strFile : FilesBelow(strSrc))
    {
        const QString strOut =
            strFile == "Alpha.txt" ? QString("Alpha(1).txt") : strFile == "Second.dat" ? QString("Second(1).dat") : strFile;
        QCOMPARE(ReadAll(target.path() + "/" + strOut), ReadAll(strSrc + "/" + strFile));
        struct stat stSource{}, stSaved{};
        QCOMPARE(stat(QFile::encodeName(strSrc + "/" + strFile).constData(), &stSource), 0);
        QCOMPARE(stat(QFile::encodeName(target.path() + "/" + strOut).constData(), &stSaved), 0);
        // Compared in whole seconds. FAT keeps modification times in steps of two seconds, so this
        // holds only for source files with an even second.
        QCOMPARE(stSaved.st_mtime, stSource.st_mtime);
    }
    QCOMPARE(ReadAll(target.path() + "/Alpha.txt"), QByteArray("mine"));
    QVERIFY(!QFileInfo::exists(outside.path() + "/victim"));
    // Detaches the reader while dlg still exists: locals go in reverse order, so dlg is destroyed
    // before the tree and the manager.
    pFat->SetProgressClient(nullptr);
}

void FatSaveScanTest::fullScanFindsTheVolume()
{
    KFileSystemMgr manager(GetFileSystemFactories());
    IFileSystem* pFat = manager.Create(FS_FAT16);
    std::vector<IFileSystem*> scanners{pFat};
    // A disk image scans beside its reads, as any disk does.
    QVERIFY(KScanningThread::ScansBesideReads(m_pDisk, RM_DAMAGED_PARTITION));
    QVERIFY(!KScanningThread::ScansBesideReads(m_pDisk, RM_CD_DVD));
    // The scan runs inside the constructor. The null second argument means no map of free
    // clusters, so the whole disk is read.
    KFullScanDlg dlg(&scanners, nullptr, m_pDisk, RM_DAMAGED_PARTITION);
    QCOMPARE(dlg.GetUnreadableSectors(), u64(0));
    int nCount = 0;
    QVERIFY(pFat->GetFoundVolumeCount(&nCount));
    QVERIFY(nCount >= 1);
    FoundVolumeInfo info{};
    // Success is 1 here, unlike LoadRecords and BuildTree, which return 0 for it.
    QCOMPARE(pFat->GetFoundVolumeInfo(0, &info), 1);
    // FAT pads a label with spaces to 11 characters, hence the trim.
    QCOMPARE(QString(info.szLabel).trimmed(), QString("SAVETEST"));
    QCOMPARE(info.u64StartSector, u64(0));
    QCOMPARE(info.u64Sectors, u64(32768 * 2));
}

void FatSaveScanTest::fullScanSkipsAnUnreadableRange()
{
    KFaultyVolume volume(m_pDisk);
    volume.u64BadStart = 30000;
    volume.u64BadEnd = 30300;
    KFileSystemMgr manager(GetFileSystemFactories());
    IFileSystem* pFat = manager.Create(FS_FAT16);
    std::vector<IFileSystem*> scanners{pFat};
    KFullScanDlg dlg(&scanners, nullptr, &volume, RM_DAMAGED_PARTITION);
    // Whole chunks of 63 sectors (the image reports 63 per track: 126) are left out.
    QVERIFY(dlg.GetUnreadableSectors() >= 300);
    // Chunks start at multiples of 126, so the bad range touches those at 29988, 30114 and 30240:
    // 3 * 126 = 378 sectors. The upper bound allows one partly bad chunk at each end.
    QVERIFY(dlg.GetUnreadableSectors() <= 300 + 2 * 126);
    int nCount = 0;
    QVERIFY(pFat->GetFoundVolumeCount(&nCount));
    QVERIFY(nCount >= 1);
    FoundVolumeInfo info{};
    QCOMPARE(pFat->GetFoundVolumeInfo(0, &info), 1);
    QCOMPARE(QString(info.szLabel).trimmed(), QString("SAVETEST"));
}

void FatSaveScanTest::cancelledScanStillFindsCandidates()
{
    KFaultyVolume volume(m_pDisk);
    // With 300 ms per read, the scan is still running when the timer below fires at 400 ms, yet a
    // first read has had time to return.
    volume.nDelayMs = 300;
    KFileSystemMgr manager(GetFileSystemFactories());
    IFileSystem* pFat = manager.Create(FS_FAT16);
    std::vector<IFileSystem*> scanners{pFat};
    QElapsedTimer sinceYes;
    QTimer::singleShot(400, [&sinceYes] {
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pDlg = qobject_cast<KFullScanDlg*>(pWidget); pDlg && pDlg->isVisible())
            {
                // Must be armed before the click below: the click opens a modal box and returns
                // only once it is answered, so this timer fires in the box's own event loop.
                QTimer::singleShot(30, [&sinceYes] {
                    for (QWidget* pBoxWidget : QApplication::topLevelWidgets())
                        if (auto* pBox = qobject_cast<QMessageBox*>(pBoxWidget); pBox && pBox->isVisible())
                        {
                            sinceYes.start();
                            pBox->button(QMessageBox::Yes)->click();
                        }
                });
                pDlg->findChild<QPushButton*>("btnCancel")->click();
            }
    });
    KFullScanDlg dlg(&scanners, nullptr, &volume, RM_DAMAGED_PARTITION);
    QVERIFY(dlg.WasCanceled());
    // The timer is valid only if the box appeared and was answered, and elapsed() means nothing
    // before that. The time includes the read under way and the finishing of the scan, as the
    // constructor returns after both.
    QVERIFY(sinceYes.isValid() && sinceYes.elapsed() < 1000);
    int nCount = 0;
    QVERIFY(pFat->GetFoundVolumeCount(&nCount));
    QVERIFY(nCount >= 1);
}

// Provides main with the QApplication the dialogs need. The moc include must follow the class, as
// a Q_OBJECT class declared in a .cpp file has its meta-object code compiled there.
QTEST_MAIN(FatSaveScanTest)
#include "FatSaveScan_guitest.moc"
