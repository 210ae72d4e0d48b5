#include "ui/KFileListPage.h"

#include "browser/TreeItemModel.h"
#include "kernel/GuiKernel.h"
#include "ui/PageSupport.h"
#include "ui/SaveDialogs.h"
#include "ui/WebPages.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStatusTipEvent>

KFileListPage::KFileListPage(QWidget* pParent) : QWidget(pParent)
{
    ui.setupUi(this);
    connect(ui.filetreelistView, &KFileListController::itemChecked, this, &KFileListPage::on_filelist_itemChecked);
    connect(ui.filetreelistView, &KFileListController::recoverSelectedItem, this,
            &KFileListPage::on_filelist_recoverSelectedItem);
    SetIconButton(ui.btnSaveFiles, QStringLiteral(":/XJQ/Resources/savefile.png"));
    SetIconButton(ui.btnBack, QStringLiteral(":/XJQ/Resources/back.png"));
    PlaceButtonPanel(ui.horizontalLayout_2, ui.leftPanel);
}

void KFileListPage::OnEnterPage()
{
    KGuiKernel* pKernel = GetGuiKernel();
    const int nModule = pKernel->GetRecoveryModule();
    if (KTreeItemModel* pModel = ui.filetreelistView->GetFolderTree()->GetTreeModel())
        pModel->SetRootIsCdDrive(nModule == RM_CD_DVD ? 1 : 0);
    if (nModule == RM_UNDELETE || nModule == RM_DIGITAL_MEDIA)
    {
        ui.groupBox->hide();
    }
    else
    {
        ui.groupBox->show();
        ui.btnFilter->show();
    }
    if (nModule == RM_DIGITAL_MEDIA)
        ui.filetreelistView->changeToThumbnailViewMode();
    else
        ui.filetreelistView->changeToListViewMode();
    for (QCheckBox* pBox : {ui.chkboxDeletedFiles, ui.chkboxLostFiles, ui.chkboxNormalFile})
        pBox->setChecked(true);
    ui.filetreelistView->SetNodeTree(pKernel->GetCurrentTree());
    on_filelist_itemChecked();
}

void KFileListPage::OnLeavePage()
{
    ui.filetreelistView->SetNodeTree(nullptr);
    GetGuiKernel()->ResetTrees();
}

void KFileListPage::on_btnApplyFilter_clicked()
{
    KGuiKernel* pKernel = GetGuiKernel();
    pKernel->SetFileFilter(ui.chkboxNormalFile->isChecked() ? 1 : 0, ui.chkboxDeletedFiles->isChecked() ? 1 : 0,
                           ui.chkboxLostFiles->isChecked() ? 1 : 0);
    ui.filetreelistView->SetNodeTree(pKernel->GetCurrentTree());
    on_filelist_itemChecked();
}

void KFileListPage::on_filelist_itemChecked()
{
    const KNodeTree* pTree = GetGuiKernel()->GetCurrentTree();
    u64 u64Total = 0, u64Checked = 0;
    int nTotal = 0, nChecked = 0;
    if (pTree)
    {
        pTree->CountFiles(&u64Total, &nTotal);
        pTree->GetCheckedTotals(&u64Checked, &nChecked);
    }
    ui.totalSizeLabel->setText(tr("Total <B>%1</B> in <B>%2</B> files.").arg(SizeText(u64Total)).arg(nTotal));
    ui.selectedSizeLabel->setText(
        tr("Selected <B>%1</B> in <B>%2</B> files.").arg(SizeText(u64Checked)).arg(nChecked));
}

void KFileListPage::SaveFiles(HTreeNode hRoot)
{
    KGuiKernel* pKernel = GetGuiKernel();
    KNodeTree* pTree = pKernel->GetCurrentTree();
    if (!pKernel->GetSelectedVolumeIO() || !pTree)
        return;
    const QString strDirectory = ChooseSaveDirectory(hRoot, this);
    if (!strDirectory.isEmpty())
    {
        QString strMessage;
        if (RunSave(hRoot ? hRoot : pTree->GetRoot(), strDirectory, this, &strMessage))
        {
            if (strMessage.isEmpty())
                strMessage = tr("OK! The selected files have been saved to <a href=\"file:///%1\">%2</a>.")
                                 .arg(strDirectory, QDir::toNativeSeparators(strDirectory));
            QMessageBox::information(this, ProductName(), strMessage, QMessageBox::Ok);
        }
    }
    if (parentWidget())
    {
        QStatusTipEvent event{QString()};
        QApplication::sendEvent(parentWidget(), &event);
    }
}

void KFileListPage::on_btnSaveFiles_clicked()
{
    KGuiKernel* pKernel = GetGuiKernel();
    const KNodeTree* pTree = pKernel->GetCurrentTree();
    if (!pKernel->GetSelectedVolumeIO() || !pTree)
        return;
    u64 u64Bytes = 0;
    int nFiles = 0;
    pTree->GetCheckedTotals(&u64Bytes, &nFiles);
    if (nFiles <= 0)
    {
        QMessageBox::information(this, tr("Information"), tr("Please select files you like to recover."),
                                 QMessageBox::Ok);
        return;
    }
    SaveFiles(NULL_TREE_NODE);
}

void KFileListPage::on_filelist_recoverSelectedItem(HTreeNode hNode)
{
    SaveFiles(hNode);
}
