// The detail list of the file browser: the children of one folder of the
// display tree, folders first, sortable by every column, with each row's
// icon and texts computed once per folder visit.
#pragma once

#include "fsframe/NodeTree.h"

#include <QAbstractItemModel>
#include <QPixmap>

#include <vector>

struct KFileListRowCache
{
    QPixmap pixIcon;    // base icon without overlay; null until asked
    QString strText[4]; // column texts; empty until asked
};

class KFileListItemModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit KFileListItemModel(QObject* pParent = nullptr);

    // Keeps the tree (not owned) and resets; the rows stay until SetFolder.
    void SetNodeTree(KNodeTree* pTree);
    // The children of hFolder sorted by name ascending; null shows nothing.
    void SetFolder(HTreeNode hFolder);
    KNodeTree* GetNodeTree() const { return pTree; }
    HTreeNode GetNode(const QModelIndex& index) const;
    // The row of a node, -1 when it is not shown.
    int RowOfNode(HTreeNode hNode) const;

    QModelIndex index(int nRow, int nColumn, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int nColumn, Qt::SortOrder order = Qt::AscendingOrder) override;

    QString FormatColumn(HTreeNode hNode, int nColumn) const;

private:
    bool IsRow(const QModelIndex& index) const;

    KNodeTree* pTree = nullptr;
    std::vector<HTreeNode> vecRows;
    QPixmap pixDrive;
    QPixmap pixFolder;
    mutable std::vector<KFileListRowCache> vecCache;
};

// Alignment of each column of the list and the folder tree.
Qt::Alignment FileListColumnAlignment(int nColumn);
Qt::Alignment TreeColumnAlignment(int nColumn);
