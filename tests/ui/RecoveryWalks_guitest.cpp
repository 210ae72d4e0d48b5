// Every module from the home page to saved files, on images made by real
// tools (tests/fixtures/recovery_walks.sh): the buttons are clicked as a user
// would, the dialogs answered, the saved files compared byte for byte with
// their sources, and the module's result reloaded in a second window gives
// the same tree. The NTFS disk (tests/fixtures/ntfs_walk.sh) and the mixed-mode
// .cue disc (tests/fixtures/cd_tracks.sh) have scripts of their own.
#include "device/VolumeIO.h"
#include "fsframe/FileSystem.h"
#include "kernel/GuiKernel.h"
#include "kernel/KSaveFileSettingDlg.h"
#include "tests/fsframe/TreeText.h"
#include "tests/kernel/GuiFixture.h"
#include "ui/KDeviceListPage.h"
#include "ui/KFileListPage.h"
#include "ui/KFullScanFileSystemListPage.h"
#include "ui/KHomePage.h"
#include "ui/KLostPartitionListPage.h"
#include "ui/KRecoveryPage.h"
#include "ui/Velmorin.h"

#include <QDirIterator>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace
{
// Answers the modal dialogs of a request while it runs: message boxes with
// Yes or Ok (their texts are kept), the directory dialog with a folder.
class KDialogAnswerer : public QObject
{
public:
    explicit KDialogAnswerer(const QString& strDirectory = QString()) : m_strDirectory(strDirectory)
    {
        connect(&m_timer, &QTimer::timeout, this, &KDialogAnswerer::Answer);
        m_timer.start(20);
    }
    QStringList texts;

private:
    void Answer()
    {
        QWidget* pModal = QApplication::activeModalWidget();
        if (auto* pBox = qobject_cast<QMessageBox*>(pModal))
        {
            texts << pBox->text();
            QAbstractButton* pButton = pBox->button(QMessageBox::Yes);
            if (!pButton)
                pButton = pBox->button(QMessageBox::Ok);
            if (pButton)
                pButton->click();
        }
        else if (auto* pTarget = qobject_cast<KSaveFileSettingDlg*>(pModal))
        {
            pTarget->ChooseDirectory(m_strDirectory);
            if (pTarget->GetDirectory() == m_strDirectory)
                pTarget->accept();
            else
                pTarget->reject();
        }
    }
    QString m_strDirectory;
    QTimer m_timer;
};

HTreeNode FindByName(const KNodeTree* pTree, const char* pszName)
{
    if (!pTree || !pTree->GetRoot())
        return NULL_TREE_NODE;
    std::vector<HTreeNode> vecStack{pTree->GetRoot()};
    u32 nBudget = pTree->GetNodeCount() + 1;
    while (!vecStack.empty() && nBudget--)
    {
        const HTreeNode h = vecStack.back();
        vecStack.pop_back();
        // Names end so (a deleted FAT entry has lost its first character).
        const char* pszText = pTree->GetRecordName(h);
        const size_t nText = pszText ? strlen(pszText) : 0;
        if (pszText && nText >= strlen(pszName) && strcasecmp(pszText + nText - strlen(pszName), pszName) == 0)
            return h;
        for (HTreeNode c = pTree->GetFirstChild(h); c; c = pTree->GetNextSibling(c))
            vecStack.push_back(c);
    }
    return NULL_TREE_NODE;
}

// The first row of a tree whose texts hold strText (top level or children).
QTreeWidgetItem* RowWith(QTreeWidget* pTree, const QString& strText)
{
    QTreeWidgetItemIterator it(pTree);
    for (; *it; ++it)
        for (int c = 0; c < (*it)->columnCount(); ++c)
            if ((*it)->text(c).contains(strText))
                return *it;
    return nullptr;
}

// RowWith, the rows printed when none holds pszText.
QTreeWidgetItem* ListedRow(QTreeWidget* pDevices, const char* pszText)
{
    QTreeWidgetItem* pRow = RowWith(pDevices, QString::fromUtf8(pszText));
    if (!pRow)
        for (QTreeWidgetItemIterator it(pDevices); *it; ++it)
            qWarning("row %s | %s | %s", qPrintable((*it)->text(0)), qPrintable((*it)->text(1)),
                     qPrintable((*it)->text(2)));
    return pRow;
}

// Clicks the button while the dialogs it opens are answered; the texts of
// the message boxes it showed.
QStringList ClickAnswered(QAbstractButton* pButton)
{
    KDialogAnswerer answer;
    pButton->click();
    return answer.texts;
}

// Files named strName anywhere below strDirectory.
QStringList SavedFiles(const QString& strDirectory, const QString& strName)
{
    QStringList files;
    QDirIterator it(strDirectory, {strName}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QByteArray Contents(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The NTFS walk's fixture folder; empty when the libntfs-3g tool was not
// built or the script failed (mkntfs, sfdisk missing).
QString NtfsWalkImages()
{
#ifdef QDR_NTFS_FILL_TOOL
    qputenv("QDR_NTFS_FILL", QDR_NTFS_FILL_TOOL);
    return GuiFixtureDir(QStringLiteral("ntfs_walk"));
#else
    return QString();
#endif
}
}  // namespace

class RecoveryWalksTest : public QObject
{
    Q_OBJECT

    QString m_strImages;
    QString m_strNtfsImages;  // empty: the NTFS walk is skipped
    QString m_strCdTracks;    // empty: the .cue walk is skipped
    QTemporaryDir m_results;

    // Opens a module from the home page of a new window.
    KRecoveryPage* OpenModule(Velmorin& window, QPushButton* (*pickButton)(KHomePage*))
    {
        window.show();
        pickButton(window.GetHomePage())->click();
        return window.GetRecoveryPage();
    }

    // Disk images have no mounted file systems, so no drive letters: the
    // Undelete walk gives the image's partition the letter E: as a mount would.
    static void GiveDriveLetter(const char* pszImage, const char* pszLetter = "E:")
    {
        KVolumeManager* pVolumes = GetGuiKernel()->GetVolumeManager();
        for (int i = 0; i < pVolumes->GetVolumeCount(); ++i)
        {
            tagVolumeInfo* pInfo = pVolumes->GetVolumeInfo(i);
            std::string strText;
            if (pInfo && pInfo->nVolumeType == VT_BASIC && pInfo->pVolumeIo &&
                pInfo->pVolumeIo->GetDescription(&strText) == 0 && strText == pszImage)
                pInfo->strName = pszLetter;
        }
    }

    QString Source(const QString& strName) const { return m_strImages + "/src/" + strName; }

    // Checks the file named pszName in the tree in use and saves the checked
    // files through the file list page; the saved copy's path.
    QString SaveChecked(KRecoveryPage* pFrame, const char* pszName, QTemporaryDir& target)
    {
        KNodeTree* pTree = GetGuiKernel()->GetCurrentTree();
        const HTreeNode h = FindByName(pTree, pszName);
        if (!h)
        {
            qWarning("no %s in\n%s", pszName, TreeText(*pTree).c_str());
            return QString();
        }
        pTree->SetCheck(h, 1);
        KDialogAnswerer answer(target.path());
        pFrame->GetFileListPage()->ui.btnSaveFiles->click();
        const QStringList saved = SavedFiles(target.path(), "*" + QString::fromUtf8(pszName));
        if (saved.size() != 1)
            qWarning("saved %s: %s; messages %s; tree\n%s", pszName, qPrintable(saved.join(',')),
                     qPrintable(answer.texts.join('|')), TreeText(*pTree).c_str());
        return saved.size() == 1 ? saved.front() : QString();
    }

    // A second window: the previous-result row of the module loads the
    // stored page again; the tree of a stored file list is the same.
    void ReloadGivesTheSameTree(QPushButton* (*pickButton)(KHomePage*), const std::string& strTree, int nPage)
    {
        Velmorin window;
        KRecoveryPage* pFrame = OpenModule(window, pickButton);
        if (GetGuiKernel()->GetRecoveryModule() == RM_UNDELETE)
            GiveDriveLetter("undelete.img");
        if (GetGuiKernel()->GetRecoveryModule() == RM_DIGITAL_MEDIA)
            GiveDriveLetter("media.img", "F:");
        pFrame->GetDeviceListPage()->OnEnterPage();
        QTreeWidget* pDevices = pFrame->GetDeviceListPage()->ui.deviceTree;
        QTreeWidgetItem* pRow = pDevices->topLevelItem(0);
        QVERIFY(pRow);
        QCOMPARE(pRow->data(0, Qt::UserRole).toInt(), int(KDeviceListPage::ROW_PREVIOUS_RESULT));
        pDevices->setCurrentItem(pRow);
        QPushButton* pLoad = pFrame->GetDeviceListPage()->ui.btnOpen;
        if (pLoad->isHidden())
            pLoad = pFrame->GetDeviceListPage()->ui.btnFullScan;
        QCOMPARE(pLoad->text(), QString("Load Result"));
        QCOMPARE(ClickAnswered(pLoad), QStringList());
        QCOMPARE(pFrame->GetCurrentPage(), nPage);
        if (nPage == RP_FILE_LIST)
            QCOMPARE(TreeText(*GetGuiKernel()->GetCurrentTree()), strTree);
    }

private slots:
    void initTestCase()
    {
        m_strImages = GuiFixtureDir(QStringLiteral("recovery_walks"));
        if (m_strImages.isEmpty())
            QSKIP("tests/fixtures/recovery_walks.sh failed (mkfs.fat, mtools, sfdisk, cjpeg and xorriso are needed)");
        QVERIFY(m_results.isValid());
        GetGuiKernel()->SetResultDirectory(m_results.path());
        QStringList disks;
        for (const char* pszName : {"undelete.img", "lost.img", "damaged.img", "media.img"})
            disks << m_strImages + "/" + pszName;
        m_strNtfsImages = NtfsWalkImages();
        if (!m_strNtfsImages.isEmpty())
            disks << m_strNtfsImages + "/ntfs.img";
        qputenv("QDR_DISK_IMAGES", QFile::encodeName(disks.join(':')));
        QStringList discs{m_strImages + "/disc.iso"};
        m_strCdTracks = GuiFixtureDir(QStringLiteral("cd_tracks"));
        if (!m_strCdTracks.isEmpty())
            discs << m_strCdTracks + "/disc.cue";
        qputenv("QDR_CD_IMAGES", QFile::encodeName(discs.join(':')));
    }

    // Undelete: the deleted file is listed (normal files hidden), checked and saved.
    void Undelete()
    {
        Velmorin window;
        auto pick = [](KHomePage* p) { return static_cast<QPushButton*>(p->ui.btnUndeleteRecovery); };
        KRecoveryPage* pFrame = OpenModule(window, pick);
        GiveDriveLetter("undelete.img");
        pFrame->GetDeviceListPage()->OnEnterPage();
        QTreeWidget* pDevices = pFrame->GetDeviceListPage()->ui.deviceTree;
        QTreeWidgetItem* pRow = ListedRow(pDevices, "(E:,FAT32)");
        QVERIFY2(pRow, "the FAT32 floppy is listed");
        pDevices->setCurrentItem(pRow);
        QCOMPARE(ClickAnswered(pFrame->GetDeviceListPage()->ui.btnOpen), QStringList());
        QCOMPARE(pFrame->GetCurrentPage(), int(RP_FILE_LIST));
        const KNodeTree* pTree = GetGuiKernel()->GetCurrentTree();
        QVERIFY(FindByName(pTree, "one.bin"));
        QVERIFY(!FindByName(pTree, "note.txt"));
        const std::string strTree = TreeText(*pTree);
        QTemporaryDir target;
        const QString strSaved = SaveChecked(pFrame, "one.bin", target);
        QVERIFY(!strSaved.isEmpty());
        QCOMPARE(Contents(strSaved), Contents(Source("gone.bin")));
        ReloadGivesTheSameTree(pick, strTree, RP_FILE_LIST);
    }

    // Lost Partition: the quick scan finds the partition whose MBR is gone;
    // Show Files lists it and a file is saved.
    void LostPartition()
    {
        Velmorin window;
        auto pick = [](KHomePage* p) { return static_cast<QPushButton*>(p->ui.btnPartitionRecovery); };
        KRecoveryPage* pFrame = OpenModule(window, pick);
        QTreeWidget* pDevices = pFrame->GetDeviceListPage()->ui.deviceTree;
        QTreeWidgetItem* pRow = RowWith(pDevices, "lost.img");
        QVERIFY(pRow);
        pDevices->setCurrentItem(pRow);
        QCOMPARE(ClickAnswered(pFrame->GetDeviceListPage()->ui.btnOpen), QStringList());
        QCOMPARE(pFrame->GetCurrentPage(), int(RP_LOST_PARTITION_LIST));
        QTreeWidget* pList = pFrame->GetLostPartitionListPage()->ui.treeWidget;
        QCOMPARE(pList->topLevelItemCount(), 1);
        QCOMPARE(pList->topLevelItem(0)->text(0), QString("Lost(WALK,FAT32)"));
        pList->setCurrentItem(pList->topLevelItem(0));
        QCOMPARE(ClickAnswered(pFrame->GetLostPartitionListPage()->ui.btnShowFiles), QStringList());
        QCOMPARE(pFrame->GetCurrentPage(), int(RP_FILE_LIST));
        QTemporaryDir target;
        const QString strSaved = SaveChecked(pFrame, "keep.bin", target);
        QVERIFY(!strSaved.isEmpty());
        QCOMPARE(Contents(strSaved), Contents(Source("keep.bin")));
        // Back: the lost partitions again, and the stored result reopens them.
        QCOMPARE(ClickAnswered(pFrame->GetFileListPage()->ui.btnBack), QStringList{"Back to lost partitions list?"});
        QCOMPARE(pFrame->GetCurrentPage(), int(RP_LOST_PARTITION_LIST));
        ReloadGivesTheSameTree(pick, std::string(), RP_LOST_PARTITION_LIST);
    }

    // Damaged Partition: a FAT32 volume without its boot sector is
    // full-scanned, its candidate picked and a file saved.
    void DamagedPartition()
    {
        Velmorin window;
        auto pick = [](KHomePage* p) { return static_cast<QPushButton*>(p->ui.btnCompleteRecovery); };
        KRecoveryPage* pFrame = OpenModule(window, pick);
        KVolumeManager* pVolumes = GetGuiKernel()->GetVolumeManager();
        QTreeWidget* pDevices = pFrame->GetDeviceListPage()->ui.deviceTree;
        QTreeWidgetItem* pRow = nullptr;
        for (int i = 0; i < pDevices->topLevelItemCount() && !pRow; ++i)
        {
            QTreeWidgetItem* pItem = pDevices->topLevelItem(i);
            const tagVolumeInfo* pInfo = pVolumes->GetVolumeInfo(pItem->data(1, Qt::UserRole).toInt());
            if (pInfo && pItem->text(3) == "damaged.img" && pInfo->nVolumeType != VT_PHYSICAL_DISK)
                pRow = pItem;
        }
        QVERIFY2(pRow, "the damaged partition is listed");
        pDevices->setCurrentItem(pRow);
        QCOMPARE(ClickAnswered(pFrame->GetDeviceListPage()->ui.btnFullScan), QStringList());
        QCOMPARE(pFrame->GetCurrentPage(), int(RP_FULLSCAN_FILESYSTEM_LIST));
        QTreeWidget* pCandidates = pFrame->GetFullScanListPage()->ui.treeWidget;
        QVERIFY(pCandidates->topLevelItemCount() >= 1);
        QTreeWidgetItem* pFat = RowWith(pCandidates, "FAT32");
        QVERIFY(pFat);
        pCandidates->setCurrentItem(pFat);
        QCOMPARE(ClickAnswered(pFrame->GetFullScanListPage()->ui.btnShowFiles), QStringList());
        QCOMPARE(pFrame->GetCurrentPage(), int(RP_FILE_LIST));
        const std::string strTree = TreeText(*GetGuiKernel()->GetCurrentTree());
        QTemporaryDir target;
        const QString strSaved = SaveChecked(pFrame, "keep.bin", target);
        QVERIFY(!strSaved.isEmpty());
        QCOMPARE(Contents(strSaved), Contents(Source("keep.bin")));
        ReloadGivesTheSameTree(pick, strTree, RP_FILE_LIST);
    }

    // Digital Media: the card's free clusters are scanned (its FAT's map),
    // and its deleted photos come back by their signature; the photo still
    // in use is not searched.
    void DigitalMedia()
    {
        Velmorin window;
        auto pick = [](KHomePage* p) { return static_cast<QPushButton*>(p->ui.btnPhotoRecovery); };
        KRecoveryPage* pFrame = OpenModule(window, pick);
        GiveDriveLetter("media.img", "F:");
        pFrame->GetDeviceListPage()->OnEnterPage();
        QTreeWidget* pDevices = pFrame->GetDeviceListPage()->ui.deviceTree;
        QTreeWidgetItem* pRow = RowWith(pDevices, "(F:,FAT32)");
        QVERIFY(pRow);
        QVERIFY(pRow->parent());
        pDevices->setCurrentItem(pRow);
        QCOMPARE(ClickAnswered(pFrame->GetDeviceListPage()->ui.btnFullScan), QStringList());
        QCOMPARE(pFrame->GetCurrentPage(), int(RP_FILE_LIST));
        KNodeTree* pTree = GetGuiKernel()->GetCurrentTree();
        const std::string strTree = TreeText(*pTree);
        QVERIFY2(FindByName(pTree, "file2.jpg"), strTree.c_str());
        QTemporaryDir target;
        pTree->SetCheck(pTree->GetRoot(), 1);
        {
            KDialogAnswerer answer(target.path());
            pFrame->GetFileListPage()->ui.btnSaveFiles->click();
        }
        // Every photo of the card, the deleted ones too, is among the saved
        // files: whole, perhaps followed by the rest of its last sector.
        QList<QByteArray> saved;
        for (const QString& strPath : SavedFiles(target.path(), "*.jpg"))
            saved << Contents(strPath);
        for (const auto& [pszPhoto, bDeleted] : {std::pair{"photo1.jpg", true}, {"photo2.jpg", false},
                                                  {"photo3.jpg", true}})
        {
            const QByteArray source = Contents(Source(pszPhoto));
            const bool bFound = std::any_of(saved.begin(), saved.end(), [&](const QByteArray& file) {
                return file.startsWith(source) && file.size() - source.size() < 512;
            });
            QVERIFY2(bFound == bDeleted, pszPhoto);
        }
        ReloadGivesTheSameTree(pick, strTree, RP_FILE_LIST);
    }

    // CD/DVD through the hidden home-page button: the disc is opened and a
    // file saved.
    void CdDvd()
    {
        Velmorin window;
        auto pick = [](KHomePage* p) { return static_cast<QPushButton*>(p->ui.btnCDRecovery); };
        KRecoveryPage* pFrame = OpenModule(window, pick);
        QCOMPARE(GetGuiKernel()->GetRecoveryModule(), int(RM_CD_DVD));
        QTreeWidget* pDevices = pFrame->GetDeviceListPage()->ui.deviceTree;
        QCOMPARE(pDevices->topLevelItemCount(), m_strCdTracks.isEmpty() ? 1 : 2);
        QTreeWidgetItem* pRow = ListedRow(pDevices, "disc.iso");
        QVERIFY(pRow);
        pDevices->setCurrentItem(pRow);
        QCOMPARE(ClickAnswered(pFrame->GetDeviceListPage()->ui.btnOpen), QStringList());
        QCOMPARE(pFrame->GetCurrentPage(), int(RP_FILE_LIST));
        QTemporaryDir target;
        const QString strSaved = SaveChecked(pFrame, "keep.bin", target);
        QVERIFY(!strSaved.isEmpty());
        QCOMPARE(Contents(strSaved), Contents(Source("keep.bin")));
    }

    // Undelete on NTFS: the partition of a disk is read with its normal files
    // and the deleted one, which the page lists; it is checked, saved and
    // equals its source.
    void UndeleteNtfs()
    {
        if (m_strNtfsImages.isEmpty())
            QSKIP("tests/fixtures/ntfs_walk.sh did not run (ntfs_fill needs libntfs-3g, Debian ntfs-3g-dev; mkntfs, "
                  "sfdisk)");
        Velmorin window;
        auto pick = [](KHomePage* p) { return static_cast<QPushButton*>(p->ui.btnUndeleteRecovery); };
        KRecoveryPage* pFrame = OpenModule(window, pick);
        GiveDriveLetter("ntfs.img", "G:");
        pFrame->GetDeviceListPage()->OnEnterPage();
        QTreeWidget* pDevices = pFrame->GetDeviceListPage()->ui.deviceTree;
        QTreeWidgetItem* pRow = ListedRow(pDevices, "(G:,NTFS)");
        QVERIFY2(pRow, "the NTFS partition is listed");
        pDevices->setCurrentItem(pRow);
        QCOMPARE(ClickAnswered(pFrame->GetDeviceListPage()->ui.btnOpen), QStringList());
        QCOMPARE(pFrame->GetCurrentPage(), int(RP_FILE_LIST));
        // The opened file system reads the normal files and the deleted one;
        // the page lists the deleted one, normal files hidden.
        IFileSystem* pFileSystem = GetGuiKernel()->GetCurrentFileSystem();
        QVERIFY(pFileSystem);
        KNodeTree whole;
        QCOMPARE(pFileSystem->BuildTree(&whole), 0);
        const std::string strWhole = TreeText(whole);
        KNodeTree* pTree = GetGuiKernel()->GetCurrentTree();
        const std::string strTree = TreeText(*pTree);
        for (const auto& [pszName, bDeleted] : {std::pair{"keep.bin", false}, {"note.txt", false},
                                                 {"gone.bin", true}})
        {
            const HTreeNode h = FindByName(&whole, pszName);
            QVERIFY2(h, (std::string(pszName) + " in\n" + strWhole).c_str());
            QCOMPARE((whole.GetRecord(h)->bySource & RS_DELETED) != 0, bDeleted);
            QVERIFY2(bool(FindByName(pTree, pszName)) == bDeleted, (std::string(pszName) + " in\n" + strTree).c_str());
        }
        QTemporaryDir target;
        const QString strSaved = SaveChecked(pFrame, "gone.bin", target);
        QVERIFY(!strSaved.isEmpty());
        QCOMPARE(Contents(strSaved), Contents(m_strNtfsImages + "/src/gone.bin"));
        // Only the checked file is saved.
        QCOMPARE(SavedFiles(target.path(), "*").size(), 1);
    }

    // CD/DVD on a mixed-mode .cue disc: the data track and both audio tracks
    // are listed, each track where the cue sheet puts it, and an audio track
    // saved as WAV holds sox's samples after its header.
    void CdDvdCueDisc()
    {
        if (m_strCdTracks.isEmpty())
            QSKIP("tests/fixtures/cd_tracks.sh failed (genisoimage, sox, bchunk and isoinfo are needed)");
        Velmorin window;
        auto pick = [](KHomePage* p) { return static_cast<QPushButton*>(p->ui.btnCDRecovery); };
        KRecoveryPage* pFrame = OpenModule(window, pick);
        QCOMPARE(GetGuiKernel()->GetRecoveryModule(), int(RM_CD_DVD));
        QTreeWidget* pDevices = pFrame->GetDeviceListPage()->ui.deviceTree;
        QTreeWidgetItem* pRow = ListedRow(pDevices, "disc.cue");
        QVERIFY(pRow);
        const tagVolumeInfo* pInfo =
            GetGuiKernel()->GetVolumeManager()->GetVolumeInfo(pRow->data(1, Qt::UserRole).toInt());
        QVERIFY(pInfo);
        auto* pDisc = dynamic_cast<ICDRomVolumeIO*>(pInfo->pVolumeIo);
        QVERIFY(pDisc);
        pDevices->setCurrentItem(pRow);
        QCOMPARE(ClickAnswered(pFrame->GetDeviceListPage()->ui.btnOpen), QStringList());
        QCOMPARE(pFrame->GetCurrentPage(), int(RP_FILE_LIST));
        KNodeTree* pTree = GetGuiKernel()->GetCurrentTree();
        const std::string strTree = TreeText(*pTree);
        // tracks.txt: "start<TAB>length<TAB>audio" of each track.
        QFile tracks(m_strCdTracks + "/tracks.txt");
        QVERIFY(tracks.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = tracks.readAll().trimmed().split('\n');
        QCOMPARE(pDisc->GetTrackCount(), int(lines.size()));
        for (int i = 0; i < lines.size(); ++i)
        {
            u64 u64Start = 0, u64Length = 0;
            int bAudio = 0;
            QVERIFY(pDisc->GetTrackInfo(i, &u64Start, &u64Length, &bAudio));
            QCOMPARE(QByteArray::number(u64Start) + '\t' + QByteArray::number(u64Length) + '\t' +
                         QByteArray::number(bAudio),
                     lines[i]);
            const QByteArray name = bAudio ? QByteArray("AudioTrack0%1.cda").replace("%1", QByteArray::number(i + 1))
                                           : QByteArray("Track0%1").replace("%1", QByteArray::number(i + 1));
            const HTreeNode h = FindByName(pTree, name.constData());
            QVERIFY2(h, (name.toStdString() + " in\n" + strTree).c_str());
            const u64 u64Size = pTree->GetRecord(h)->u64Size;  // packed: read by value
            QCOMPARE(u64Size, bAudio ? u64Length * 2352 : u64(0));
        }
        QVERIFY2(FindByName(pTree, "numbers.txt"), strTree.c_str());
        // Track 2 saved as WAV: its samples are sox's.
        pTree->SetCheck(FindByName(pTree, "AudioTrack02.cda"), 1);
        QTemporaryDir target;
        {
            KDialogAnswerer answer(target.path());
            pFrame->GetFileListPage()->ui.btnSaveFiles->click();
        }
        const QStringList saved = SavedFiles(target.path(), "*.wav");
        QCOMPARE(saved.size(), 1);
        QVERIFY(saved.front().endsWith("AudioTrack02.cda.wav"));
        const QByteArray wav = Contents(saved.front());
        const QByteArray samples = Contents(m_strCdTracks + "/a1.raw");
        QCOMPARE(wav.size(), 46 + samples.size());
        QVERIFY(wav.startsWith("RIFF"));
        QVERIFY(wav.mid(46) == samples);
    }
};

QTEST_MAIN(RecoveryWalksTest)
#include "RecoveryWalks_guitest.moc"
