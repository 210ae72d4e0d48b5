// The application kernel: its progress dialog over several Start/End passes,
// the scaling and pacing of large values, the titles, the selected volume,
// and that nothing is left pointing at a released object.
#include "kernel/GuiKernel.h"
#include "kernel/KernelProgressDialog.h"
#include "fsframe/FileSystem.h"
#include "tests/fsframe/NullFileSystem.h"
#include "tests/fsframe/TreeText.h"
#include "tests/kernel/GuiFixture.h"

#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
// A file system whose record loading and tree building run the test's code.
class KFakeFileSystem : public KNullFileSystem
{
public:
    // Raised by the constructor and lowered by the destructor. It is static, so it runs across all
    // tests in the process, and a test has to compare it with a count it took earlier rather than
    // with zero.
    static inline int s_nAlive = 0;
    // Set by a destructor that ran while a registered job still read it.
    static inline bool s_bDeletedUnderJob = false;
    // Used as a 0 or 1 flag. It is atomic because the job's thread clears it while another thread
    // may be reading it in the destructor below.
    static inline std::atomic<int> s_nReaders{0};

    KFakeFileSystem() { ++s_nAlive; }
    ~KFakeFileSystem() override
    {
        // The job clears the flag as the last act of its thread, so a nonzero value here means
        // this object is being destroyed before that thread was waited for.
        if (s_nReaders.load())
            s_bDeletedUnderJob = true;
        --s_nAlive;
    }
    // The pointer is only stored and handed back; the fake neither reads through it nor deletes
    // it.
    void SetVolumeIO(IVolumeIO* pVolume) override { m_pVolume = pVolume; }
    IVolumeIO* GetVolumeIO() override { return m_pVolume; }
    // Without a handler this returns 0. A handler's result is returned as it is, which lets a test
    // follow a number through ReadFiles.
    int LoadRecords(int nIndex) override { return onLoad ? onLoad(nIndex) : 0; }
    int BuildTree(KNodeTree* pTree) override { return onBuild ? onBuild(pTree) : 0; }

    // The tests' lambdas capture local variables by reference, so a handler may only run while the
    // test function that set it is still active.
    std::function<int(int)> onLoad;
    std::function<int(KNodeTree*)> onBuild;

private:
    IVolumeIO* m_pVolume = nullptr;
};

// The object is allocated with new and the tests never delete it; they release it through the
// manager and check the alive count.
IFileSystem* CreateFake()
{
    return new KFakeFileSystem;
}

// Every entry with a creator makes a KFakeFileSystem, which the static_casts in the tests depend
// on. The null creator of FS_RAW is there for the test that expects Create to return null.
const tagFileSystemFactory s_fakeReaders[] = {{FS_FAT32, CreateFake}, {FS_NTFS, CreateFake}, {FS_RAW, nullptr}};

// A worker that reads the kernel's current file system until it is told to
// stop, registered with the kernel while it exists.
class KReadingJob : public IKernelJob
{
public:
    // The thread starts in the body, after all members are initialised, because its lambda reads
    // m_bCancel through this. The flag is set to 1 before the thread exists, so the thread's
    // closing 0 can't be overwritten. The kernel learns of the job last, when it can already be
    // cancelled and joined.
    explicit KReadingJob(KGuiKernel& kernel) : m_kernel(kernel)
    {
        KFakeFileSystem::s_nReaders = 1;
        m_thread = std::thread([this] {
            while (!m_bCancel.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // The job is still reading while it winds down.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Cleared only after the 50 ms delay, so code that cancels the job but doesn't wait
            // for it would delete the file system while the flag is still 1.
            KFakeFileSystem::s_nReaders = 0;
        });
        m_kernel.AddJob(this);
    }
    // Cancel must come before the wait, or the join would never return. The join must come before
    // the members go, since destroying a joinable std::thread ends the program. The job stays
    // registered until its thread is finished.
    ~KReadingJob() override
    {
        CancelJob();
        WaitForJob();
        m_kernel.RemoveJob(this);
    }
    // Sets the flag and returns at once; the thread notices it at its next poll, about 2 ms later.
    void CancelJob() override { m_bCancel = true; }
    // May be called more than once, for example by the kernel and then by the destructor. The
    // joinable check makes later calls skip the join, but each call is still counted.
    void WaitForJob() override
    {
        if (m_thread.joinable())
            m_thread.join();
        ++m_nWaits;
    }
    bool Cancelled() const { return m_bCancel.load(); }
    int Waits() const { return m_nWaits; }

private:
    // A reference, so the kernel must outlive the job; the destructor still calls RemoveJob on it.
    KGuiKernel& m_kernel;
    std::atomic<bool> m_bCancel{false};
    std::thread m_thread;
    // Not atomic, because the worker's lambda never touches it.
    int m_nWaits = 0;
};

// Returns an empty string when the fixture script failed or the fixture variables are not set;
// callers then skip their test.
QString DemoDisk()
{
    const QString strDir = GuiFixtureDir(QStringLiteral("demo_disk"));
    return strDir.isEmpty() ? QString() : strDir + "/demo.img";
}

// The environment belongs to the whole process and keeps these values after the test, so each test
// that refreshes the devices sets its own path first.
void UseDiskImage(const QString& strPath)
{
    qputenv("QDR_DISK_IMAGES", QFile::encodeName(strPath));
    qputenv("QDR_NO_SYSTEM_DEVICES", "1");
}
}  // namespace

