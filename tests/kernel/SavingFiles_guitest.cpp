// Saving checked files: the walk, the folders and numbered names, hostile
// names and planted links, full targets, cancelling (by Cancel and Escape),
// the counts of the final message and the target dialog's space check.
#include "kernel/GuiKernel.h"
#include "kernel/KSaveFileSettingDlg.h"
#include "kernel/KSavingFileThread.h"
#include "kernel/KSavingFilesDlg.h"
#include "tests/kernel/SaveTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Gives an empty array both for a missing file and for an empty one, so a check on an empty file
// has to ask for its existence and size as well.
QByteArray ReadAll(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The content a saved file must have: u64Size counts bytes, not sectors, so a size such as 513
// ends one byte into its second 512-byte sector.
QByteArray Expected(const KRawTestFileSystem& fs, u64 u64Sector, u64 u64Size)
{
    const std::vector<u8> v = fs.volume.Expected(u64Sector, static_cast<size_t>(u64Size));
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// Answers the next message box with the button given, from the event loop.
void AnswerNextMessageBox(QMessageBox::StandardButton button, int nDelayMs = 50)
{
    // Call this before the step that opens the box: a modal box blocks its caller, and only the
    // box's own event loop gets to run this timer. The box must have the button given, or button()
    // returns null.
    QTimer::singleShot(nDelayMs, [button] {
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pBox = qobject_cast<QMessageBox*>(pWidget); pBox && pBox->isVisible())
            {
                pBox->button(button)->click();
                return;
            }
        // No box was visible yet, so it arms itself again every 20 ms until one is. A call that no
        // box follows therefore keeps polling and would answer a box opened later.
        AnswerNextMessageBox(button, 20);
    });
}

// Runs the thread to its end, as the dialog does, without a dialog.
KSaveCounts RunThread(KRawTestFileSystem& fs, KNodeTree& tree, HTreeNode hRoot, const QString& strDir)
{
    // The tree and the file system must outlive this call, which blocks until the thread has
    // finished. No event loop runs meanwhile, so this path shows no message box and needs no
    // answer.
    KSavingFileThread thread(strDir, hRoot, &tree, &fs);
    fs.SetProgressClient(&thread);
    thread.start();
    thread.wait();
    // The thread object ends with this function, so the file system must not keep it as its
    // progress client.
    fs.SetProgressClient(nullptr);
    // Read only after wait(), when the saving thread no longer changes the counts.
    return thread.GetCounts();
}

// The kernel's tree built from the test file system, which becomes the
// current file system; undone by the destructor.
struct KKernelTreeScope
{
    // The records given to the tree are stored inside the file system, so declare the file system
    // before this scope. It is then destroyed after the scope has reset the kernel's trees.
    explicit KKernelTreeScope(KRawTestFileSystem* pFs)
    {
        GetGuiKernel()->BuildFileTree(nullptr, pFs);
        GetGuiKernel()->SetCurrentFileSystem(pFs);
    }
    ~KKernelTreeScope()
    {
        // The kernel lets go of the file system first, then of the tree built from it, so that
        // nothing of this test is left for the next one.
        GetGuiKernel()->SetCurrentFileSystem(nullptr);
        GetGuiKernel()->ResetTrees();
    }
    KNodeTree* Tree() const { return GetGuiKernel()->GetCurrentTree(); }
};
}  // namespace

// Tests of the walk run the thread directly on a tree of their own, while tests of the user's side
// construct KSavingFilesDlg. That constructor returns only when the save is over, so whatever has
// to happen during a save is put on a timer beforehand, and results can be checked on the next
// line.
class SavingFilesTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with duplicateNames by its name and runs that test once for each row
    // added here.
    void duplicateNames_data();
    void duplicateNames();
    void savesCheckedTreeWithFoldersAndNumberedNames();
    void hostileNamesStayInsideTarget();
    void plantedLinksAreNotFollowed();
    void partlyCheckedFolderAndUncheckedChildren();
    void singleFileNode();
    void failedFolderKeepsItsSiblings();
    void deepTreeIsWalkedWithoutRecursion();
    void fullTargetCountsFailures();
    void fullDiskCountsFailures();
    void cancelKeepsSavedFiles();
    void escapeCancelsAndWaits();
    void dialogShowsCounts();
    void otherJobsAreHeldDuringASave();
    void resultMessages();
    void requiredSpace();
    void okNeedsEnoughFreeSpace();
    void pickedNodeSpace();
};

void SavingFilesTest::duplicateNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("expected");
    // The number goes before the last dot of the last path component: "photo.jpg" with 1 becomes
    // "photo(1).jpg".
    QTest::newRow("extension") << "/out/photo.jpg" << 1 << "/out/photo(1).jpg";
    // The dot in "/out.old" belongs to a folder, so it must not be taken for the start of an
    // extension. The number goes to the very end.
    QTest::newRow("no extension, dotted folder") << "/out.old/README" << 1 << "/out.old/README(1)";
    QTest::newRow("last dot counts") << "/o/a.tar.gz" << 12 << "/o/a.tar(12).gz";
    // A leading dot counts as the last dot too, which leaves an empty stem before the number.
    QTest::newRow("leading dot") << "/o/.profile" << 2 << "/o/(2).profile";
    QTest::newRow("no folder") << "name" << 99 << "name(99)";
}

