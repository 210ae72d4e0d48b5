// The views of the file browser: KFileTreeView is the folder tree (mode 0)
// or the detail list (any other mode), KFileListThumbnailView the thumbnail
// view with its worker. Clicks on a check box set the tree's check marks.
#pragma once

#include "browser/ThumbnailWorker.h"
#include "fsframe/NodeTree.h"
#include "kernel/KernelJob.h"

#include <QListView>
#include <QTreeView>

class KFileListItemModel;
class KThumbnailModel;
class KThumbnailViewItemDelegate;
class KTreeItemModel;
struct KItemParam;

// What the controller and the page ask of whichever right-hand view is shown.
class IFileListView
{
public:
    virtual void SetNodeTree(KNodeTree* pTree) = 0;
    virtual void ShowFolder(HTreeNode hFolder) = 0;
    virtual QAbstractItemModel* GetModel() = 0;
    virtual QAbstractItemView* GetView() = 0;

protected:
    ~IFileListView() = default;
};

constexpr int FILE_TREE_MODE_FOLDERS = 0;
constexpr int FILE_TREE_MODE_LIST = 1;

class KFileTreeView : public QTreeView, public IFileListView
{
    Q_OBJECT

public:
    KFileTreeView(int nMode, QWidget* pParent = nullptr);

    void SetNodeTree(KNodeTree* pTree) override;
    void ShowFolder(HTreeNode hFolder) override;
    QAbstractItemModel* GetModel() override { return model(); }
    QAbstractItemView* GetView() override { return this; }

    KNodeTree* GetNodeTree() const { return pTree; }
    KTreeItemModel* GetTreeModel() const { return pTreeModel; }
    KFileListItemModel* GetListModel() const { return pListModel; }
    // The node of an index of this view's model; null for any other.
    HTreeNode NodeOf(const QModelIndex& index) const;
    // Where the check box of a row is drawn.
    QRect CheckRect(const QModelIndex& index) const;

signals:
    void itemChecked();
    void selectItemChanged(const QModelIndex& index);

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    // Toggles the check mark under the pointer; true when it did.
    bool ToggleCheckAt(const QPoint& pos);

    KNodeTree* pTree = nullptr;
    KTreeItemModel* pTreeModel = nullptr;
    KFileListItemModel* pListModel = nullptr;
};

// Registered with the kernel as a job: the kernel stops the worker and waits
// for it before it rebuilds or releases what the worker reads.
class KFileListThumbnailView : public QListView, public IFileListView, public IKernelJob
{
    Q_OBJECT

public:
    explicit KFileListThumbnailView(QWidget* pParent = nullptr);
    ~KFileListThumbnailView() override;

    void SetNodeTree(KNodeTree* pTree) override;
    void ShowFolder(HTreeNode hFolder) override;
    QAbstractItemModel* GetModel() override;
    QAbstractItemView* GetView() override { return this; }

    // Aborts the queue; WaitForJob returns once the worker has ended.
    void CancelJob() override;
    void WaitForJob() override;

    KThumbnailModel* GetThumbnailModel() const { return pModel; }
    KThumbnailViewItemDelegate* GetDelegate() const { return pDelegate; }
    KNodeTree* GetNodeTree() const { return pTree; }
    HTreeNode NodeOf(const QModelIndex& index) const;
    QRect CheckRect(const QModelIndex& index) const;
    // True while the worker has work or runs.
    bool IsWorkerBusy();

signals:
    void itemChecked();
    void selectItemChanged(const QModelIndex& index);

public slots:
    void on_preparePreviewItem(const QModelIndex& index, KItemParam* pParam);
    void on_thread_finished();
    void on_thread_thumbnail_ready(int nRow, quint32 nGeneration, const QImage& image);

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    bool ToggleCheckAt(const QPoint& pos);
    // Aborts the queue and waits for the worker.
    void StopWorker();

    KThumbnailModel* pModel;
    KNodeTree* pTree = nullptr;
    KThumbnailViewItemDelegate* pDelegate;
    KPrepareThumbnailThread* pThread = nullptr;
    KThumbnailQueue queue;
};
