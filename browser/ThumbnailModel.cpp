#include "browser/ThumbnailModel.h"

#include "browser/ModelRules.h"

namespace
{
const char* const kContext = "KThumbnailModel";
}  // namespace

KThumbnailModel::KThumbnailModel(QObject* pParent) : QAbstractItemModel(pParent) {}

void KThumbnailModel::SetNodeTree(KNodeTree* pNewTree)
{
    beginResetModel();
    pTree = pNewTree;
    vecItems.clear();
    ++nGeneration;
    endResetModel();
}

void KThumbnailModel::SetFolder(HTreeNode hFolder)
{
    beginResetModel();
    vecItems.clear();
    ++nGeneration;
    if (pTree && hFolder)
    {
        for (HTreeNode h = pTree->GetFirstChild(hFolder); h; h = pTree->GetNextSibling(h))
        {
            if (vecItems.size() > pTree->GetNodeCount())
                break;
            KItemParam item;
            item.hNode = h;
            vecItems.push_back(item);
        }
    }
    endResetModel();
}

bool KThumbnailModel::IsRow(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this && index.column() == 0 && index.row() >= 0 &&
           static_cast<size_t>(index.row()) < vecItems.size();
}

HTreeNode KThumbnailModel::GetNode(const QModelIndex& index) const
{
    return IsRow(index) ? vecItems[static_cast<size_t>(index.row())].hNode : NULL_TREE_NODE;
}

KItemParam* KThumbnailModel::GetItem(int nRow)
{
    return nRow >= 0 && static_cast<size_t>(nRow) < vecItems.size() ? &vecItems[static_cast<size_t>(nRow)] : nullptr;
}

QModelIndex KThumbnailModel::index(int nRow, int nColumn, const QModelIndex& parent) const
{
    if (parent.isValid() || nColumn != 0 || nRow < 0 || static_cast<size_t>(nRow) >= vecItems.size())
        return QModelIndex();
    return createIndex(nRow, 0, static_cast<quintptr>(vecItems[static_cast<size_t>(nRow)].hNode));
}

QModelIndex KThumbnailModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int KThumbnailModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(vecItems.size());
}

int KThumbnailModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

bool KThumbnailModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && !vecItems.empty();
}

Qt::ItemFlags KThumbnailModel::flags(const QModelIndex& index) const
{
    if (!IsRow(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

QString KThumbnailModel::FormatColumn(HTreeNode hNode, int nColumn) const
{
    return pTree ? FormatColumnText(pTree->GetRecord(hNode), nColumn, kContext) : QString();
}

QVariant KThumbnailModel::data(const QModelIndex& index, int nRole) const
{
    if (!IsRow(index) || !pTree)
        return QVariant();
    KItemParam& item = vecItems[static_cast<size_t>(index.row())];
    const tagTreeNode* pNode = pTree->GetNode(item.hNode);
    if (!pNode)
        return QVariant();
    switch (nRole)
    {
    case Qt::DisplayRole:
        if (item.strText.isEmpty())
            item.strText = FormatColumn(item.hNode, FILE_COLUMN_NAME);
        return item.strText;
    case Qt::DecorationRole:
    {
        // The delegate paints the real tile; this only gives the size.
        QPixmap pix(128, 128);
        pix.fill(Qt::transparent);
        return pix;
    }
    case Qt::ForegroundRole:
        return ForegroundFor(pNode->pRecord);
    case Qt::CheckStateRole:
        return CheckStateFor(pNode->byCheck);
    case Qt::UserRole:
        return QVariant::fromValue(static_cast<qint64>(reinterpret_cast<quintptr>(&item)));
    default:
        return QVariant();
    }
}
