#include "ui/KScanSettingDlg.h"

#include "browser/FileIconProvider.h"
#include "filesystems/raw/RawScanMgr.h"
#include "kernel/GuiKernel.h"

#include <QMessageBox>

namespace
{
struct tagCategory
{
    const char* pszName;
    const char* pszExtensions;  // searched as one text; empty takes every type
};

const tagCategory CATEGORIES[] = {
    {"Document", "odt,ods,odp,odg,odb,docx,xlsx,pptx,doc,xls,ppt,one,pdf,pub,vsd,mpp"},
    {"Acrchive", "zip,rar,cab"},
    {"Graphics/Picture",
     "jpg,gif,png,bmp,psd,dwg,cdr,wmf,psp,pcx,emf,ico,cur,crw,cr2,nef,dng,raf,kdc,dcr,mrw,orf,ptx,pef,arw,srf,x3f,tif,"
     "cam,xcf,rdc,"},
    {"Audio/Video", "3gp,mp4,m4a,mp3,avi,wav,mpg,asf,wmv,wma,rm,rmvb,m4b,m4a,mp4,ram,aif,mov,mid"},
    {"E-mail", "pst,dbx"},
    {"Database", "mdb,mdf"},
    {"Other files", ""},
};

QIcon FolderIcon()
{
    return QIcon(*GetSmallIconProvider()->GetFolderPixmap());
}

QIcon ExtensionIcon(const std::string& strExtension)
{
    const QPixmap* pIcon = GetSmallIconProvider()->GetIconForExtension(strExtension.c_str());
    return pIcon ? QIcon(*pIcon) : QIcon();
}

bool Checked(const QCheckBox* pBox)
{
    return pBox->isChecked();
}
}  // namespace

