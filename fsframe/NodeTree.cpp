#include "fsframe/NodeTree.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace
{
// One bit per node number, for walks that must reach every node only once.
class KNodeBits
{
public:
    bool Init(u32 nCount)
    {
        try
        {
            m_vecBits.assign((static_cast<size_t>(nCount) + 63) / 64, 0);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        return true;
    }
    bool Test(u32 n) const { return (m_vecBits[n >> 6] >> (n & 63)) & 1; }
    void Set(u32 n) { m_vecBits[n >> 6] |= 1ULL << (n & 63); }

private:
    std::vector<u64> m_vecBits;
};
}  // namespace

KNodeTree::KNodeTree() : m_nodePool(sizeof(tagTreeNode), NODES_PER_BLOCK)
{
}

KNodeTree::~KNodeTree()
{
    Clear();
}

int KNodeTree::LoadState(IStorageManager* pStorage)
{
    (void)pStorage;
    return 0;
}

int KNodeTree::SaveState(IStorageManager* pStorage)
{
    (void)pStorage;
    return 0;
}

tagTreeNode* KNodeTree::Node(HTreeNode h) const
{
    if (h == NULL_TREE_NODE || h >= m_nCount)
        return nullptr;
    u8* pBlock = m_nodePool.GetBlocks()[h / NODES_PER_BLOCK];
    return reinterpret_cast<tagTreeNode*>(pBlock + static_cast<size_t>(h % NODES_PER_BLOCK) * sizeof(tagTreeNode));
}

template <typename TFn>
void KNodeTree::WalkBelow(HTreeNode h, TFn fn) const
{
    const tagTreeNode* pTop = Node(h);
    if (!pTop || !pTop->hFirstChild)
        return;
    // The stack holds the next siblings still to visit, one per level; the
    // budget of one visit per node stops damaged links that loop.
    std::vector<HTreeNode> vecStack;
    u32 nBudget = m_nCount;
    HTreeNode hNode = pTop->hFirstChild;
    for (;;)
    {
        while (hNode && nBudget)
        {
            tagTreeNode* pNode = Node(hNode);
            if (!pNode)
                break;
            --nBudget;
            fn(pNode);
            const HTreeNode hNext = pNode->hNextSibling;
            if (hNext)
            {
                try
                {
                    vecStack.push_back(hNext);
                }
                catch (const std::bad_alloc&)
                {
                    return;
                }
            }
            hNode = pNode->hFirstChild;
        }
        if (vecStack.empty() || !nBudget)
            return;
        hNode = vecStack.back();
        vecStack.pop_back();
    }
}

HTreeNode KNodeTree::GetParent(HTreeNode h) const
{
    const tagTreeNode* pNode = Node(h);
    return pNode ? pNode->hParent : NULL_TREE_NODE;
}

HTreeNode KNodeTree::GetNextSibling(HTreeNode h) const
{
    const tagTreeNode* pNode = Node(h);
    return pNode ? pNode->hNextSibling : NULL_TREE_NODE;
}

HTreeNode KNodeTree::GetFirstChild(HTreeNode h) const
{
    const tagTreeNode* pNode = Node(h);
    return pNode ? pNode->hFirstChild : NULL_TREE_NODE;
}

tagFileNodeHeader* KNodeTree::GetRecord(HTreeNode h) const
{
    const tagTreeNode* pNode = Node(h);
    return pNode ? pNode->pRecord : nullptr;
}

const char* KNodeTree::GetRecordName(HTreeNode h) const
{
    const tagFileNodeHeader* pRecord = GetRecord(h);
    return pRecord ? pRecord->pszName : nullptr;
}

int KNodeTree::GetCheck(HTreeNode h) const
{
    const tagTreeNode* pNode = Node(h);
    return pNode ? pNode->byCheck : TC_UNCHECKED;
}

tagTreeNode* KNodeTree::GetNode(HTreeNode h) const
{
    return Node(h);
}

HTreeNode KNodeTree::NewNode()
{
    if (m_nCount == 0)
    {
        // Node number 0 is the null handle: take its slot once, never hand it out.
        void* pReserved = m_nodePool.Alloc(1);
        if (!pReserved)
            return NULL_TREE_NODE;
        memset(pReserved, 0, sizeof(tagTreeNode));
        m_nCount = 1;
    }
    if (m_nCount == 0xFFFFFFFFu)
        return NULL_TREE_NODE;
    void* pMemory = m_nodePool.Alloc(1);
    if (!pMemory)
        return NULL_TREE_NODE;
    memset(pMemory, 0, sizeof(tagTreeNode));
    return m_nCount++;
}

HTreeNode KNodeTree::CreateRoot(tagFileNodeHeader* pRecord)
{
    if (m_hRoot)
        return m_hRoot;
    const HTreeNode hRoot = NewNode();
    if (!hRoot)
        return NULL_TREE_NODE;
    Node(hRoot)->pRecord = pRecord;
    m_hRoot = hRoot;
    return hRoot;
}

HTreeNode KNodeTree::AddChild(HTreeNode hParent, tagFileNodeHeader* pRecord)
{
    if (!Node(hParent))
        return NULL_TREE_NODE;
    const HTreeNode hChild = NewNode();
    if (!hChild)
        return NULL_TREE_NODE;
    tagTreeNode* pParent = Node(hParent);
    tagTreeNode* pChild = Node(hChild);
    pChild->pRecord = pRecord;
    pChild->hParent = hParent;
    PutFirst(pParent, hChild, pChild);
    return hChild;
}

void KNodeTree::PutFirst(tagTreeNode* pParent, HTreeNode hChild, tagTreeNode* pChild)
{
    // A checked leaf that gets a child is no longer a leaf: it leaves the totals.
    if (!pParent->hFirstChild)
        CountLeafChange(pParent, TC_UNCHECKED);
    pChild->hNextSibling = pParent->hFirstChild;
    pParent->hFirstChild = hChild;
    // A child marked otherwise than its parent changes the marks above it.
    if (pChild->byCheck != pParent->byCheck)
        UpdateAncestorMarks(hChild);
}

int KNodeTree::LinkFirstChild(HTreeNode hParent, HTreeNode hChild)
{
    tagTreeNode* pParent = Node(hParent);
    tagTreeNode* pChild = Node(hChild);
    if (!pParent || !pChild || hChild == hParent || hChild == m_hRoot || pChild->hParent)
        return 0;
    pChild->hParent = hParent;
    PutFirst(pParent, hChild, pChild);
    return 1;
}

void KNodeTree::SetParent(HTreeNode h, HTreeNode hParent)
{
    tagTreeNode* pNode = Node(h);
    if (!pNode || (hParent && !Node(hParent)))
        return;
    pNode->hParent = hParent;
}

void KNodeTree::CopyChildren(const KNodeTree* pSource, HTreeNode hSource, HTreeNode hDestination, u32 nLimit,
                             PFN_TREE_FILTER pfnFilter, bool bUseFilter)
{
    if (nLimit > pSource->m_nCount)
        nLimit = pSource->m_nCount;
    // A node is expanded once: a child link back to an ancestor (or to a node
    // already copied) copies that node but not its children again.
    KNodeBits expanded;
    if (!pSource->Node(hSource) || !Node(hDestination) || !expanded.Init(nLimit))
        return;
    std::vector<std::pair<HTreeNode, HTreeNode>> vecStack;
    try
    {
        vecStack.emplace_back(hSource, hDestination);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    if (hSource < nLimit)
        expanded.Set(hSource);
    // Every old node and every new node lies in one list, so a sound tree takes
    // fewer steps; damaged sibling links that loop end here.
    u64 u64Budget = 2ULL * nLimit + 2;
    while (!vecStack.empty())
    {
        const std::pair<HTreeNode, HTreeNode> item = vecStack.back();
        vecStack.pop_back();
        HTreeNode hChild = pSource->Node(item.first)->hFirstChild;
        while (hChild && u64Budget)
        {
            --u64Budget;
            const tagTreeNode* pChild = pSource->Node(hChild);
            if (!pChild)
                break;
            const HTreeNode hNext = pChild->hNextSibling;
            if (hChild >= nLimit)
            {
                hChild = hNext;  // made by this copy
                continue;
            }
            const bool bHasChildren = pChild->hFirstChild != NULL_TREE_NODE;
            const bool bKeep = !bUseFilter || !pfnFilter || bHasChildren || pfnFilter(hChild, m_pFilterContext);
            if (bKeep)
            {
                const HTreeNode hCopy = AddChild(item.second, pChild->pRecord);
                if (!hCopy)
                    return;
                if (bHasChildren && !expanded.Test(hChild))
                {
                    expanded.Set(hChild);
                    try
                    {
                        vecStack.emplace_back(hChild, hCopy);
                    }
                    catch (const std::bad_alloc&)
                    {
                        return;
                    }
                }
            }
            hChild = hNext;
        }
    }
}

int KNodeTree::CopySubtree(HTreeNode hDestination, HTreeNode hSource)
{
    CopyChildren(this, hSource, hDestination, m_nCount, nullptr, false);
    return 1;
}

int KNodeTree::GraftTree(HTreeNode hParent, const KNodeTree* pSource)
{
    if (!Node(hParent) || !pSource || !pSource->m_hRoot)
        return 0;
    const u32 nLimit = pSource->m_nCount;
    const HTreeNode hSourceRoot = pSource->m_hRoot;
    const HTreeNode hTop = AddChild(hParent, pSource->Node(hSourceRoot)->pRecord);
    if (!hTop)
        return 0;
    CopyChildren(pSource, hSourceRoot, hTop, nLimit, nullptr, false);
    return 1;
}

int KNodeTree::CopyFiltered(const KNodeTree* pSource, PFN_TREE_FILTER pfnFilter)
{
    if (!pSource || pSource == this || !pSource->m_hRoot)
        return 0;
    const HTreeNode hSourceRoot = pSource->m_hRoot;
    const HTreeNode hRoot = CreateRoot(pSource->Node(hSourceRoot)->pRecord);
    if (!hRoot)
        return 0;
    CopyChildren(pSource, hSourceRoot, hRoot, pSource->m_nCount, pfnFilter, true);
    PruneEmptyFolders(hRoot);
    return 1;
}

void KNodeTree::FilterChildList(HTreeNode h, bool bReverse)
{
    tagTreeNode* pNode = Node(h);
    if (!pNode)
        return;
    HTreeNode hHead = NULL_TREE_NODE;
    HTreeNode hTail = NULL_TREE_NODE;
    u32 nBudget = m_nCount;
    HTreeNode hChild = pNode->hFirstChild;
    while (hChild && nBudget)
    {
        --nBudget;
        tagTreeNode* pChild = Node(hChild);
        if (!pChild)
            break;
        const HTreeNode hNext = pChild->hNextSibling;
        if (pChild->hFirstChild || !HasFolderBit(pChild->pRecord))
        {
            if (bReverse)
            {
                pChild->hNextSibling = hHead;
                hHead = hChild;
            }
            else
            {
                pChild->hNextSibling = NULL_TREE_NODE;
                if (hTail)
                    Node(hTail)->hNextSibling = hChild;
                else
                    hHead = hChild;
                hTail = hChild;
            }
        }
        hChild = hNext;
    }
    pNode->hFirstChild = hHead;
}

void KNodeTree::PruneBelow(HTreeNode h, bool bReverse)
{
    if (!h)
        h = m_hRoot;
    const tagTreeNode* pTop = Node(h);
    if (!pTop)
        return;
    // Post-order: a node's list is filtered once all its children have been,
    // so folders left empty by their own empty sub-folders go too.
    struct tagFrame
    {
        HTreeNode hNode;
        HTreeNode hNextChild;
    };
    std::vector<tagFrame> vecStack;
    try
    {
        vecStack.push_back({h, pTop->hFirstChild});
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    u32 nBudget = m_nCount;
    while (!vecStack.empty())
    {
        tagFrame& frame = vecStack.back();
        if (frame.hNextChild && nBudget)
        {
            --nBudget;
            const tagTreeNode* pChild = Node(frame.hNextChild);
            if (!pChild)
            {
                frame.hNextChild = NULL_TREE_NODE;
                continue;
            }
            const HTreeNode hChild = frame.hNextChild;
            frame.hNextChild = pChild->hNextSibling;
            if (pChild->hFirstChild)
            {
                try
                {
                    vecStack.push_back({hChild, pChild->hFirstChild});
                }
                catch (const std::bad_alloc&)
                {
                    return;
                }
            }
            continue;
        }
        const HTreeNode hDone = frame.hNode;
        vecStack.pop_back();
        FilterChildList(hDone, bReverse);
    }
}

void KNodeTree::PruneEmptyFolders(HTreeNode h)
{
    PruneBelow(h, false);
}

void KNodeTree::PruneEmptyFoldersAndReverse(HTreeNode h)
{
    PruneBelow(h, true);
}

int KNodeTree::BreakCycles()
{
    if (!m_hRoot)
        return 1;
    // Marked when first reached; reaching a marked node again means a link
    // back to an ancestor or into another list, and only that link is cut.
    // Lists are taken in pre-order, so a node claimed by two lists stays in the first.
    KNodeBits reached;
    if (!reached.Init(m_nCount))
        return 0;
    std::vector<HTreeNode> vecStack;
    try
    {
        vecStack.push_back(m_hRoot);
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    reached.Set(m_hRoot);
    u64 u64Budget = 2ULL * m_nCount + 2;
    while (!vecStack.empty())
    {
        tagTreeNode* pNode = Node(vecStack.back());
        vecStack.pop_back();
        const size_t nPushed = vecStack.size();
        HTreeNode hPrevious = NULL_TREE_NODE;
        HTreeNode hChild = pNode->hFirstChild;
        while (hChild)
        {
            tagTreeNode* pChild = Node(hChild);
            if (!u64Budget || !pChild)
            {
                // Sibling links that loop among reached nodes, or a bad number: end the list here.
                if (hPrevious)
                    Node(hPrevious)->hNextSibling = NULL_TREE_NODE;
                else
                    pNode->hFirstChild = NULL_TREE_NODE;
                break;
            }
            --u64Budget;
            const HTreeNode hNext = pChild->hNextSibling;
            if (reached.Test(hChild))
            {
                if (hPrevious)
                    Node(hPrevious)->hNextSibling = hNext;
                else
                    pNode->hFirstChild = hNext;
                hChild = hNext;
                continue;
            }
            reached.Set(hChild);
            if (pChild->hFirstChild)
            {
                try
                {
                    vecStack.push_back(hChild);
                }
                catch (const std::bad_alloc&)
                {
                    return 0;
                }
            }
            hPrevious = hChild;
            hChild = hNext;
        }
        std::reverse(vecStack.begin() + static_cast<std::ptrdiff_t>(nPushed), vecStack.end());
    }
    return 1;
}

void KNodeTree::Clear()
{
    m_nodePool.FreeAll();
    m_nCount = 0;
    m_hRoot = NULL_TREE_NODE;
    m_u64CheckedBytes = 0;
    m_u64CheckedFiles = 0;
}

void KNodeTree::CountLeafChange(const tagTreeNode* pNode, u8 byNew)
{
    const tagFileNodeHeader* pRecord = pNode->pRecord;
    if (!IsCountedFile(pRecord))
        return;
    const u64 u64Size = pRecord->u64Size;
    if (byNew == TC_CHECKED && pNode->byCheck != TC_CHECKED)
    {
        m_u64CheckedBytes += u64Size;
        ++m_u64CheckedFiles;
    }
    else if (byNew == TC_UNCHECKED && pNode->byCheck == TC_CHECKED)
    {
        m_u64CheckedBytes = m_u64CheckedBytes >= u64Size ? m_u64CheckedBytes - u64Size : 0;
        if (m_u64CheckedFiles)
            --m_u64CheckedFiles;
    }
}

void KNodeTree::UpdateAncestorMarks(HTreeNode h)
{
    u32 nBudget = m_nCount;
    HTreeNode hChild = h;
    while (nBudget--)
    {
        const tagTreeNode* pChild = Node(hChild);
        tagTreeNode* pParent = pChild ? Node(pChild->hParent) : nullptr;
        if (!pParent)
            return;
        const u8 byMark = pChild->byCheck;
        u8 byResult = byMark;
        u32 nListBudget = m_nCount;
        for (HTreeNode hSibling = pParent->hFirstChild; hSibling && nListBudget; --nListBudget)
        {
            const tagTreeNode* pSibling = Node(hSibling);
            if (!pSibling)
                break;
            if (pSibling->byCheck != byMark)
            {
                byResult = TC_PARTIAL;
                break;
            }
            hSibling = pSibling->hNextSibling;
        }
        pParent->byCheck = byResult;
        hChild = pChild->hParent;
    }
}

void KNodeTree::SetCheck(HTreeNode h, int nCheck)
{
    tagTreeNode* pNode = Node(h);
    if (!pNode)
        return;
    const u8 byNew = nCheck ? TC_CHECKED : TC_UNCHECKED;
    WalkBelow(h, [this, byNew](tagTreeNode* pBelow) {
        if (!pBelow->hFirstChild)
            CountLeafChange(pBelow, byNew);
        pBelow->byCheck = byNew;
    });
    if (!pNode->hFirstChild)
        CountLeafChange(pNode, byNew);
    pNode->byCheck = byNew;
    UpdateAncestorMarks(h);
}

void KNodeTree::GetCheckedTotals(u64* pu64Bytes, int* pnFiles) const
{
    if (pu64Bytes)
        *pu64Bytes = m_u64CheckedBytes;
    if (pnFiles)
        *pnFiles = static_cast<int>(static_cast<u32>(m_u64CheckedFiles));
}

void KNodeTree::CountFilesBelow(HTreeNode h, u64* pu64Bytes, int* pnFiles) const
{
    u64 u64Bytes = 0;
    u32 nFiles = 0;
    WalkBelow(h, [&u64Bytes, &nFiles](const tagTreeNode* pBelow) {
        const tagFileNodeHeader* pRecord = pBelow->pRecord;
        if (IsCountedFile(pRecord))
        {
            u64Bytes += pRecord->u64Size;
            ++nFiles;
        }
    });
    if (pu64Bytes)
        *pu64Bytes += u64Bytes;
    if (pnFiles)
        *pnFiles = static_cast<int>(static_cast<u32>(*pnFiles) + nFiles);
}

void KNodeTree::CountFiles(u64* pu64Bytes, int* pnFiles) const
{
    if (pu64Bytes)
        *pu64Bytes = 0;
    if (pnFiles)
        *pnFiles = 0;
    CountFilesBelow(m_hRoot, pu64Bytes, pnFiles);
}