void SavingFilesTest::duplicateNames()
{
    QFETCH(QString, path);
    QFETCH(int, number);
    QFETCH(QString, expected);
    QString strOut;
    KSavingFileThread::MakeDuplicateName(path, number, strOut);
    QCOMPARE(strOut, expected);
}

void SavingFilesTest::savesCheckedTreeWithFoldersAndNumberedNames()
{
    KRawTestFileSystem fs;
    const int nDocs = fs.Add(-1, "Docs", true);
    fs.Add(nDocs, "a.txt", false, 10, 1000);
    const int nSub = fs.Add(nDocs, "Sub", true);
    fs.Add(nSub, "deep.bin", false, 20, 70000);
    // 513 bytes is one byte more than a sector, so the last sector must be cut to the file's
    // length. README below has no content at all and must still be created.
    fs.Add(-1, "a.txt", false, 200, 513);
    fs.Add(-1, "README", false, 300, 0);
    KNodeTree tree;
    fs.BuildTree(&tree);
    // Checking the root checks everything below it, and the walk saves what is checked.
    tree.SetCheck(tree.GetRoot(), 1);

    QTemporaryDir dir;
    // Names in use: a file and a folder of the same names as the tree's.
    QVERIFY(QDir(dir.path()).mkdir("Docs"));
    QFile existing(dir.path() + "/a.txt");
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("keep");
    existing.close();

    const KSaveCounts counts = RunThread(fs, tree, tree.GetRoot(), dir.path());
    // Only files count: Docs/a.txt, Docs/Sub/deep.bin, the top a.txt and README. The two folders
    // created for them are not in the number.
    QCOMPARE(counts.nSaved, 4);
    QCOMPARE(counts.nFailed, 0);
    QCOMPARE(ReadAll(dir.path() + "/a.txt"), QByteArray("keep"));
    QCOMPARE(ReadAll(dir.path() + "/a(1).txt"), Expected(fs, 200, 513));
    // Only the folder whose name was taken gets a number. Inside the new Docs(1) all names are
    // free, so Sub and the files keep theirs.
    QCOMPARE(ReadAll(dir.path() + "/Docs(1)/a.txt"), Expected(fs, 10, 1000));
    QCOMPARE(ReadAll(dir.path() + "/Docs(1)/Sub/deep.bin"), Expected(fs, 20, 70000));
    // Existence is checked on its own because ReadAll could not tell an empty README from a
    // missing one.
    QVERIFY(QFileInfo::exists(dir.path() + "/README"));
    QCOMPARE(QFileInfo(dir.path() + "/README").size(), 0);
    QVERIFY(QDir(dir.path() + "/Docs").isEmpty());

    // Saving again numbers every file and the top folder; the 101st copy fails.
    for (int i = 0; i < 100; ++i)
        RunThread(fs, tree, tree.GetRoot(), dir.path());
    // A name has 100 forms: the bare one and (1) to (99). The planted a.txt holds the bare one, so
    // the first run writes a(1).txt, the 99th a(99).txt, and the runs after that find no name
    // left.
    QVERIFY(QFileInfo::exists(dir.path() + "/a(100).txt") == false);
    QVERIFY(QFileInfo::exists(dir.path() + "/a(99).txt"));
    const KSaveCounts last = RunThread(fs, tree, tree.GetRoot(), dir.path());
    QCOMPARE(last.nNoFreeName, 2);  // a.txt and README
    QCOMPARE(last.nFolderFailed, 2);  // Docs had 100 names in use: its two files
}

