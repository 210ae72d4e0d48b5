// The boot environment's target chooser: size texts and display names, the
// process runner's failures, and, where loop devices can be made, mounting
// and free space in this process's own mount namespace (loop devices stand
// for the machine's partitions, one of them for the disk being recovered).
#include "kernel/LinuxFileDialog.h"
#include "kernel/LinuxPartitionList.h"
#include "kernel/LocaleSettingDlg.h"
#include "platform/PlatformDevice.h"
#include "tests/kernel/GuiFixture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace
{
// Runs a command line through bash and returns its standard output, trimmed. A program that does
// not start, runs past 60 seconds or exits with a nonzero code gives a null string. A command that
// succeeds without printing gives an empty one too, so callers that test isEmpty() can only ask
// whether there was output.
QString Sh(const QString& strCommand)
{
    QProcess process;
    process.start(QStringLiteral("bash"), {QStringLiteral("-c"), strCommand});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// The reference value the tests hold the list's free byte counts against, read straight from the
// kernel; -1 when the path cannot be queried.
i64 StatvfsFree(const QString& strPath)
{
    struct statvfs sv;
    if (statvfs(strPath.toLocal8Bit().constData(), &sv) != 0)
        return -1;
    // f_bavail leaves out the blocks reserved for root and counts in units of f_frsize, not
    // f_bsize. Both are widened before the multiplication: 2500 blocks of 4096 bytes give
    // 10240000.
    return static_cast<i64>(sv.f_bavail) * static_cast<i64>(sv.f_frsize);
}

// Counts the lines of this process's mount table that name the device, so 0 means not mounted and
// 2 means mounted twice; -1 when the table cannot be read.
int MountCount(const QString& strDevice)
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int n = 0;
    // The spaces around the name make it match a whole field: without them /dev/loop1 would also
    // be found in a line for /dev/loop10.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.contains((" " + strDevice + " ").toLocal8Bit()))
            ++n;
    return n;
}

// A loop device over an image, detached at the end.
struct KLoop
{
    KLoop(const QString& strImage, const QString& strOptions)
    {
        // -f takes the first free loop device and --show prints its name, which Sh returns. When
        // losetup fails the name stays empty, and the tests skip on that.
        strDevice = Sh(QStringLiteral("losetup %1 -f --show '%2'").arg(strOptions, strImage));
    }
    ~KLoop()
    {
        if (!strDevice.isEmpty())
            Sh(QStringLiteral("losetup -d %1").arg(strDevice));
    }
    // Drops the five characters of "/dev/": "/dev/loop7" gives "loop7", the name used under
    // /sys/block.
    QString Name() const { return strDevice.mid(5); }
    QString strDevice;
};
}  // namespace

class LinuxTargetChooserTest : public QObject
{
    Q_OBJECT

private:
    // True once the process has its own mount namespace and the recursive MS_PRIVATE mount has cut
    // it off from mount propagation. Without that second step, mounts under a shared root would
    // still spread to the rest of the machine. The tests that mount skip when it is false.
    bool m_bNamespace = false;
    QString m_strDir;

