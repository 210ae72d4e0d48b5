/*
 * Fills the recovery frame's first page with a tree of volumes, laid out to suit the current
 * recovery module. Entering the page clears the kernel's trees, file systems and selection, then
 * lets one method per module set up columns, buttons and rows. A volume row carries its index in
 * the volume manager; selecting it passes that index to the kernel and adapts the button texts.
 * The indexes hold only for the list they were read from, so a refresh of the devices must be
 * followed by entering the page again.
 */
#include "ui/KDeviceListPage.h"

#include "device/TypeNames.h"
#include "filesystems/raw/RawScanMgr.h"
#include "kernel/GuiKernel.h"
#include "ui/KScanSettingDlg.h"
#include "ui/PageSupport.h"

namespace
{
// The lists are searched as plain text by setSelectedRawFileTypes. Adjacent literals are joined
// without a separator, so a piece that is continued has to end in a comma, or two extensions would
// run together.
const char* const LIST_PARTITION_MODULES =
    "odt,ods,odp,odg,odb,doc,xls,ppt,docx,xlsx,pptx,one,pdf,pub,vsd,mpp,zip,rar,cab,jpg,gif,png,bmp,psd,dwg,cdr,tif,mp3,"
    "pst,dbx,mdb,mdf,swf";
const char* const LIST_DIGITAL_MEDIA =
    "jpg,png,psd,dwg,cdr,crw,cr2,nef,dng,raf,kdc,dcr,mrw,orf,ptx,pef,arw,srf,x3f,tif,cam,xcf,rdc,3gp,mp4,m4a,mp3,avi,"
    "mpg,asf,wmv,wma,rm,rmvb,m4b,m4a,mp4,ram,aif,mov,mid";
const char* const LIST_CD_DVD =
    "odt,ods,odp,odg,odb,docx,xlsx,pptx,doc,xls,ppt,one,pdf,pub,vsd,mpp,zip,rar,cab,jpg,gif,png,bmp,psd,dwg,cdr,wmf,psp,"
    "pcx,emf,ico,cur,crw,cr2,nef,dng,raf,kdc,dcr,mrw,orf,ptx,pef,arw,srf,x3f,tif,cam,xcf,rdc,3gp,mp4,m4a,mp3,avi,wav,"
    "mpg,asf,wmv,wma,rm,rmvb,m4b,m4a,mp4,ram,aif,mov,mid,pst,dbx,mdb,mdf,swf";

// Used for partitions and drive letters of whatever kind, not just removable ones; DISK marks
// whole disks.
const QString REMOVABLE = QStringLiteral(":/XJQ/Resources/removabledrv.png");
const QString DISK = QStringLiteral(":/XJQ/Resources/disk.png");

// Scan bytes 0-5 then enabled bytes 6-11, as ScanOptions lays them out.
void SetOptions(const u8 (&abValues)[12])
{
    // Writes through a byte pointer, so it relies on the options beginning with twelve one-byte
    // fields in this order. A field moved or inserted there changes the meaning of the tables
    // below. A shorter table would be filled up with zeros; a longer one does not compile.
    u8* pBytes = reinterpret_cast<u8*>(GetGuiKernel()->GetScanOptions());
    for (int i = 0; i < 12; ++i)
        pBytes[i] = abValues[i];
}

QString Description(IVolumeIO* pVolume)
{
    // Without a reader the text stays empty, so callers can pass pVolumeIo unchecked.
    std::string strDescription;
    if (pVolume)
        pVolume->GetDescription(&strDescription);
    return QString::fromLocal8Bit(strDescription.c_str());
}

QString VolumeTypeName(int nVolumeType)
{
    std::string strName;
    GetVolumeTypeName(nVolumeType, strName);
    return QString::fromUtf8(strName.c_str());
}

// Size of an entry: its sectors by the bytes per sector of its reader.
QString EntrySize(const tagVolumeInfo* pInfo)
{
    // The product needs 64 bits: 8388608 sectors of 512 bytes are 4294967296 bytes, one more than
    // a 32-bit number can hold.
    return SizeText(pInfo->u64Sectors * BytesPerSector(pInfo->pVolumeIo));
}

bool IsVolumeOfList(const tagVolumeInfo* pInfo)
{
    // Whole disks and deleted partitions are not ordinary volumes: the modules that show them pick
    // them out by their own type tests.
    return pInfo->nVolumeType != VT_PHYSICAL_DISK && pInfo->nVolumeType != VT_DELETED_PARTITION &&
           pInfo->nVolumeType != VT_UNSUPPORTED;
}

int FirstDevice(const tagVolumeInfo* pInfo)
{
    // Only the first extent counts, so a volume spread over several disks is placed under the
    // first of them. An entry without extents gives -1, which matches no real device index.
    return pInfo->vecExtents.empty() ? -1 : pInfo->vecExtents.front().nDeviceIndex;
}
}  // namespace

