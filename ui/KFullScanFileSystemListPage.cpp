#include "ui/KFullScanFileSystemListPage.h"

#include "kernel/GuiKernel.h"
#include "ui/PageSupport.h"

#include <algorithm>
#include <cstdint>

KFullScanFileSystemListPage::KFullScanFileSystemListPage(QWidget* pParent) : QWidget(pParent)
{
    ui.setupUi(this);
    SetIconButton(ui.btnShowFiles, QStringLiteral(":/XJQ/Resources/next.png"));
    SetIconButton(ui.btnBack, QStringLiteral(":/XJQ/Resources/back.png"));
    PlaceButtonPanel(ui.horizontalLayout, ui.leftPanel);
    connect(ui.treeWidget, &QTreeWidget::itemSelectionChanged, this,
            &KFullScanFileSystemListPage::onItemSelectionChanged);
}

QString KFullScanFileSystemListPage::TableTypeName(u32 nPartitionType)
{
    switch (nPartitionType)
    {
    case 0: return QStringLiteral("RAW");
    case 1: return QStringLiteral("FAT12");
    case 4:
    case 6:
    case 14: return QStringLiteral("FAT16");
    case 7: return QStringLiteral("NTFS");
    case 11:
    case 12: return QStringLiteral("FAT32");
    case 175: return QStringLiteral("HFS+");
    default: return QString();
    }
}

void KFullScanFileSystemListPage::RankEntries(std::vector<FoundVolumeEntry>& vecEntries)
{
    std::sort(vecEntries.begin(), vecEntries.end(), [](const FoundVolumeEntry& a, const FoundVolumeEntry& b) {
        return static_cast<i32>(a.info.nScore) > static_cast<i32>(b.info.nScore);
    });
    const auto raw = std::find_if(vecEntries.begin(), vecEntries.end(),
                                  [](const FoundVolumeEntry& entry) { return entry.info.nPartitionType == 0; });
    if (raw != vecEntries.end() && raw - vecEntries.begin() >= 8)
    {
        const FoundVolumeEntry entry = *raw;
        vecEntries.erase(raw);
        vecEntries.insert(vecEntries.begin() + 6, entry);
    }
}

i32 KFullScanFileSystemListPage::MaxScoreOf(const std::vector<FoundVolumeEntry>& vecEntries)
{
    i32 nMax = 0;
    for (const FoundVolumeEntry& entry : vecEntries)
        nMax = std::max(nMax, static_cast<i32>(entry.info.nScore));
    return nMax > INT32_MAX - 10 ? INT32_MAX : nMax + 10;
}

