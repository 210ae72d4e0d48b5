// The display tree: small packed nodes in a pool, each pointing at one record
// of a record store and carrying its check mark, with running totals of the
// checked files and bytes. Nodes are addressed by number, so the pool may hold
// tens of millions of them without per-node allocation.
#pragma once

#include "fsframe/DataStorage.h"
#include "fsframe/FileNodeHeader.h"
#include "fsframe/MemoryPool.h"
#include "fsframe/Progress.h"

#include <vector>

// A node's number in its tree's pool. 0 is the null handle: node number 0 is
// never handed out, so a zeroed link means "none".
typedef u32 HTreeNode;
constexpr HTreeNode NULL_TREE_NODE = 0;

// Check marks.
constexpr u8 TC_UNCHECKED = 0;
constexpr u8 TC_PARTIAL = 1;  // some descendants checked
constexpr u8 TC_CHECKED = 2;

#pragma pack(push, 1)
struct tagTreeNode
{
    u8 byCheck;                   // TC_*
    tagFileNodeHeader* pRecord;   // the record shown (not owned)
    HTreeNode hParent;            // null at the root
    HTreeNode hNextSibling;
    HTreeNode hFirstChild;
};
#pragma pack(pop)

static_assert(sizeof(tagTreeNode) == 21, "packed tree node");

// Keep-or-drop decision of CopyFiltered: hSourceNode is a node of the source
// tree (read it through that tree); nonzero keeps it.
typedef int (*PFN_TREE_FILTER)(HTreeNode hSourceNode, void* pContext);

// A folder as the tree builder links it: valid attributes with the folder bit.
inline bool IsFolderRecord(const tagFileNodeHeader* pRecord)
{
    return pRecord && (pRecord->wFlags & RF_ATTRIBUTES_VALID) && (pRecord->wAttributes & FA_FOLDER);
}

// A folder as pruning sees it: the folder bit, whether the attributes are marked valid or not.
inline bool HasFolderBit(const tagFileNodeHeader* pRecord)
{
    return pRecord && (pRecord->wAttributes & FA_FOLDER);
}

// A record that counts in the checked totals: valid size and attributes, no folder.
inline bool IsCountedFile(const tagFileNodeHeader* pRecord)
{
    return pRecord && (pRecord->wFlags & RF_SIZE_VALID) && (pRecord->wFlags & RF_ATTRIBUTES_VALID) &&
           !(pRecord->wAttributes & FA_FOLDER);
}

class KNodeTree : public IDataStorage, public IProgress_Server
{
public:
    static constexpr int NODES_PER_BLOCK = 2048;

    KNodeTree();
    ~KNodeTree() override;

    KNodeTree(const KNodeTree&) = delete;
    KNodeTree& operator=(const KNodeTree&) = delete;

    // Trees are rebuilt, never stored.
    int LoadState(IStorageManager* pStorage) override;
    int SaveState(IStorageManager* pStorage) override;

    // Navigation: a null or unknown handle gives null.
    HTreeNode GetRoot() const { return m_hRoot; }
    HTreeNode GetParent(HTreeNode h) const;
    HTreeNode GetNextSibling(HTreeNode h) const;
    HTreeNode GetFirstChild(HTreeNode h) const;
    tagFileNodeHeader* GetRecord(HTreeNode h) const;
    const char* GetRecordName(HTreeNode h) const;
    int GetCheck(HTreeNode h) const;
    // The node itself; null for a null or unknown handle. Read and write its
    // fields by value (it is packed).
    tagTreeNode* GetNode(HTreeNode h) const;
    // Nodes handed out since the last Clear, linked or not.
    u32 GetNodeCount() const { return m_nCount ? m_nCount - 1 : 0; }

    // A zeroed, unlinked node; null when the pool fails.
    HTreeNode NewNode();
    // The existing root, or a new root for pRecord.
    HTreeNode CreateRoot(tagFileNodeHeader* pRecord);
    // A new node for pRecord, first among hParent's children; null when hParent
    // is unknown or the pool fails. A checked leaf that gets a child leaves the
    // totals, and the marks above the new child are set again.
    HTreeNode AddChild(HTreeNode hParent, tagFileNodeHeader* pRecord);
    // Puts the unlinked node hChild first among hParent's children. 0 when a
    // handle is unknown, hChild is the root, hParent itself or already has a
    // parent. The caller makes sure hChild is no ancestor of hParent.
    int LinkFirstChild(HTreeNode hParent, HTreeNode hChild);
    // Sets the parent link only; the sibling lists stay as they are.
    void SetParent(HTreeNode h, HTreeNode hParent);