void SavingFilesTest::hostileNamesStayInsideTarget()
{
    KRawTestFileSystem fs;
    const std::string strLong(300, 'x');
    // Names that would leave the folder are changed, not refused: ".." and "." become "_", and
    // each slash in "../../escape.txt" becomes an underscore, giving ".._.._escape.txt". That is
    // why all five files count as saved.
    const int nDotDot = fs.Add(-1, "..", true);
    fs.Add(nDotDot, "..", false, 1, 100);
    fs.Add(-1, "../../escape.txt", false, 2, 100);
    fs.Add(-1, strLong + ".jpg", false, 3, 100);
    fs.Add(-1, strLong + ".jpg", false, 4, 100);
    fs.Add(-1, ".", false, 5, 100);
    KNodeTree tree;
    fs.BuildTree(&tree);
    tree.SetCheck(tree.GetRoot(), 1);

    QTemporaryDir parent;
    const QString strTarget = parent.path() + "/target";
    QVERIFY(QDir().mkdir(strTarget));
    const KSaveCounts counts = RunThread(fs, tree, tree.GetRoot(), strTarget);
    QCOMPARE(counts.nSaved, 5);
    QCOMPARE(counts.nFailed, 0);
    // Nothing beside the target.
    QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"target"});
    QCOMPARE(ReadAll(strTarget + "/_/_"), Expected(fs, 1, 100));
    QCOMPARE(ReadAll(strTarget + "/.._.._escape.txt"), Expected(fs, 2, 100));
    // A file name on Linux holds at most 255 bytes. The stem is cut and the extension kept: 251 +
    // 4 = 255.
    const QString strClipped = QString(251, 'x') + ".jpg";
    QCOMPARE(ReadAll(strTarget + "/" + strClipped), Expected(fs, 3, 100));
    // The number needs room as well, so the stem loses three more characters: 248 + 3 + 4 = 255.
    // Cutting after numbering would drop the number or the extension.
    const QString strClippedCopy = QString(248, 'x') + "(1).jpg";
    QCOMPARE(ReadAll(strTarget + "/" + strClippedCopy), Expected(fs, 4, 100));
    // The "." file also maps to "_", which the folder made from ".." already holds, so it gets the
    // next form of the name.
    QCOMPARE(ReadAll(strTarget + "/_(1)"), Expected(fs, 5, 100));
    // The saver hands the readers only paths inside directories it holds.
    for (const std::string& strPath : fs.vecPaths)
        QVERIFY2(strPath.rfind('/') != std::string::npos && strPath.find("/../") == std::string::npos, strPath.c_str());
}