void KFullScanFileSystemListPage::OnEnterPage()
{
    KGuiKernel* pKernel = GetGuiKernel();
    IVolumeIO* pVolume = pKernel->GetSelectedVolumeIO();
    std::string strDescription;
    int nVolumeType = 0;
    if (pVolume)
    {
        pVolume->GetDescription(&strDescription);
        if (pVolume->GetVolumeType(&nVolumeType) != 0)
            nVolumeType = 0;
    }
    const u32 nBytesPerSector = BytesPerSector(pVolume);
    const tagVolumeInfo* pEntry = pKernel->GetVolumeManager()->GetVolumeInfo(pKernel->GetSelectedVolumeIndex());
    if (nVolumeType == VT_PHYSICAL_DISK)
        ui.partLayoutInfo->setText(tr("%1 \"%2\".").arg(tr("Partitions layout on the disk"),
                                                       QString::fromLocal8Bit(strDescription.c_str())));
    else
        ui.partLayoutInfo->setText(
            tr("%1 \"%2\".").arg(tr("Partitions layout on the partition"), KGuiKernel::FormatVolumeTitle(pEntry)));

    const QStringList headers = {tr("Partition"), tr("Label"),       tr("Start LBA"),    tr("Size"),
                                 tr("Suggested"), tr("Files Match"), tr("Folders Match")};
    const int anWidths[] = {160, 100, 100, 80, 80, 80, 90};
    ui.treeWidget->clear();
    ui.treeWidget->setColumnCount(7);
    ui.treeWidget->setHeaderLabels(headers);
    for (int i = 0; i < 7; ++i)
        ui.treeWidget->setColumnWidth(i, anWidths[i]);
    ui.treeWidget->headerItem()->setTextAlignment(1, Qt::AlignHCenter | Qt::AlignVCenter);

    std::vector<FoundVolumeEntry> vecEntries;
    KFileSystemMgr* pManager = pKernel->GetFileSystemMgr();
    for (int i = 0; i < pManager->GetCount(); ++i)
    {
        IFileSystem* pFileSystem = pManager->GetFileSystem(i);
        int nCount = 0;
        if (!pFileSystem || !pFileSystem->GetFoundVolumeCount(&nCount))
            continue;
        for (int j = 0; j < nCount; ++j)
        {
            FoundVolumeEntry entry{i, j, {}};
            if (!pFileSystem->GetFoundVolumeInfo(j, &entry.info))
                continue;
            entry.info.szLabel[sizeof entry.info.szLabel - 1] = 0;
            vecEntries.push_back(entry);
        }
    }
    nMaxScore = MaxScoreOf(vecEntries);
    RankEntries(vecEntries);

    ui.treeWidget->clear();
    const QIcon icon(QPixmap(QStringLiteral(":/XJQ/Resources/removabledrv.png")));
    QFont boldFont = font();
    boldFont.setBold(true);
    int nRow = 1;
    for (const FoundVolumeEntry& entry : vecEntries)
    {
        const FoundVolumeInfo& info = entry.info;
        auto* pItem = new QTreeWidgetItem(ui.treeWidget);
        pItem->setIcon(0, icon);
        pItem->setText(0, tr("Partition %1 %2").arg(nRow++).arg(TableTypeName(info.nPartitionType)));
        pItem->setData(0, Qt::UserRole, entry.nFileSystemIndex);
        pItem->setText(1, QString::fromLocal8Bit(info.szLabel));
        pItem->setTextAlignment(1, Qt::AlignHCenter | Qt::AlignVCenter);
        pItem->setData(1, Qt::UserRole, entry.nFoundIndex);
        pItem->setText(2, tr("%1").arg(info.u64StartSector));
        pItem->setText(3, tr("%1").arg(SizeText(info.u64Sectors * nBytesPerSector)));
        const i32 nScore = static_cast<i32>(info.nScore);
        if (nScore > 0)
            pItem->setText(4, tr("%1%").arg(static_cast<int>(static_cast<double>(nScore) / nMaxScore * 100.0)));
        pItem->setText(5, tr("%1").arg(info.nFiles));
        pItem->setText(6, tr("%1").arg(info.nFolders));
        if (info.nPartitionType == 0)
            for (int c = 0; c < 7; ++c)
            {
                pItem->setFont(c, boldFont);
                pItem->setForeground(c, QColor(0, 0, 255));
            }
    }
    ui.partLayout->SetPartition(QString(), QString(), -1, 0, 0.0);
}

void KFullScanFileSystemListPage::onItemSelectionChanged()
{
    const QList<QTreeWidgetItem*> selected = ui.treeWidget->selectedItems();
    if (selected.isEmpty())
    {
        ui.partLayout->SetPartition(QString(), QString(), -1, 0, 0.0);
        return;
    }
    QTreeWidgetItem* pItem = selected.front();
    IFileSystem* pFileSystem = GetGuiKernel()->GetFileSystemMgr()->GetFileSystem(pItem->data(0, Qt::UserRole).toInt());
    FoundVolumeInfo info{};
    if (!pFileSystem || !pFileSystem->GetFoundVolumeInfo(pItem->data(1, Qt::UserRole).toInt(), &info))
    {
        ui.partLayout->SetPartition(QString(), QString(), -1, 0, 0.0);
        return;
    }
    const QString strFs = info.nPartitionType == 0 ? tr("RAW") : FsTypeName(static_cast<int>(info.nPartitionType));
    const double dRank = static_cast<double>(static_cast<i32>(info.nScore)) / nMaxScore * 100.0;
    ui.partLayout->SetPartition(pItem->text(0), strFs, static_cast<i64>(info.u64StartSector), info.u64Sectors, dRank);
}
