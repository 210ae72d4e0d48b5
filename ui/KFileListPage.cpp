#include "ui/KFileListPage.h"

#include "browser/KAdvancedFilterDlg.h"
#include "browser/KFindFileDialog.h"
#include "browser/KIconLegendDlg.h"
#include "browser/KPreviewerDlg.h"
#include "browser/TreeItemModel.h"
#include "fsframe/DirectoryListing.h"
#include "fsframe/FileListTools.h"
#include "fsframe/FileSystem.h"
#include "kernel/GuiKernel.h"
#include "ui/PageSupport.h"
#include "ui/SaveDialogs.h"
#include "ui/WebPages.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStatusTipEvent>
#include <QStorageInfo>

#include <memory>
#include <new>

KFileListPage::KFileListPage(QWidget* pParent) : QWidget(pParent)
{
    ui.setupUi(this);
    connect(ui.filetreelistView, &KFileListController::itemChecked, this, &KFileListPage::on_filelist_itemChecked);
    connect(ui.filetreelistView, &KFileListController::recoverSelectedItem, this,
            &KFileListPage::on_filelist_recoverSelectedItem);
    connect(ui.filetreelistView, &KFileListController::previewSelectedItem, this,
            &KFileListPage::on_filelist_previewSelectedItem);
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
    vecFoundNodes.clear();
    ui.filetreelistView->SetNodeTree(pKernel->GetCurrentTree());
    on_filelist_itemChecked();
}

void KFileListPage::OnLeavePage()
{
    CloseFindDialog();
    vecFoundNodes.clear();
    delete pIconLegendDlg;
    pIconLegendDlg = nullptr;
    ui.filetreelistView->SetNodeTree(nullptr);
    GetGuiKernel()->ResetTrees();
}

void KFileListPage::on_btnApplyFilter_clicked()
{
    KGuiKernel* pKernel = GetGuiKernel();
    // The filtered tree is rebuilt in place: the views let go of it first,
    // and the nodes found so far belong to the old tree.
    ui.filetreelistView->SetNodeTree(nullptr);
    vecFoundNodes.clear();
    pKernel->SetFileFilter(ui.chkboxNormalFile->isChecked() ? 1 : 0, ui.chkboxDeletedFiles->isChecked() ? 1 : 0,
                           ui.chkboxLostFiles->isChecked() ? 1 : 0);
    ui.filetreelistView->SetNodeTree(pKernel->GetCurrentTree());
    on_filelist_itemChecked();
}

void KFileListPage::on_btnFilter_clicked()
{
    KAdvancedFilterDlg dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    KGuiKernel* pKernel = GetGuiKernel();
    ui.filetreelistView->SetNodeTree(nullptr);
    vecFoundNodes.clear();
    if (dialog.IsFilterUsed())
        pKernel->SetFilter(dialog.GetFilterParam());
    else
        pKernel->SetFileFilter(1, 1, 1);
    ui.filetreelistView->SetNodeTree(pKernel->GetCurrentTree());
    on_filelist_itemChecked();
}

void KFileListPage::CloseFindDialog()
{
    if (!pFindDialog)
        return;
    disconnect(pFindDialog->Form().btnFindNext, nullptr, this, nullptr);
    delete pFindDialog;
    pFindDialog = nullptr;
}

void KFileListPage::on_btnFindFile_clicked()
{
    if (pFindDialog)
    {
        // Close only hides the form: a hidden form is replaced by a new one.
        const bool bShown = !pFindDialog->isHidden();
        CloseFindDialog();
        if (bShown)
            return;
    }
    // Embedded: a child widget of the right-hand area, not a window of its own.
    pFindDialog = new KFindFileDialog(ui.widget);
    pFindDialog->setWindowFlags(Qt::Widget);
    ui.verticalLayout->addWidget(pFindDialog);
    pFindDialog->setModal(false);
    pFindDialog->show();
    pFindDialog->repaint();
    connect(pFindDialog->Form().btnFindNext, &QPushButton::clicked, this, &KFileListPage::on_btnFindNextFile_clicked);
    const QAbstractItemModel* pModel = ui.filetreelistView->GetFolderTree()->model();
    if (!pModel || !pModel->hasChildren(QModelIndex()))
        return;
    vecFoundNodes.clear();
    pFindDialog->activateWindow();
    pFindDialog->SetFocusToFileName();
}

