/*
 * Presents the children of one tree folder as a flat table. SetFolder copies the child handles
 * into the row vector and hands over to sort, which fetches each record once, orders the rows and
 * empties the cache. An index carries its node handle, so data() goes straight to the tree and
 * fills the row's cache entry on first use. Row vector and cache run in parallel: code that
 * replaces or reorders the rows must renew the cache too, within a model reset. The tree is
 * borrowed, and check marks are read from it on every request.
 */
#include "browser/FileListItemModel.h"

#include "browser/FileIconProvider.h"
#include "browser/ModelRules.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace
{
const char* const kContext = "KFileListItemModel";

// A folder against a file settles the order and sets *pbDecided: the result is true when a is the
// folder, false when b is. Two folders or two files leave it false, and the caller goes on to
// compare the column.
bool FolderFirst(const tagFileNodeHeader* a, const tagFileNodeHeader* b, bool* pbDecided)
{
    const bool bFolderA = IsFolderNode(a);
    const bool bFolderB = IsFolderNode(b);
    *pbDecided = bFolderA != bFolderB;
    return bFolderA && !bFolderB;
}

u64 TimeOf(const tagFileNodeHeader* p, int nColumn)
{
    // Every column but creation reads the modification time. Copying the bytes out works for any
    // alignment of the field within the record.
    FILETIME ft;
    std::memcpy(&ft, nColumn == FILE_COLUMN_CREATION ? &p->ftCreation : &p->ftModification, sizeof(ft));
    return FileTimeToU64(ft);
}

// A row with its record, so that a sort looks each node up once.
struct KSortRow
{
    const tagFileNodeHeader* pRecord;
    HTreeNode hNode;
};

// Less-than by one column; folders before files in both orders.
struct KRowLess
{
    int nColumn;
    bool bDescending;

    // std::sort needs a strict order in which equal rows give false both ways round. Descending
    // therefore compares with greater-than; negating the ascending result would give true for
    // equal rows and break the sort.
    bool operator()(const KSortRow& rowA, const KSortRow& rowB) const
    {
        const tagFileNodeHeader* a = rowA.pRecord;
        const tagFileNodeHeader* b = rowB.pRecord;
        // Nodes without a record go last in both orders: a record against null gives true, null
        // against a record or another null gives false.
        if (!a || !b)
            return a && !b;
        bool bDecided;
        const bool bLess = FolderFirst(a, b, &bDecided);
        if (bDecided)
            return bLess;
        switch (nColumn)
        {
        case FILE_COLUMN_NAME:
        {
            const char* pszA = RecordName(a);
            const char* pszB = RecordName(b);
            const int n = strcasecmp(pszA ? pszA : "", pszB ? pszB : "");
            return bDescending ? n > 0 : n < 0;
        }
        case FILE_COLUMN_SIZE:
        {
            // The comparison is signed, so a size with its top bit set counts as negative and
            // sorts below 0 in ascending order.
            const i64 sa = static_cast<i64>(a->u64Size);
            const i64 sb = static_cast<i64>(b->u64Size);
            return bDescending ? sa > sb : sa < sb;
        }
        default:
        {
            const u64 ta = TimeOf(a, nColumn);
            const u64 tb = TimeOf(b, nColumn);
            return bDescending ? ta > tb : ta < tb;
        }
        }
    }
};
}  // namespace

Qt::Alignment FileListColumnAlignment(int)
{
    return Qt::AlignLeft | Qt::AlignVCenter;
}

Qt::Alignment TreeColumnAlignment(int nColumn)
{
    return (nColumn == FILE_COLUMN_SIZE ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

KFileListItemModel::KFileListItemModel(QObject* pParent)
    : QAbstractItemModel(pParent),
      pixDrive(QStringLiteral(":/XJQ/Resources/drive.png")),
      pixFolder(*GetSmallIconProvider()->GetFolderPixmap())
{
}

void KFileListItemModel::SetNodeTree(KNodeTree* pNewTree)
{
    beginResetModel();
    pTree = pNewTree;
    // Rows of another tree name nodes of that tree: they go with it.
    vecRows.clear();
    vecCache.clear();
    endResetModel();
}

void KFileListItemModel::SetFolder(HTreeNode hFolder)
{
    beginResetModel();
    vecRows.clear();
    vecCache.clear();
    if (pTree && hFolder)
    {
        for (HTreeNode h = pTree->GetFirstChild(hFolder); h; h = pTree->GetNextSibling(h))
        {
            // A damaged list that runs back into itself ends at the node count.
            if (vecRows.size() > pTree->GetNodeCount())
                break;
            vecRows.push_back(h);
        }
        vecCache.resize(vecRows.size());
    }
    endResetModel();
    // Comes after endResetModel because sort opens a reset of its own, and model resets must not
    // nest.
    sort(FILE_COLUMN_NAME, Qt::AscendingOrder);
}

HTreeNode KFileListItemModel::GetNode(const QModelIndex& index) const
{
    return IsRow(index) ? static_cast<HTreeNode>(index.internalId()) : NULL_TREE_NODE;
}

int KFileListItemModel::RowOfNode(HTreeNode hNode) const
{
    const auto it = std::find(vecRows.begin(), vecRows.end(), hNode);
    return it == vecRows.end() ? -1 : static_cast<int>(it - vecRows.begin());
}

bool KFileListItemModel::IsRow(const QModelIndex& index) const
{
    // An index kept from a longer folder can name a row past the present end, and one from another
    // model carries an unrelated id. Both must fail here, before internalId or the cache is used.
    return index.isValid() && index.model() == this && index.row() >= 0 &&
           static_cast<size_t>(index.row()) < vecRows.size() && index.column() >= 0 &&
           index.column() < FILE_COLUMN_COUNT;
}

QModelIndex KFileListItemModel::index(int nRow, int nColumn, const QModelIndex& parent) const
{
    if (parent.isValid() || nRow < 0 || static_cast<size_t>(nRow) >= vecRows.size() || nColumn < 0 ||
        nColumn >= FILE_COLUMN_COUNT)
        return QModelIndex();
    return createIndex(nRow, nColumn, static_cast<quintptr>(vecRows[static_cast<size_t>(nRow)]));
}

QModelIndex KFileListItemModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int KFileListItemModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(vecRows.size());
}

int KFileListItemModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FILE_COLUMN_COUNT;
}

