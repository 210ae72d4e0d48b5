// Page 3 of the recovery frame, where every recovery ends: the kernel's
// current tree in the file browser, the quick filter, the totals of all and
// of the checked files, and the save of the checked files or of one node.
#pragma once

#include "fsframe/NodeTree.h"
#include "ui/ITablePage.h"

#include "ui_KFileListPage.h"

#include <QWidget>

class KFileListPage : public QWidget, public ITablePage
{
    Q_OBJECT

public:
    explicit KFileListPage(QWidget* pParent = nullptr);

    void OnEnterPage() override;
    void OnLeavePage() override;

    Ui::KFileListPageClass ui;

public slots:
    void on_btnSaveFiles_clicked();
    void on_btnApplyFilter_clicked();
    void on_filelist_itemChecked();
    void on_filelist_recoverSelectedItem(HTreeNode hNode);

private:
    // The save of hRoot (null: the root of the tree in use).
    void SaveFiles(HTreeNode hRoot);
};