void KFileListPage::on_btnFindNextFile_clicked()
{
    if (!pFindDialog)
        return;
    const Ui::KFindFileDialogClass& form = pFindDialog->Form();
    const QString strText = form.lineEdit->text();
    if (strText.isEmpty())
        return;
    const QString strPattern = FindPattern(strText, form.checkBoxMatchWord->isChecked());
    const bool bCaseSensitive = form.checkBoxMatchCase->isChecked();
    const QModelIndexList selected = ui.filetreelistView->GetFolderTree()->selectionModel()->selectedIndexes();
    const QModelIndex start = selected.isEmpty() ? QModelIndex() : selected.first().siblingAtColumn(0);
    bool bFound = FindNextMatch(start, strPattern, bCaseSensitive);
    if (!bFound && start.isValid())
        bFound = FindNextMatch(QModelIndex(), strPattern, bCaseSensitive);
    if (!bFound)
    {
        vecFoundNodes.clear();
        QMessageBox::information(this, tr("Information"), tr("No files find."), QMessageBox::Ok);
    }
}

bool KFileListPage::FindNextMatch(const QModelIndex& folder, const QString& strPattern, bool bCaseSensitive)
{
    KFileTreeView* pFolders = ui.filetreelistView->GetFolderTree();
    const KNodeTree* pTree = pFolders->GetNodeTree();
    if (!pTree)
        return false;
    const HTreeNode hFolder = folder.isValid() ? pFolders->NodeOf(folder) : NULL_TREE_NODE;
    if (folder.isValid() && !hFolder)
        return false;
    const HTreeNode hMatch = FindNextMatchingNode(*pTree, hFolder, strPattern, bCaseSensitive, vecFoundNodes);
    if (!hMatch)
        return false;
    vecFoundNodes.push_back(hMatch);
    ShowFoundNode(hMatch);
    return true;
}

void KFileListPage::ShowFoundNode(HTreeNode hMatch)
{
    KFileTreeView* pFolders = ui.filetreelistView->GetFolderTree();
    const KNodeTree* pTree = pFolders->GetNodeTree();
    const KTreeItemModel* pModel = pFolders->GetTreeModel();
    if (!pTree || !pModel)
        return;
    // The folder row that holds the match: its parent, or the nearest
    // ancestor the folder tree shows.
    HTreeNode hFolder = pTree->GetParent(hMatch);
    QModelIndex folder = pModel->IndexOfNode(hFolder);
    for (u32 nSteps = pTree->GetNodeCount(); !folder.isValid() && hFolder && nSteps; --nSteps)
    {
        hFolder = pTree->GetParent(hFolder);
        folder = pModel->IndexOfNode(hFolder);
    }
    if (!folder.isValid())
        return;
    for (QModelIndex i = folder; i.isValid(); i = i.parent())
        pFolders->expand(i);
    pFolders->scrollTo(folder);
    pFolders->selectionModel()->setCurrentIndex(folder, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
    IFileListView* pView = ui.filetreelistView->GetCurrentView();
    pView->ShowFolder(hFolder);
    const QAbstractItemModel* pRows = pView->GetModel();
    for (int r = 0; pRows && r < pRows->rowCount(); ++r)
    {
        const QModelIndex row = pRows->index(r, 0);
        if (static_cast<HTreeNode>(row.internalId()) != hMatch)
            continue;
        pView->GetView()->scrollTo(row);
        pView->GetView()->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect |
                                                                     QItemSelectionModel::Rows);
        break;
    }
}

void KFileListPage::on_btnFilePreview_clicked()
{
    const QModelIndexList indexes = ui.filetreelistView->GetCurrentView()->GetView()->selectionModel()->selectedIndexes();
    if (indexes.isEmpty())
    {
        QMessageBox::information(this, tr("Information"), tr("Please select a file."), QMessageBox::Ok);
        return;
    }
    on_filelist_previewSelectedItem(static_cast<HTreeNode>(indexes.first().internalId()));
}

void KFileListPage::Refuse(const QString& strText)
{
    QMessageBox::critical(this, tr("Error"), strText, QMessageBox::Ok);
}

