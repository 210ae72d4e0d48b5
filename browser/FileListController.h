// The file browser widget: the folder tree on the left and, on the right, a
// toolbar over the detail list or the thumbnail view of the folder selected
// in the tree. Check clicks in any view become one itemChecked() signal.
#pragma once

#include "browser/FileListViews.h"

#include <QWidget>

class KCoolButton;
class QAction;
class QMenu;

class KFileListController : public QWidget
{
    Q_OBJECT

public:
    explicit KFileListController(QWidget* pParent = nullptr);

    // Attaches a tree (null detaches) and shows its root.
    void SetNodeTree(KNodeTree* pTree);
    // The detail list or the thumbnail view, whichever is shown.
    IFileListView* GetCurrentView();
    KFileTreeView* GetFolderTree() { return pFolderTree; }
    KFileTreeView* GetDetailList() { return pDetailList; }
    KFileListThumbnailView* GetThumbnailView() { return pThumbnailView; }
    u8 GetViewMode() const { return byViewMode; }
    QAction* GetListAction() { return pListAction; }
    QAction* GetThumbnailAction() { return pThumbnailAction; }
    // The toolbar's buttons: up, select all, deselect all, view style, save.
    KCoolButton* GetToolButton(int nIndex) { return nIndex >= 0 && nIndex < 5 ? pButtons[nIndex] : nullptr; }

signals:
    void itemChecked();
    void recoverSelectedItem(HTreeNode hNode);
    void previewSelectedItem(HTreeNode hNode);

public slots:
    void changeToListViewMode();
    void changeToThumbnailViewMode();
    void on_item_checked();
    void on_tree_selected_item_changed(const QModelIndex& index);
    void on_list_item_activated(const QModelIndex& index);
    void on_list_item_customContextMenuRequested(const QPoint& pos);
    void on_button_up_folder_clicked();
    void on_menu_select_all_clicked();
    void on_menu_deselect_all_clicked();
    void on_menu_save_selected_file_clicked();
    void on_view_style_menu_triggered(QAction* pAction);

private:
    // The node of the first selected row of the folder tree, null if none.
    HTreeNode SelectedFolder() const;
    HTreeNode NodeOfCurrent(const QModelIndex& index);
    void SetFolderChecks(int nCheck);
    void RepaintViews();
    void ChangeViewMode(u8 byMode);

    KFileTreeView* pFolderTree;
    KFileTreeView* pDetailList;
    KFileListThumbnailView* pThumbnailView;
    u8 byViewMode = 0;
    KCoolButton* pButtons[5] = {};
    QMenu* pViewStyleMenu = nullptr;
    QAction* pListAction = nullptr;
    QAction* pThumbnailAction = nullptr;
};