void SavingFilesTest::plantedLinksAreNotFollowed()
{
    KRawTestFileSystem fs;
    const int nFolder = fs.Add(-1, "Photos", true);
    fs.Add(nFolder, "p.jpg", false, 7, 600);
    fs.Add(-1, "link.txt", false, 8, 600);
    KNodeTree tree;
    fs.BuildTree(&tree);
    tree.SetCheck(tree.GetRoot(), 1);

    QTemporaryDir outside, target;
    const QByteArray victim = QFile::encodeName(outside.path() + "/victim.txt");
    QFile file(outside.path() + "/victim.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("untouched");
    file.close();
    // The target holds a link to a file outside under the name of a file to save, and a link to a
    // folder outside under the name of a folder to save. Writing through either one would change
    // something outside the target.
    QCOMPARE(symlink(victim.constData(), QFile::encodeName(target.path() + "/link.txt").constData()), 0);
    QCOMPARE(symlink(QFile::encodeName(outside.path()).constData(),
                     QFile::encodeName(target.path() + "/Photos").constData()),
             0);

    const KSaveCounts counts = RunThread(fs, tree, tree.GetRoot(), target.path());
    // A link counts as a name in use, whatever it points to, so both files are still saved under
    // numbered names.
    QCOMPARE(counts.nSaved, 2);
    QCOMPARE(ReadAll(outside.path() + "/victim.txt"), QByteArray("untouched"));
    // Had the folder link been entered, p.jpg would now stand beside victim.txt.
    QCOMPARE(QDir(outside.path()).entryList(QDir::Files), QStringList{"victim.txt"});
    QCOMPARE(ReadAll(target.path() + "/link(1).txt"), Expected(fs, 8, 600));
    QCOMPARE(ReadAll(target.path() + "/Photos(1)/p.jpg"), Expected(fs, 7, 600));
}

void SavingFilesTest::partlyCheckedFolderAndUncheckedChildren()
{
    KRawTestFileSystem fs;
    const int nFolder = fs.Add(-1, "Mixed", true);
    const int nKept = fs.Add(nFolder, "kept.dat", false, 1, 50);
    fs.Add(nFolder, "skipped.dat", false, 2, 50);
    const int nUnchecked = fs.Add(-1, "Unchecked", true);
    fs.Add(nUnchecked, "never.dat", false, 3, 50);
    KNodeTree tree;
    fs.BuildTree(&tree);
    // Checking one child leaves its parent partly checked, since skipped.dat stays unchecked. The
    // walk must enter such a folder and still pass over its unchecked files.
    tree.SetCheck(fs.nodes[nKept], 1);
    QCOMPARE(tree.GetCheck(fs.nodes[nFolder]), int(TC_PARTIAL));

    QTemporaryDir dir;
    const KSaveCounts counts = RunThread(fs, tree, tree.GetRoot(), dir.path());
    QCOMPARE(counts.nSaved, 1);
    // The partly checked folder is created because something in it is saved. The unchecked one
    // must not appear, not even empty.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Mixed"});
    QCOMPARE(QDir(dir.path() + "/Mixed").entryList(QDir::Files), QStringList{"kept.dat"});
}

void SavingFilesTest::singleFileNode()
{
    KRawTestFileSystem fs;
    const int nFolder = fs.Add(-1, "F", true);
    const int nFile = fs.Add(nFolder, "one.bin", false, 9, 3000);
    fs.Add(nFolder, "other.bin", false, 10, 3000);
    KNodeTree tree;
    fs.BuildTree(&tree);

    QTemporaryDir dir;
    // The start node is itself a file and nothing is checked: a picked file is saved regardless of
    // check marks, straight into the target and without its parent folder F.
    KSavingFileThread thread(dir.path(), fs.nodes[nFile], &tree, &fs);
    // The spies must be connected before start(), or early signals are lost. They record directly
    // in the emitting thread, so after wait() the calls can be read without an event loop.
    QSignalSpy spyCount(&thread, &KSavingFileThread::file_progress_recovered_file_count);
    QSignalSpy spyName(&thread, &KSavingFileThread::file_progress_current_filename);
    thread.start();
    thread.wait();
    QCOMPARE(thread.GetCounts().nSaved, 1);
    // A single file reports its name but no running count of files.
    QCOMPARE(spyCount.count(), 0);
    QCOMPARE(spyName.count(), 1);
    QCOMPARE(spyName.at(0).at(0).toString(), QString("one.bin"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"one.bin"});
    QCOMPARE(ReadAll(dir.path() + "/one.bin"), Expected(fs, 9, 3000));
}

void SavingFilesTest::failedFolderKeepsItsSiblings()
{
    KRawTestFileSystem fs;
    const int nBlocked = fs.Add(-1, "Blocked", true);
    fs.Add(nBlocked, "x1", false, 1, 10);
    const int nInner = fs.Add(nBlocked, "Inner", true);
    fs.Add(nInner, "x2", false, 2, 10);
    fs.Add(-1, "after.txt", false, 3, 10);
    KNodeTree tree;
    fs.BuildTree(&tree);
    tree.SetCheck(tree.GetRoot(), 1);

    // A read-only target refuses the folder; as root, a target without a free
    // folder name does the same.
    QTemporaryDir dir;
    // Takes every form of the name the saver would try, from "Blocked" to "Blocked(n)" with n one
    // below MAX_NAME_ATTEMPTS, so the folder cannot be created.
    for (int i = 0; i < KSavingFileThread::MAX_NAME_ATTEMPTS; ++i)
        QVERIFY(QDir(dir.path()).mkdir(i == 0 ? QString("Blocked") : QString("Blocked(%1)").arg(i)));
    const KSaveCounts counts = RunThread(fs, tree, tree.GetRoot(), dir.path());
    QCOMPARE(counts.nSaved, 1);
    // Both x1 and x2 count, although x2 lies one folder deeper: the whole subtree is given up with
    // its top folder. nFailed includes them, and the walk goes on with after.txt.
    QCOMPARE(counts.nFolderFailed, 2);
    QCOMPARE(counts.nFailed, 2);
    QCOMPARE(ReadAll(dir.path() + "/after.txt"), Expected(fs, 3, 10));
}

void SavingFilesTest::deepTreeIsWalkedWithoutRecursion()
{
    // Deeper than PATH_MAX allows as a path: every level is one component
    // inside the held folder above it.
    KRawTestFileSystem fs;
    // Each folder becomes the parent of the next. With 29 characters and a slash per level, 3000
    // levels make a path of about 90000 bytes, against a PATH_MAX of 4096 on Linux.
    int nParent = -1;
    for (int i = 0; i < 3000; ++i)
        nParent = fs.Add(nParent, "level_with_a_long_folder_name", true);
    fs.Add(nParent, "bottom.txt", false, 5, 64);
    fs.Add(-1, "top.txt", false, 6, 64);
    KNodeTree tree;
    fs.BuildTree(&tree);
    tree.SetCheck(tree.GetRoot(), 1);
    QTemporaryDir dir;
    const KSaveCounts counts = RunThread(fs, tree, tree.GetRoot(), dir.path());
    // Only the sum is fixed: whether the bottom file is saved or counted as failed depends on how
    // many descriptors this process may open. Either way it must be counted once.
    QCOMPARE(counts.nSaved + counts.nFailed, 2);
    QCOMPARE(ReadAll(dir.path() + "/top.txt"), Expected(fs, 6, 64));
    // With few descriptors to hold the levels, the bottom file is a counted
    // failure of its folder and the rest is still saved.
    QTemporaryDir few;
    struct rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit limit = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without privileges.
    limit.rlim_cur = 256;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);
    const KSaveCounts limited = RunThread(fs, tree, tree.GetRoot(), few.path());
    // Put back before any check, because a failed QCOMPARE returns at once and would leave the low
    // limit to the tests that follow.
    setrlimit(RLIMIT_NOFILE, &old);
    QCOMPARE(limited.nSaved, 1);
    QCOMPARE(limited.nFolderFailed, 1);
    QCOMPARE(ReadAll(few.path() + "/top.txt"), Expected(fs, 6, 64));
    // Paths this deep are beyond QDir; rm walks by descriptors.
    for (const QString& strDir : {dir.path(), few.path()})
        QCOMPARE(std::system(("rm -rf '" + QFile::encodeName(strDir) + "'").constData()), 0);
}