void KFileListPage::on_filelist_previewSelectedItem(HTreeNode hNode)
{
    KGuiKernel* pKernel = GetGuiKernel();
    const KNodeTree* pTree = pKernel->GetCurrentTree();
    const tagFileNodeHeader* pRecord = pTree && hNode ? pTree->GetRecord(hNode) : nullptr;
    if (!pRecord)
        return;
    if (const int nRefusal = PreviewRefusalOf(*pRecord))
    {
        Refuse(PreviewRefusalText(nRefusal, ProductName()));
        return;
    }
    IFileSystem* pFileSystem = pKernel->GetCurrentFileSystem();
    if (!pFileSystem)
        return;
    // The thumbnail worker reads through the same file system: it is stopped
    // and starts nothing new while the preview reads.
    KKernelJobHold hold(pKernel);
    std::unique_ptr<IOutStream> stream(pFileSystem->OpenStream(pRecord));
    if (!stream)
    {
        Refuse(tr("Failed to preview this file."));
        return;
    }
    u64 u64Size = 0;
    if (stream->GetSize(&u64Size) != STREAM_DONE || u64Size > static_cast<u64>(PREVIEW_MAX_BYTES) ||
        !PreviewSizeAllowed(static_cast<i64>(u64Size)))
    {
        Refuse(tr("%1 cannot preview a file that big than 20 MB.").arg(ProductName()));
        return;
    }
    const i64 s64Size = static_cast<i64>(u64Size);
    // Bytes a failed or short read leaves are shown as zeros.
    std::unique_ptr<u8[]> buffer(new (std::nothrow) u8[u64Size]());
    if (!buffer)
    {
        Refuse(tr("Out of memory."));
        return;
    }
    auto progress = std::make_unique<QProgressDialog>(this);
    progress->setLabelText(tr("Loading file, please wait..."));
    progress->setCancelButton(nullptr);
    progress->resize(400, 100);
    progress->setMinimumDuration(0);
    const int nSteps = PreviewSteps(s64Size);
    progress->setMaximum(nSteps);
    progress->show();
    progress->repaint();
    ReadPreviewData(stream.get(), buffer.get(), s64Size, [&progress](int i) { progress->setValue(i); });
    progress->setValue(nSteps);
    progress->hide();
    KPreviewerDlg dialog(reinterpret_cast<const char*>(buffer.get()), static_cast<int>(s64Size), this);
    dialog.setWindowTitle(QString::fromLocal8Bit(pRecord->pszName ? pRecord->pszName : ""));
    dialog.exec();
    // Tiles painted during the hold asked for nothing: they ask again once
    // the hold has ended.
    QMetaObject::invokeMethod(ui.filetreelistView->GetCurrentView()->GetView()->viewport(), "update",
                              Qt::QueuedConnection);
}

void KFileListPage::on_btnIconLegend_clicked()
{
    if (!pIconLegendDlg)
        pIconLegendDlg = new KIconLegendDlg(this);
    pIconLegendDlg->show();
    pIconLegendDlg->repaint();
}

bool KFileListPage::WriteDirectoryListing(KNodeTree* pTree, HTreeNode hFolder, const QString& strParentPath,
                                          QIODevice* pDevice)
{
    return ::WriteDirectoryListing(pTree, hFolder, strParentPath, pDevice);
}

QString KFileListPage::ChooseExportFile()
{
    return QFileDialog::getSaveFileName(this, tr("Export Files List"), QString(), tr("Text (*.txt)"));
}

void KFileListPage::on_btnExportFilesList_clicked()
{
    const QString strPath = ChooseExportFile();
    if (strPath.isEmpty())
        return;
    KGuiKernel* pKernel = GetGuiKernel();
    if (pKernel->IsOnRecoveredMedium(QFileInfo(strPath).absolutePath()))
    {
        QMessageBox::warning(this, tr("Export Files List"),
                             tr("The chosen file lies on the drive you are recovering from. Saving there could "
                                "overwrite the lost data. Please choose a file on another drive."));
        return;
    }
    // Paths have no drive letters here: the drive is the mount point of the
    // file system the file goes to.
    const QStorageInfo storage(QFileInfo(strPath).absolutePath());
    const QString strDrive = storage.isValid() ? storage.rootPath() : strPath.left(1);
    const int nAnswer = QMessageBox::warning(
        this, tr("Warning!"),
        tr("The file will be saved on drive '%1'.<BR><BR>Are you sure you want to continue?<BR><BR><B>CAUTION: NEVER "
           "SAVE THE FILE ON THE DRIVE THAT CONTAINS LOST DATA. THIS MAY CAUSE DISK OVERWRITE AND PERMANENT DATA "
           "LOSS!</B>")
            .arg(strDrive),
        QMessageBox::Yes | QMessageBox::No);
    if (nAnswer != QMessageBox::Yes)
        return;
    KKernelJobHold hold(pKernel);
    if (ExportFilesList(pKernel->GetCurrentTree(), strPath) != 0)
        Refuse(tr("Failed to write the files list to \"%1\".").arg(QDir::toNativeSeparators(strPath)));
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
