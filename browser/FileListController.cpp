/*
 * Joins a folder tree on the left with a detail list or thumbnail view on the right, all showing
 * one shared node tree. The folder tree's selection decides what the right side shows: opening a
 * folder or going up only moves that selection, and its change signal then fills the current view.
 * Check marks live in the node tree, so changing them means repainting the views and emitting
 * itemChecked. Only the view in use is given the node tree; switching views hands it over.
 */
#include "browser/FileListController.h"

#include "browser/FileListItemModel.h"
#include "browser/ModelRules.h"
#include "browser/ThumbnailModel.h"
#include "browser/TreeItemModel.h"
#include "kernel/PixmapButton.h"

#include <QAction>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>

KFileListController::KFileListController(QWidget* pParent)
    : QWidget(pParent),
      pFolderTree(new KFileTreeView(FILE_TREE_MODE_FOLDERS, this)),
      pDetailList(new KFileTreeView(FILE_TREE_MODE_LIST, this)),
      pThumbnailView(new KFileListThumbnailView(this))
{
    auto* pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(2, 2, 2, 2);
    pLayout->setSpacing(0);
    auto* pSplitter = new QSplitter(this);
    pLayout->addWidget(pSplitter);

    auto* pRight = new QWidget(pSplitter);
    auto* pRightLayout = new QVBoxLayout(pRight);
    pRightLayout->setContentsMargins(0, 0, 0, 0);
    pRightLayout->setSpacing(0);

    auto* pToolbar = new QWidget(pRight);
    pToolbar->setFixedHeight(34);
    QPalette palette = pToolbar->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255));
    pToolbar->setPalette(palette);
    pToolbar->setAutoFillBackground(true);
    auto* pToolLayout = new QHBoxLayout(pToolbar);
    pToolLayout->setContentsMargins(0, 0, 0, 0);
    pToolLayout->setSpacing(5);
    struct KToolButtonInfo
    {
        const char* pszIcon;
        const char* pszTip;
    };
    // The order matters: the connections below address these buttons by index, and index 3 opens
    // the view style menu instead of having a click slot. QT_TR_NOOP only marks the texts for
    // translation; tr() translates them in the loop.
    const KToolButtonInfo buttons[5] = {
        {":/XJQ/Resources/upfolder.png", QT_TR_NOOP("Move up to the parent folder.")},
        {":/XJQ/Resources/fileplus.png", QT_TR_NOOP("Select all items in the files list.")},
        {":/XJQ/Resources/filedec.png", QT_TR_NOOP("Deselect all items in the files list.")},
        {":/XJQ/Resources/viewstyle.png", QT_TR_NOOP("Change file list view style.")},
        {":/XJQ/Resources/filesave.png", QT_TR_NOOP("Save current selected item in the file list.")},
    };
    for (int i = 0; i < 5; ++i)
    {
        // A plain KCoolButton has no strip and would paint nothing at all.
        auto* pButton = new KNormalButton(pToolbar);
        const QPixmap pix(QString::fromLatin1(buttons[i].pszIcon));
        pButton->setIcon(QIcon(pix));
        pButton->setIconSize(pix.size());
        pButton->setStatusTip(tr(buttons[i].pszTip));
        pButton->setToolTip(tr(buttons[i].pszTip));
        pButton->resize(30, 30);
        pButton->setFixedSize(30, 30);
        pToolLayout->addWidget(pButton);
        pButtons[i] = pButton;
    }
    // Takes up the spare width, which keeps the buttons together at the left.
    pToolLayout->addStretch();
    connect(pButtons[0], &QPushButton::clicked, this, &KFileListController::on_button_up_folder_clicked);
    connect(pButtons[1], &QPushButton::clicked, this, &KFileListController::on_menu_select_all_clicked);
    connect(pButtons[2], &QPushButton::clicked, this, &KFileListController::on_menu_deselect_all_clicked);
    connect(pButtons[4], &QPushButton::clicked, this, &KFileListController::on_menu_save_selected_file_clicked);
    pViewStyleMenu = new QMenu(this);
    pListAction = pViewStyleMenu->addAction(tr("List"));
    pThumbnailAction = pViewStyleMenu->addAction(tr("Thumbnail"));
    pListAction->setCheckable(true);
    pThumbnailAction->setCheckable(true);
    pButtons[3]->setMenu(pViewStyleMenu);
    connect(pViewStyleMenu, &QMenu::triggered, this, &KFileListController::on_view_style_menu_triggered);

    pRightLayout->addWidget(pToolbar);
    pRightLayout->addWidget(pDetailList);
    pRightLayout->addWidget(pThumbnailView);
    pThumbnailView->hide();

    pSplitter->addWidget(pFolderTree);
    // pRight is already a child of the splitter, so this call moves it behind the folder tree. The
    // stretch and collapse settings below rely on the tree being 0 and this side being 1.
    pSplitter->addWidget(pRight);
    pSplitter->setStretchFactor(0, 2);
    pSplitter->setStretchFactor(1, 7);
    pSplitter->setCollapsible(0, false);
    pSplitter->setCollapsible(1, false);
    // The views are laid out again when the handle is released, not at each step of the drag.
    pSplitter->setOpaqueResize(false);

    pDetailList->setContextMenuPolicy(Qt::CustomContextMenu);

    // A check made in one view can change what the others show, so all three report to the same
    // slot.
    connect(pDetailList, &KFileTreeView::itemChecked, this, &KFileListController::on_item_checked);
    connect(pThumbnailView, &KFileListThumbnailView::itemChecked, this, &KFileListController::on_item_checked);
    connect(pFolderTree, &KFileTreeView::itemChecked, this, &KFileListController::on_item_checked);
    connect(pFolderTree, &KFileTreeView::selectItemChanged, this,
            &KFileListController::on_tree_selected_item_changed);
    connect(pDetailList, &QAbstractItemView::activated, this, &KFileListController::on_list_item_activated);
    connect(pThumbnailView, &QAbstractItemView::activated, this, &KFileListController::on_list_item_activated);
    connect(pDetailList, &QWidget::customContextMenuRequested, this,
            &KFileListController::on_list_item_customContextMenuRequested);
    connect(pThumbnailView, &QWidget::customContextMenuRequested, this,
            &KFileListController::on_list_item_customContextMenuRequested);

    // The action of the active view is checked and disabled, so the user cannot uncheck it by
    // choosing it again. ChangeViewMode keeps this rule.
    pListAction->setChecked(true);
    pListAction->setEnabled(false);
}

