// Page 3 of the recovery frame, where every recovery ends: the kernel's
// current tree in the file browser, the quick filter, the totals of all and
// of the checked files, and the save of the checked files or of one node.
// Its tools: the find form below the browser, the advanced filter, the
// preview of one file, the icon legend and the export of the list.
#pragma once

#include "fsframe/NodeTree.h"
#include "ui/ITablePage.h"

#include "ui_KFileListPage.h"

#include <QModelIndex>
#include <QWidget>

#include <vector>

class KFindFileDialog;
class KIconLegendDlg;
class QIODevice;

class KFileListPage : public QWidget, public ITablePage
{
    Q_OBJECT

public:
    explicit KFileListPage(QWidget* pParent = nullptr);

    void OnEnterPage() override;
    void OnLeavePage() override;

    Ui::KFileListPageClass ui;

    // One folder's block of the exported list and then its subfolders'.
    static bool WriteDirectoryListing(KNodeTree* pTree, HTreeNode hFolder, const QString& strParentPath,
                                      QIODevice* pDevice);
    // One search step from a folder of the folder tree (the invalid index:
    // the whole tree): the next match not shown yet is shown in the browser
    // and appended to vecFoundNodes.
    bool FindNextMatch(const QModelIndex& folder, const QString& strPattern, bool bCaseSensitive);

    KFindFileDialog* GetFindDialog() const { return pFindDialog; }
    KIconLegendDlg* GetIconLegendDlg() const { return pIconLegendDlg; }
    const std::vector<HTreeNode>& GetFoundNodes() const { return vecFoundNodes; }

public slots:
    void on_btnExportFilesList_clicked();
    void on_btnIconLegend_clicked();
    void on_btnFilePreview_clicked();
    void on_btnFilter_clicked();
    void on_btnFindFile_clicked();
    void on_btnSaveFiles_clicked();
    void on_btnApplyFilter_clicked();
    void on_filelist_itemChecked();
    void on_filelist_recoverSelectedItem(HTreeNode hNode);
    void on_btnFindNextFile_clicked();
    void on_filelist_previewSelectedItem(HTreeNode hNode);

protected:
    // The export's file, asked with the save dialog; empty when cancelled.
    virtual QString ChooseExportFile();

private:
    // The save of hRoot (null: the root of the tree in use).
    void SaveFiles(HTreeNode hRoot);
    // Selects the folder holding hMatch in the folder tree and hMatch in the
    // right-hand view.
    void ShowFoundNode(HTreeNode hMatch);
    void CloseFindDialog();
    void Refuse(const QString& strText);

    KFindFileDialog* pFindDialog = nullptr;
    std::vector<HTreeNode> vecFoundNodes;
    KIconLegendDlg* pIconLegendDlg = nullptr;
};