    // A fresh copy of a fixture image in the test's directory.
    QString CopyImage(const QString& strName, const QString& strCopy)
    {
        const QString strFixture = GuiFixtureDir(QStringLiteral("target_disks"));
        const QString strPath = m_strDir + "/" + strCopy;
        // QFile::copy does not overwrite an existing file, so an earlier copy has to go first.
        QFile::remove(strPath);
        if (strFixture.isEmpty() || !QFile::copy(strFixture + "/" + strName, strPath))
            return QString();
        // The copy takes over the fixture's permissions; a read-only fixture would otherwise give
        // an image that cannot be written through its loop device.
        QFile::setPermissions(strPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return strPath;
    }

    // A FUSE mount's daemon ends with its mount.
    static void Unmount(const QString& strPath) { umount2(strPath.toLocal8Bit().constData(), 0); }

    // Unmounts the paths at scope end, before their loop devices go.
    struct KUnmountAtEnd
    {
        QStringList paths;
        // A path that was never mounted only makes umount2 fail, which is ignored, so paths can be
        // listed before their mounts exist.
        ~KUnmountAtEnd()
        {
            for (const QString& strPath : paths)
                Unmount(strPath);
        }
    };

private slots:
    void initTestCase()
    {
        // The process id keeps test runs that go on at the same time in separate directories.
        m_strDir = QDir::tempPath() + QStringLiteral("/qdr_target_chooser_%1").arg(QCoreApplication::applicationPid());
        QDir(m_strDir).removeRecursively();
        QVERIFY(QDir().mkpath(m_strDir));
        // Mounts made here live in this process's own namespace and go with it.
        m_bNamespace = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        // The && above stops at the first call that fails, so errno still belongs to that call.
        if (!m_bNamespace)
            qWarning("no private mount namespace here: %s", strerror(errno));
    }

    void cleanupTestCase()
    {
        // The shared list goes before the directory, because the mount bases set by the tests lie
        // inside it.
        DeleteLinuxPartitionList();
        QDir(m_strDir).removeRecursively();
    }

    void sizeTextsAndDisplayNames()
    {
        // Sizes are in 512-byte sectors and are cut off, not rounded, to the largest unit that
        // fits: 2047 sectors are 1023.5KB and show 1023KB, 3071 are just under 1.5MB and show 1MB,
        // 976773168 are about 465.8GB and show 465GB. With 0 sectors the name loses its
        // parentheses, though the size text itself is "0B".
        const struct
        {
            int nDisk, nPartition;
            bool bNtfs;
            u64 u64Sectors;
            const char* pszSize;
            const char* pszName;
        } cases[] = {
            {1, 1, false, 0, "0B", "Disk1-Partition1"},
            {1, 2, false, 1, "512B", "Disk1-Partition2(512B)"},
            {2, 1, true, 2, "1KB", "Disk2-Partition1(NTFS,1KB)"},
            {1, 5, false, 2047, "1023KB", "Disk1-Partition5(1023KB)"},
            {3, 1, true, 2048, "1MB", "Disk3-Partition1(NTFS,1MB)"},
            {1, 1, false, 3071, "1MB", "Disk1-Partition1(1MB)"},
            {1, 1, false, u64(1) << 21, "1GB", "Disk1-Partition1(1GB)"},
            {1, 1, true, 976773168, "465GB", "Disk1-Partition1(NTFS,465GB)"},
            {1, 1, false, u64(3) << 31, "3TB", "Disk1-Partition1(3TB)"},
        };
        for (const auto& c : cases)
        {
            QCOMPARE(PartitionSizeText(c.u64Sectors), QString::fromLatin1(c.pszSize));
            QCOMPARE(PartitionDisplayName(c.nDisk, c.nPartition, c.bNtfs, c.u64Sectors), QString::fromLatin1(c.pszName));
        }
    }

    void runProcessOutcomes()
    {
        // Both strings start filled, so the checks below show that a failed run clears them
        // instead of leaving old text.
        QString strError = QStringLiteral("x"), strOutput = QStringLiteral("y");
        QCOMPARE(RunProcess(QStringLiteral("/nonexistent/program"), {}, strError, strOutput), -1);
        QVERIFY(strError.isEmpty() && strOutput.isEmpty());
        QCOMPARE(RunProcess(QString(), {}, strError, strOutput), -1);

        // A program that does not finish in time is killed and gives nothing.
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(RunProcess(FindProgram(QStringLiteral("sleep"), QStringLiteral("/usr/bin/sleep")),
                            {QStringLiteral("20")}, strError, strOutput, 300),
                 -1);
        // The limit given was 300 ms and the program would sleep for 20 seconds; 10 seconds leaves
        // room for a slow machine and still proves that the call did not wait for the program's
        // own end.
        QVERIFY(timer.elapsed() < 10000);
        QVERIFY(strError.isEmpty() && strOutput.isEmpty());

        // Arguments reach the program as they are, without a shell.
        QCOMPARE(RunProcess(QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"), QStringLiteral("echo \"$1\"; echo fail >&2; exit 3"),
                             QStringLiteral("sh"), QStringLiteral("a b;$(c)")},
                            strError, strOutput),
                 3);
        // The inner "sh" becomes $0 and the odd string $1. Had another shell read the arguments on
        // the way, the space, the semicolon or the $(c) would have changed it.
        QCOMPARE(strOutput, QStringLiteral("a b;$(c)\n"));
        QCOMPARE(strError, QStringLiteral("fail\n"));

