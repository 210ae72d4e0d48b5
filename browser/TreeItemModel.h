// The folder tree of the file browser: the root row and, below it, every
// folder of the display tree. Each folder's shown children are put in an
// array the first time the view asks about them, so rows and parents are
// found in constant time even in folders of many thousand entries.
#pragma once

#include "fsframe/NodeTree.h"

#include <QAbstractItemModel>
#include <QPixmap>

#include <unordered_map>
#include <vector>

class KTreeItemModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit KTreeItemModel(QObject* pParent = nullptr);

    // Keeps the tree (not owned) and resets.
    void SetNodeTree(KNodeTree* pTree);
    void SetRootIsCdDrive(u8 bCd);
    KNodeTree* GetNodeTree() const { return pTree; }
    HTreeNode GetNode(const QModelIndex& index) const;
    // The index of a shown node, invalid when it is not shown.
    QModelIndex IndexOfNode(HTreeNode hNode) const;

    QModelIndex index(int nRow, int nColumn, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void revert() override;

    QString FormatColumn(HTreeNode hNode, int nColumn) const;

private:
    struct KShownChildren
    {
        std::vector<HTreeNode> vecRows;
    };
    bool IsShown(HTreeNode hChild) const;
    // The shown children of a node, built on first use.
    const std::vector<HTreeNode>& ShownChildren(HTreeNode hNode) const;
    // The row of a shown node among its parent's shown children, -1 if none.
    int RowOf(HTreeNode hNode) const;
    bool IsNodeIndex(const QModelIndex& index) const;
    void ForgetRows();

    KNodeTree* pTree = nullptr;
    QPixmap pixDrive;
    QPixmap pixFolder;
    QPixmap pixCdDrive;
    u8 bShowFiles = 0;
    u8 bRootIsCdDrive = 0;
    mutable std::unordered_map<HTreeNode, KShownChildren> mapChildren;
    mutable std::unordered_map<HTreeNode, int> mapRow;
};