KDeviceListPage::KDeviceListPage(QWidget* pParent) : QWidget(pParent)
{
    // Also connects slots by their names: on_btnRefreshList_clicked is found through the object
    // name btnRefreshList, so renaming either one breaks the connection without a compile error.
    ui.setupUi(this);
    ui.deviceTree->setDropIndicatorShown(false);
    SetIconButton(ui.btnOpen, QStringLiteral(":/XJQ/Resources/next.png"));
    SetIconButton(ui.btnFullScan, QStringLiteral(":/XJQ/Resources/scan.png"));
    SetIconButton(ui.btnBackToMainMenu, QStringLiteral(":/XJQ/Resources/back.png"));
    PlaceButtonPanel(ui.horizontalLayout, ui.leftPanel);
    // Connected by hand because the slot's name says devicelist while the widget is called
    // deviceTree, so the lookup by name in setupUi cannot match them.
    connect(ui.deviceTree, &QTreeWidget::itemSelectionChanged, this,
            &KDeviceListPage::on_devicelist_itemSelectionChanged);
}

void KDeviceListPage::OnEnterPage()
{
    KGuiKernel* pKernel = GetGuiKernel();
    // Puts the kernel back to a state without a job. The current file system is set to null right
    // after ReleaseAll, so that nothing goes on using a released one, and -1 stands for no
    // selected volume.
    pKernel->ResetTrees();
    pKernel->GetFileSystemMgr()->ReleaseAll();
    pKernel->SetCurrentFileSystem(nullptr);
    pKernel->SetSelectedVolume(-1);

    // The modules only hide what they do not need: undelete hides two of these buttons, digital
    // media hides Open. Showing all three first undoes what an earlier module or selection hid.
    for (QWidget* pButton : {static_cast<QWidget*>(ui.btnScanSetting), static_cast<QWidget*>(ui.btnFullScan),
                             static_cast<QWidget*>(ui.btnOpen)})
        pButton->show();
    ui.btnFullScan->setEnabled(true);
    ui.btnOpen->setEnabled(true);
    ui.deviceTree->clear();
    // clear() keeps the header, so the columns are removed too. With a module the switch does not
    // know, the tree then stays entirely empty.
    ui.deviceTree->setColumnCount(0);
    // The button may still read "Load Result" from an earlier selection, and not all modules set
    // its text again.
    ui.btnFullScan->setText(tr("Full Scan"));

    switch (pKernel->GetRecoveryModule())
    {
    case RM_UNDELETE: setUndeleteRecoveryModuleGui(); break;
    case RM_DAMAGED_PARTITION: setCompleteRecoveryModuleGui(); break;
    case RM_LOST_PARTITION: setPartitionRecoveryModuleGui(); break;
    case RM_DIGITAL_MEDIA: setPhotoRecoveryModuleGui(); break;
    case RM_CD_DVD: setCdRecoveryModuleGui(); break;
    default: break;
    }
    // Comes after the switch because it settles the final texts and tips. Nothing is selected in
    // the new tree, hence -1 and the general wording.
    UpdateButtonTexts(-1);
}

void KDeviceListPage::SetColumns(const QStringList& headers, const std::vector<int>& vecWidths, int nCentredColumns)
{
    // The columns must exist before their widths can be set. nCentredColumns counts from the left:
    // 2 centres the headings of columns 0 and 1 and leaves the rest as they are.
    ui.deviceTree->setColumnCount(static_cast<int>(headers.size()));
    ui.deviceTree->setHeaderLabels(headers);
    for (size_t i = 0; i < vecWidths.size(); ++i)
        ui.deviceTree->setColumnWidth(static_cast<int>(i), vecWidths[i]);
    for (int i = 0; i < nCentredColumns; ++i)
        ui.deviceTree->headerItem()->setTextAlignment(i, Qt::AlignHCenter | Qt::AlignVCenter);
}