class GuiKernelTest : public QObject
{
    Q_OBJECT

private slots:
    void ProgressDialogStaysOpenAcrossStartEndPairs()
    {
        KGuiKernel kernel(s_fakeReaders);
        QWidget parent;
        // The cast holds because the factory table creates nothing but the fake. The pointer is
        // used without deleting it, as the manager releases it.
        auto* pFs = static_cast<KFakeFileSystem*>(kernel.GetFileSystemMgr()->Create(FS_FAT32));
        QVERIFY(pFs);
        QStringList log;
        pFs->onLoad = [&](int nIndex) {
            KKernelProgressDialog* pDialog = kernel.GetProgressDialog();
            // Returning -1 makes the comparison with 1392 fail instead of crashing on a null
            // dialog.
            if (!pDialog)
                return -1;
            log << QString("index %1, title %2, %3x%4, fixed %5, modal %6, cancel buttons %7, window %8")
                       .arg(nIndex)
                       .arg(pDialog->windowTitle())
                       .arg(pDialog->width())
                       .arg(pDialog->height())
                       .arg(pDialog->minimumSize() == pDialog->maximumSize())
                       .arg(pDialog->isModal())
                       .arg(pDialog->findChildren<QPushButton*>().size())
                       .arg(pDialog->palette().color(QPalette::Window).name());
            pFs->SetStage(PS_LOAD_FILES);
            for (int nPass = 0; nPass < 3; ++nPass)
            {
                // Each pass gets its own maximum, 50, 51 and 52, so a maximum left over from the
                // pass before would show in the log.
                pFs->SetMaxValue(50 + nPass);
                pFs->Start();
                for (int i = 0; i <= 50 + nPass; i += 10)
                    pFs->SetValue(i);
                // The loop's last value is 50 in every pass, since it steps by 10. The expected 51
                // of 51 and 52 of 52 can therefore only come from End moving the bar to its
                // maximum.
                pFs->End();
                // Visible needs the same dialog object as before the passes, so closing it and
                // opening a new one between passes would log 0.
                log << QString("pass %1: visible %2, value %3 of %4, label %5")
                           .arg(nPass)
                           .arg(kernel.GetProgressDialog() == pDialog && pDialog->isVisible())
                           .arg(pDialog->ShownValue())
                           .arg(pDialog->ShownMaximum())
                           .arg(pDialog->labelText());
            }
            return 1392;
        };
        // The arbitrary 1392 shows that the handler's result comes back unchanged, and the log
        // shows that index 2 reached it.
        QCOMPARE(kernel.ReadFiles(&parent, pFs, 2), 1392);
        QCOMPARE(log.join('\n'),
                 QString("index 2, title Reading files..., 300x100, fixed 1, modal 1, cancel buttons 0, window #c7dffd\n"
                         "pass 0: visible 1, value 50 of 50, label Loading files, please wait...\n"
                         "pass 1: visible 1, value 51 of 51, label Loading files, please wait...\n"
                         "pass 2: visible 1, value 52 of 52, label Loading files, please wait..."));
        QCOMPARE(kernel.GetProgressDialog(), nullptr);
        // The kernel stays the file system's client; without a dialog its
        // callbacks do nothing.
        pFs->SetStage(PS_SCAN_DEVICES);
        pFs->SetMaxValue(10);
        pFs->Start();
        pFs->SetValue(5);
        pFs->End();
        QCOMPARE(pFs->IsCanceled(), 0);
    }