void SavingFilesTest::fullTargetCountsFailures()
{
    KRawTestFileSystem fs(8192);
    fs.Add(-1, "small1.bin", false, 1, 20000);
    fs.Add(-1, "big.bin", false, 100, 300000);
    fs.Add(-1, "small2.bin", false, 1000, 30000);
    KNodeTree tree;
    fs.BuildTree(&tree);
    tree.SetCheck(tree.GetRoot(), 1);

    QTemporaryDir dir;
    struct rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit limit = old;
    // A limit of 100000 bytes per file lets the files of 20000 and 30000 bytes through and stops
    // the one of 300000. A write past it returns EFBIG only where SIGXFSZ does not end the
    // process, which is its default action.
    limit.rlim_cur = 100000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const KSaveCounts counts = RunThread(fs, tree, tree.GetRoot(), dir.path());
    setrlimit(RLIMIT_FSIZE, &old);

    // small2.bin comes after the file that failed, so two saved files show that one file over the
    // limit does not stop the walk.
    QCOMPARE(counts.nSaved, 2);
    QCOMPARE(counts.nFailed, 1);
    QCOMPARE(counts.nTooLarge, 1);
    QCOMPARE(ReadAll(dir.path() + "/small1.bin"), Expected(fs, 1, 20000));
    QCOMPARE(ReadAll(dir.path() + "/small2.bin"), Expected(fs, 1000, 30000));
    // No truncated file under the full name.
    QVERIFY(!QFileInfo::exists(dir.path() + "/big.bin"));
    // The message is built from the counts alone, so it can be checked without opening a dialog.
    const QString strMessage = KSavingFilesDlg::ResultMessage(counts, dir.path());
    QVERIFY2(strMessage.contains("2 files have been saved"), qPrintable(strMessage));
    QVERIFY2(strMessage.contains("1 files could not be saved"), qPrintable(strMessage));
    QVERIFY2(strMessage.contains("1 too large"), qPrintable(strMessage));
}

// As root where mounts are allowed: a 512 KiB tmpfs runs out of space.
void SavingFilesTest::fullDiskCountsFailures()
{
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    if (geteuid() != 0 || std::system(("mount -t tmpfs -o size=512k tmpfs '" + mountPoint + "' 2>/dev/null").constData()) != 0)
        QSKIP("needs root and tmpfs mounts");
    KRawTestFileSystem fs(8192);
    fs.Add(-1, "one.bin", false, 1, 200000);
    fs.Add(-1, "two.bin", false, 1000, 200000);
    // The disk holds 524288 bytes. The first two files take about 401000 of them, so this one runs
    // out of space. The 60000 bytes of four.bin fit only once the unfinished three.bin has been
    // removed.
    fs.Add(-1, "three.bin", false, 2000, 300000);
    fs.Add(-1, "four.bin", false, 3000, 60000);
    KNodeTree tree;
    fs.BuildTree(&tree);
    tree.SetCheck(tree.GetRoot(), 1);
    const KSaveCounts counts = RunThread(fs, tree, tree.GetRoot(), dir.path());
    // Everything is read into memory before the unmount, which takes the files away. The checks
    // wait until after it, as a failed one would return and leave the mount in place.
    const QByteArray one = ReadAll(dir.path() + "/one.bin");
    const QByteArray two = ReadAll(dir.path() + "/two.bin");
    const bool bThree = QFileInfo::exists(dir.path() + "/three.bin");
    const QByteArray four = ReadAll(dir.path() + "/four.bin");
    std::system(("umount '" + mountPoint + "'").constData());
    QCOMPARE(counts.nSaved, 3);
    QCOMPARE(counts.nDiskFull, 1);
    QCOMPARE(counts.nFailed, 1);
    QCOMPARE(one, Expected(fs, 1, 200000));
    QCOMPARE(two, Expected(fs, 1000, 200000));
    QVERIFY(!bThree);
    QCOMPARE(four, Expected(fs, 3000, 60000));
    QVERIFY(KSavingFilesDlg::ResultMessage(counts, dir.path()).contains("1 because the target disk is full"));
}