void KDeviceListPage::AddPreviousResultRow(int nInfoColumn, bool bTypeColumn, bool bDiskIcons)
{
    KGuiKernel* pKernel = GetGuiKernel();
    QString strTitle, strTime;
    u32 bIsDisk = 0;
    // A result other than 0 means there is no earlier result to offer, and the tree simply gets no
    // such row.
    if (pKernel->ReadResultInfo(strTitle, strTime, &bIsDisk) != 0)
        return;
    auto* pItem = new QTreeWidgetItem;
    // Both conditions are needed: a module that does not ask for disk icons describes even the
    // result of a disk as one of a partition.
    const bool bDisk = bDiskIcons && bIsDisk;
    pItem->setIcon(0, QIcon(OverlaidPixmap(bDisk ? DISK : REMOVABLE, QStringLiteral(":/XJQ/Resources/pause.png"))));
    pItem->setText(0, tr("Previous Recovery Result of \"%1\"").arg(pKernel->GetModuleName()));
    if (bTypeColumn)
        pItem->setText(1, tr("Recovery Result"));
    // nInfoColumn must be the index of the Information column that the caller passed to
    // SetColumns: 2 without a Type column, 3 with one.
    pItem->setText(nInfoColumn, bDisk ? tr("Result for Disk:\"%1\"").arg(strTitle)
                                      : tr("Result for Partition:\"%1\"").arg(strTitle));
    // Marks the row's kind only. There is no volume index in column 1, so the kind has to be
    // checked before an index is read.
    pItem->setData(0, Qt::UserRole, ROW_PREVIOUS_RESULT);
    ui.deviceTree->insertTopLevelItem(0, pItem);
}

QTreeWidgetItem* KDeviceListPage::AddVolumeRow(QTreeWidgetItem* pParent, int nIndex, const QString& strIcon,
                                               const QStringList& texts, int nSizeColumn)
{
    // Without a parent the row is appended at the top level of the tree; with one it becomes that
    // row's child. The parent owns it either way.
    auto* pItem = pParent ? new QTreeWidgetItem(pParent) : new QTreeWidgetItem(ui.deviceTree);
    pItem->setIcon(0, QIcon(QPixmap(strIcon)));
    for (int i = 0; i < texts.size(); ++i)
        pItem->setText(i, texts[i]);
    // A negative nSizeColumn leaves the alignment alone, as the CD/DVD list does.
    if (nSizeColumn >= 0)
        pItem->setTextAlignment(nSizeColumn, Qt::AlignHCenter | Qt::AlignVCenter);
    pItem->setData(0, Qt::UserRole, ROW_VOLUME);
    // The index is that of the volume manager, not the position in the tree. The two differ as
    // soon as an entry is skipped or nested.
    pItem->setData(1, Qt::UserRole, nIndex);
    return pItem;
}

void KDeviceListPage::setUndeleteRecoveryModuleGui()
{
    SetColumns({tr("Drive"), tr("Capacity"), tr("Information")}, {200, 80, 160}, 2);
    ui.listLabel->setText(tr("Select the drive you like to recover:"));
    ui.btnOpen->setText(tr("Recover"));
    ui.btnScanSetting->hide();
    ui.btnFullScan->hide();
    AddPreviousResultRow(2, false, false);
    KVolumeManager* pVolumes = GetGuiKernel()->GetVolumeManager();
    for (int i = 0; i < pVolumes->GetVolumeCount(); ++i)
    {
        const tagVolumeInfo* pInfo = pVolumes->GetVolumeInfo(i);
        // Entries without a name are left out here, whereas the damaged-partition module lists
        // them too.
        if (!pInfo || !IsVolumeOfList(pInfo) || pInfo->strName.empty())
            continue;
        AddVolumeRow(nullptr, i, REMOVABLE,
                     {KGuiKernel::FormatVolumeTitle(pInfo), EntrySize(pInfo), Description(pInfo->pVolumeIo)}, 1);
    }
}

void KDeviceListPage::setCompleteRecoveryModuleGui()
{
    setSelectedRawFileTypes(LIST_PARTITION_MODULES);
    // Sets scan bytes 0, 1, 4 and 5 and enabled bytes 6, 7, 8 and 11. Entering the page writes all
    // twelve anew.
    SetOptions({1, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1});
    SetColumns({tr("Volume"), tr("Type"), tr("Capacity"), tr("Information")}, {200, 120, 80, 160}, 3);
    ui.listLabel->setText(tr("Select the partition you like to recover:"));
    ui.btnOpen->setText(tr("Open"));
    AddPreviousResultRow(3, true, false);
    KVolumeManager* pVolumes = GetGuiKernel()->GetVolumeManager();
    for (int i = 0; i < pVolumes->GetVolumeCount(); ++i)
    {
        const tagVolumeInfo* pInfo = pVolumes->GetVolumeInfo(i);
        if (!pInfo || !IsVolumeOfList(pInfo))
            continue;
        AddVolumeRow(nullptr, i, REMOVABLE,
                     {KGuiKernel::FormatVolumeTitle(pInfo), VolumeTypeName(pInfo->nVolumeType), EntrySize(pInfo),
                      Description(pInfo->pVolumeIo)},
                     2);
    }
}