    void BuildFileTreeBuildsIntoTheEmptiedFullTree()
    {
        KGuiKernel kernel(s_fakeReaders);
        KNtfsFileNode store;
        kernel.ResetTrees();
        // Puts an old entry in the tree, so the handler's check for an empty tree can fail if the
        // kernel did not clear it.
        MakeTree(*kernel.GetCurrentTree(), store, "root/\n  old.txt\n");
        kernel.SetFileFilter(1, 0, 0);
        // Taken while the filter is on, so the handler can tell whether it was given this tree or
        // the other one.
        KNodeTree* pFiltered = kernel.GetCurrentTree();
        auto* pFs = static_cast<KFakeFileSystem*>(kernel.GetFileSystemMgr()->Create(FS_NTFS));
        QString strSeen;
        pFs->onBuild = [&](KNodeTree* pTree) {
            KKernelProgressDialog* pDialog = kernel.GetProgressDialog();
            // A missing dialog is recorded as text, so it shows up as a failed comparison after
            // the build rather than as a crash inside it.
            strSeen = QString("%1 / %2 / empty %3 / filtered %4")
                          .arg(pDialog ? pDialog->windowTitle() : QString("no dialog"))
                          .arg(pDialog ? pDialog->labelText() : QString())
                          .arg(pTree && pTree->GetRoot() == NULL_TREE_NODE)
                          .arg(pTree == pFiltered);
            MakeTree(*pTree, store, "root/\n  new.txt\n");
            return 0;
        };
        QCOMPARE(kernel.BuildFileTree(nullptr, pFs), 0);
        QCOMPARE(strSeen, QString("Building file tree... / Building virtual file system, please wait... / empty 1 / "
                                  "filtered 0"));
        QCOMPARE(QString::fromStdString(TreeText(*kernel.GetCurrentTree())), QString("root\n  new.txt\n"));
        QCOMPARE(kernel.GetProgressDialog(), nullptr);
    }

    void ScalesLargeValues_data()
    {
        QTest::addColumn<qint64>("max");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<int>("shownMax");
        QTest::addColumn<int>("shownValue");
        QTest::newRow("small") << 1000ll << 250ll << 1000 << 250;
        QTest::newRow("0x7FFFFFFE is shown unscaled") << 0x7FFFFFFEll << 0x7FFFFFFEll << 0x7FFFFFFE << 0x7FFFFFFE;
        // Division by 1000 drops the remainder: 2147483647 becomes 2147483. The row above is one
        // less and is still passed on whole.
        QTest::newRow("0x7FFFFFFF is scaled") << 0x7FFFFFFFll << 0x7FFFFFFFll << 2147483 << 2147483;
        QTest::newRow("three billion") << 3000000000ll << 1500000000ll << 3000000 << 1500000;
        // One division gives 1000000000000, too large for an int, and a second gives 1000000000.
        // The value must be divided by the same 1000000, so 500000000000000 becomes 500000000.
        QTest::newRow("a quotient still too large is divided again")
            << 1000000000000000ll << 500000000000000ll << 1000000000 << 500000000;
        QTest::newRow("a value past the maximum stops at it") << 100ll << 250ll << 100 << 100;
        // The value is held to the maximum here too, so 5 becomes 0.
        QTest::newRow("a zero maximum") << 0ll << 5ll << 0 << 0;
    }

    void ScalesLargeValues()
    {
        QFETCH(qint64, max);
        QFETCH(qint64, value);
        QFETCH(int, shownMax);
        QFETCH(int, shownValue);
        KGuiKernel kernel(s_fakeReaders);
        auto* pFs = static_cast<KFakeFileSystem*>(kernel.GetFileSystemMgr()->Create(FS_FAT32));
        // Start at -1 so that a handler that never ran fails even in the row that expects zeros.
        int nMax = -1, nValue = -1, nEnd = -1;
        pFs->onLoad = [&](int) {
            pFs->SetMaxValue(max);
            pFs->Start();
            pFs->SetValue(value);
            // The shown numbers are read inside the handler because the dialog is gone once
            // ReadFiles returns.
            nMax = kernel.GetProgressDialog()->ShownMaximum();
            nValue = kernel.GetProgressDialog()->ShownValue();
            pFs->End();
            nEnd = kernel.GetProgressDialog()->ShownValue();
            return 0;
        };
        QCOMPARE(kernel.ReadFiles(nullptr, pFs, -1), 0);
        QCOMPARE(nMax, shownMax);
        QCOMPARE(nValue, shownValue);
        QCOMPARE(nEnd, shownMax);
    }

