/*
 * Shows tree nodes in a folder tree, a detail list or a grid of thumbnails, and turns clicks on
 * check boxes into check marks in the node tree. Mouse events are tested against the check box
 * first and reach the Qt base class only when they miss it. For thumbnails, the delegate asks for
 * an image, the request is queued for a worker thread, and the finished image returns to the GUI
 * thread through a queued signal. The worker must be stopped before the tree or folder changes,
 * because its requests point at items and records.
 */
#include "browser/FileListViews.h"

#include "browser/FileListItemModel.h"
#include "browser/ThumbnailDelegate.h"
#include "browser/ThumbnailModel.h"
#include "browser/TreeItemModel.h"
#include "kernel/GuiKernel.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace
{
// Sets the check mark the way a click does: a checked node becomes
// unchecked, any other checked with its subtree.
void ToggleNode(KNodeTree* pTree, HTreeNode hNode)
{
    pTree->SetCheck(hNode, pTree->GetCheck(hNode) == TC_CHECKED ? 0 : 1);
}

// Toggles the node of the row under pos when pos falls on that row's check
// box; true when it did. Both views find the node and the box their own way.
template <class View>
bool ToggleCheckUnder(const View& view, KNodeTree* pTree, const QPoint& pos)
{
    // Only column 0 carries a check box. The mark is set in the tree without telling the model, so
    // repainting is left to the receivers of itemChecked().
    const QModelIndex index = view.indexAt(pos);
    if (!index.isValid() || index.column() != 0 || !pTree)
        return false;
    const HTreeNode hNode = view.NodeOf(index);
    if (!hNode || !view.CheckRect(index).contains(pos))
        return false;
    ToggleNode(pTree, hNode);
    return true;
}
}  // namespace

KFileTreeView::KFileTreeView(int nMode, QWidget* pParent) : QTreeView(pParent)
{
    // Exactly one of the two model pointers is set here and the other stays null for the life of
    // the view; the other methods tell the modes apart by that.
    if (nMode == FILE_TREE_MODE_FOLDERS)
    {
        pTreeModel = new KTreeItemModel(this);
        setModel(pTreeModel);
        header()->hide();
    }
    else
    {
        pListModel = new KFileListItemModel(this);
        setModel(pListModel);
        setRootIsDecorated(false);
        // Every row is one line: the view need not measure a hundred thousand.
        setUniformRowHeights(true);
        setSortingEnabled(true);
        // Column widths can be set only once the model is attached, since the header has no
        // sections before that.
        setColumnWidth(0, 200);
        setColumnWidth(1, 80);
        setColumnWidth(2, 150);
        setColumnWidth(3, 150);
    }
}

void KFileTreeView::SetNodeTree(KNodeTree* pNewTree)
{
    pTree = pNewTree;
    if (pListModel)
    {
        pListModel->SetNodeTree(pNewTree);
        pListModel->SetFolder(NULL_TREE_NODE);
    }
    else if (pTreeModel)
    {
        pTreeModel->SetNodeTree(pNewTree);
    }
}

void KFileTreeView::ShowFolder(HTreeNode hFolder)
{
    if (pListModel)
        pListModel->SetFolder(hFolder);
}

HTreeNode KFileTreeView::NodeOf(const QModelIndex& index) const
{
    if (pListModel)
        return pListModel->GetNode(index);
    if (pTreeModel)
        return pTreeModel->GetNode(index);
    return NULL_TREE_NODE;
}

QRect KFileTreeView::CheckRect(const QModelIndex& index) const
{
    QStyleOptionViewItem opt;
    // The style lays out only the parts named in the features, so these must match what the row
    // really paints. Without HasCheckIndicator there would be no box to find, and a missing
    // decoration flag could shift the result.
    initViewItemOption(&opt);
    opt.rect = visualRect(index);
    opt.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    if (index.data(Qt::DecorationRole).isValid())
        opt.features |= QStyleOptionViewItem::HasDecoration;
    opt.index = index;
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this);
}

bool KFileTreeView::ToggleCheckAt(const QPoint& pos)
{
    if (!ToggleCheckUnder(*this, pTree, pos))
        return false;
    emit itemChecked();
    return true;
}

void KFileTreeView::mousePressEvent(QMouseEvent* pEvent)
{
    // A click on the box ends here, so it changes the mark but neither the selection nor the
    // current item.
    if (ToggleCheckAt(pEvent->position().toPoint()))
        return;
    QTreeView::mousePressEvent(pEvent);
}

void KFileTreeView::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    // Qt delivers the second press of a quick pair as a double click. Handling it here makes two
    // fast clicks toggle twice, and keeps a double click on the box from activating the row.
    if (ToggleCheckAt(pEvent->position().toPoint()))
        return;
    QTreeView::mouseDoubleClickEvent(pEvent);
}

void KFileTreeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    // Only newly selected cells are listed. A change that merely deselects emits nothing, and one
    // that selects several cells reports the first.
    const QModelIndexList indexes = selected.indexes();
    if (!indexes.isEmpty())
        emit selectItemChanged(indexes.first());
}

KFileListThumbnailView::KFileListThumbnailView(QWidget* pParent)
    : QListView(pParent), pModel(new KThumbnailModel(this)), pDelegate(new KThumbnailViewItemDelegate(this))
{
    setViewMode(QListView::IconMode);
    setModel(pModel);
    setItemDelegate(pDelegate);
    setSelectionRectVisible(true);
    setResizeMode(QListView::Adjust);
    setGridSize(QSize(150, 150));
    // Icon mode by itself lets the user drag tiles about; Static pins them to the grid.
    setMovement(QListView::Static);
    // Every tile has the same size: the layout need not ask each item.
    setUniformItemSizes(true);
    // The direct connection runs the slot inside the delegate's emit, while the index and the item
    // pointer it passes are still valid.
    connect(pDelegate, &KThumbnailViewItemDelegate::preparePreviewImage, this,
            &KFileListThumbnailView::on_preparePreviewItem, Qt::DirectConnection);
    GetGuiKernel()->AddJob(this);
}