// Nonzero byViewMode means thumbnails. The other methods reach the right-hand side through this
// choice, so byViewMode has to match the visible widget.
IFileListView* KFileListController::GetCurrentView()
{
    if (byViewMode)
        return pThumbnailView;
    return pDetailList;
}

// Gives the tree to the folder tree and to the current view, then selects and opens the first
// top-level row. The hidden view gets the tree in ChangeViewMode.
void KFileListController::SetNodeTree(KNodeTree* pTree)
{
    pFolderTree->SetNodeTree(pTree);
    GetCurrentView()->SetNodeTree(pTree);
    pFolderTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    QAbstractItemModel* pModel = pFolderTree->model();
    const QModelIndex root = pModel->index(0, 0);
    pFolderTree->selectionModel()->select(root, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    pFolderTree->setCurrentIndex(root);
    pFolderTree->expand(root);
}

// Goes by the selection, not the current index, and gives NULL_TREE_NODE when nothing is selected.
HTreeNode KFileListController::SelectedFolder() const
{
    const QModelIndexList indexes = pFolderTree->selectionModel()->selectedIndexes();
    if (indexes.isEmpty())
        return NULL_TREE_NODE;
    return pFolderTree->NodeOf(indexes.first());
}

// The index itself does not say which view it came from, so its model decides which view
// translates it. An index of a foreign model gives NULL_TREE_NODE.
HTreeNode KFileListController::NodeOfCurrent(const QModelIndex& index)
{
    if (index.model() == pDetailList->model())
        return pDetailList->NodeOf(index);
    if (index.model() == pThumbnailView->model())
        return pThumbnailView->NodeOf(index);
    return NULL_TREE_NODE;
}

// Changing checks in the node tree sends no model signal from here, so the repaint is asked for by
// hand. Item views draw on their viewport, so that is what must be updated.
void KFileListController::RepaintViews()
{
    GetCurrentView()->GetView()->viewport()->update();
    pFolderTree->viewport()->update();
}

void KFileListController::on_item_checked()
{
    RepaintViews();
    emit itemChecked();
}

void KFileListController::on_tree_selected_item_changed(const QModelIndex& index)
{
    const HTreeNode hNode = pFolderTree->NodeOf(index);
    if (hNode)
        GetCurrentView()->ShowFolder(hNode);
}

// A file is offered for preview. A folder is opened by selecting it in the folder tree, so both
// sides stay on the same folder and the list is filled through on_tree_selected_item_changed.
void KFileListController::on_list_item_activated(const QModelIndex& index)
{
    const HTreeNode hNode = NodeOfCurrent(index);
    KNodeTree* pTree = pFolderTree->GetNodeTree();
    if (!hNode || !pTree)
        return;
    if (!IsFolderNode(pTree->GetRecord(hNode)))
    {
        emit previewSelectedItem(hNode);
        return;
    }
    const QModelIndexList indexes = pFolderTree->selectionModel()->selectedIndexes();
    if (indexes.isEmpty())
        return;
    // Only a direct child of the selected folder is followed; if the list and the selection
    // disagree, nothing moves.
    const QModelIndex selected = indexes.first();
    // The folder tree finds the row from its own row arrays, without a walk.
    if (pTree->GetParent(hNode) != pFolderTree->NodeOf(selected))
        return;
    const QModelIndex found = pFolderTree->GetTreeModel()->IndexOfNode(hNode);
    if (!found.isValid())
        return;
    pFolderTree->expand(selected);
    // select() leaves the current index where it was, so setCurrentIndex follows to move the
    // keyboard position as well.
    pFolderTree->selectionModel()->select(found, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    pFolderTree->setCurrentIndex(found);
}

// Serves both right-hand views. The position comes in the sender's coordinates and is ignored in
// favour of the global cursor position.
void KFileListController::on_list_item_customContextMenuRequested(const QPoint&)
{
    QMenu menu;
    QAction* pRecover = menu.addAction(tr("Recover..."));
    menu.addSeparator();
    QAction* pSelectAll = menu.addAction(tr("Select All"));
    QAction* pDeselectAll = menu.addAction(tr("Deselect All"));
    menu.addSeparator();
    QAction* pSwitch = menu.addAction(byViewMode ? tr("Change to List View") : tr("Change to Thumbnail View"));
    // exec blocks until the menu closes and gives null when it is dismissed, which matches none of
    // the actions below. The actions belong to the local menu, so they must be compared before it
    // goes out of scope.
    QAction* pChosen = menu.exec(QCursor::pos());
    if (pChosen == pRecover)
        on_menu_save_selected_file_clicked();
    else if (pChosen == pSelectAll)
        on_menu_select_all_clicked();
    else if (pChosen == pDeselectAll)
        on_menu_deselect_all_clicked();
    else if (pChosen == pSwitch && byViewMode)
        changeToListViewMode();
    else if (pChosen == pSwitch)
        changeToThumbnailViewMode();
}

void KFileListController::on_button_up_folder_clicked()
{
    const QModelIndexList indexes = pFolderTree->selectionModel()->selectedIndexes();
    if (indexes.isEmpty())
        return;
    // A top-level row has an invalid parent, so going up stops there.
    const QModelIndex parent = indexes.first().parent();
    if (!parent.isValid())
        return;
    pFolderTree->selectionModel()->select(parent, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    pFolderTree->setCurrentIndex(parent);
}

// Works on the folder selected in the folder tree, whatever rows are selected in the list. Without
// a selected folder or a node tree, nothing changes and no signal is sent.
void KFileListController::SetFolderChecks(int nCheck)
{
    const HTreeNode hFolder = SelectedFolder();
    KNodeTree* pTree = pFolderTree->GetNodeTree();
    if (!hFolder || !pTree)
        return;
    pTree->SetCheck(hFolder, nCheck);
    RepaintViews();
    emit itemChecked();
}

void KFileListController::on_menu_select_all_clicked()
{
    SetFolderChecks(1);
}

void KFileListController::on_menu_deselect_all_clicked()
{
    SetFolderChecks(0);
}

// Saves the first selected row of the current view. This replaces the check marks the user has
// set, because the chosen node becomes the marked one.
void KFileListController::on_menu_save_selected_file_clicked()
{
    QAbstractItemView* pView = GetCurrentView()->GetView();
    const QModelIndexList indexes = pView->selectionModel()->selectedIndexes();
    KNodeTree* pTree = pFolderTree->GetNodeTree();
    if (indexes.isEmpty() || !pTree)
        return;
    HTreeNode hNode = NodeOfCurrent(indexes.first());
    if (!hNode)
        return;
    // The root is cleared before the node is marked; in the reverse order, clearing the root would
    // take the new mark away again.
    pTree->SetCheck(pTree->GetRoot(), 0);
    pTree->SetCheck(hNode, 1);
    RepaintViews();
    // A folder is passed on as its parent, a file as itself. The node that was marked stays the
    // same.
    if (IsFolderNode(pTree->GetRecord(hNode)))
        hNode = pTree->GetParent(hNode);
    // Sent first, so that listeners know of the new marks before recovery is asked for.
    emit itemChecked();
    emit recoverSelectedItem(hNode);
}

// Switches the right-hand side: 0 for the list, anything else for thumbnails. With 1, the list is
// hidden and its action becomes unchecked and enabled, while the thumbnail action becomes checked
// and disabled.
void KFileListController::ChangeViewMode(u8 byMode)
{
    // This still reaches the old view, which is told to show no folder. It has to run before
    // byViewMode changes, since GetCurrentView gives the new view from then on.
    GetCurrentView()->ShowFolder(NULL_TREE_NODE);
    byViewMode = byMode;
    pDetailList->setVisible(byMode == 0);
    pThumbnailView->setVisible(byMode != 0);
    pListAction->setChecked(byMode == 0);
    pListAction->setEnabled(byMode != 0);
    pThumbnailAction->setChecked(byMode != 0);
    pThumbnailAction->setEnabled(byMode == 0);
    const HTreeNode hFolder = SelectedFolder();
    if (!hFolder)
        return;
    // The new view may never have had this tree, or may hold an earlier one, so the tree is set
    // before a folder in it is shown. Without a selected folder this step is skipped.
    GetCurrentView()->SetNodeTree(pFolderTree->GetNodeTree());
    GetCurrentView()->ShowFolder(hFolder);
}

void KFileListController::changeToListViewMode()
{
    ChangeViewMode(0);
}

void KFileListController::changeToThumbnailViewMode()
{
    ChangeViewMode(1);
}

// The menu reports its choice as an action, so the two are told apart by pointer.
void KFileListController::on_view_style_menu_triggered(QAction* pAction)
{
    if (pAction == pListAction)
        changeToListViewMode();
    else if (pAction == pThumbnailAction)
        changeToThumbnailViewMode();
}