bool KFileListItemModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && !vecRows.empty();
}

Qt::ItemFlags KFileListItemModel::flags(const QModelIndex& index) const
{
    if (!IsRow(index))
        return Qt::NoItemFlags;
    // The checkable flag alone changes nothing: this model has no setData, so marks are set by the
    // views' mouse handling directly in the tree.
    Qt::ItemFlags nFlags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == FILE_COLUMN_NAME)
        nFlags |= Qt::ItemIsUserCheckable;
    return nFlags;
}

QString KFileListItemModel::FormatColumn(HTreeNode hNode, int nColumn) const
{
    return pTree ? FormatColumnText(pTree->GetRecord(hNode), nColumn, kContext) : QString();
}

QVariant KFileListItemModel::data(const QModelIndex& index, int nRole) const
{
    if (!IsRow(index) || !pTree)
        return QVariant();
    const HTreeNode hNode = static_cast<HTreeNode>(index.internalId());
    const tagTreeNode* pNode = pTree->GetNode(hNode);
    if (!pNode)
        return QVariant();
    const tagFileNodeHeader* pRecord = pNode->pRecord;
    const int nColumn = index.column();
    KFileListRowCache& cache = vecCache[static_cast<size_t>(index.row())];
    switch (nRole)
    {
    case Qt::DisplayRole:
        // Empty doubles as "not computed yet", so a column whose text really is empty is formatted
        // again on each request.
        if (cache.strText[nColumn].isEmpty())
            cache.strText[nColumn] = FormatColumn(hNode, nColumn);
        return cache.strText[nColumn];
    case Qt::DecorationRole:
        if (nColumn != FILE_COLUMN_NAME)
            return QVariant();
        if (cache.pixIcon.isNull())
        {
            // A node without a parent gets the drive icon, whatever its record says.
            if (!pNode->hParent)
                cache.pixIcon = pixDrive;
            else if (IsFolderNode(pRecord))
                cache.pixIcon = pixFolder;
            else
                cache.pixIcon = *GetSmallIconProvider()->GetIconForName(RecordName(pRecord));
        }
        // Only the base icon is cached. The overlay is worked out from the record on each request,
        // so it can change without the cache being emptied.
        return IconWithOverlay(cache.pixIcon, pRecord);
    case Qt::ForegroundRole:
        return ForegroundFor(pRecord);
    case Qt::CheckStateRole:
        if (nColumn != FILE_COLUMN_NAME)
            return QVariant();
        return CheckStateFor(pNode->byCheck);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(FileListColumnAlignment(nColumn));
    default:
        return QVariant();
    }
}

QVariant KFileListItemModel::headerData(int nSection, Qt::Orientation, int nRole) const
{
    if (nSection < 0 || nSection >= FILE_COLUMN_COUNT)
        return QVariant();
    if (nRole == Qt::DisplayRole)
        return ColumnHeaderText(nSection, kContext);
    if (nRole == Qt::TextAlignmentRole)
        return QVariant::fromValue(FileListColumnAlignment(nSection));
    return QVariant();
}

void KFileListItemModel::sort(int nColumn, Qt::SortOrder order)
{
    if (nColumn < 0 || nColumn >= FILE_COLUMN_COUNT)
        return;
    // This is a full reset, so attached views drop their selection and current item whenever the
    // order changes.
    beginResetModel();
    if (pTree)
    {
        std::vector<KSortRow> vecSort;
        vecSort.reserve(vecRows.size());
        for (HTreeNode h : vecRows)
            vecSort.push_back({pTree->GetRecord(h), h});
        std::sort(vecSort.begin(), vecSort.end(), KRowLess{nColumn, order == Qt::DescendingOrder});
        for (size_t i = 0; i < vecSort.size(); ++i)
            vecRows[i] = vecSort[i].hNode;
    }
    // Cache entries belong to row numbers, not to nodes. If a node moves from row 3 to row 0, the
    // old entry 0 would show another node's icon and texts, so all entries start empty again.
    vecCache.assign(vecRows.size(), KFileListRowCache());
    endResetModel();
}