KFileListThumbnailView::~KFileListThumbnailView()
{
    // Leaving the kernel's job list comes first, so that the kernel cannot call a half-destroyed
    // view. The thread must then have ended before it is deleted and before the queue it uses goes
    // away with the members.
    GetGuiKernel()->RemoveJob(this);
    StopWorker();
    delete pThread;
}

QAbstractItemModel* KFileListThumbnailView::GetModel()
{
    return pModel;
}

void KFileListThumbnailView::StopWorker()
{
    queue.SetThumbnailAbort(1);
    if (pThread)
        pThread->wait();
}

void KFileListThumbnailView::CancelJob()
{
    // Raises the abort flag and returns at once; the waiting is left to WaitForJob.
    queue.SetThumbnailAbort(1);
}

void KFileListThumbnailView::WaitForJob()
{
    if (pThread)
        pThread->wait();
    // The dropped requests are asked for again when the tiles repaint.
    viewport()->update();
}

bool KFileListThumbnailView::IsWorkerBusy()
{
    QMutexLocker lock(queue.GetMutex());
    // An empty queue is not enough: the thread may still be working on the last request it took.
    return queue.GetCountLocked() != 0 || (pThread && pThread->isRunning());
}

void KFileListThumbnailView::SetNodeTree(KNodeTree* pNewTree)
{
    // Must come first: queued requests were handed records of the old tree and items of the old
    // folder.
    StopWorker();
    pTree = pNewTree;
    pModel->SetNodeTree(pNewTree);
    pModel->SetFolder(NULL_TREE_NODE);
}

void KFileListThumbnailView::ShowFolder(HTreeNode hFolder)
{
    StopWorker();
    queue.SetThumbnailAbort(1);
    pModel->SetFolder(hFolder);
}

HTreeNode KFileListThumbnailView::NodeOf(const QModelIndex& index) const
{
    return pModel->GetNode(index);
}

QRect KFileListThumbnailView::CheckRect(const QModelIndex& index) const
{
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    opt.rect = visualRect(index);
    return pDelegate->CheckRect(opt, index);
}

bool KFileListThumbnailView::ToggleCheckAt(const QPoint& pos)
{
    if (!ToggleCheckUnder(*this, pTree, pos))
        return false;
    emit itemChecked();
    return true;
}

void KFileListThumbnailView::mousePressEvent(QMouseEvent* pEvent)
{
    if (ToggleCheckAt(pEvent->position().toPoint()))
        return;
    if (pEvent->button() == Qt::RightButton)
        emit customContextMenuRequested(QPoint(0, 0));
    QListView::mousePressEvent(pEvent);
}

void KFileListThumbnailView::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    if (ToggleCheckAt(pEvent->position().toPoint()))
        return;
    QListView::mouseDoubleClickEvent(pEvent);
}

void KFileListThumbnailView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QListView::selectionChanged(selected, deselected);
    const QModelIndexList indexes = selected.indexes();
    if (!indexes.isEmpty())
        emit selectItemChanged(indexes.first());
}

void KFileListThumbnailView::on_preparePreviewItem(const QModelIndex& index, KItemParam* pParam)
{
    // A tile asks again at each repaint; bRequested lets only the first request through to the
    // queue.
    if (!pParam || pParam->bRequested || !pTree)
        return;
    KGuiKernel* pKernel = GetGuiKernel();
    // A kernel job under its dialog (a save, a tree build) or a hold (a
    // preview) has the file system to itself; the tile asks again when it is
    // next painted.
    if (pKernel->GetProgressDialog() || pKernel->AreJobsHeld())
        return;
    if (!pThread)
    {
        pThread = new KPrepareThumbnailThread(&queue);
        // The queued connection moves the image to the GUI thread, where QPixmap may be used.
        connect(pThread, &KPrepareThumbnailThread::thumbnail_preview_ready, this,
                &KFileListThumbnailView::on_thread_thumbnail_ready, Qt::QueuedConnection);
        connect(pThread, &QThread::finished, this, &KFileListThumbnailView::on_thread_finished);
    }
    queue.EnqueueThumbnailRequest(pParam, pTree->GetRecord(pParam->hNode), index.row(), pModel->GetGeneration());
    bool bStart;
    {
        // The request is already queued when the worker is claimed, so a newly started worker
        // finds it. The lock is released before the wait below, as a worker still ending its loop
        // could need the same mutex.
        QMutexLocker lock(queue.GetMutex());
        pParam->bRequested = 1;
        bStart = queue.ClaimWorkerLocked();
    }
    if (bStart)
    {
        // The previous run may still be returning from its loop.
        pThread->wait();
        pThread->SetFileSystem(pKernel->GetCurrentFileSystem());
        pThread->start();
    }
}

void KFileListThumbnailView::on_thread_finished() {}

void KFileListThumbnailView::on_thread_thumbnail_ready(int nRow, quint32 nGeneration, const QImage& image)
{
    // A queued image can arrive after the model has moved on. One tagged 7 is dropped when the
    // model is at 8, as its row number may now mean another file.
    if (nGeneration != pModel->GetGeneration())
        return;
    KItemParam* pItem = pModel->GetItem(nRow);
    if (!pItem)
        return;
    pItem->pixThumbnail = QPixmap::fromImage(image);
    update(pModel->index(nRow, 0));
}
