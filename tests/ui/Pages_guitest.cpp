// The recovery pages one by one: the scan settings dialog's refusals and
// type tree, the candidate ranking and names, the lost-partition names, the
// partition-layout bar (a 0-sector device included), the device list's rows
// and buttons, and the refusals of the recovery requests.
#include "filesystems/raw/RawScanMgr.h"
#include "kernel/GuiKernel.h"
#include "ui/KDeviceListPage.h"
#include "ui/KFullScanFileSystemListPage.h"
#include "ui/KLostPartitionListPage.h"
#include "ui/KPartitionLayoutWidget.h"
#include "ui/KRecoveryPage.h"
#include "ui/KScanSettingDlg.h"
#include "kernel/KFullScanDlg.h"

#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace
{
// Answers every message box with its first button and keeps the texts.
class KBoxes : public QObject
{
public:
    KBoxes()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            {
                texts << pBox->text();
                pBox->buttons().front()->click();
            }
        });
        m_timer.start(10);
    }
    QStringList texts;

private:
    QTimer m_timer;
};

FoundVolumeEntry Entry(u32 nType, u32 nScore)
{
    FoundVolumeEntry entry{0, 0, {}};
    entry.info.nPartitionType = nType;
    entry.info.nScore = nScore;
    return entry;
}
}  // namespace

class PagesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        GetGuiKernel()->SetResultDirectory(m_dir.path());
        QFile image(m_dir.path() + "/blank.img");
        QVERIFY(image.open(QIODevice::WriteOnly) && image.resize(8 << 20));
        image.close();
        qputenv("QDR_DISK_IMAGES", QFile::encodeName(image.fileName()));
        GetGuiKernel()->RefreshDevices(nullptr, 0);
    }

    // The refusals of OK: the extra search alone in Lost Partition, and the
    // extra search with no type checked; Cancel writes nothing.
    void ScanSettingsRefusals()
    {
        KGuiKernel* pKernel = GetGuiKernel();
        pKernel->SetRecoveryModule(RM_LOST_PARTITION);
        *pKernel->GetScanOptions() = ScanOptions{};
        {
            KScanSettingDlg dialog;
            for (QCheckBox* pBox : {dialog.ui.chkBoxFat, dialog.ui.chkBoxNtfs, dialog.ui.chkBoxHfs,
                                    dialog.ui.chkBoxIso9660, dialog.ui.chkBoxUdf})
                pBox->setChecked(false);
            KBoxes boxes;
            dialog.ui.btnOK->click();
            QCOMPARE(boxes.texts, QStringList{"No selected file systems."});
            QCOMPARE(pKernel->GetScanOptions()->bScanFat, u8(1));
            pKernel->SetRecoveryModule(RM_DAMAGED_PARTITION);
            dialog.ui.btnOK->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(pKernel->GetScanOptions()->bScanFat, u8(0));
            QCOMPARE(pKernel->GetScanOptions()->bScanRaw, u8(1));
        }
        {
            KScanSettingDlg dialog;
            for (int i = 0; i < dialog.ui.treeWidget->topLevelItemCount(); ++i)
            {
                QTreeWidgetItem* pCategory = dialog.ui.treeWidget->topLevelItem(i);
                for (int j = 0; j < pCategory->childCount(); ++j)
                    pCategory->child(j)->setCheckState(0, Qt::Unchecked);
            }
            dialog.ui.chkBoxFat->setChecked(true);
            KBoxes boxes;
            dialog.ui.btnOK->click();
            QCOMPARE(boxes.texts, QStringList{"No selected raw file types."});
            dialog.ui.btnCancel->click();
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QCOMPARE(pKernel->GetScanOptions()->bScanFat, u8(0));
        }
    }

    // Every type sits under the first category whose list holds its
    // extension, or under "Other files"; a category's mark follows its types.
    void ScanSettingsTypeTree()
    {
        KScanSettingDlg dialog;
        QTreeWidget* pTree = dialog.ui.treeWidget;
        QCOMPARE(pTree->topLevelItemCount(), 7);
        QCOMPARE(pTree->topLevelItem(1)->text(0), QString("Acrchive"));
        int nTypes = 0;
        for (int i = 0; i < pTree->topLevelItemCount(); ++i)
        {
            QTreeWidgetItem* pCategory = pTree->topLevelItem(i);
            nTypes += pCategory->childCount();
            if (pCategory->childCount() == 0)
                QCOMPARE(pCategory->checkState(0), Qt::Checked);
            for (int j = 0; j < pCategory->childCount(); ++j)
                QVERIFY(pCategory->child(j)->data(0, Qt::UserRole).toInt() >= 0);
        }
        QCOMPARE(nTypes, KRawScanMgr().GetTypeCount());
        // A click on a category gives its mark to its types; a type's click
        // sets the category's mark from its types.
        QTreeWidgetItem* pDocuments = pTree->topLevelItem(0);
        QVERIFY(pDocuments->childCount() > 1);
        pDocuments->setCheckState(0, Qt::Unchecked);
        dialog.onTreeItemClicked(pDocuments, 0);
        QCOMPARE(dialog.get_check_child_item_count(pDocuments), 0);
        pDocuments->child(0)->setCheckState(0, Qt::Checked);
        dialog.onTreeItemClicked(pDocuments->child(0), 0);
        QCOMPARE(pDocuments->checkState(0), Qt::PartiallyChecked);
        dialog.onTreeItemClicked(pDocuments, 0);  // partly checked: types stay
        QCOMPARE(dialog.get_check_child_item_count(pDocuments), 1);
        dialog.ui.chkBoxDeepScan->setChecked(false);
        QVERIFY(!pTree->isEnabled());
    }

    void CandidateRanking()
    {
        std::vector<FoundVolumeEntry> vecEntries;
        for (u32 i = 0; i < 9; ++i)
            vecEntries.push_back(Entry(11, 100 - i));
        vecEntries.push_back(Entry(0, 1));
        KFullScanFileSystemListPage::RankEntries(vecEntries);
        QCOMPARE(vecEntries[6].info.nPartitionType, 0u);
        QCOMPARE(vecEntries[0].info.nScore, 100u);
        // A RAW entry sorted within the first eight stays where it is.
        std::vector<FoundVolumeEntry> vecFew = {Entry(7, 5), Entry(0, 50), Entry(11, 9)};
        KFullScanFileSystemListPage::RankEntries(vecFew);
        QCOMPARE(vecFew[0].info.nPartitionType, 0u);
        QCOMPARE(KFullScanFileSystemListPage::TableTypeName(14), QString("FAT16"));
        QCOMPARE(KFullScanFileSystemListPage::TableTypeName(99), QString());
    }

    // The percentages' divisor: the top score plus 10, scores read as signed;
    // a score from a result file near the top of the range saturates.
    void CandidateMaxScore()
    {
        using Page = KFullScanFileSystemListPage;
        QCOMPARE(Page::MaxScoreOf({}), 10);
        QCOMPARE(Page::MaxScoreOf({Entry(7, 5), Entry(11, 90), Entry(0, 0xFFFFFFFFu)}), 100);
        QCOMPARE(Page::MaxScoreOf({Entry(7, 0x7FFFFFF5u)}), INT32_MAX);
        QCOMPARE(Page::MaxScoreOf({Entry(7, 0x7FFFFFFFu)}), INT32_MAX);
    }

    // An empty manager gives an empty table with its headers and a maximum of 10.
    void EmptyCandidatesPage()
    {
        GetGuiKernel()->GetFileSystemMgr()->ReleaseAll();
        KFullScanFileSystemListPage page;
        page.OnEnterPage();
        QCOMPARE(page.ui.treeWidget->topLevelItemCount(), 0);
        QCOMPARE(page.ui.treeWidget->headerItem()->text(5), QString("Files Match"));
        QCOMPARE(page.GetMaxScore(), 10);
    }

    void LostPartitionNames()
    {
        tagVolumeInfo info;
        info.nPartitionType = PT_NTFS;
        QCOMPARE(KLostPartitionListPage::PartitionName(info), QString("Lost(NTFS)"));
        info.strLabel = "DATA";
        QCOMPARE(KLostPartitionListPage::PartitionName(info), QString("Lost(DATA,NTFS)"));
        info.strLabel.clear();
        info.nPartitionType = 42;
        QCOMPARE(KLostPartitionListPage::PartitionName(info), QString("Lost(Unidentified)"));
    }

    void LayoutBoxes_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<quint64>("sectors");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("width");
        QTest::newRow("whole device") << qint64(0) << quint64(1000) << quint64(1000) << true << 0 << 500;
        QTest::newRow("second half") << qint64(500) << quint64(500) << quint64(1000) << true << 250 << 250;
        QTest::newRow("a few sectors") << qint64(10) << quint64(3) << quint64(100000000) << true << 0 << 2;
        QTest::newRow("0-sector device") << qint64(0) << quint64(10) << quint64(0) << false << 0 << 0;
        QTest::newRow("past the end") << qint64(2000) << quint64(5000) << quint64(1000) << true << 500 << 500;
    }

    void LayoutBoxes()
    {
        QFETCH(qint64, start);
        QFETCH(quint64, sectors);
        QFETCH(quint64, total);
        QFETCH(bool, drawn);
        QFETCH(int, offset);
        QFETCH(int, width);
        int nOffset = -1, nWidth = -1;
        QCOMPARE(KPartitionLayoutWidget::BoxSpan(500, start, sectors, total, &nOffset, &nWidth), drawn);
        if (drawn)
        {
            QCOMPARE(nOffset, offset);
            QCOMPARE(nWidth, width);
        }
    }

    // Without a selected volume the bar draws nothing; with one it draws
    // the device square and the partition box.
    void LayoutPaints()
    {
        KGuiKernel* pKernel = GetGuiKernel();
        KPartitionLayoutWidget widget;
        widget.resize(400, 80);
        pKernel->SetSelectedVolume(-1);
        widget.SetPartition("Partition 1 FAT32", "FAT32", 0, 16384, 99.6);
        (void)widget.grab();
        pKernel->SetSelectedVolume(0);
        QVERIFY(pKernel->GetSelectedVolumeIO());
        const QImage image = widget.grab().toImage();
        QCOMPARE(image.pixelColor(200, 75), QColor(198, 208, 221));  // the box below its text
        QCOMPARE(image.pixelColor(200, 8), QColor(0, 0, 255));       // its band
        QCOMPARE(image.pixelColor(40, 10), QColor(198, 208, 221));   // the device square
    }

    // Module 1's previous-result row hides Full Scan; a volume row shows it.
    void DeviceListRows()
    {
        KGuiKernel* pKernel = GetGuiKernel();
        pKernel->SetRecoveryModule(RM_DAMAGED_PARTITION);
        pKernel->SetSelectedVolume(0);
        QCOMPARE(pKernel->SaveResult(RP_FULLSCAN_FILESYSTEM_LIST), 0);
        KDeviceListPage page;
        page.show();
        page.OnEnterPage();
        QTreeWidget* pTree = page.ui.deviceTree;
        QVERIFY(pTree->topLevelItemCount() >= 1);
        QTreeWidgetItem* pResult = pTree->topLevelItem(0);
        QCOMPARE(pResult->data(0, Qt::UserRole).toInt(), int(KDeviceListPage::ROW_PREVIOUS_RESULT));
        QCOMPARE(pResult->text(0), QString("Previous Recovery Result of \"Unformat Recovery\""));
        QCOMPARE(pResult->text(3), QString("Result for Partition:\"blank.img\""));
        pTree->setCurrentItem(pResult);
        QCOMPARE(page.ui.btnOpen->text(), QString("Load Result"));
        QVERIFY(page.ui.btnFullScan->isHidden());
        QCOMPARE(pKernel->GetSelectedVolumeIndex(), -1);
        // Module 2 lists the disk itself.
        pKernel->SetRecoveryModule(RM_LOST_PARTITION);
        page.OnEnterPage();
        QTreeWidgetItem* pDisk = nullptr;
        for (int i = 0; i < pTree->topLevelItemCount(); ++i)
            if (pTree->topLevelItem(i)->text(0) == "blank.img")
                pDisk = pTree->topLevelItem(i);
        QVERIFY(pDisk);
        pTree->setCurrentItem(pDisk);
        QCOMPARE(page.ui.btnOpen->statusTip(), QString("Recover lost and deleted partitions from the selected disk."));
        QVERIFY(page.ui.btnFullScan->isHidden());
    }

    // The requests' refusals: no row, no file-system kind, and a stored file
    // list without a file system.
    void RequestRefusals()
    {
        KGuiKernel* pKernel = GetGuiKernel();
        KRecoveryPage frame;
        frame.show();
        pKernel->SetRecoveryModule(RM_DAMAGED_PARTITION);
        frame.ShowPage(RP_DEVICE_LIST);
        KDeviceListPage* pPage = frame.GetDeviceListPage();
        pPage->ui.deviceTree->clearSelection();
        {
            KBoxes boxes;
            frame.on_device_page_open_button_clicked();
            frame.on_device_page_fullscan_button_clicked();
            QCOMPARE(boxes.texts, (QStringList{"Please select a device you like to recover.",
                                               "Please select a device you like to recover."}));
        }
        // A file list stored without any file system.
        pKernel->SetSelectedVolume(0);
        pKernel->GetFileSystemMgr()->ReleaseAll();
        QCOMPARE(pKernel->SaveResult(RP_FILE_LIST), 0);
        frame.ShowPage(RP_DEVICE_LIST);
        QTreeWidgetItem* pResult = pPage->ui.deviceTree->topLevelItem(0);
        QCOMPARE(pResult->data(0, Qt::UserRole).toInt(), int(KDeviceListPage::ROW_PREVIOUS_RESULT));
        pPage->ui.deviceTree->setCurrentItem(pResult);
        {
            KBoxes boxes;
            frame.on_device_page_open_button_clicked();
            QCOMPARE(boxes.texts, QStringList{"The recovery result holds no file system."});
            QCOMPARE(frame.GetCurrentPage(), int(RP_DEVICE_LIST));
        }
        // No kind to scan: FAT, NTFS and HFS+ are not asked for and nothing else is.
        frame.ShowPage(RP_DEVICE_LIST);
        QTreeWidgetItem* pVolume = nullptr;
        for (int i = 0; i < pPage->ui.deviceTree->topLevelItemCount(); ++i)
            if (pPage->ui.deviceTree->topLevelItem(i)->data(0, Qt::UserRole).toInt() == KDeviceListPage::ROW_VOLUME)
                pVolume = pPage->ui.deviceTree->topLevelItem(i);
        if (pVolume)
        {
            pPage->ui.deviceTree->setCurrentItem(pVolume);
            *pKernel->GetScanOptions() = ScanOptions{0, 0, 0, 0, 0, 0};
            KBoxes boxes;
            frame.on_device_page_fullscan_button_clicked();
            QCOMPARE(boxes.texts, QStringList{"Please specify a file system type to scan the device."});
        }
    }

    // A cancelled full scan asks before its partial result replaces the
    // previous one: No keeps the previous file as it was.
    void CancelledScanKeepsThePreviousResult()
    {
        QTemporaryDir dir;
        QFile image(dir.path() + "/large.img");
        QVERIFY(image.open(QIODevice::WriteOnly) && image.resize(qint64(4) << 30));
        image.close();
        KGuiKernel* pKernel = GetGuiKernel();
        qputenv("QDR_DISK_IMAGES", QFile::encodeName(image.fileName()));
        pKernel->SetRecoveryModule(RM_LOST_PARTITION);
        pKernel->RefreshDevices(nullptr, 0);
        pKernel->SetSelectedVolume(0);
        QCOMPARE(pKernel->SaveResult(RP_FULLSCAN_FILESYSTEM_LIST), 0);
        const QString strResult = pKernel->GetResultDirectory() + "/" + pKernel->GetResultFileName();
        QFile before(strResult);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray previous = before.readAll();
        before.close();

        KRecoveryPage frame;
        frame.show();
        frame.ShowPage(RP_DEVICE_LIST);
        // The disk as a quick scan would have left it: its Full Scan scans it.
        pKernel->SetSelectedVolume(0);
        QVERIFY(pKernel->GetSelectedVolumeIO());
        pKernel->GetQuickScanner()->SetVolumeIO(pKernel->GetSelectedVolumeIO());
        *pKernel->GetScanOptions() = ScanOptions{1, 0, 0, 0, 0, 0};
        // Cancel as soon as the scan dialog shows, then answer every
        // question: Yes to stop, No to replacing the result.
        QStringList texts;
        QTimer timer;
        bool bCancelled = false;
        connect(&timer, &QTimer::timeout, this, [&] {
            if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            {
                texts << pBox->text();
                pBox->button(texts.size() == 1 ? QMessageBox::Yes : QMessageBox::No)->click();
                return;
            }
            for (QWidget* pWidget : QApplication::topLevelWidgets())
                if (auto* pScan = qobject_cast<KFullScanDlg*>(pWidget); pScan && pScan->isVisible() && !bCancelled)
                {
                    bCancelled = true;
                    QTimer::singleShot(0, pScan, &KFullScanDlg::on_btnCancel_clicked);
                }
        });
        timer.start(10);
        frame.on_lostpartition_page_fullscan_button_clicked();
        timer.stop();
        QCOMPARE(texts, (QStringList{"Do you want to stop the scan?",
                                     "The scan was cancelled. Replace the previous recovery result with what was found "
                                     "so far?"}));
        QFile after(strResult);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), previous);
        QCOMPARE(frame.GetCurrentPage(), int(RP_FULLSCAN_FILESYSTEM_LIST));
    }
};

QTEST_MAIN(PagesTest)
#include "Pages_guitest.moc"