        // Neither the name nor the second path exists, and the answer is an empty string; callers
        // can test for that before running anything.
        QVERIFY(FindProgram(QStringLiteral("qdr-no-such-program"), QStringLiteral("/nonexistent/qdr")).isEmpty());
        QVERIFY(!FindProgram(QStringLiteral("sh"), QStringLiteral("/bin/sh")).isEmpty());
        // A mount whose programs cannot mount it fails.
        QVERIFY(!MountPartition(QStringLiteral("/nonexistent/device"), m_strDir));
    }

    void noticeDialog()
    {
        KLocaleSettingDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Language Setting"));
        QCOMPARE(dlg.size(), QSize(423, 155));
        // exec() blocks in its own event loop, so the click is queued beforehand and runs once
        // that loop starts. Without it the dialog would wait for a user.
        QTimer::singleShot(0, &dlg, [&dlg] {
            for (QPushButton* p : dlg.findChildren<QPushButton*>())
                if (p->text() == QStringLiteral("OK"))
                    p->click();
        });
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    }

    // Whole loop devices stand for partitions: one mounted already, one
    // mounted by the list, one on the disk being recovered.
    void mountsFreeSpaceAndTheSourceDisk()
    {
        if (!m_bNamespace)
            QSKIP("cannot make a private mount namespace here");
        const QString strExt = CopyImage(QStringLiteral("ext.img"), QStringLiteral("ext.img"));
        const QString strNtfs = CopyImage(QStringLiteral("ntfs.img"), QStringLiteral("ntfs.img"));
        const QString strSource = CopyImage(QStringLiteral("fat.img"), QStringLiteral("source.img"));
        QVERIFY(!strExt.isEmpty() && !strNtfs.isEmpty() && !strSource.isEmpty());
        // The source is attached read-only. The three locals are destroyed at the end of the test
        // or at a skip, and a loop without a device detaches nothing.
        KLoop ext(strExt, QString()), ntfs(strNtfs, QString()), source(strSource, QStringLiteral("-r"));
        if (ext.strDevice.isEmpty() || ntfs.strDevice.isEmpty() || source.strDevice.isEmpty())
            QSKIP("no loop devices here");
        const QString strPre = m_strDir + "/pre", strBase = m_strDir + "/mnt";
        const QString strNtfsMount = strBase + "/Disk1-Partition2";
        // Declared after the loops, so it is destroyed before them: a loop device cannot be
        // released properly while a file system on it is still mounted.
        KUnmountAtEnd unmount{{strNtfsMount, strPre}};
        QVERIFY(QDir().mkpath(strPre));
        // Mounted by hand before the list sees it, to test that the list takes over a mount it
        // finds.
        if (mount(ext.strDevice.toLocal8Bit().constData(), strPre.toLocal8Bit().constData(), "ext4", 0, nullptr) != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount here: ") + QString::fromLocal8Bit(strerror(errno))));

        // The source is named by its image file, while the record added below carries the loop
        // device over that file; the list is expected to see that they belong together.
        KLinuxPartitionList::SetSourceDevices({strSource});
        KLinuxPartitionList::SetMountBase(strBase);
        KLinuxPartitionList list;
        // Describes a whole loop device as a partition of disk 1. Number 2 is marked as NTFS, so
        // the numbers passed below must match the images.
        auto record = [](const KLoop& loop, int nPartition) {
            PlatLinuxPartition p;
            p.strDevice = loop.strDevice.toStdString();
            p.strSysDir = "/sys/block/" + loop.Name().toStdString();
            p.strDiskName = loop.Name().toStdString();
            p.nDisk = 1;
            p.nPartition = nPartition;
            p.bNtfs = nPartition == 2;
            return p;
        };
        QVERIFY(list.AddLinuxPartition(record(ext, 1), strBase + "/Disk1-Partition1"));
        // Kept instead of verified, because mounting NTFS depends on what the machine offers; the
        // checks on the second entry run only when it worked.
        const bool bNtfsMounted = list.AddLinuxPartition(record(ntfs, 2), strNtfsMount);
        QVERIFY(!list.AddLinuxPartition(record(source, 3), strBase + "/Disk1-Partition3"));
        QVERIFY(!list.AddLinuxPartition(record(ext, 1), strBase + "/Disk1-Partition1"));  // listed already

        // Still one mount: the list used the existing one and did not add a second. The folders
        // checked below are missing for the same reason, as neither the mounted nor the refused
        // device needed a mount point.
        QCOMPARE(MountCount(ext.strDevice), 1);
        QCOMPARE(MountCount(source.strDevice), 0);
        QVERIFY(!QFileInfo::exists(strBase + "/Disk1-Partition1"));
        QVERIFY(!QFileInfo::exists(strBase + "/Disk1-Partition3"));
        QVERIFY(list.Entries().size() >= 1);
        const KPartitionListParam& first = list.Entries()[0];
        // The entry carries the place where the device was already mounted, not the path passed to
        // AddLinuxPartition.
        QCOMPARE(first.strPath, strPre);
        QCOMPARE(first.strDevice, ext.strDevice);
        QCOMPARE(first.strDisplayName, QStringLiteral("Disk1-Partition1(16MB)"));
        QCOMPARE(first.s64FreeBytes, StatvfsFree(strPre));
        QVERIFY(first.s64FreeBytes > 10000000);
        if (bNtfsMounted)
        {
            QCOMPARE(list.Entries().size(), size_t(2));
            const KPartitionListParam& second = list.Entries()[1];
            QCOMPARE(second.strPath, strNtfsMount);
            QCOMPARE(second.strDisplayName, QStringLiteral("Disk1-Partition2(NTFS,16MB)"));
            QCOMPARE(second.s64FreeBytes, StatvfsFree(strNtfsMount));
            // Writing a file shows that the NTFS mount is writable, as a recovery target has to
            // be.
            QFile probe(strNtfsMount + "/written.txt");
            QVERIFY(probe.open(QIODevice::WriteOnly));
            QCOMPARE(probe.write("target"), qint64(6));
            probe.close();
        }
        else
            qWarning("ntfs-3g and mount could not mount the NTFS loop device here");

        // The chooser over the machine's drive letters: the mounted loop device
        // is one of them.
        qunsetenv("QDR_NO_SYSTEM_DEVICES");
        PlatRefreshDevices();
        // Limits the list to this loop device by its bare name, without "/dev/", which keeps the
        // machine's real disks out of the test.
        KLinuxPartitionList::SetOnlyDisks({ext.Name()});
        {
            KLinuxFileDialog dlg;
            QCOMPARE(dlg.windowTitle(), QStringLiteral("Please choose a directory:"));
            QCOMPARE(dlg.size(), QSize(601, 412));
            int nIndex = -1;
            // An item's data holds the mount path, while its text ends like a drive letter's root,
            // so the entry is searched by data.
            for (int i = 0; i < dlg.Partitions()->count(); ++i)
                if (dlg.Partitions()->itemData(i).toString() == strPre)
                    nIndex = i;
            QVERIFY(nIndex >= 0);
            QVERIFY(dlg.Partitions()->itemText(nIndex).endsWith(QStringLiteral(":\\")));
            dlg.Partitions()->setCurrentIndex(nIndex);
            auto* pModel = static_cast<QFileSystemModel*>(dlg.Tree()->model());
            QCOMPARE(pModel->filePath(dlg.Tree()->rootIndex()), strPre);

            // The button's click below opens a modal input dialog and returns after it closes, so
            // the answer is queued first. The timer's function finds that dialog as the active
            // modal widget and types the folder's name.
            QTimer::singleShot(0, &dlg, [] {
                auto* pInput = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
                if (pInput)
                {
                    pInput->setTextValue(QStringLiteral("Recovered"));
                    pInput->accept();
                }
            });
            dlg.findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
            QVERIFY(QFileInfo(strPre + "/Recovered").isDir());
            // QFileSystemModel reads directories in a thread of its own, so the new folder may
            // appear a little later; QTRY_VERIFY keeps the event loop running and tries again
            // until it does.
            QTRY_VERIFY(pModel->index(strPre + "/Recovered").isValid());
            dlg.Tree()->setCurrentIndex(pModel->index(strPre + "/Recovered"));
            dlg.accept();
            QCOMPARE(dlg.GetChosenPath(), strPre + "/Recovered");
            QCOMPARE(dlg.GetFreeBytes(), StatvfsFree(strPre));
        }
        // The source disk's letter is never offered.
        KLinuxPartitionList::SetSourceDevices({strExt});
        // The mounted image has become the source, so a rebuild of the shared list must leave its
        // device out even though it is mounted and still the only disk allowed.
        CreateOrRefreshLinuxPartitionList();
        for (const KPartitionListParam& p : GetLinuxPartitionList()->Entries())
            QVERIFY(p.strDevice != ext.strDevice);
        // These settings are process-wide and would reach the next test, so they are put back; the
        // device list is read again after the variable is set.
        qputenv("QDR_NO_SYSTEM_DEVICES", "1");
        PlatRefreshDevices();
        KLinuxPartitionList::SetSourceDevices({});
        KLinuxPartitionList::SetOnlyDisks({});
    }

    // A partitioned loop device read from /sys/block, where the kernel gives
    // loop devices their partitions.
    void partitionsOfALoopDisk()
    {
        if (!m_bNamespace)
            QSKIP("cannot make a private mount namespace here");
        const QString strDisk = CopyImage(QStringLiteral("parted.img"), QStringLiteral("parted.img"));
        QVERIFY(!strDisk.isEmpty());
        // -P makes the kernel scan the image for a partition table and create devices such as
        // /dev/loop7p1.
        KLoop disk(strDisk, QStringLiteral("-P"));
        if (disk.strDevice.isEmpty())
            QSKIP("no loop devices here");
        if (!QFileInfo::exists(QStringLiteral("/sys/block/%1/%1p1/partition").arg(disk.Name())))
            QSKIP("the kernel gives loop devices no partitions here");
        const QString strBase = m_strDir + "/parted";
        KLinuxPartitionList::SetMountBase(strBase);
        KLinuxPartitionList::SetOnlyDisks({disk.Name()});
        // The whole image is the source, so its partitions must be neither listed nor mounted.
        KLinuxPartitionList::SetSourceDevices({strDisk});
        CreateOrRefreshLinuxPartitionList();
        QCOMPARE(GetLinuxPartitionList()->Entries().size(), size_t(0));
        QCOMPARE(MountCount(disk.strDevice + "p1"), 0);

        // The same disk without a source: the rebuilt list now has to mount and show its
        // partition.
        KLinuxPartitionList::SetSourceDevices({});
        CreateOrRefreshLinuxPartitionList();
        const auto& entries = GetLinuxPartitionList()->Entries();
        KUnmountAtEnd unmount;
        // The mounts are collected before the first check, so a check that fails and leaves the
        // test still unmounts them ahead of the loop device.
        for (const KPartitionListParam& p : entries)
            unmount.paths << p.strPath;
        QVERIFY(entries.size() >= 1);
        // Only the end is compared, because the disk's number is not fixed by the test.
        QVERIFY(entries[0].strDisplayName.endsWith(QStringLiteral("-Partition1(16MB)")));
        QCOMPARE(entries[0].s64FreeBytes, StatvfsFree(entries[0].strPath));
        KLinuxPartitionList::SetOnlyDisks({});
    }
};

QTEST_MAIN(LinuxTargetChooserTest)
#include "LinuxTargetChooser_guitest.moc"