void SavingFilesTest::cancelKeepsSavedFiles()
{
    KRawTestFileSystem fs;
    for (int i = 0; i < 300; ++i)
        fs.Add(-1, "f" + std::to_string(i), false, i, 100);
    // At 10 ms a file, 300 files take at least three seconds, which gives the 10 ms poll time to
    // see the count and cancel in the middle.
    fs.nDelayMs = 10;
    KNodeTree tree;
    fs.BuildTree(&tree);
    tree.SetCheck(tree.GetRoot(), 1);

    QTemporaryDir dir;
    // Cancel once two files are saved.
    QTimer poll;
    bool bClicked = false;
    // The dialog's constructor does not return during the save, so the only way to act on the
    // dialog is from a timer. It finds the dialog among the top-level widgets.
    connect(&poll, &QTimer::timeout, [&bClicked] {
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pDlg = qobject_cast<KSavingFilesDlg*>(pWidget);
                pDlg && !bClicked && pDlg->findChild<QLabel*>("recoveredFiles")->text().toInt() >= 2)
            {
                // The poll goes on firing while the question is open. Without this flag it would
                // press Cancel again and again.
                bClicked = true;
                // Armed before the click, because the click opens the question and the answer has
                // to come from the event loop.
                AnswerNextMessageBox(QMessageBox::Yes, 20);
                pDlg->findChild<QPushButton*>("btnCancel")->click();
            }
    });
    poll.start(10);
    KSavingFilesDlg dlg(tree.GetRoot(), dir.path(), &tree, &fs);
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(dlg.WasCanceled());
    // No SaveFile call is still running once the constructor is back, so the tree, the file system
    // and the target can be used or destroyed from here on.
    QCOMPARE(fs.nActive.load(), 0);
    const int nSaved = dlg.GetCounts().nSaved;
    QVERIFY2(nSaved > 0 && nSaved < 300, qPrintable(QString::number(nSaved)));
    QCOMPARE(dlg.GetCounts().nFailed, 0);
    // The file being written when the cancel came stays, partial.
    const int nFiles = int(QDir(dir.path()).entryList(QDir::Files).size());
    // The two numbers differ by one if the cancel came in the middle of a file, which is then on
    // disk but not counted as saved. They are equal if it came between two files.
    QVERIFY(nFiles == nSaved || nFiles == nSaved + 1);
    QCOMPARE(ReadAll(dir.path() + "/f0"), Expected(fs, 0, 100));
}

void SavingFilesTest::escapeCancelsAndWaits()
{
    KRawTestFileSystem fs;
    for (int i = 0; i < 300; ++i)
        fs.Add(-1, "e" + std::to_string(i), false, i, 100);
    fs.nDelayMs = 10;
    KNodeTree tree;
    fs.BuildTree(&tree);
    tree.SetCheck(tree.GetRoot(), 1);

    QTemporaryDir dir;
    bool bVisibleAfterEscape = false;
    // Fires 100 ms into a save that lasts at least three seconds.
    QTimer::singleShot(100, [&bVisibleAfterEscape] {
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pDlg = qobject_cast<KSavingFilesDlg*>(pWidget))
            {
                AnswerNextMessageBox(QMessageBox::Yes);
                QTest::keyClick(pDlg, Qt::Key_Escape);
                // QDialog by itself would hide on Escape. Here the dialog must still be visible
                // after the key, because the saving thread may be at work in it.
                bVisibleAfterEscape = pDlg->isVisible();
            }
    });
    KSavingFilesDlg dlg(tree.GetRoot(), dir.path(), &tree, &fs);
    QVERIFY(bVisibleAfterEscape);
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(fs.nActive.load(), 0);
    QVERIFY(dlg.GetCounts().nSaved < 300);

    // Escape answered No goes on to the end.
    QTemporaryDir dir2;
    // Now 300 files take at least 300 ms, so the Escape sent after 50 ms still falls within the
    // save. The target is a new folder, so no name needs a number.
    fs.nDelayMs = 1;
    QTimer::singleShot(50, [] {
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pDlg = qobject_cast<KSavingFilesDlg*>(pWidget))
            {
                AnswerNextMessageBox(QMessageBox::No);
                QTest::keyClick(pDlg, Qt::Key_Escape);
            }
    });
    KSavingFilesDlg dlg2(tree.GetRoot(), dir2.path(), &tree, &fs);
    // After a No the save ends as if Escape had never been pressed: accepted, with every file
    // saved.
    QCOMPARE(dlg2.result(), int(QDialog::Accepted));
    QCOMPARE(dlg2.GetCounts().nSaved, 300);
}

