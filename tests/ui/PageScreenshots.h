// The recovery pages grabbed over the demo disk: the device list with a
// previous result, the scan settings dialog, the lost partitions of a copy
// of the disk whose MBR is zeroed, the full-scan candidates with the layout
// bar, and the file list.
#pragma once

#include "kernel/GuiKernel.h"
#include "ui/KDeviceListPage.h"
#include "ui/KFileListPage.h"
#include "ui/KFullScanFileSystemListPage.h"
#include "ui/KHomePage.h"
#include "ui/KLostPartitionListPage.h"
#include "ui/KRecoveryPage.h"
#include "ui/KScanSettingDlg.h"
#include "ui/Velmorin.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace page_screenshots
{
// The first row whose column holds strText.
inline QTreeWidgetItem* RowWith(QTreeWidget* pTree, int nColumn, const QString& strText)
{
    for (QTreeWidgetItemIterator it(pTree); *it; ++it)
        if ((*it)->text(nColumn).contains(strText))
            return *it;
    return nullptr;
}

template <typename TSave>
void Shoot(const QString& strDir, const QString& strDemoImage, TSave save)
{
    QTemporaryDir work;
    GetGuiKernel()->SetResultDirectory(work.path());
    // A copy of the demo disk without its MBR, for the quick scan.
    const QString strLost = work.path() + "/lost-demo.img";
    if (QFile::copy(strDemoImage, strLost))
    {
        QFile lost(strLost);
        if (lost.open(QIODevice::ReadWrite))
            lost.write(QByteArray(512, '\0'));
    }
    qputenv("QDR_DISK_IMAGES", QFile::encodeName(strDemoImage + ":" + strLost));

    Velmorin window;
    window.adjustSize();
    window.show();
    KRecoveryPage* pFrame = window.GetRecoveryPage();

    // Damaged Partition: open the FAT32 partition, the file list.
    window.GetHomePage()->ui.btnCompleteRecovery->click();
    QTreeWidget* pDevices = pFrame->GetDeviceListPage()->ui.deviceTree;
    if (QTreeWidgetItem* pRow = RowWith(pDevices, 0, "FAT32"))
    {
        pDevices->setCurrentItem(pRow);
        save(&window, strDir, "page-device-list-selected.png");
        pFrame->GetDeviceListPage()->ui.btnOpen->click();
        save(&window, strDir, "page-file-list.png");
        pFrame->ShowPage(RP_DEVICE_LIST);
        save(&window, strDir, "page-device-list-result.png");
    }
    {
        KScanSettingDlg settings(&window);
        settings.show();
        if (QTreeWidgetItem* pPictures = settings.ui.treeWidget->topLevelItem(2))
            pPictures->setExpanded(true);
        save(&settings, strDir, "scan-settings.png");
    }
    // Full scan of the FAT32 partition: the candidates, one selected.
    if (QTreeWidgetItem* pRow = RowWith(pDevices, 0, "FAT32"))
    {
        pDevices->setCurrentItem(pRow);
        pFrame->GetDeviceListPage()->ui.btnFullScan->click();
        QTreeWidget* pCandidates = pFrame->GetFullScanListPage()->ui.treeWidget;
        if (pCandidates->topLevelItemCount() > 0)
            pCandidates->setCurrentItem(pCandidates->topLevelItem(0));
        save(&window, strDir, "page-candidates.png");
    }
    // Back on the device list, Home asks nothing.
    pFrame->ShowPage(RP_DEVICE_LIST);
    pFrame->ui.btnHome->click();

    // Lost Partition on the copy without an MBR: the lost partitions.
    window.GetHomePage()->ui.btnPartitionRecovery->click();
    save(&window, strDir, "page-device-list-lost-partition.png");
    if (QTreeWidgetItem* pRow = RowWith(pDevices, 0, "lost-demo.img"))
    {
        pDevices->setCurrentItem(pRow);
        pFrame->GetDeviceListPage()->ui.btnOpen->click();
        save(&window, strDir, "page-lost-partitions.png");
    }
    pFrame->LeaveCurrentPage();
    GetGuiKernel()->SetResultDirectory(QString());
}
}  // namespace page_screenshots
