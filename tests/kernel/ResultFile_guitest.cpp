// Result files: a module's result written and read back with its volume
// found again by its devices' descriptions, every damaged or cut-short file
// refused with a code other than 0, and a failed write leaving the previous
// file as it was.
#include "kernel/GuiKernel.h"
#include "fsframe/FileSystem.h"
#include "fsframe/ResultStream.h"
#include "tests/fsframe/NullFileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// A file system whose state is a count of its own, so that a reload shows
// which state came back; SaveState fails on request.
class KCountingFileSystem : public KNullFileSystem
{
public:
    static inline bool s_bFailSave = false;
    u32 nState = 0;

    int LoadState(IStorageManager* pStorage) override
    {
        u8 b[4] = {};
        int nDone = 0;
        if (!pStorage->Read(b, 4, &nDone) || nDone != 4)
            return 0;
        nState = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<u32>(b[3]) << 24);
        return 1;
    }
    int SaveState(IStorageManager* pStorage) override
    {
        if (s_bFailSave)
            return 0;
        const u8 b[4] = {static_cast<u8>(nState), static_cast<u8>(nState >> 8), static_cast<u8>(nState >> 16),
                         static_cast<u8>(nState >> 24)};
        int nDone = 0;
        return pStorage->Write(b, 4, &nDone);
    }
    void SetVolumeIO(IVolumeIO* pVolume) override { m_pVolume = pVolume; }
    IVolumeIO* GetVolumeIO() override { return m_pVolume; }

private:
    IVolumeIO* m_pVolume = nullptr;
};

IFileSystem* CreateCounting()
{
    return new KCountingFileSystem;
}

// FS_NTFS has no reader in this table: a stored NTFS entry cannot be made.
const tagFileSystemFactory s_readers[] = {{FS_FAT32, CreateCounting}, {FS_RAW, CreateCounting}, {FS_NTFS, nullptr}};

const u8 SIGNATURE[16] = {0x15, 0x54, 0x7F, 0x1F, 0x9F, 0xAD, 0x4F, 0xBC,
                          0xA3, 0xA1, 0xBD, 0x72, 0x2F, 0x41, 0x45, 0x21};

// A result file built field by field, for the cases a writer never makes.
class KFileBuilder
{
public:
    KFileBuilder& Bytes(const QByteArray& bytes)
    {
        m_data += bytes;
        return *this;
    }
    KFileBuilder& U16(u16 v) { return Bytes(QByteArray(reinterpret_cast<const char*>(&v), 2)); }
    KFileBuilder& U32(u32 v) { return Bytes(QByteArray(reinterpret_cast<const char*>(&v), 4)); }
    KFileBuilder& U64(u64 v) { return Bytes(QByteArray(reinterpret_cast<const char*>(&v), 8)); }
    KFileBuilder& Head(const QByteArray& title)
    {
        Bytes(QByteArray(reinterpret_cast<const char*>(SIGNATURE), 16));
        U32(static_cast<u32>(title.size())).Bytes(title);
        // 5 March 2013 (a Tuesday), 08:04:09.250 local time.
        for (u16 w : {2013, 3, 2, 5, 8, 4, 9, 250})
            U16(w);
        return U32(1);
    }
    QByteArray Data() const { return m_data; }

private:
    QByteArray m_data;
};

bool WriteFile(const QString& strPath, const QByteArray& data)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray ReadFile(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Blank disk images: each is one whole-disk entry of the volume list, its
// description its file name.
QString MakeImage(const QString& strDir, const QString& strName, qint64 nBytes)
{
    QDir().mkpath(strDir);
    const QString strPath = strDir + "/" + strName;
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(nBytes))
        return QString();
    return strPath;
}

void UseImages(KGuiKernel& kernel, const QStringList& images)
{
    qputenv("QDR_DISK_IMAGES", QFile::encodeName(images.join(':')));
    qputenv("QDR_NO_SYSTEM_DEVICES", "1");
    kernel.RefreshDevices(nullptr, 0);
}

