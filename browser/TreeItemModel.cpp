#include "browser/TreeItemModel.h"

#include "browser/FileIconProvider.h"
#include "browser/FileListItemModel.h"
#include "browser/ModelRules.h"

#include <QSize>

namespace
{
const char* const kContext = "KTreeItemModel";
const std::vector<HTreeNode> s_noRows;
}  // namespace

KTreeItemModel::KTreeItemModel(QObject* pParent)
    : QAbstractItemModel(pParent),
      pixDrive(QStringLiteral(":/XJQ/Resources/drive.png")),
      pixFolder(*GetSmallIconProvider()->GetFolderPixmap())
{
    QPixmap pixCd(QStringLiteral(":/XJQ/Resources/cddrive.png"));
    pixCdDrive = pixCd.isNull() ? pixDrive : pixCd.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void KTreeItemModel::ForgetRows()
{
    mapChildren.clear();
    mapRow.clear();
}

void KTreeItemModel::SetNodeTree(KNodeTree* pNewTree)
{
    beginResetModel();
    pTree = pNewTree;
    ForgetRows();
    endResetModel();
}

void KTreeItemModel::SetRootIsCdDrive(u8 bCd)
{
    bRootIsCdDrive = bCd;
    if (pTree && pTree->GetRoot())
    {
        const QModelIndex root = index(0, 0);
        emit dataChanged(root, root, {Qt::DecorationRole});
    }
}

void KTreeItemModel::revert()
{
    beginResetModel();
    ForgetRows();
    endResetModel();
}

bool KTreeItemModel::IsShown(HTreeNode hChild) const
{
    return bShowFiles || IsFolderNode(pTree->GetRecord(hChild));
}

const std::vector<HTreeNode>& KTreeItemModel::ShownChildren(HTreeNode hNode) const
{
    if (!pTree || !hNode)
        return s_noRows;
    const auto it = mapChildren.find(hNode);
    if (it != mapChildren.end())
        return it->second.vecRows;
    KShownChildren& shown = mapChildren[hNode];
    u32 nSteps = 0;
    const u32 nLimit = pTree->GetNodeCount();
    for (HTreeNode h = pTree->GetFirstChild(hNode); h && nSteps <= nLimit; h = pTree->GetNextSibling(h), ++nSteps)
    {
        if (!IsShown(h))
            continue;
        mapRow[h] = static_cast<int>(shown.vecRows.size());
        shown.vecRows.push_back(h);
    }
    return shown.vecRows;
}

int KTreeItemModel::RowOf(HTreeNode hNode) const
{
    if (!pTree || !hNode)
        return -1;
    if (hNode == pTree->GetRoot())
        return 0;
    const HTreeNode hParent = pTree->GetParent(hNode);
    if (!hParent)
        return -1;
    ShownChildren(hParent);
    const auto it = mapRow.find(hNode);
    return it == mapRow.end() ? -1 : it->second;
}

bool KTreeItemModel::IsNodeIndex(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this && pTree && index.internalId() != 0;
}

HTreeNode KTreeItemModel::GetNode(const QModelIndex& index) const
{
    return IsNodeIndex(index) ? static_cast<HTreeNode>(index.internalId()) : NULL_TREE_NODE;
}

QModelIndex KTreeItemModel::IndexOfNode(HTreeNode hNode) const
{
    const int nRow = RowOf(hNode);
    return nRow < 0 ? QModelIndex() : createIndex(nRow, 0, static_cast<quintptr>(hNode));
}

QModelIndex KTreeItemModel::index(int nRow, int nColumn, const QModelIndex& parent) const
{
    if (!pTree || nRow < 0 || nColumn < 0 || nColumn >= columnCount(parent))
        return QModelIndex();
    if (!parent.isValid())
    {
        if (nRow != 0 || !pTree->GetRoot())
            return QModelIndex();
        return createIndex(0, nColumn, static_cast<quintptr>(pTree->GetRoot()));
    }
    if (parent.model() != this)
        return QModelIndex();
    const std::vector<HTreeNode>& vecRows = ShownChildren(static_cast<HTreeNode>(parent.internalId()));
    if (static_cast<size_t>(nRow) >= vecRows.size())
        return QModelIndex();
    return createIndex(nRow, nColumn, static_cast<quintptr>(vecRows[static_cast<size_t>(nRow)]));
}

QModelIndex KTreeItemModel::parent(const QModelIndex& child) const
{
    if (!IsNodeIndex(child))
        return QModelIndex();
    const HTreeNode hNode = static_cast<HTreeNode>(child.internalId());
    if (hNode == pTree->GetRoot())
        return QModelIndex();
    const HTreeNode hParent = pTree->GetParent(hNode);
    const int nRow = RowOf(hParent);
    if (nRow < 0)
        return QModelIndex();
    return createIndex(nRow, 0, static_cast<quintptr>(hParent));
}

int KTreeItemModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return pTree && pTree->GetRoot() ? 1 : 0;
    if (!IsNodeIndex(parent) || parent.column() != 0)
        return 0;
    return static_cast<int>(ShownChildren(static_cast<HTreeNode>(parent.internalId())).size());
}