void KDeviceListPage::setPartitionRecoveryModuleGui()
{
    setSelectedRawFileTypes(LIST_PARTITION_MODULES);
    SetOptions({1, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1});
    SetColumns({tr("Device"), tr("Type"), tr("Capacity"), tr("Information")}, {200, 120, 80, 160}, 3);
    ui.listLabel->setText(tr("Select the Device you like to recover:"));
    ui.btnOpen->setText(tr("Recover"));
    ui.btnFullScan->hide();
    AddPreviousResultRow(3, true, true);
    KVolumeManager* pVolumes = GetGuiKernel()->GetVolumeManager();
    for (int i = 0; i < pVolumes->GetVolumeCount(); ++i)
    {
        const tagVolumeInfo* pDisk = pVolumes->GetVolumeInfo(i);
        if (!pDisk || pDisk->nVolumeType != VT_PHYSICAL_DISK)
            continue;
        // Only three texts for four columns: the description already stands in the first one, so
        // Information stays empty for a disk.
        QTreeWidgetItem* pDiskRow =
            AddVolumeRow(nullptr, i, DISK,
                         {Description(pDisk->pVolumeIo), VolumeTypeName(pDisk->nVolumeType), EntrySize(pDisk)}, 2);
        for (int j = 0; j < pVolumes->GetVolumeCount(); ++j)
        {
            const tagVolumeInfo* pPart = pVolumes->GetVolumeInfo(j);
            // Only deleted partitions whose first extent lies on this disk go below it; partitions
            // that still exist do not appear in this module.
            if (!pPart || pPart->nVolumeType != VT_DELETED_PARTITION || FirstDevice(pPart) != FirstDevice(pDisk))
                continue;
            QTreeWidgetItem* pRow =
                AddVolumeRow(pDiskRow, j, REMOVABLE,
                             {KGuiKernel::FormatVolumeTitle(pPart), VolumeTypeName(pPart->nVolumeType),
                              EntrySize(pPart), Description(pPart->pVolumeIo)},
                             2);
            // The colour is set per column, so all four have to be covered for the whole row to
            // turn red.
            for (int c = 0; c < 4; ++c)
                pRow->setForeground(c, QColor(255, 0, 0));
        }
    }
    // Only affects rows that already exist, so it has to follow the loops.
    ui.deviceTree->expandAll();
}