KScanSettingDlg::KScanSettingDlg(QWidget* pParent) : QDialog(pParent)
{
    ui.setupUi(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(size());

    ScanOptions* pOptions = GetGuiKernel()->GetScanOptions();
    const struct
    {
        QCheckBox* pBox;
        u8 bScan;
        u8 bEnabled;
    } boxes[] = {
        {ui.chkBoxFat, pOptions->bScanFat, pOptions->bFatEnabled},
        {ui.chkBoxNtfs, pOptions->bScanNtfs, pOptions->bNtfsEnabled},
        {ui.chkBoxHfs, pOptions->bScanHfsPlus, pOptions->bHfsPlusEnabled},
        {ui.chkBoxIso9660, pOptions->bScanIso9660, pOptions->bIso9660Enabled},
        {ui.chkBoxUdf, pOptions->bScanUdf, pOptions->bUdfEnabled},
        {ui.chkBoxDeepScan, pOptions->bScanRaw, pOptions->bRawEnabled},
    };
    for (const auto& box : boxes)
    {
        box.pBox->setChecked(box.bScan != 0);
        box.pBox->setEnabled(box.bEnabled != 0);
    }
    ui.treeWidget->setEnabled(pOptions->bScanRaw != 0);

    std::vector<QTreeWidgetItem*> vecCategories;
    for (const tagCategory& category : CATEGORIES)
    {
        auto* pItem = new QTreeWidgetItem(ui.treeWidget);
        pItem->setText(0, QString::fromLatin1(category.pszName));
        pItem->setIcon(0, FolderIcon());
        pItem->setCheckState(0, Qt::Unchecked);
        pItem->setData(0, Qt::UserRole, -1);
        vecCategories.push_back(pItem);
    }
    KRawScanMgr registry;
    for (int j = 0; j < registry.GetTypeCount(); ++j)
    {
        tagRawFileType type;
        if (!registry.GetType(j, type))
            continue;
        size_t nCategory = 0;
        for (; nCategory + 1 < vecCategories.size(); ++nCategory)
        {
            const std::string strList = CATEGORIES[nCategory].pszExtensions;
            if (strList.empty() || strList.find(type.strExtension) != std::string::npos)
                break;
        }
        auto* pItem = new QTreeWidgetItem(vecCategories[nCategory]);
        pItem->setIcon(0, ExtensionIcon(type.strExtension));
        pItem->setText(0, tr("%1(*.%2)").arg(QString::fromStdString(type.strDescription),
                                             QString::fromStdString(type.strExtension)));
        pItem->setData(0, Qt::UserRole, j);
        pItem->setCheckState(0, type.bEnabled ? Qt::Checked : Qt::Unchecked);
    }
    for (QTreeWidgetItem* pCategory : vecCategories)
        UpdateCategoryState(pCategory);
    connect(ui.treeWidget, &QTreeWidget::itemClicked, this, &KScanSettingDlg::onTreeItemClicked);
}

int KScanSettingDlg::get_check_child_item_count(QTreeWidgetItem* pItem)
{
    int nChecked = 0;
    for (int i = 0; pItem && i < pItem->childCount(); ++i)
        nChecked += pItem->child(i)->checkState(0) == Qt::Checked ? 1 : 0;
    return nChecked;
}

void KScanSettingDlg::UpdateCategoryState(QTreeWidgetItem* pCategory)
{
    const int nChecked = get_check_child_item_count(pCategory);
    if (nChecked == pCategory->childCount())
        pCategory->setCheckState(0, Qt::Checked);
    else
        pCategory->setCheckState(0, nChecked > 0 ? Qt::PartiallyChecked : Qt::Unchecked);
}

void KScanSettingDlg::onTreeItemClicked(QTreeWidgetItem* pItem, int nColumn)
{
    (void)nColumn;
    if (!pItem)
        return;
    if (pItem->childCount() > 0)
    {
        const Qt::CheckState state = pItem->checkState(0);
        if (state != Qt::PartiallyChecked)
            for (int i = 0; i < pItem->childCount(); ++i)
                pItem->child(i)->setCheckState(0, state);
        return;
    }
    if (pItem->parent())
        UpdateCategoryState(pItem->parent());
}

void KScanSettingDlg::on_chkBoxDeepScan_stateChanged(int nState)
{
    (void)nState;
    ui.treeWidget->setEnabled(ui.chkBoxDeepScan->isChecked());
}

void KScanSettingDlg::on_btnOK_clicked()
{
    int nChecked = 0;
    for (int i = 0; i < ui.treeWidget->topLevelItemCount(); ++i)
        nChecked += get_check_child_item_count(ui.treeWidget->topLevelItem(i));
    if (nChecked == 0 && Checked(ui.chkBoxDeepScan))
    {
        QMessageBox::critical(this, tr("Error"), tr("No selected raw file types."), QMessageBox::Ok,
                              QMessageBox::NoButton);
        return;
    }
    const bool bAccepted =
        (Checked(ui.chkBoxDeepScan) && GetGuiKernel()->GetRecoveryModule() != RM_LOST_PARTITION) ||
        Checked(ui.chkBoxFat) || Checked(ui.chkBoxNtfs) || Checked(ui.chkBoxUdf) || Checked(ui.chkBoxIso9660) ||
        Checked(ui.chkBoxHfs);
    if (!bAccepted)
    {
        QMessageBox::critical(this, tr("Error"), tr("No selected file systems."), QMessageBox::Ok,
                              QMessageBox::NoButton);
        return;
    }
    ScanOptions* pOptions = GetGuiKernel()->GetScanOptions();
    pOptions->bScanRaw = Checked(ui.chkBoxDeepScan) ? 1 : 0;
    pOptions->bScanFat = Checked(ui.chkBoxFat) ? 1 : 0;
    pOptions->bScanNtfs = Checked(ui.chkBoxNtfs) ? 1 : 0;
    pOptions->bScanUdf = Checked(ui.chkBoxUdf) ? 1 : 0;
    pOptions->bScanIso9660 = Checked(ui.chkBoxIso9660) ? 1 : 0;
    pOptions->bScanHfsPlus = Checked(ui.chkBoxHfs) ? 1 : 0;
    KRawScanMgr registry;
    for (int i = 0; i < ui.treeWidget->topLevelItemCount(); ++i)
    {
        QTreeWidgetItem* pCategory = ui.treeWidget->topLevelItem(i);
        for (int j = 0; j < pCategory->childCount(); ++j)
        {
            QTreeWidgetItem* pType = pCategory->child(j);
            const int nIndex = pType->data(0, Qt::UserRole).toInt();
            if (nIndex >= 0)
                registry.SetTypeEnabled(nIndex, pType->checkState(0) == Qt::Checked ? 1 : 0);
        }
    }
    accept();
}

void KScanSettingDlg::on_btnCancel_clicked()
{
    reject();
}
