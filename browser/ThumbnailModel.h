// The item list of the thumbnail view: one item per child of the shown
// folder, in sibling order, each with its large icon, its thumbnail and its
// text once they are made.
#pragma once

#include "fsframe/NodeTree.h"

#include <QAbstractItemModel>
#include <QPixmap>

#include <vector>

struct KItemParam
{
    QPixmap pixIcon;       // large system icon; null until first painted
    QPixmap pixThumbnail;  // at most 120 x 120 when scaled; null until made
    QString strText;       // display text; empty until asked
    HTreeNode hNode = NULL_TREE_NODE;
    u8 bRequested = 0;     // 1 once a thumbnail request was queued
};

class KThumbnailModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit KThumbnailModel(QObject* pParent = nullptr);

    // Keeps the tree (not owned), empties the items and resets.
    void SetNodeTree(KNodeTree* pTree);
    // One item per child of hFolder; null shows nothing.
    void SetFolder(HTreeNode hFolder);
    KNodeTree* GetNodeTree() const { return pTree; }
    HTreeNode GetNode(const QModelIndex& index) const;
    // The item of a row, null outside the rows.
    KItemParam* GetItem(int nRow);
    // Counts the resets: a thumbnail made for an earlier generation belongs
    // to items that are gone.
    u32 GetGeneration() const { return nGeneration; }

    QModelIndex index(int nRow, int nColumn, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QString FormatColumn(HTreeNode hNode, int nColumn) const;

private:
    bool IsRow(const QModelIndex& index) const;

    KNodeTree* pTree = nullptr;
    mutable std::vector<KItemParam> vecItems;
    u32 nGeneration = 0;
};