    void EventsRunOncePerWholePercent()
    {
        KGuiKernel kernel(s_fakeReaders);
        auto* pFs = static_cast<KFakeFileSystem*>(kernel.GetFileSystemMgr()->Create(FS_FAT32));
        int nRuns = -1;
        pFs->onLoad = [&](int) {
            pFs->SetMaxValue(20000);
            pFs->Start();
            for (int i = 1; i <= 20000; ++i)
                pFs->SetValue(i);
            pFs->End();
            nRuns = kernel.GetProgressDialog()->EventRuns();
            return 0;
        };
        QCOMPARE(kernel.ReadFiles(nullptr, pFs, -1), 0);
        // With a maximum of 20000 a whole percent is 200 steps: i = 200 reaches 1 percent and i =
        // 20000 reaches 100. That allows 100 event runs for 20000 SetValue calls, with no extra
        // run for End.
        QCOMPARE(nRuns, 100);
    }

    void ModuleNames_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "Recover Delete Files";
        QTest::newRow("1") << 1 << "Unformat Recovery";
        QTest::newRow("2") << 2 << "Partition Recovery";
        QTest::newRow("3") << 3 << "Photo Recovery";
        QTest::newRow("4") << 4 << "CD/DVD Recovery";
        // This row and the next lie just outside the known numbers 0 to 4 on either side; both
        // must give an empty name.
        QTest::newRow("5") << 5 << "";
        QTest::newRow("-1") << -1 << "";
    }

    void ModuleNames()
    {
        QFETCH(int, module);
        QFETCH(QString, name);
        KGuiKernel kernel(s_fakeReaders);
        // Checked before the module is set, so this is the value a new kernel starts with.
        QCOMPARE(kernel.GetRecoveryModule(), int(RM_UNDELETE));
        kernel.SetRecoveryModule(module);
        QCOMPARE(kernel.GetModuleName(), name);
    }

    void InitialState()
    {
        KGuiKernel kernel(s_fakeReaders);
        QCOMPARE(kernel.GetSelectedVolumeIndex(), -1);
        QCOMPARE(kernel.GetCurrentFileSystem(), nullptr);
        QCOMPARE(kernel.GetCurrentTree(), nullptr);
        QCOMPARE(kernel.GetProgressDialog(), nullptr);
        // Reads the options as plain bytes, so the check covers the first 12 bytes without naming
        // fields; each must start as 1.
        const u8* pOptions = reinterpret_cast<const u8*>(kernel.GetScanOptions());
        for (int i = 0; i < 12; ++i)
            QCOMPARE(int(pOptions[i]), 1);
    }

    void VolumeTitles_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("title");
        QTest::newRow("label and drive") << "DATA" << "E:" << int(PT_NTFS) << "DATA(E:,NTFS)";
        QTest::newRow("label only") << "DATA" << "" << int(PT_NTFS) << "DATA(NTFS)";
        // A missing part takes its separator with it: without a label nothing precedes the
        // bracket, and without a drive there is no comma before the type.
        QTest::newRow("drive only") << "" << "E:" << int(PT_FAT32) << "(E:,FAT32)";
        QTest::newRow("neither") << "" << "" << int(PT_NTFS) << "(NTFS)";
    }

    void VolumeTitles()
    {
        QFETCH(QString, label);
        QFETCH(QString, drive);
        QFETCH(int, type);
        QFETCH(QString, title);
        tagVolumeInfo info;
        info.strLabel = label.toStdString();
        info.strName = drive.toStdString();
        info.nPartitionType = type;
        QCOMPARE(KGuiKernel::FormatVolumeTitle(&info), title);
        QCOMPARE(KGuiKernel::FormatVolumeTitle(nullptr), QString());
    }

    void RefreshDevicesListsTheDemoDisk()
    {
        const QString strImage = DemoDisk();
        if (strImage.isEmpty())
            QSKIP("the demo disk could not be made (sfdisk, mkfs.fat, mtools, mkntfs, cjpeg needed)");
        // Set before the kernel is built and refreshed, so the volume list is made from the demo
        // image.
        UseDiskImage(strImage);
        KGuiKernel kernel(s_fakeReaders);
        QWidget parent;
        kernel.RefreshDevices(&parent, 0);
        QCOMPARE(kernel.GetProgressDialog(), nullptr);
        KVolumeManager* pManager = kernel.GetVolumeManager();
        const int nCount = pManager->GetVolumeCount();
        // The whole disk is volume 0 and its two partitions are volumes 1 and 2.
        QCOMPARE(nCount, 3);
        // Both -1 and 3 lie just outside the valid indexes 0 to 2, and each must leave no volume
        // selected.
        kernel.SetSelectedVolume(-1);
        QCOMPARE(kernel.GetSelectedVolumeIO(), nullptr);
        kernel.SetSelectedVolume(nCount);
        QCOMPARE(kernel.GetSelectedVolumeIO(), nullptr);
        QStringList titles;
        for (int i = 0; i < nCount; ++i)
        {
            kernel.SetSelectedVolume(i);
            IVolumeIO* pVolume = kernel.GetSelectedVolumeIO();
            QVERIFY(pVolume);
            // A marker text, so a title that was never written shows in the comparison.
            QString strTitle = "unchanged";
            kernel.GetVolumeIOTitle(pVolume, strTitle);
            titles << strTitle + " / " + KGuiKernel::FormatVolumeTitle(pManager->GetVolumeInfo(i));
        }
        // The two title functions differ only for the whole disk: one gives the image's file name,
        // the other finds no label, drive or known type. For the partitions they agree.
        QCOMPARE(titles.join('\n'), QString("demo.img / (Unidentified)\n"
                                            "DEMOFAT32(C:,FAT32) / DEMOFAT32(C:,FAT32)\n"
                                            "DemoNTFS(D:,NTFS) / DemoNTFS(D:,NTFS)"));
        QString strTitle = "unchanged";
        // A null volume must leave the caller's string as it was.
        kernel.GetVolumeIOTitle(nullptr, strTitle);
        QCOMPARE(strTitle, QString("unchanged"));
    }

    // Releasing the file systems never leaves the current one, or the trees
    // that show their records, pointing at a deleted object.
    void ReleaseForgetsTheCurrentFileSystem()
    {
        KGuiKernel kernel(s_fakeReaders);
        KFileSystemMgr* pMgr = kernel.GetFileSystemMgr();
        IFileSystem* pFirst = pMgr->Create(FS_FAT32);
        IFileSystem* pSecond = pMgr->Create(FS_NTFS);
        QVERIFY(pFirst && pSecond);
        QCOMPARE(pMgr->Create(FS_RAW), nullptr);  // a reader that is not there
        QCOMPARE(kernel.ReadFiles(nullptr, nullptr, -1), ERROR_INVALID_PARAMETER);
        QCOMPARE(kernel.BuildFileTree(nullptr, nullptr), ERROR_INVALID_PARAMETER);

        KNtfsFileNode store;
        kernel.ResetTrees();
        MakeTree(*kernel.GetCurrentTree(), store, "root/\n  a\n");
        kernel.SetCurrentFileSystem(pFirst);
        // The file system released here is not the current one, so the current pointer must
        // survive while the trees are emptied all the same.
        QCOMPARE(pMgr->Release(pSecond), 1);
        QCOMPARE(kernel.GetCurrentFileSystem(), pFirst);
        QCOMPARE(kernel.GetCurrentTree()->GetRoot(), NULL_TREE_NODE);  // trees may graft any file system's records

        MakeTree(*kernel.GetCurrentTree(), store, "root/\n  a\n");
        QCOMPARE(pMgr->Release(pFirst), 1);
        QCOMPARE(kernel.GetCurrentFileSystem(), nullptr);

        // Taken after both earlier fakes were released. The next Create raises the count by one,
        // and ReleaseAll must bring it back to this number.
        const int nAlive = KFakeFileSystem::s_nAlive;
        kernel.SetCurrentFileSystem(pMgr->Create(FS_FAT32));
        kernel.SetFileFilter(1, 0, 0);
        pMgr->ReleaseAll();
        QCOMPARE(kernel.GetCurrentFileSystem(), nullptr);
        QCOMPARE(kernel.GetCurrentTree()->GetRoot(), NULL_TREE_NODE);
        QCOMPARE(KFakeFileSystem::s_nAlive, nAlive);
    }

    // The quick scanner keeps no reader of the volume list: after the list
    // was rebuilt (every reader deleted) it finds its disk again.
    void QuickScannerSurvivesARebuiltList()
    {
        const QString strImage = DemoDisk();
        if (strImage.isEmpty())
            QSKIP("the demo disk could not be made");
        UseDiskImage(strImage);
        KGuiKernel kernel(s_fakeReaders);
        kernel.RefreshDevices(nullptr, 0);
        KPartitionQuickScanner* pScanner = kernel.GetQuickScanner();
        // Volume 0 is the whole disk. The scanner reports its index, which still means something
        // after the refresh below has deleted this reader.
        pScanner->SetVolumeIO(kernel.GetVolumeManager()->GetVolumeIO(0));
        QCOMPARE(pScanner->GetVolumeIndex(), 0);
        kernel.RefreshDevices(nullptr, 0);
        pScanner->Scan();
        QCOMPARE(pScanner->GetVolumeIndex(), 0);
        // Both partitions are in the list already, so none is "found".
        QCOMPARE(pScanner->GetCount(), 0);
        kernel.RefreshDevices(nullptr, 1);  // CD/DVD drives only: the disk is gone
        // The scanner still remembers a disk that is no longer listed; the scan must cope with
        // that and report nothing.
        pScanner->Scan();
        QCOMPARE(pScanner->GetCount(), 0);
    }

    // Whatever releases the kernel's state first cancels the jobs that read
    // it and waits until they have ended.
    void JobsEndBeforeTheStateGoes_data()
    {
        // The action text selects a branch in the test below. A text that matches no branch does
        // nothing, so a row that expects a stop would then fail.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("stops");
        QTest::newRow("another module") << "module" << true;
        // The one row where nothing is released: the job must keep running and is ended by its own
        // destructor.
        QTest::newRow("the same module") << "same module" << false;
        QTest::newRow("ReleaseAll") << "release all" << true;
        QTest::newRow("Release of the current file system") << "release" << true;
        QTest::newRow("a rebuilt volume list") << "refresh" << true;
        QTest::newRow("emptied trees") << "reset trees" << true;
        QTest::newRow("a filter") << "filter" << true;
        QTest::newRow("shutdown") << "shutdown" << true;
    }

    void JobsEndBeforeTheStateGoes()
    {
        QFETCH(QString, action);
        QFETCH(bool, stops);
        UseDiskImage(QString());
        // Static, so a value left by an earlier row has to be cleared first.
        KFakeFileSystem::s_bDeletedUnderJob = false;
        KGuiKernel kernel(s_fakeReaders);
        // Set before the job exists, so the same module row later sets the value already in place.
        kernel.SetRecoveryModule(RM_LOST_PARTITION);
        // Gives the kernel a current file system, which the release row passes to Release and
        // whose destructor checks for a running job.
        kernel.SetCurrentFileSystem(kernel.GetFileSystemMgr()->Create(FS_FAT32));
        kernel.ResetTrees();
        {
            // The inner block ends the job before the final ReleaseAll and before the kernel is
            // destroyed.
            KReadingJob job(kernel);
            if (action == "module")
                kernel.SetRecoveryModule(RM_DIGITAL_MEDIA);
            else if (action == "same module")
                kernel.SetRecoveryModule(RM_LOST_PARTITION);
            else if (action == "release all")
                kernel.GetFileSystemMgr()->ReleaseAll();
            else if (action == "release")
                kernel.GetFileSystemMgr()->Release(kernel.GetCurrentFileSystem());
            else if (action == "refresh")
                kernel.RefreshDevices(nullptr, 0);
            else if (action == "reset trees")
                kernel.ResetTrees();
            else if (action == "filter")
                kernel.SetFileFilter(0, 1, 0);
            else if (action == "shutdown")
                kernel.Shutdown();
            // Checked while the job still exists, because its destructor cancels and waits too and
            // would hide a kernel that did neither.
            QCOMPARE(job.Cancelled(), stops);
            QCOMPARE(job.Waits() > 0, stops);
        }
        QVERIFY(!KFakeFileSystem::s_bDeletedUnderJob);
        // Releases the fake in rows whose action left it alive, such as the same module row. The
        // job is gone by now, so the flag must stay false.
        kernel.GetFileSystemMgr()->ReleaseAll();
        QVERIFY(!KFakeFileSystem::s_bDeletedUnderJob);
    }
};

// Supplies main with the application object that the widgets need. The moc file is included after
// it because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(GuiKernelTest)
#include "GuiKernel_guitest.moc"
