#include "ui/KLostPartitionListPage.h"

#include "kernel/GuiKernel.h"
#include "ui/PageSupport.h"

KLostPartitionListPage::KLostPartitionListPage(QWidget* pParent) : QWidget(pParent)
{
    ui.setupUi(this);
    SetIconButton(ui.btnShowFiles, QStringLiteral(":/XJQ/Resources/next.png"));
    SetIconButton(ui.btnFullScan, QStringLiteral(":/XJQ/Resources/scan.png"));
    SetIconButton(ui.btnBack, QStringLiteral(":/XJQ/Resources/back.png"));
    PlaceButtonPanel(ui.horizontalLayout, ui.leftPanel);
}

QString KLostPartitionListPage::PartitionName(const tagVolumeInfo& info)
{
    const QString strFs = FsTypeName(info.nPartitionType);
    if (info.strLabel.empty())
        return tr("Lost(%1)").arg(strFs);
    return tr("Lost(%1,%2)").arg(QString::fromLocal8Bit(info.strLabel.c_str()), strFs);
}

void KLostPartitionListPage::OnEnterPage()
{
    KGuiKernel* pKernel = GetGuiKernel();
    pKernel->GetFileSystemMgr()->ReleaseAll();
    // The list belongs to the quick-scanned disk, also after a lost partition
    // of it was opened.
    KPartitionQuickScanner* pScanner = pKernel->GetQuickScanner();
    if (pScanner->GetVolumeIndex() >= 0)
        pKernel->SetSelectedVolume(pScanner->GetVolumeIndex());
    IVolumeIO* pDisk = pKernel->GetSelectedVolumeIO();
    std::string strDescription;
    if (pDisk)
        pDisk->GetDescription(&strDescription);
    ui.listInfoLabel->setText(tr("%1 \"%2\".")
                                  .arg(tr("The following lost partitions were found during the quick scan on disk"),
                                       QString::fromLocal8Bit(strDescription.c_str())));
    ui.treeWidget->clear();
    ui.treeWidget->setColumnCount(3);
    ui.treeWidget->setHeaderLabels({tr("Partition"), tr("Capacity"), QString()});
    const int awWidths[] = {220, 120, 10};
    for (int i = 0; i < 3; ++i)
        ui.treeWidget->setColumnWidth(i, awWidths[i]);
    ui.treeWidget->headerItem()->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
    ui.treeWidget->headerItem()->setTextAlignment(1, Qt::AlignHCenter | Qt::AlignVCenter);

    const u32 nBytesPerSector = BytesPerSector(pDisk);
    const QIcon icon(QPixmap(QStringLiteral(":/XJQ/Resources/removabledrv.png")));
    for (int i = 0; i < pScanner->GetCount(); ++i)
    {
        const tagVolumeInfo& info = pScanner->GetAt(i);
        auto* pItem = new QTreeWidgetItem(ui.treeWidget);
        pItem->setIcon(0, icon);
        pItem->setText(0, PartitionName(info));
        pItem->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
        pItem->setData(0, Qt::UserRole, i);
        pItem->setText(1, SizeText(info.u64Sectors * nBytesPerSector));
        pItem->setTextAlignment(1, Qt::AlignHCenter | Qt::AlignVCenter);
    }
}