int KTreeItemModel::columnCount(const QModelIndex&) const
{
    return bShowFiles ? FILE_COLUMN_COUNT : 1;
}

bool KTreeItemModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

Qt::ItemFlags KTreeItemModel::flags(const QModelIndex& index) const
{
    if (!IsNodeIndex(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags nFlags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == FILE_COLUMN_NAME)
        nFlags |= Qt::ItemIsUserCheckable;
    return nFlags;
}

QString KTreeItemModel::FormatColumn(HTreeNode hNode, int nColumn) const
{
    return pTree ? FormatColumnText(pTree->GetRecord(hNode), nColumn, kContext) : QString();
}

QVariant KTreeItemModel::data(const QModelIndex& index, int nRole) const
{
    if (!IsNodeIndex(index))
        return QVariant();
    const HTreeNode hNode = static_cast<HTreeNode>(index.internalId());
    const tagTreeNode* pNode = pTree->GetNode(hNode);
    if (!pNode)
        return QVariant();
    const tagFileNodeHeader* pRecord = pNode->pRecord;
    const int nColumn = index.column();
    switch (nRole)
    {
    case Qt::DisplayRole:
        return FormatColumn(hNode, nColumn);
    case Qt::DecorationRole:
    {
        if (nColumn != FILE_COLUMN_NAME)
            return QVariant();
        QPixmap pixBase;
        if (!pNode->hParent)
            pixBase = bRootIsCdDrive ? pixCdDrive : pixDrive;
        else if (IsFolderNode(pRecord))
            pixBase = pixFolder;
        else
            pixBase = *GetSmallIconProvider()->GetIconForName(RecordName(pRecord));
        return IconWithOverlay(pixBase, pRecord);
    }
    case Qt::ForegroundRole:
        return ForegroundFor(pRecord);
    case Qt::CheckStateRole:
        if (nColumn != FILE_COLUMN_NAME)
            return QVariant();
        return CheckStateFor(pNode->byCheck);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(TreeColumnAlignment(nColumn));
    case Qt::UserRole:
        return QVariant::fromValue(static_cast<qint64>(hNode));
    default:
        return QVariant();
    }
}

QVariant KTreeItemModel::headerData(int nSection, Qt::Orientation, int nRole) const
{
    static const int s_widths[FILE_COLUMN_COUNT] = {280, 60, 90, 90};
    if (nSection < 0 || nSection >= FILE_COLUMN_COUNT)
        return QVariant();
    if (nRole == Qt::SizeHintRole)
        return QSize(s_widths[nSection], 20);
    if (nRole == Qt::DisplayRole)
        return ColumnHeaderText(nSection, kContext);
    if (nRole == Qt::TextAlignmentRole)
        return QVariant::fromValue(TreeColumnAlignment(nSection));
    return QVariant();
}