void KDeviceListPage::setPhotoRecoveryModuleGui()
{
    setSelectedRawFileTypes(LIST_DIGITAL_MEDIA);
    // Of the twelve bytes only scan byte 4 is set.
    SetOptions({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    SetColumns({tr("Drive"), tr("Capacity"), tr("Information")}, {200, 80, 160}, 2);
    ui.listLabel->setText(tr("Select the Device you like to recover:"));
    // This module works through Full Scan alone, which is also the button that loads an earlier
    // result.
    ui.btnOpen->hide();
    AddPreviousResultRow(2, false, true);
    KVolumeManager* pVolumes = GetGuiKernel()->GetVolumeManager();
    // One flag per volume index, set when the volume is placed under a disk. If volume 2 is listed
    // there, vecShown[2] keeps the last loop from adding it again at the top level.
    std::vector<bool> vecShown(static_cast<size_t>(pVolumes->GetVolumeCount()), false);
    for (int i = 0; i < pVolumes->GetVolumeCount(); ++i)
    {
        const tagVolumeInfo* pDisk = pVolumes->GetVolumeInfo(i);
        if (!pDisk || pDisk->nVolumeType != VT_PHYSICAL_DISK)
            continue;
        QTreeWidgetItem* pDiskRow =
            AddVolumeRow(nullptr, i, DISK, {Description(pDisk->pVolumeIo), EntrySize(pDisk)}, 1);
        for (int j = 0; j < pVolumes->GetVolumeCount(); ++j)
        {
            const tagVolumeInfo* pPart = pVolumes->GetVolumeInfo(j);
            if (!pPart || !IsVolumeOfList(pPart) || pPart->strName.empty() || FirstDevice(pPart) != FirstDevice(pDisk))
                continue;
            AddVolumeRow(pDiskRow, j, REMOVABLE,
                         {KGuiKernel::FormatVolumeTitle(pPart), EntrySize(pPart), Description(pPart->pVolumeIo)}, 1);
            vecShown[static_cast<size_t>(j)] = true;
        }
    }
    // Drive letters of their own; one already under its disk is not shown twice.
    for (int i = 0; i < pVolumes->GetVolumeCount(); ++i)
    {
        const tagVolumeInfo* pInfo = pVolumes->GetVolumeInfo(i);
        int nDeviceType = -1;
        // The order of the tests matters: the entry and its reader are checked for null before the
        // reader is asked for its type. A reader that cannot tell its type is skipped.
        if (!pInfo || vecShown[static_cast<size_t>(i)] || !pInfo->pVolumeIo ||
            pInfo->pVolumeIo->GetDeviceType(&nDeviceType) != 0 || nDeviceType != DT_LOGICAL_DRIVE)
            continue;
        AddVolumeRow(nullptr, i, REMOVABLE,
                     {KGuiKernel::FormatVolumeTitle(pInfo), EntrySize(pInfo), Description(pInfo->pVolumeIo)}, 1);
    }
    ui.deviceTree->expandAll();
}

void KDeviceListPage::setCdRecoveryModuleGui()
{
    setSelectedRawFileTypes(LIST_CD_DVD);
    SetOptions({0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
    // No column is centred here. There is no row for an earlier result either, which is why the
    // selection handler has nothing to do for one in this module.
    SetColumns({tr("Device"), tr("Capacity"), tr("Drive Letter")}, {280, 100, 100}, 0);
    ui.listLabel->setText(tr("Please insert a disk to CD/DVD drive, and then click \"Refresh list\" button."));
    ui.btnOpen->setText(tr("Open"));
    KVolumeManager* pVolumes = GetGuiKernel()->GetVolumeManager();
    for (int i = 0; i < pVolumes->GetVolumeCount(); ++i)
    {
        const tagVolumeInfo* pInfo = pVolumes->GetVolumeInfo(i);
        if (!pInfo || pInfo->nVolumeType != VT_CDROM_DRIVE)
            continue;
        AddVolumeRow(nullptr, i, QStringLiteral(":/XJQ/Resources/cddrive.png"),
                     {Description(pInfo->pVolumeIo), pInfo->u64Sectors == 0 ? tr("(No Disc)") : EntrySize(pInfo),
                      QString::fromLocal8Bit(pInfo->strName.c_str())},
                     -1);
    }
}

void KDeviceListPage::setSelectedRawFileTypes(const char* pszExtName)
{
    // A null list is treated as an empty one, which switches off every type that has an extension.
    const std::string strList = pszExtName ? pszExtName : "";
    KRawScanMgr registry;
    for (int i = 0; i < registry.GetTypeCount(); ++i)
    {
        tagRawFileType type;
        if (!registry.GetType(i, type))
            continue;
        // A plain, case-sensitive search for text, not for whole entries: "docx" in the list would
        // also enable a type "doc". Types not found are switched off explicitly, so nothing
        // remains from the module used before. For example, "wav" is on for CD/DVD and off for the
        // partition modules.
        registry.SetTypeEnabled(i, strList.find(type.strExtension) != std::string::npos ? 1 : 0);
    }
}

void KDeviceListPage::UpdateButtonTexts(int nSelected)
{
    KGuiKernel* pKernel = GetGuiKernel();
    const int nModule = pKernel->GetRecoveryModule();
    KVolumeManager* pVolumes = pKernel->GetVolumeManager();
    // An index of -1 or one past the end gives null, which leads to the wording for no selection.
    const tagVolumeInfo* pSelected =
        nSelected >= 0 && nSelected < pVolumes->GetVolumeCount() ? pVolumes->GetVolumeInfo(nSelected) : nullptr;
    switch (nModule)
    {
    case RM_UNDELETE:
        ui.btnOpen->setText(tr("Recover"));
        ui.btnOpen->setStatusTip(tr("Recover deleted files and folders from the selected partition."));
        ui.buttonLabel->setText(tr("Click \"Recover\" when you select a device."));
        break;
    case RM_DAMAGED_PARTITION:
        ui.btnOpen->setText(tr("Open"));
        ui.btnOpen->setStatusTip(tr("Open the selected partition. This function could open some of partitions that "
                                    "cannot be identified by Windows."));
        ui.btnFullScan->setStatusTip(tr("Full scan the selected partition to search lost/deleted files."));
        // Selecting the earlier result hides this button in this module, so moving on to a volume
        // has to bring it back.
        ui.btnFullScan->show();
        ui.buttonLabel->setText(tr("Click \"Open\" or \"Full Scan\" button when you select the device."));
        break;
    case RM_LOST_PARTITION:
        ui.btnOpen->setText(tr("Recover"));
        // The same button does two jobs: on a disk it looks for partitions, on a partition found
        // before it recovers files. The tip tells which.
        if (pSelected && pSelected->nVolumeType == VT_PHYSICAL_DISK)
            ui.btnOpen->setStatusTip(tr("Recover lost and deleted partitions from the selected disk."));
        else if (pSelected)
            ui.btnOpen->setStatusTip(tr("Recover files from the lost/deleted partition."));
        else
            ui.btnOpen->setStatusTip(tr("Recover lost and deleted partitions from the selected device."));
        ui.buttonLabel->setText(tr("Click \"Recover\" button when you select the device."));
        break;
    case RM_DIGITAL_MEDIA:
        // Puts the text back after the row of the earlier result changed it to "Load Result".
        ui.btnFullScan->setText(tr("Full Scan"));
        ui.btnFullScan->setStatusTip(tr("Full scan the selected device to search photos, videos, and audios."));
        ui.buttonLabel->setText(tr("Click \"Full Scan\" button when you select the device."));
        break;
    case RM_CD_DVD:
        ui.btnOpen->setText(tr("Open"));
        ui.btnOpen->setStatusTip(tr("Open the selected CD/DVD disk."));
        ui.btnFullScan->setText(tr("Full Scan"));
        ui.btnFullScan->setStatusTip(tr("Full scan the selected CD/DVD disk to search lost/deleted files."));
        ui.buttonLabel->setText(tr("Click \"Open\" or \"Full Scan\" button when you select the device."));
        break;
    default: break;
    }
}

void KDeviceListPage::on_devicelist_itemSelectionChanged()
{
    const QList<QTreeWidgetItem*> selected = ui.deviceTree->selectedItems();
    // An emptied selection, as clear() can cause, changes neither the kernel's volume nor the
    // buttons; OnEnterPage resets both itself.
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* pItem = selected.front();
    KGuiKernel* pKernel = GetGuiKernel();
    if (pItem->data(0, Qt::UserRole).toInt() == ROW_VOLUME)
    {
        const int nIndex = pItem->data(1, Qt::UserRole).toInt();
        pKernel->SetSelectedVolume(nIndex);
        UpdateButtonTexts(nIndex);
        return;
    }
    // The earlier result belongs to no listed volume, so an index from a previous selection must
    // not remain in the kernel.
    pKernel->SetSelectedVolume(-1);
    const int nModule = pKernel->GetRecoveryModule();
    if (nModule == RM_CD_DVD)
        return;
    // Open is hidden in this module, so Full Scan takes over loading the result. Elsewhere Open
    // does it, and Full Scan has to be hidden only for damaged partitions, as the other modules
    // that get here hid it when they filled the page.
    if (nModule == RM_DIGITAL_MEDIA)
    {
        ui.btnFullScan->setText(tr("Load Result"));
        ui.btnFullScan->setStatusTip(tr("Load previous scan results."));
    }
    else
    {
        ui.btnOpen->setText(tr("Load Result"));
        ui.btnOpen->setStatusTip(tr("Load previous scan results."));
        if (nModule == RM_DAMAGED_PARTITION)
            ui.btnFullScan->hide();
    }
    ui.buttonLabel->setText(tr("Click the \"Load Result\" button to load previous recovery results."));
}

void KDeviceListPage::on_btnRefreshList_clicked()
{
    // Only the CD/DVD module passes 1, which makes the kernel list CD/DVD drives in place of the
    // other devices.
    GetGuiKernel()->RefreshDevices(this, GetGuiKernel()->GetRecoveryModule() == RM_CD_DVD ? 1 : 0);
    // The rows hold indexes into the old list, so the page is filled again at once. The call goes
    // through the interface, where OnEnterPage is public.
    static_cast<ITablePage*>(this)->OnEnterPage();
}

void KDeviceListPage::on_btnScanSetting_clicked()
{
    // Blocks until the dialog is closed. Changes to the kernel's scan options last only until the
    // page is entered again, a refresh included, because the modules that show this button then
    // write their own values.
    KScanSettingDlg dialog(this);
    dialog.exec();
}