void SavingFilesTest::dialogShowsCounts()
{
    KRawTestFileSystem fs;
    const int nFolder = fs.Add(-1, "D", true);
    fs.Add(nFolder, "one", false, 1, 100);
    fs.Add(nFolder, "two", false, 2, 100);
    fs.Add(-1, "three", false, 3, 5000);
    // The dialog below is given neither a tree nor a file system and works with the kernel's
    // current ones, which this scope sets.
    KKernelTreeScope scope(&fs);
    scope.Tree()->SetCheck(scope.Tree()->GetRoot(), 1);

    QTemporaryDir dir;
    KSavingFilesDlg dlg(scope.Tree()->GetRoot(), dir.path());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.windowTitle(), QString("Saving Files"));
    QCOMPARE(dlg.size(), QSize(480, 277));
    QCOMPARE(dlg.findChild<QLabel*>("selectedFiles")->text(), QString("3"));
    QCOMPARE(dlg.findChild<QLabel*>("recoveredFiles")->text(), QString("3"));
    // progressBar_2 counts files and progressBar the bytes of the current file, so the latter ends
    // at the 5000 of "three", the last one walked.
    QCOMPARE(dlg.findChild<QProgressBar*>("progressBar_2")->value(), 3);
    QCOMPARE(dlg.findChild<QProgressBar*>("progressBar_2")->maximum(), 3);
    QCOMPARE(dlg.findChild<QLabel*>("currentFile")->text(), QString("three"));
    QCOMPARE(dlg.findChild<QProgressBar*>("progressBar")->value(), 5000);
    QCOMPARE(ReadAll(dir.path() + "/D/two"), Expected(fs, 2, 100));
    QCOMPARE(dlg.GetResultMessage(dir.path()),
             QString("OK! The selected files have been saved to <a href=\"file:///%1\">%1</a>.").arg(dir.path()));
    // The file system's progress client is given back.
    QVERIFY(fs.GetProgressClient() == GetNullProgressClient());

    // A null root does nothing.
    KSavingFilesDlg none(NULL_TREE_NODE, dir.path());
    QCOMPARE(none.result(), int(QDialog::Rejected));
    QVERIFY(!none.isVisible());

    // A progress bar takes an int, so a maximum beyond that range is scaled down: 4000000000 shows
    // as 4000000, and a position of 5000000000, past the maximum, gives the same end value.
    // 0x7FFFFFFE on the next line still fits an int and stays as it is.
    QCOMPARE(KSavingFilesDlg::ScaledValue(5000000000ULL, 4000000000LL), i64(4000000));
    QCOMPARE(KSavingFilesDlg::ScaledValue(0x7FFFFFFEULL, 0x7FFFFFFELL), i64(0x7FFFFFFE));
}

namespace
{
// A job of the kernel that counts how it was stopped.
class KCountingJob : public IKernelJob
{
public:
    void CancelJob() override { ++nCancels; }
    void WaitForJob() override { ++nWaits; }
    int nCancels = 0;
    int nWaits = 0;
};

// A file system that remembers whether the kernel held its jobs during a save.
class KHoldCheckingFileSystem : public KRawTestFileSystem
{
public:
    int SaveFile(const tagFileNodeHeader* pRecord, const std::string& strPath) override
    {
        // Sampled inside the save itself, since the hold is gone again by the time the dialog's
        // constructor returns.
        bHeldDuringSave = GetGuiKernel()->AreJobsHeld();
        return KRawTestFileSystem::SaveFile(pRecord, strPath);
    }
    bool bHeldDuringSave = false;
};
}  // namespace

void SavingFilesTest::otherJobsAreHeldDuringASave()
{
    KHoldCheckingFileSystem fs;
    fs.Add(-1, "one", false, 1, 10);
    KNodeTree tree;
    fs.BuildTree(&tree);
    tree.SetCheck(tree.GetRoot(), 1);
    KCountingJob job;
    GetGuiKernel()->AddJob(&job);
    QTemporaryDir dir;
    KSavingFilesDlg dlg(tree.GetRoot(), dir.path(), &tree, &fs);
    // Removed before the first check: a failed one returns at once, and the kernel would keep a
    // pointer to a job that no longer exists.
    GetGuiKernel()->RemoveJob(&job);
    QVERIFY(fs.bHeldDuringSave);
    QVERIFY(!GetGuiKernel()->AreJobsHeld());
    // One save stops a running job once: a single request to cancel and a single wait for it to
    // end.
    QCOMPARE(job.nCancels, 1);
    QCOMPARE(job.nWaits, 1);
}

void SavingFilesTest::resultMessages()
{
    KSaveCounts counts;
    counts.nSaved = 7;
    // Files with unreadable parts are among the saved ones, 2 of the 7, and do not count as
    // failures.
    counts.nUnreadable = 2;
    QString strText = KSavingFilesDlg::ResultMessage(counts, "/tmp/out");
    QVERIFY(strText.contains("7 files have been saved to <a href=\"file:////tmp/out\">/tmp/out</a>."));
    QVERIFY(strText.contains("2 of them had unreadable parts"));
    QVERIFY(!strText.contains("could not be saved"));
    counts.nFailed = 4;
    // The reasons split the total and are not added to it: 3 for the full disk and 1 for folders
    // make the 4 failures. A reason with a count of 0 is left out of the text.
    counts.nDiskFull = 3;
    counts.nFolderFailed = 1;
    strText = KSavingFilesDlg::ResultMessage(counts, "/tmp/out");
    QVERIFY(strText.contains("4 files could not be saved"));
    QVERIFY(strText.contains("3 because the target disk is full"));
    QVERIFY(strText.contains("1 in folders that could not be created"));
    QVERIFY(!strText.contains("too large"));
}