    // Copies every descendant of hSource (records only, check 0) below
    // hDestination, each new node first in its list, so each copied list comes
    // out reversed. Stops quietly when the pool fails. Always 1.
    int CopySubtree(HTreeNode hDestination, HTreeNode hSource);
    // A new child of hParent for the source root's record with the whole source
    // copied below it; 0 when hParent is unknown, the source is empty or the
    // first node cannot be made.
    int GraftTree(HTreeNode hParent, const KNodeTree* pSource);
    // Fills this (cleared) tree with the nodes of pSource that the filter keeps
    // (null keeps all; a node with children is always kept), reversed per list,
    // then prunes empty folders. 0 when the source is empty or the root cannot
    // be made, else 1 (also when the pool runs out midway).
    int CopyFiltered(const KNodeTree* pSource, PFN_TREE_FILTER pfnFilter);
    void SetFilterContext(void* pContext) { m_pFilterContext = pContext; }
    void* GetFilterContext() const { return m_pFilterContext; }

    // Unlinks every folder below h (null: the root) that has, or is left with,
    // no children; h itself stays. A folder is a record with the folder bit,
    // whatever RF_ATTRIBUTES_VALID says. Sibling order is kept.
    void PruneEmptyFolders(HTreeNode h);
    // The same, and reverses every sibling list below h on the way.
    void PruneEmptyFoldersAndReverse(HTreeNode h);
    // Makes the links below the root a tree: a child link to a node already
    // reached (an ancestor, or a node in another list) is cut, and only that
    // link; the node's later siblings stay. 0 when its work memory cannot be had.
    int BreakCycles();
    // Totals 0, no root, every node freed at once.
    void Clear();

    // Marks h (and every descendant) checked when nCheck is nonzero, else
    // unchecked, keeps the totals and sets the partial marks up to the root.
    void SetCheck(HTreeNode h, int nCheck);
    // The running totals; files as the low 32 bits of the count.
    void GetCheckedTotals(u64* pu64Bytes, int* pnFiles) const;
    // Adds the size and number of every counted file below h (not h itself).
    void CountFilesBelow(HTreeNode h, u64* pu64Bytes, int* pnFiles) const;
    // CountFilesBelow of the root, from 0.
    void CountFiles(u64* pu64Bytes, int* pnFiles) const;

private:
    tagTreeNode* Node(HTreeNode h) const;
    // Calls fn(node) for every node below h in pre-order.
    template <typename TFn>
    void WalkBelow(HTreeNode h, TFn fn) const;
    // Copies the children of hSource in pSource below hDestination; see CopyFiltered.
    // Only source nodes numbered below nLimit are copied, so a copy within one
    // tree never copies its own new nodes.
    void CopyChildren(const KNodeTree* pSource, HTreeNode hSource, HTreeNode hDestination, u32 nLimit,
                      PFN_TREE_FILTER pfnFilter, bool bUseFilter);
    void PruneBelow(HTreeNode h, bool bReverse);
    // Drops h's childless folder children, reversing the list when asked.
    void FilterChildList(HTreeNode h, bool bReverse);
    // Adjusts the totals for a leaf whose mark becomes byNew.
    void CountLeafChange(const tagTreeNode* pNode, u8 byNew);
    // Links hChild first among pParent's children, keeping the totals and the
    // marks above it right when the parent was checked.
    void PutFirst(tagTreeNode* pParent, HTreeNode hChild, tagTreeNode* pChild);
    void UpdateAncestorMarks(HTreeNode h);

    KMemoryPool m_nodePool;
    void* m_pFilterContext = nullptr;
    HTreeNode m_hRoot = NULL_TREE_NODE;
    u32 m_nCount = 0;  // node numbers handed out, the reserved 0 included
    u64 m_u64CheckedBytes = 0;
    u64 m_u64CheckedFiles = 0;
};
