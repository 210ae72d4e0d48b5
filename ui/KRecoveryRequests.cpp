// The requests that carry a recovery forward: Open (Recover, Load Result),
// Full Scan, Show Files on the lost-partition and candidate pages, and Back.
// Each reads the selected row of its page, checks the device, and calls the
// kernel, the volume list, the file systems and the scan dialogs in order.
#include "ui/KRecoveryPage.h"

#include "device/VolumeIO.h"
#include "fsframe/FileNode.h"
#include "fsframe/FileNodes.h"
#include "fsframe/FileSystem.h"
#include "kernel/GuiKernel.h"
#include "ui/KDeviceListPage.h"
#include "ui/KFullScanFileSystemListPage.h"
#include "ui/KLostPartitionListPage.h"
#include "ui/ScanDialogs.h"
#include "ui/WebPages.h"

#include <QMessageBox>
#include <QTreeWidget>

namespace
{
DiskGeometry GeometryOf(IVolumeIO* pVolume)
{
    DiskGeometry geometry{};
    if (!pVolume || pVolume->GetGeometry(&geometry) != 0)
        geometry = DiskGeometry{};
    return geometry;
}

// The first file system of the manager whose type is that kind, or null.
IFileSystem* FirstOfType(KFileSystemMgr* pManager, int nType)
{
    for (int i = 0; i < pManager->GetCount(); ++i)
        if (pManager->GetFileSystemType(i) == nType)
            return pManager->GetFileSystem(i);
    return nullptr;
}

// The RAW tree's "Lost Files" folder, a child of its root, taken out.
void UnlinkRawLostFiles(KNodeTree& tree, IFileSystem* pRaw)
{
    KFileNode* pStore = pRaw ? pRaw->GetFileNode() : nullptr;
    if (!pStore)
        return;
    for (HTreeNode h = tree.GetFirstChild(tree.GetRoot()); h; h = tree.GetNextSibling(h))
    {
        const auto* pRecord = reinterpret_cast<const tagRawFileNode*>(tree.GetRecord(h));
        if (pStore->OwnsRecord(pRecord) && pRecord->nId == 1 && pRecord->nParentId == 0)
        {
            tree.UnlinkNode(h);
            return;
        }
    }
}
}  // namespace

void KRecoveryPage::ShowError(const QString& strText)
{
    QMessageBox::critical(this, tr("Error"), strText, QMessageBox::Ok, QMessageBox::NoButton);
}

void KRecoveryPage::ShowNotice(const QString& strText)
{
    QMessageBox::information(this, tr("Information"), strText, QMessageBox::Ok, QMessageBox::NoButton);
}

bool KRecoveryPage::AskYesNo(const QString& strText)
{
    return QMessageBox::question(this, tr("%1").arg(ProductName()), strText, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::NoButton) == QMessageBox::Yes;
}