void SavingFilesTest::requiredSpace()
{
    // Each file adds 4096 bytes to the sum of the sizes: 1000000 + 1000000 * 4096 = 4097000000,
    // already more than a signed 32-bit number holds.
    QCOMPARE(KSaveFileSettingDlg::RequiredBytes(1000000, 1000000), u64(4097000000ULL));
    // Adding 4096 here would wrap round to 4085 and make an enormous save look tiny. The result
    // stays at the largest u64 instead.
    QCOMPARE(KSaveFileSettingDlg::RequiredBytes(~0ULL - 10, 1), ~0ULL);
    // Free space comes first, required space second, and an exact fit is not enough: there must be
    // at least one byte more.
    QVERIFY(!KSaveFileSettingDlg::IsEnoughSpace(5000, 5000));
    QVERIFY(KSaveFileSettingDlg::IsEnoughSpace(5001, 5000));
    // Beyond the signed range the comparison still holds.
    QVERIFY(!KSaveFileSettingDlg::IsEnoughSpace(1000, 0x8000000000000000ULL));
}

void SavingFilesTest::okNeedsEnoughFreeSpace()
{
    QTemporaryDir dir;
    const u64 u64Free = static_cast<u64>(QStorageInfo(dir.path()).bytesAvailable());
    struct Case
    {
        const char* pszName;
        u64 u64Size;
        bool bEnabled;
    } cases[] = {
        {"fits", 1000, true},
        {"far too large", u64Free + (1ULL << 40), false},
    };
    for (const Case& c : cases)
    {
        KRawTestFileSystem fs;
        fs.Add(-1, "file", false, 0, c.u64Size);
        KKernelTreeScope scope(&fs);
        scope.Tree()->SetCheck(scope.Tree()->GetRoot(), 1);
        KSaveFileSettingDlg dlg;
        QCOMPARE(dlg.windowTitle(), QString("Save Files"));
        QCOMPARE(dlg.size(), QSize(556, 216));
        auto* pOk = dlg.findChild<QPushButton*>("btnOK");
        // OK starts disabled and stays so until a folder that exists is chosen.
        QVERIFY(!pOk->isEnabled());
        QCOMPARE(dlg.GetRequiredBytes(), c.u64Size + 4096);
        dlg.ChooseDirectory(dir.path() + "/missing");
        QVERIFY(!pOk->isEnabled());
        QVERIFY(dlg.GetDirectory().isEmpty());
        dlg.ChooseDirectory(dir.path());
        // A folder with too little space is still accepted and shown. Only OK stays disabled, so
        // the user can see the free space and choose another.
        QVERIFY2(pOk->isEnabled() == c.bEnabled, c.pszName);
        QCOMPARE(dlg.GetDirectory(), dir.path());
        QCOMPARE(dlg.findChild<QLineEdit*>("lineEdit")->text(), QDir::toNativeSeparators(dir.path()));
        QVERIFY(!dlg.findChild<QLabel*>("freeSpace")->text().isEmpty());
    }
}

void SavingFilesTest::pickedNodeSpace()
{
    KRawTestFileSystem fs;
    const int nFolder = fs.Add(-1, "F", true);
    const int nA = fs.Add(nFolder, "a", false, 0, 100);
    fs.Add(nFolder, "b", false, 0, 200);
    const int nC = fs.Add(-1, "c", false, 0, 7000);
    KKernelTreeScope scope(&fs);
    KNodeTree* pTree = scope.Tree();
    HTreeNode hNodeA = NULL_TREE_NODE, hNodeC = NULL_TREE_NODE, hFolder = NULL_TREE_NODE;
    // The root has two children, so whichever is not named "F" must be "c". Another entry at the
    // top would overwrite hNodeC.
    for (HTreeNode h = pTree->GetFirstChild(pTree->GetRoot()); h; h = pTree->GetNextSibling(h))
        (QString(pTree->GetRecordName(h)) == "F" ? hFolder : hNodeC) = h;
    hNodeA = pTree->GetFirstChild(hFolder);
    QCOMPARE(QString(pTree->GetRecordName(hNodeA)), QString("a"));
    (void)nA;
    (void)nC;
    // Nothing checked: a picked file still needs its size.
    KSaveFileSettingDlg dlgFile(hNodeC, nullptr);
    // For a picked file the check marks do not matter: its own 7000 bytes and 4096 for one file.
    QCOMPARE(dlgFile.GetRequiredBytes(), u64(7000 + 4096));
    pTree->SetCheck(hNodeA, 1);
    KSaveFileSettingDlg dlgFolder(hFolder, nullptr);
    // For a picked folder they do: only "a" is checked, so its 100 bytes and one 4096 are needed,
    // and the 200 bytes of "b" are left out.
    QCOMPARE(dlgFolder.GetRequiredBytes(), u64(100 + 4096));
}

// With Qt Widgets in use this main creates a QApplication, which the dialogs and the message boxes
// need.
QTEST_MAIN(SavingFilesTest)
#include "SavingFiles_guitest.moc"