// The index of the whole-disk entry whose reader describes itself so.
int DiskIndex(KGuiKernel& kernel, const QString& strDescription)
{
    KVolumeManager* pVolumes = kernel.GetVolumeManager();
    for (int i = 0; i < pVolumes->GetVolumeCount(); ++i)
    {
        const tagVolumeInfo* pInfo = pVolumes->GetVolumeInfo(i);
        std::string strText;
        if (pInfo && pInfo->nVolumeType == VT_PHYSICAL_DISK && pInfo->pVolumeIo &&
            pInfo->pVolumeIo->GetDescription(&strText) == 0 && QString::fromStdString(strText) == strDescription)
            return i;
    }
    return -1;
}

// Two file systems, the second current, on the selected disk.
void MakeJob(KGuiKernel& kernel)
{
    auto* pFirst = static_cast<KCountingFileSystem*>(kernel.GetFileSystemMgr()->Create(FS_FAT32));
    auto* pSecond = static_cast<KCountingFileSystem*>(kernel.GetFileSystemMgr()->Create(FS_RAW));
    pFirst->nState = 11;
    pSecond->nState = 22;
    kernel.SetCurrentFileSystem(pSecond);
}
}  // namespace

class ResultFileTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString Path(const QString& strName) const { return m_dir.path() + "/" + strName; }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void NamesByModule()
    {
        KGuiKernel kernel(s_readers);
        const char* apszNames[] = {"undelete.rss", "damaged-partition.rss", "lost-partition.rss", "digital-media.rss",
                                   ""};
        for (int nModule = RM_UNDELETE; nModule <= RM_CD_DVD; ++nModule)
        {
            kernel.SetRecoveryModule(nModule);
            QCOMPARE(kernel.GetResultFileName(), QString(apszNames[nModule]));
        }
        // CD/DVD keeps no result: saving answers 4 and writes nothing.
        kernel.SetResultDirectory(Path("cd"));
        QDir().mkpath(Path("cd"));
        QCOMPARE(kernel.SaveResult(RP_FILE_LIST_PAGE), int(KGuiKernel::RESULT_NO_FILE));
        u32 nPage = 0;
        QCOMPARE(kernel.LoadResult(&nPage), int(KGuiKernel::RESULT_NO_FILE));
        QCOMPARE(QDir(Path("cd")).entryList(QDir::Files).size(), 0);
        kernel.SetResultDirectory(QString());
        QVERIFY(!kernel.GetResultDirectory().isEmpty());
    }

    // The volume comes back under the disk's new number, with every file
    // system's state, the current one and the page.
    void RoundTripFindsAMovedDisk()
    {
        const QString strA = MakeImage(Path("moved"), "alpha.img", 4 << 20);
        const QString strB = MakeImage(Path("moved"), "beta.img", 8 << 20);
        const QString strC = MakeImage(Path("moved"), "gamma.img", 2 << 20);
        KGuiKernel kernel(s_readers);
        kernel.SetRecoveryModule(RM_DIGITAL_MEDIA);
        UseImages(kernel, {strA, strB});
        const int nBeta = DiskIndex(kernel, "beta.img");
        QVERIFY(nBeta >= 0);
        kernel.SetSelectedVolume(nBeta);
        MakeJob(kernel);
        const QString strFile = Path("moved.rss");
        QCOMPARE(kernel.SaveResultFile(strFile, RP_FILE_LIST_PAGE), 0);

        QString strTitle = "unchanged";
        QString strTime;
        u32 bIsDisk = 7;
        QCOMPARE(kernel.ReadResultFileInfo(strFile, strTitle, strTime, &bIsDisk), 0);
        QCOMPARE(strTitle, QString("beta.img"));
        QCOMPARE(bIsDisk, 1u);
        QVERIFY(!strTime.isEmpty());

        // Another program run: the disk is now third.
        kernel.SetRecoveryModule(RM_UNDELETE);
        UseImages(kernel, {strC, strA, strB});
        const int nMoved = DiskIndex(kernel, "beta.img");
        QVERIFY(nMoved >= 0 && nMoved != nBeta);
        u32 nPage = 0;
        QCOMPARE(kernel.LoadResultFile(strFile, &nPage), 0);
        QCOMPARE(nPage, 3u);
        QCOMPARE(kernel.GetRecoveryModule(), int(RM_DIGITAL_MEDIA));
        QCOMPARE(kernel.GetSelectedVolumeIndex(), nMoved);
        KFileSystemMgr* pManager = kernel.GetFileSystemMgr();
        QCOMPARE(pManager->GetCount(), 2);
        QCOMPARE(pManager->GetFileSystemType(0), int(FS_FAT32));
        QCOMPARE(pManager->GetFileSystemType(1), int(FS_RAW));
        QCOMPARE(static_cast<KCountingFileSystem*>(pManager->GetFileSystem(0))->nState, 11u);
        QCOMPARE(static_cast<KCountingFileSystem*>(pManager->GetFileSystem(1))->nState, 22u);
        QCOMPARE(kernel.GetCurrentFileSystem(), pManager->GetFileSystem(1));
        QCOMPARE(pManager->GetFileSystem(1)->GetVolumeIO(), kernel.GetSelectedVolumeIO());
    }

    // A disk that is not there, or two disks that both fit, leave the result
    // unloaded (7) and the kernel's file systems as they were.
    void MissingOrDoubledDiskIsRefused()
    {
        const QString strOne = MakeImage(Path("twin1"), "twin.img", 4 << 20);
        const QString strTwo = MakeImage(Path("twin2"), "twin.img", 4 << 20);
        const QString strOther = MakeImage(Path("twin1"), "other.img", 4 << 20);
        KGuiKernel kernel(s_readers);
        kernel.SetRecoveryModule(RM_LOST_PARTITION);
        UseImages(kernel, {strOne, strOther});
        kernel.SetSelectedVolume(DiskIndex(kernel, "twin.img"));
        MakeJob(kernel);
        const QString strFile = Path("twin.rss");
        QCOMPARE(kernel.SaveResultFile(strFile, 1), 0);

        for (const QStringList& images : {QStringList{strOther}, QStringList{strOne, strTwo}})
        {
            UseImages(kernel, images);
            kernel.SetSelectedVolume(0);
            MakeJob(kernel);
            u32 nPage = 0;
            QCOMPARE(kernel.LoadResultFile(strFile, &nPage), int(KGuiKernel::RESULT_NO_VOLUME));
            QCOMPARE(kernel.GetFileSystemMgr()->GetCount(), 2);
            QCOMPARE(kernel.GetSelectedVolumeIndex(), 0);
        }
    }

    void SaveWithoutVolumeWritesNothing()
    {
        KGuiKernel kernel(s_readers);
        kernel.SetSelectedVolume(-1);
        QCOMPARE(kernel.SaveResultFile(Path("none.rss"), 3), 0);
        QVERIFY(!QFile::exists(Path("none.rss")));
    }

    // A write that fails (a file system's state, or the target folder)
    // answers 3 and never destroys the previous file.
    void FailedWriteKeepsThePreviousFile()
    {
        const QString strImage = MakeImage(Path("keep"), "keep.img", 4 << 20);
        KGuiKernel kernel(s_readers);
        UseImages(kernel, {strImage});
        kernel.SetSelectedVolume(DiskIndex(kernel, "keep.img"));
        MakeJob(kernel);
        const QString strFile = Path("keep.rss");
        QCOMPARE(kernel.SaveResultFile(strFile, 3), 0);
        const QByteArray before = ReadFile(strFile);
        QVERIFY(!before.isEmpty());
        KCountingFileSystem::s_bFailSave = true;
        QCOMPARE(kernel.SaveResultFile(strFile, 2), int(KGuiKernel::RESULT_CANNOT_OPEN));
        KCountingFileSystem::s_bFailSave = false;
        QCOMPARE(ReadFile(strFile), before);
        QCOMPARE(kernel.SaveResultFile(Path("no/such/folder/keep.rss"), 3), int(KGuiKernel::RESULT_CANNOT_OPEN));
        QString strTitle, strTime;
        QCOMPARE(kernel.ReadResultFileInfo(Path("absent.rss"), strTitle, strTime, nullptr),
                 int(KGuiKernel::RESULT_CANNOT_OPEN));
    }

    // Every byte of a valid file matters: any prefix is refused, one changed
    // signature byte answers 5 for both readers.
    void CutShortOrResignedFilesAreRefused()
    {
        const QString strImage = MakeImage(Path("cut"), "cut.img", 4 << 20);
        KGuiKernel kernel(s_readers);
        kernel.SetRecoveryModule(RM_DAMAGED_PARTITION);
        UseImages(kernel, {strImage});
        kernel.SetSelectedVolume(DiskIndex(kernel, "cut.img"));
        MakeJob(kernel);
        const QString strFile = Path("cut.rss");
        QCOMPARE(kernel.SaveResultFile(strFile, 2), 0);
        const QByteArray whole = ReadFile(strFile);
        u32 nPage = 0;
        for (qsizetype n = 0; n < whole.size(); ++n)
        {
            QVERIFY(WriteFile(strFile, whole.left(n)));
            QVERIFY2(kernel.LoadResultFile(strFile, &nPage) != 0, qPrintable(QString::number(n)));
        }
        QByteArray resigned = whole;
        resigned[7] = static_cast<char>(resigned[7] ^ 1);
        QVERIFY(WriteFile(strFile, resigned));
        QString strTitle, strTime;
        QCOMPARE(kernel.ReadResultFileInfo(strFile, strTitle, strTime, nullptr), int(KGuiKernel::RESULT_INVALID));
        QCOMPARE(kernel.LoadResultFile(strFile, &nPage), int(KGuiKernel::RESULT_INVALID));
        QVERIFY(WriteFile(strFile, whole));
        QCOMPARE(kernel.LoadResultFile(strFile, &nPage), 0);
        QCOMPARE(nPage, 2u);
    }

    void TitleAndTimeTexts()
    {
        KGuiKernel kernel(s_readers);
        const QString strFile = Path("info.rss");
        QVERIFY(WriteFile(strFile, KFileBuilder().Head(QByteArray()).Data()));
        QString strTitle = "kept";
        QString strTime;
        u32 bIsDisk = 0;
        QCOMPARE(kernel.ReadResultFileInfo(strFile, strTitle, strTime, &bIsDisk), 0);
        QCOMPARE(strTitle, QString("kept"));
        QCOMPARE(strTime, QString("2013-3-5 8:4:9"));
        QCOMPARE(bIsDisk, 1u);
        QVERIFY(WriteFile(strFile, KFileBuilder().Head("DATA(E:,FAT32)").Data()));
        QCOMPARE(kernel.ReadResultFileInfo(strFile, strTitle, strTime, &bIsDisk), 0);
        QCOMPARE(strTitle, QString("DATA(E:,FAT32)"));
    }

    // Impossible fields: each refused before it is used, none read past the
    // file or allocated by its value.
    void ImpossibleFieldsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("status");
        const QByteArray bigTitle =
            QByteArray(reinterpret_cast<const char*>(SIGNATURE), 16) + QByteArray("\xff\xff\xff\x7f", 4);
        QTest::newRow("title beyond the file") << bigTitle << int(KGuiKernel::RESULT_INVALID);
        QTest::newRow("module 9") << KFileBuilder().Head("t").U32(9).Data() << int(KGuiKernel::RESULT_INVALID);
        auto volume = [](u32 nExtents) {
            return KFileBuilder().Head("t").U32(RM_DAMAGED_PARTITION).U32(0).U32(11).U32(VT_BASIC).U64(100).U32(
                nExtents);
        };
        QTest::newRow("a billion extents") << volume(1000000000).Data() << int(KGuiKernel::RESULT_INVALID);
        QTest::newRow("description of 512 bytes")
            << volume(1).U32(DT_HARDDISK).U32(0).U64(100).U64(0).U64(63).U32(512).Bytes(QByteArray(512, 'x')).Data()
            << int(KGuiKernel::RESULT_INVALID);
        QTest::newRow("device not there")
            << volume(1).U32(DT_HARDDISK).U32(0).U64(100).U64(0).U64(63).U32(5).Bytes("nodev").U32(3).U32(0).Data()
            << int(KGuiKernel::RESULT_NO_VOLUME);
        QTest::newRow("unnamed device")
            << volume(1).U32(DT_HARDDISK).U32(0).U64(100).U64(0).U64(63).U32(0).U32(3).U32(0).Data()
            << int(KGuiKernel::RESULT_NO_VOLUME);
    }

    void ImpossibleFieldsAreRefused()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, status);
        KGuiKernel kernel(s_readers);
        const QString strFile = Path("bad.rss");
        QVERIFY(WriteFile(strFile, file));
        u32 nPage = 0;
        QCOMPARE(kernel.LoadResultFile(strFile, &nPage), status);
    }

    // A stored kind without a reader answers 8; a page outside 1..3 and a
    // file-system count beyond the file are damaged files.
    void StoredJobFieldsAreChecked()
    {
        const QString strImage = MakeImage(Path("kinds"), "kinds.img", 4 << 20);
        KGuiKernel kernel(s_readers);
        UseImages(kernel, {strImage});
        const int nDisk = DiskIndex(kernel, "kinds.img");
        kernel.SetSelectedVolume(nDisk);
        const QString strFile = Path("kinds.rss");
        QCOMPARE(kernel.SaveResultFile(strFile, 3), 0);
        const QByteArray whole = ReadFile(strFile);
        // Signature, title "kinds.img", time, disk flag, module, the volume
        // and its one extent described "kinds.img"; then the job: page 3,
        // no file systems, the scanner's state.
        const qsizetype nJob = 16 + 4 + 9 + 16 + 4 + 4 + (4 + 4 + 4 + 8 + 4) + (4 + 4 + 8 + 8 + 8 + 4 + 9);
        QCOMPARE(whole.mid(nJob, 8), QByteArray("\x03\x00\x00\x00\x00\x00\x00\x00", 8));
        const QByteArray head = whole.left(nJob);
        const QByteArray scanner = whole.mid(nJob + 8);
        const struct
        {
            QByteArray job;
            int nStatus;
        } cases[] = {
            {KFileBuilder().U32(4).U32(0).Data() + scanner, KGuiKernel::RESULT_INVALID},
            {KFileBuilder().U32(3).U32(100000).Data() + scanner, KGuiKernel::RESULT_INVALID},
            {KFileBuilder().U32(3).U32(1).U32(1).U32(FS_NTFS).Data() + scanner, KGuiKernel::RESULT_NO_FILE_SYSTEM},
            {KFileBuilder().U32(3).U32(0).Data() + scanner, KGuiKernel::RESULT_DONE},
        };
        for (const auto& c : cases)
        {
            QVERIFY(WriteFile(strFile, head + c.job));
            u32 nPage = 0;
            QCOMPARE(kernel.LoadResultFile(strFile, &nPage), c.nStatus);
        }
        QCOMPARE(kernel.GetSelectedVolumeIndex(), nDisk);
        QCOMPARE(kernel.GetCurrentFileSystem(), nullptr);

        // The first file system loads and is current, the second's state is
        // cut short: both are released and none stays current.
        QVERIFY(WriteFile(strFile, head + KFileBuilder()
                                              .U32(3)
                                              .U32(2)
                                              .U32(1)
                                              .U32(FS_FAT32)
                                              .U32(11)
                                              .U32(0)
                                              .U32(FS_FAT32)
                                              .U16(22)
                                              .Data()));
        u32 nPage = 0;
        QCOMPARE(kernel.LoadResultFile(strFile, &nPage), int(KGuiKernel::RESULT_INVALID));
        QCOMPARE(kernel.GetFileSystemMgr()->GetCount(), 0);
        QCOMPARE(kernel.GetCurrentFileSystem(), nullptr);
    }

private:
    static constexpr int RP_FILE_LIST_PAGE = 3;
};

QTEST_MAIN(ResultFileTest)
#include "ResultFile_guitest.moc"