QTreeWidgetItem* KRecoveryPage::SelectedRow(QTreeWidget* pTree)
{
    const QList<QTreeWidgetItem*> selected = pTree->selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

void KRecoveryPage::LoadPreviousResult(bool bFromOpen)
{
    KGuiKernel* pKernel = GetGuiKernel();
    u32 nPage = 0;
    const int nStatus = pKernel->LoadResult(&nPage);
    if (nStatus != 0)
    {
        QString strText = tr("Failed to load recovery result.");
        if (nStatus == KGuiKernel::RESULT_NO_VOLUME)
            strText += QStringLiteral("\n") + tr("The result belongs to a disk that is not there.");
        ShowError(strText);
        if (bFromOpen)
            ShowPage(RP_DEVICE_LIST);
        return;
    }
    IFileSystem* pCurrent = pKernel->GetCurrentFileSystem();
    if (nPage == RP_FILE_LIST && !pCurrent)
    {
        // A file list needs the file system it lists.
        ShowError(tr("The recovery result holds no file system."));
        ShowPage(RP_DEVICE_LIST);
        return;
    }
    if (!bFromOpen)
    {
        if (pCurrent)
            pKernel->BuildFileTree(this, pCurrent);
        ShowPage(static_cast<int>(nPage));
        return;
    }
    if (nPage == RP_FILE_LIST)
    {
        const int nModule = pKernel->GetRecoveryModule();
        KFileSystemMgr* pManager = pKernel->GetFileSystemMgr();
        IFileSystem* pRaw = (nModule == RM_DAMAGED_PARTITION || nModule == RM_LOST_PARTITION) &&
                                    pManager->GetCount() > 1
                                ? FirstOfType(pManager, FS_RAW)
                                : nullptr;
        if (pRaw && pRaw != pCurrent)
        {
            // The RAW tree hangs as one folder under the current volume's root.
            pKernel->BuildFileTree(this, pRaw);
            KNodeTree rawTree;
            rawTree.CopyFiltered(pKernel->GetCurrentTree(), nullptr);
            UnlinkRawLostFiles(rawTree, pRaw);
            pKernel->BuildFileTree(this, pCurrent);
            if (KNodeTree* pTree = pKernel->GetCurrentTree())
                pTree->GraftTree(pTree->GetRoot(), &rawTree);
        }
        else
        {
            pKernel->BuildFileTree(this, pCurrent);
        }
        if (nModule == RM_UNDELETE)
            pKernel->SetFileFilter(0, 1, 1);
    }
    ShowPage(static_cast<int>(nPage));
}

void KRecoveryPage::on_device_page_open_button_clicked()
{
    QTreeWidgetItem* pRow = pDeviceListPage ? SelectedRow(pDeviceListPage->ui.deviceTree) : nullptr;
    if (!pRow)
    {
        ShowError(tr("Please select a device you like to recover."));
        return;
    }
    if (pRow->data(0, Qt::UserRole).toInt() == KDeviceListPage::ROW_PREVIOUS_RESULT)
    {
        LoadPreviousResult(true);
        return;
    }
    KGuiKernel* pKernel = GetGuiKernel();
    pKernel->GetFileSystemMgr()->ReleaseAll();
    IVolumeIO* pVolume = pKernel->GetSelectedVolumeIO();
    if (!pVolume)
        return;
    const DiskGeometry geometry = GeometryOf(pVolume);
    if (static_cast<i64>(geometry.u64TotalSectors) <= 0)
    {
        ShowError(tr("Please insert a disc, and then click Refresh list button."));
        return;
    }
    const int nModule = pKernel->GetRecoveryModule();
    if (geometry.nBytesPerSector != 512 && (nModule == RM_UNDELETE || nModule == RM_DAMAGED_PARTITION))
    {
        ShowError(tr("Failed to open the partition. Please use Lost Partition Recovery to full scan the disk."));
        return;
    }
    const tagVolumeInfo* pInfo = pKernel->GetVolumeManager()->GetVolumeInfo(pKernel->GetSelectedVolumeIndex());
    if (nModule == RM_LOST_PARTITION && pInfo && pInfo->nVolumeType == VT_PHYSICAL_DISK)
    {
        QuickScanSelectedDisk();
        return;
    }
    if (nModule == RM_DIGITAL_MEDIA)
        return;
    OpenSelectedVolume();
}

void KRecoveryPage::OpenSelectedVolume()
{
    KGuiKernel* pKernel = GetGuiKernel();
    IVolumeIO* pVolume = pKernel->GetSelectedVolumeIO();
    if (!pVolume)
    {
        ShowError(tr("failed to get volume IO."));
        return;
    }
    const tagVolumeInfo* pEntry = pKernel->GetVolumeManager()->GetVolumeInfo(pVolume->GetIndex());
    const int nPartitionType = pEntry ? pEntry->nPartitionType : PT_UNKNOWN;
    const int nModule = pKernel->GetRecoveryModule();
    if (nModule == RM_UNDELETE && nPartitionType == PT_HFSPLUS)
    {
        ShowNotice(tr("To recover deleted files for HFS+ partition, please use <B>Full Scan</B> function of "
                      "<B>Unformat Recovery</B>."));
        return;
    }
    KFileSystemMgr* pManager = pKernel->GetFileSystemMgr();
    IFileSystem* pFileSystem = nullptr;
    if (nModule == RM_CD_DVD)
    {
        pFileSystem = pManager->Create(FS_CDROM);
    }
    else
    {
        if (nPartitionType == PT_UNKNOWN)
        {
            ShowError(tr("Failed to open the partition. Please use Unformat Recovery to Full Scan the partition."));
            return;
        }
        pFileSystem = pManager->CreateForVolume(pVolume);
    }
    if (!pFileSystem)
    {
        ShowError(tr("Failed to get file system."));
        return;
    }
    pKernel->SetCurrentFileSystem(pFileSystem);
    pFileSystem->SetVolumeIO(pVolume);
    if (pKernel->ReadFiles(this, pFileSystem, -1) != 0)
    {
        ShowError(tr("Failed to open the partition. Please use Unformat Recovery to Full Scan the partition."));
        return;
    }
    pKernel->BuildFileTree(this, pFileSystem);
    if (nModule == RM_UNDELETE)
        pKernel->SetFileFilter(0, 1, 1);
    pKernel->SaveResult(RP_FILE_LIST);
    ShowPage(RP_FILE_LIST);
}

void KRecoveryPage::QuickScanSelectedDisk()
{
    KGuiKernel* pKernel = GetGuiKernel();
    KPartitionQuickScanner* pScanner = pKernel->GetQuickScanner();
    pScanner->Clear();
    IVolumeIO* pDisk = pKernel->GetSelectedVolumeIO();
    if (!pDisk)
    {
        ShowError(tr("failed to get volume IO."));
        return;
    }
    pScanner->SetVolumeIO(pDisk);
    if (GeometryOf(pDisk).nBytesPerSector == 512)
        RunQuickScan(pScanner, this);
    pScanner->SetProgressClient(nullptr);
    if (pScanner->GetCount() > 0)
    {
        pKernel->SaveResult(RP_LOST_PARTITION_LIST);
        ShowPage(RP_LOST_PARTITION_LIST);
        return;
    }
    on_lostpartition_page_fullscan_button_clicked();
}

void KRecoveryPage::on_device_page_fullscan_button_clicked()
{
    QTreeWidgetItem* pRow = pDeviceListPage ? SelectedRow(pDeviceListPage->ui.deviceTree) : nullptr;
    if (!pRow)
    {
        ShowError(tr("Please select a device you like to recover."));
        return;
    }
    if (pRow->data(0, Qt::UserRole).toInt() == KDeviceListPage::ROW_PREVIOUS_RESULT)
    {
        LoadPreviousResult(false);
        return;
    }
    FullScanSelectedVolume();
}

void KRecoveryPage::on_lostpartition_page_fullscan_button_clicked()
{
    // The quick-scanned disk is scanned, also when the list came from a
    // stored result.
    KGuiKernel* pKernel = GetGuiKernel();
    pKernel->SetSelectedVolume(pKernel->GetQuickScanner()->GetVolumeIndex());
    FullScanSelectedVolume();
}

void KRecoveryPage::FullScanSelectedVolume()
{
    KGuiKernel* pKernel = GetGuiKernel();
    IVolumeIO* pVolume = pKernel->GetSelectedVolumeIO();
    if (!pVolume)
        return;
    const DiskGeometry geometry = GeometryOf(pVolume);
    if (static_cast<i64>(geometry.u64TotalSectors) <= 0)
    {
        ShowError(tr("Please insert a disc, and then click Refresh list button."));
        return;
    }
    const ScanOptions* pOptions = pKernel->GetScanOptions();
    std::vector<int> vecKinds;
    if (geometry.nBytesPerSector == 512)
    {
        if (pOptions->bScanFat)
            vecKinds.push_back(FS_FAT32);
        if (pOptions->bScanNtfs)
            vecKinds.push_back(FS_NTFS);
        if (pOptions->bScanHfsPlus)
            vecKinds.push_back(FS_HFSPLUS);
    }
    if (pOptions->bScanIso9660 && pOptions->bScanUdf)
        vecKinds.push_back(FS_CDROM);
    else if (pOptions->bScanRaw)
        vecKinds.push_back(FS_RAW);
    if (vecKinds.empty())
    {
        ShowError(tr("Please specify a file system type to scan the device."));
        return;
    }
    KFileSystemMgr* pManager = pKernel->GetFileSystemMgr();
    pManager->ReleaseAll();
    std::vector<IFileSystem*> vecScanners;
    for (int nKind : vecKinds)
        if (IFileSystem* pScanner = pManager->Create(nKind))
        {
            pScanner->SetVolumeIO(pVolume);
            vecScanners.push_back(pScanner);
        }
    if (vecScanners.empty())
    {
        ShowError(tr("Failed to get file system."));
        return;
    }

    const int nModule = pKernel->GetRecoveryModule();
    const tagVolumeInfo* pEntry = pKernel->GetVolumeManager()->GetVolumeInfo(pKernel->GetSelectedVolumeIndex());
    KBitmap map;
    int nSectorsPerCluster = 0;
    i64 s64Offset = 0;
    const bool bMap = nModule == RM_DIGITAL_MEDIA && pEntry && pEntry->nVolumeType != VT_PHYSICAL_DISK &&
                      loadVolumeUseageBitmap(pVolume, map, nSectorsPerCluster, s64Offset);
    const tagFullScanOutcome outcome =
        RunFullScan(vecScanners, bMap ? &map : nullptr, bMap ? nSectorsPerCluster : 0, bMap ? s64Offset : 0, this);
    if (outcome.u64Unreadable > 0)
        ShowNotice(tr("%1 sectors of the device could not be read; files stored there could not be searched.")
                       .arg(outcome.u64Unreadable));

    IFileSystem* pFirst = vecScanners.front();
    if (nModule == RM_DIGITAL_MEDIA)
    {
        pKernel->SetCurrentFileSystem(pFirst);
        if (pManager->GetFileSystemType(0) == FS_RAW)
            pKernel->BuildRawFileList(pFirst, pFirst, nullptr);
        else
            pKernel->BuildFileTree(this, pFirst);
        SaveScanResult(RP_FILE_LIST, outcome.bCanceled);
        ShowPage(RP_FILE_LIST);
    }
    else if (nModule == RM_CD_DVD)
    {
        pKernel->SetCurrentFileSystem(pFirst);
        pKernel->ReadFiles(this, pFirst, 0);
        pKernel->BuildFileTree(this, pFirst);
        SaveScanResult(RP_FILE_LIST, outcome.bCanceled);
        ShowPage(RP_FILE_LIST);
    }
    else
    {
        SaveScanResult(RP_FULLSCAN_FILESYSTEM_LIST, outcome.bCanceled);
        ShowPage(RP_FULLSCAN_FILESYSTEM_LIST);
    }
}

void KRecoveryPage::SaveScanResult(int nPage, bool bCanceled)
{
    KGuiKernel* pKernel = GetGuiKernel();
    QString strTitle, strTime;
    u32 bIsDisk = 0;
    if (bCanceled && pKernel->ReadResultInfo(strTitle, strTime, &bIsDisk) == 0 &&
        !AskYesNo(tr("The scan was cancelled. Replace the previous recovery result with what was found so far?")))
        return;
    pKernel->SaveResult(nPage);
}

void KRecoveryPage::on_lostpartition_page_showfiles_button_clicked()
{
    QTreeWidgetItem* pRow = pLostPartitionListPage ? SelectedRow(pLostPartitionListPage->ui.treeWidget) : nullptr;
    if (!pRow)
    {
        ShowNotice(tr("Please select a lost partition."));
        return;
    }
    KGuiKernel* pKernel = GetGuiKernel();
    const tagVolumeInfo entry = pKernel->GetQuickScanner()->GetAt(pRow->data(0, Qt::UserRole).toInt());
    KVolumeManager* pVolumes = pKernel->GetVolumeManager();
    IVolumeIO* pReader = nullptr;
    int nIndex = -1;
    if (!entry.vecExtents.empty())
    {
        const tagVolumeExtent extent = entry.vecExtents.front();
        // A partition opened before is opened again from its entry.
        nIndex = pVolumes->FindVolume(VT_LOST_PARTITION, extent.nDeviceType, extent.nDeviceIndex,
                                      extent.u64StartSector);
        const tagVolumeInfo* pKnown = pVolumes->GetVolumeInfo(nIndex);
        if (pKnown && pKnown->u64Sectors == extent.u64Sectors && pKnown->nPartitionType == entry.nPartitionType)
            pReader = pVolumes->GetVolumeIO(nIndex);
        else
            pReader = pVolumes->AddLostPartition(extent.nDeviceIndex, extent.nDeviceType, extent.u64StartSector,
                                                 extent.u64Sectors, entry.nPartitionType, &nIndex);
    }
    if (!pReader || nIndex < 0)
    {
        ShowError(tr("Failed to open the selected lost partition. Please click Full Scan button to full scan the "
                     "disk."));
        return;
    }
    pKernel->SetSelectedVolume(nIndex);
    IFileSystem* pFileSystem = pKernel->GetFileSystemMgr()->CreateForVolume(pReader);
    if (!pFileSystem)
    {
        ShowError(tr("Failed to get file system. Please click Full Scan button to full scan the disk."));
        return;
    }
    pKernel->SetCurrentFileSystem(pFileSystem);
    pFileSystem->SetVolumeIO(pReader);
    if (pKernel->ReadFiles(this, pFileSystem, -1) != 0)
    {
        ShowError(tr("Failed to open the partition. Please click Full Scan button to full scan the disk."));
        return;
    }
    pKernel->BuildFileTree(this, pFileSystem);
    ShowPage(RP_FILE_LIST);
}

void KRecoveryPage::on_fullscan_page_showfiles_button_clicked()
{
    QTreeWidgetItem* pRow = pFullScanListPage ? SelectedRow(pFullScanListPage->ui.treeWidget) : nullptr;
    if (!pRow)
    {
        ShowNotice(tr("Please select a partition."));
        return;
    }
    KGuiKernel* pKernel = GetGuiKernel();
    KFileSystemMgr* pManager = pKernel->GetFileSystemMgr();
    IFileSystem* pFileSystem = pManager->GetFileSystem(pRow->data(0, Qt::UserRole).toInt());
    const int nFound = pRow->data(1, Qt::UserRole).toInt();
    FoundVolumeInfo info{};
    if (!pFileSystem || !pFileSystem->GetFoundVolumeInfo(nFound, &info))
        return;
    IFileSystem* pRaw = FirstOfType(pManager, FS_RAW);
    pKernel->SetCurrentFileSystem(pFileSystem);
    if (pFileSystem != pRaw)
    {
        // A found volume that cannot be read is reported, not shown empty.
        if (pKernel->ReadFiles(this, pFileSystem, nFound) != 0)
        {
            ShowError(tr("Failed to read the files of the selected partition."));
            return;
        }
        pKernel->BuildFileTree(this, pFileSystem);
    }
    if (pRaw)
        pKernel->BuildRawFileList(pFileSystem, pRaw, &info);
    pKernel->SaveResult(RP_FILE_LIST);
    ShowPage(RP_FILE_LIST);
}

void KRecoveryPage::BackToDevices(int bCdOnly)
{
    if (!AskYesNo(tr("Back to devices list?")))
        return;
    LeaveCurrentPage();
    GetGuiKernel()->RefreshDevices(this, bCdOnly);
    ShowPage(RP_DEVICE_LIST);
}

void KRecoveryPage::on_all_pages_back_button_clicked()
{
    KGuiKernel* pKernel = GetGuiKernel();
    KFileSystemMgr* pManager = pKernel->GetFileSystemMgr();
    switch (pKernel->GetRecoveryModule())
    {
    case RM_DAMAGED_PARTITION:
    {
        int nFound = 0;
        IFileSystem* pCurrent = pKernel->GetCurrentFileSystem();
        if (!pCurrent || !pCurrent->GetFoundVolumeCount(&nFound))
            nFound = 0;
        if (nCurrentPage == RP_FILE_LIST && (pManager->GetCount() > 1 || nFound > 1))
        {
            if (AskYesNo(tr("Back to partitions list?")))
                ShowPage(RP_FULLSCAN_FILESYSTEM_LIST);
            return;
        }
        BackToDevices(0);
        return;
    }
    case RM_LOST_PARTITION:
        if (nCurrentPage == RP_FILE_LIST && pManager->GetCount() > 1)
        {
            if (AskYesNo(tr("Back to partitions list?")))
                ShowPage(RP_FULLSCAN_FILESYSTEM_LIST);
            return;
        }
        if ((nCurrentPage == RP_FILE_LIST || nCurrentPage == RP_FULLSCAN_FILESYSTEM_LIST) &&
            pKernel->GetQuickScanner()->GetCount() >= 1)
        {
            if (AskYesNo(tr("Back to lost partitions list?")))
                ShowPage(RP_LOST_PARTITION_LIST);
            return;
        }
        BackToDevices(0);
        return;
    case RM_CD_DVD: BackToDevices(1); return;
    default: BackToDevices(0); return;
    }
}

int KRecoveryPage::loadVolumeUseageBitmap(IVolumeIO* pVolumeIo, KBitmap& bitmap, int& nSectorsPerCluster,
                                          i64& s64ScanningOffset)
{
    return LoadVolumeUsageBitmap(pVolumeIo, bitmap, nSectorsPerCluster, s64ScanningOffset);
}

int KRecoveryPage::loadNtfsPartitionUsageBitmap(i64 s64StartSector, DBR& dbr, IVolumeIO* pVolumeIo, KBitmap& bitmap,
                                                int& nSectorsPerCluster, i64& s64ScanningOffset)
{
    return LoadNtfsUsageBitmap(s64StartSector, dbr, pVolumeIo, bitmap, nSectorsPerCluster, s64ScanningOffset);
}

int KRecoveryPage::loadFat16PartitionUsageBitmap(i64 s64StartSector, DBR& dbr, IVolumeIO* pVolumeIo,
                                                 KBitmap& bitmap, int& nSectorsPerCluster, i64& s64ScanningOffset)
{
    return LoadFat16UsageBitmap(s64StartSector, dbr, pVolumeIo, bitmap, nSectorsPerCluster, s64ScanningOffset);
}

int KRecoveryPage::loadFat32PartitionUsageBitmap(i64 s64StartSector, DBR& dbr, IVolumeIO* pVolumeIo,
                                                 KBitmap& bitmap, int& nSectorsPerCluster, i64& s64ScanningOffset,
                                                 int bBackupDbr)
{
    return LoadFat32UsageBitmap(s64StartSector, dbr, pVolumeIo, bitmap, nSectorsPerCluster, s64ScanningOffset,
                                bBackupDbr);
}
