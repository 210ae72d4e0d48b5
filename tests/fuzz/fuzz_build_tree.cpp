// Builds the display tree of a record store made from arbitrary bytes, for one
// of the seven record types, with and without pruning, then checks the tree:
// no node reached twice, every file under a folder of its parent id and not
// under a folder an ancestor refuses it from, every orphan refused by each
// folder of its parent id, pruned trees without empty folders, check marks and
// totals that agree with a count of their own, and the same tree on a rebuild.
//
// Input: byte 0 picks the record type (low 3 bits), skipNoParent (bit 3) and a
// made-up "Lost Files" as record 1 (bit 4); then 4 bytes per record: kind and
// size, id low byte, parent id low byte, and the high parts of both ids.
#include "fsframe/BuildFileTree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr size_t MAX_RECORDS = 512;

// Stops with the line of the failed check.
void CheckAt(bool bOk, int nLine)
{
    if (bOk)
        return;
    fprintf(stderr, "fuzz_build_tree: check at line %d failed\n", nLine);
    abort();
}
#define Check(bOk) CheckAt((bOk), __LINE__)

// Small ids so that records collide, and a few far ones: the top of the
// unsigned range (with the no-parent id) and, for 64-bit ids, negative ones.
i64 MakeId(u8 byLow, u8 byHigh, bool bWide)
{
    switch (byHigh & 7)
    {
    case 0:
    case 1:
    case 2:
        return byLow % 16;
    case 3:
        return byLow;
    case 4:
        return 256 + byLow;
    case 5:
        return 0xFFFFFF00LL | byLow;
    case 6:
        return bWide ? -static_cast<i64>(byLow) : 0x80000000LL + byLow;
    default:
        return TREE_NO_PARENT_ID;
    }
}

const i64 kSizes[8] = {0, 1, 7, 4096, -1, -4096, 1LL << 40, 123456789};

template <typename TRecord, typename TStore>
void Fill(TStore& store, const u8* pData, size_t nSize, bool bLost)
{
    const bool bWide = sizeof(TRecord) - FILE_NODE_HEADER_SIZE > 16;
    const size_t nRecords = std::min(nSize / 4, MAX_RECORDS);
    for (size_t i = 0; i < nRecords; ++i)
    {
        const u8* p = pData + 4 * i;
        const std::string strName = "n" + std::to_string(i);
        TRecord* pRecord = store.AddRecordWithName(strName.c_str());
        Check(pRecord != nullptr);
        const i64 s64Id = MakeId(p[1], p[3], bWide);
        i64 s64ParentId = MakeId(p[2], static_cast<u8>(p[3] >> 4), bWide);
        pRecord->u64Size = static_cast<u64>(kSizes[(p[0] >> 3) & 7]);
        pRecord->wFlags = (p[0] & 0x40) ? 0x9D : 0x9F;  // sometimes without RF_SIZE_VALID
        switch (p[0] & 3)
        {
        case 0:  // a file
            pRecord->wAttributes = 0x20;
            break;
        case 1:  // a folder
            pRecord->wAttributes = FA_FOLDER;
            break;
        case 2:  // the folder bit without valid attributes
            pRecord->wFlags &= static_cast<u16>(~RF_ATTRIBUTES_VALID);
            pRecord->wAttributes = FA_FOLDER;
            break;
        default:  // what an earlier build appended for orphans
            pRecord->wFlags = TREE_MADE_UP_FOLDER_FLAGS;
            pRecord->wAttributes = FA_FOLDER;
            pRecord->bySource = RS_LOST;
            s64ParentId = s64Id;
            break;
        }
        if (p[0] & 0x80)
            pRecord->bySource |= RS_DELETED;
        if (i == 1 && bLost)
        {
            pRecord->wFlags = 0x85;
            pRecord->wAttributes = FA_FOLDER;
            pRecord->bySource = RS_LOST;
            pRecord->SetIds(TREE_LOST_FILES_ID, 0);
            continue;
        }
        pRecord->SetIds(s64Id, s64ParentId);
    }
}

// The tree as seen from the root: nodes in pre-order with their depth.
struct tagSeen
{
    HTreeNode hNode;
    u32 nDepth;
};

std::vector<tagSeen> Walk(const KNodeTree& tree)
{
    std::vector<tagSeen> vecOut;
    std::vector<u8> vecReached(tree.GetNodeCount() + 1, 0);
    std::vector<tagSeen> vecStack;
    if (tree.GetRoot())
        vecStack.push_back({tree.GetRoot(), 0});
    while (!vecStack.empty())
    {
        const tagSeen seen = vecStack.back();
        vecStack.pop_back();
        Check(seen.hNode <= tree.GetNodeCount() && !vecReached[seen.hNode]);
        vecReached[seen.hNode] = 1;
        vecOut.push_back(seen);
        size_t nFirst = vecStack.size();
        for (HTreeNode h = tree.GetFirstChild(seen.hNode); h; h = tree.GetNextSibling(h))
        {
            Check(tree.GetParent(h) == seen.hNode);
            Check(vecStack.size() - nFirst <= tree.GetNodeCount());
            vecStack.push_back({h, seen.nDepth + 1});
        }
        std::reverse(vecStack.begin() + static_cast<std::ptrdiff_t>(nFirst), vecStack.end());
    }
    return vecOut;
}

template <typename TRecord>
struct KTreeCheck
{
    const KFileNode& store;
    const KNodeTree& tree;
    bool bSkipNoParent;

    const TRecord* Rec(HTreeNode h) const { return static_cast<const TRecord*>(tree.GetRecord(h)); }
    bool IsRoot(HTreeNode h) const { return h == tree.GetRoot(); }
    // A made-up folder: the builder's own or one appended by an earlier build.
    bool IsMadeUp(HTreeNode h) const
    {
        return !IsRoot(h) && IsFolderRecord(Rec(h)) && Rec(h)->GetId() == Rec(h)->GetParentId();
    }
    bool IsFile(HTreeNode h) const { return !IsRoot(h) && !IsFolderRecord(Rec(h)); }
    bool IsCandidate(const TRecord* p) const
    {
        if (bSkipNoParent && p->GetParentId() == TREE_NO_PARENT_ID)
            return false;
        return p->GetId() != p->GetParentId() && p->GetId() != 0 && static_cast<i64>(p->u64Size) > 0 &&
               !IsFolderRecord(p);
    }
    // A file with the folder bit but without valid attributes is placed like a
    // file and then pruned as an empty folder.
    static bool IsPruned(const TRecord* pFile, bool bPrune) { return bPrune && (pFile->wAttributes & FA_FOLDER); }
    // The ancestor test, walked the long way: refused when a folder above
    // hFolder has the file's id, or has the file's parent id and names the file
    // as its parent.
    bool Refuses(HTreeNode hFolder, const TRecord* pFile) const
    {
        u32 nSteps = 0;
        for (HTreeNode h = tree.GetParent(hFolder); h; h = tree.GetParent(h))
        {
            Check(++nSteps <= tree.GetNodeCount());
            const TRecord* p = Rec(h);
            if (p->GetId() == pFile->GetId() ||
                (p->GetId() == pFile->GetParentId() && p->GetParentId() == pFile->GetId()))
                return true;
        }
        return false;
    }

    void Run(const std::vector<tagSeen>& vecSeen, bool bPrune, int nOriginal) const
    {
        std::vector<const TRecord*> vecRecords;
        std::vector<std::pair<const void*, size_t>> vecByAddress;
        for (int i = 0; i < store.GetCount(); ++i)
        {
            vecRecords.push_back(static_cast<const TRecord*>(store.GetRecord(i)));
            vecByAddress.emplace_back(vecRecords.back(), static_cast<size_t>(i));
        }
        std::sort(vecByAddress.begin(), vecByAddress.end());
        // The folders that take part in linking, by id: the root, then every
        // folder record with an id of its own. The file candidates by parent id.
        std::vector<i64> vecFolderIds = {vecRecords[0]->GetId()};
        std::vector<std::pair<i64, size_t>> vecCandidates;
        for (int i = 1; i < nOriginal; ++i)
        {
            const TRecord* p = vecRecords[static_cast<size_t>(i)];
            if (IsFolderRecord(p) && p->GetId() != 0 && p->GetId() != p->GetParentId())
                vecFolderIds.push_back(p->GetId());
            if (IsCandidate(p))
                vecCandidates.emplace_back(p->GetParentId(), static_cast<size_t>(i));
        }
        std::sort(vecFolderIds.begin(), vecFolderIds.end());
        std::sort(vecCandidates.begin(), vecCandidates.end());
        const bool bLost = std::binary_search(vecFolderIds.begin(), vecFolderIds.end(), TREE_LOST_FILES_ID);
        // Copies under shared ids are bounded by the record count; below that
        // bound every folder gets every file it does not refuse.
        u64 u64Copies = 0;
        for (const auto& candidate : vecCandidates)
        {
            const auto range = std::equal_range(vecFolderIds.begin(), vecFolderIds.end(), candidate.first);
            const auto nSharing = range.second - range.first;
            u64Copies += nSharing > 1 ? static_cast<u64>(nSharing - 1) : 0;
        }
        const bool bExact = u64Copies < static_cast<u64>(nOriginal);
        std::vector<int> vecShown(static_cast<size_t>(store.GetCount()), 0);
        for (const tagSeen& seen : vecSeen)
        {
            const HTreeNode h = seen.hNode;
            const TRecord* p = Rec(h);
            const auto it = std::lower_bound(vecByAddress.begin(), vecByAddress.end(),
                                             std::pair<const void*, size_t>(p, 0));
            Check(it != vecByAddress.end() && it->first == p);  // a record of this store
            const size_t nRecord = it->second;
            if (IsRoot(h))
            {
                Check(nRecord == 0);
                continue;
            }
            const HTreeNode hParent = tree.GetParent(h);
            if (bPrune && !tree.GetFirstChild(h))
                Check(!(p->wAttributes & FA_FOLDER));
            if (IsMadeUp(h))
            {
                Check(Rec(hParent)->GetId() == TREE_LOST_FILES_ID);
                continue;
            }
            if (!IsFile(h))
            {
                Check(p->GetId() != 0);  // a linked folder
                continue;
            }
            Check(IsCandidate(p));
            Check(Rec(hParent)->GetId() == p->GetParentId());
            Check(!tree.GetFirstChild(h));
            if (!IsMadeUp(hParent))
                Check(!Refuses(hParent, p));
            ++vecShown[nRecord];
        }
        if (!bExact)
            return;
        // Every folder shown takes every file of its parent id that it does not
        // refuse; every orphan is refused by each folder of its parent id.
        std::vector<const tagFileNodeHeader*> vecChildren;
        for (const tagSeen& folder : vecSeen)
        {
            const HTreeNode hFolder = folder.hNode;
            if (IsFile(hFolder) || IsMadeUp(hFolder))
                continue;
            const TRecord* pFolder = Rec(hFolder);
            if (pFolder->GetId() == pFolder->GetParentId() && pFolder->GetId() != 0)
                continue;  // a root that names itself as parent holds no files
            vecChildren.clear();
            for (HTreeNode c = tree.GetFirstChild(hFolder); c; c = tree.GetNextSibling(c))
                vecChildren.push_back(tree.GetRecord(c));
            std::sort(vecChildren.begin(), vecChildren.end());
            const auto range = std::equal_range(vecCandidates.begin(), vecCandidates.end(),
                                                std::pair<i64, size_t>(pFolder->GetId(), 0),
                                                [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto it = range.first; it != range.second; ++it)
            {
                const TRecord* pFile = vecRecords[it->second];
                const bool bHere = std::binary_search(vecChildren.begin(), vecChildren.end(), pFile);
                Check(bHere == (!Refuses(hFolder, pFile) && !IsPruned(pFile, bPrune)));
            }
        }
        if (!bLost)
            return;
        for (const auto& candidate : vecCandidates)
            if (!IsPruned(vecRecords[candidate.second], bPrune))
                Check(vecShown[candidate.second] > 0);
    }
};

// Marks and totals after a few changes, against a count of the checked leaves.
void CheckMarks(KNodeTree& tree, const std::vector<tagSeen>& vecSeen, const u8* pData, size_t nSize)
{
    tree.SetCheck(tree.GetRoot(), 1);
    u64 u64All = 0, u64Bytes = 0;
    int nAll = 0, nFiles = 0;
    tree.CountFiles(&u64All, &nAll);
    tree.GetCheckedTotals(&u64Bytes, &nFiles);
    // CountFiles counts below the root; a root without children is a leaf of its own.
    if (tree.GetFirstChild(tree.GetRoot()))
        Check(u64Bytes == u64All && nFiles == nAll);
    for (size_t i = 0; i < 12 && i < nSize && !vecSeen.empty(); ++i)
        tree.SetCheck(vecSeen[(pData[i] * 131u + i) % vecSeen.size()].hNode, static_cast<int>(i & 1));
    u64 u64Expected = 0;
    u32 nExpected = 0;
    for (const tagSeen& seen : vecSeen)
    {
        const HTreeNode h = seen.hNode;
        const HTreeNode hChild = tree.GetFirstChild(h);
        if (!hChild)
        {
            if (tree.GetCheck(h) == TC_CHECKED && IsCountedFile(tree.GetRecord(h)))
            {
                u64Expected += tree.GetRecord(h)->u64Size;
                ++nExpected;
            }
            continue;
        }
        const int nFirst = tree.GetCheck(hChild);
        int nMark = nFirst;
        for (HTreeNode c = hChild; c; c = tree.GetNextSibling(c))
            if (tree.GetCheck(c) != nFirst)
                nMark = TC_PARTIAL;
        Check(tree.GetCheck(h) == nMark);
    }
    tree.GetCheckedTotals(&u64Bytes, &nFiles);
    Check(u64Bytes == u64Expected && static_cast<u32>(nFiles) == nExpected);
    tree.SetCheck(tree.GetRoot(), 0);
    tree.GetCheckedTotals(&u64Bytes, &nFiles);
    Check(u64Bytes == 0 && nFiles == 0);
}

int KeepEveryOther(HTreeNode hNode, void*)
{
    return hNode & 1;
}

template <typename TRecord, typename TStore>
void Run(const u8* pData, size_t nSize, bool bSkipNoParent, bool bLost)
{
    TStore store;
    Fill<TRecord, TStore>(store, pData, nSize, bLost);
    const int nOriginal = store.GetCount();
    KBuildFileTree<TRecord, TStore> builder;
    for (int bPrune = 0; bPrune < 2; ++bPrune)
    {
        KNodeTree tree;
        const int nResult = builder.Build(&store, &tree, nullptr, bSkipNoParent, bPrune);
        if (nOriginal == 0)
        {
            Check(nResult == ERROR_INVALID_PARAMETER && !tree.GetRoot());
            return;
        }
        Check(nResult == 0);
        const std::vector<tagSeen> vecSeen = Walk(tree);
        Check(vecSeen.size() <= tree.GetNodeCount());
        KTreeCheck<TRecord>{store, tree, bSkipNoParent}.Run(vecSeen, bPrune != 0, nOriginal);

        // A rebuild finds the made-up folders again and gives the same tree.
        const int nCount = store.GetCount();
        KNodeTree again;
        Check(builder.Build(&store, &again, nullptr, bSkipNoParent, bPrune) == 0);
        Check(store.GetCount() == nCount);
        const std::vector<tagSeen> vecAgain = Walk(again);
        Check(vecAgain.size() == vecSeen.size());
        for (size_t i = 0; i < vecSeen.size(); ++i)
            Check(vecAgain[i].nDepth == vecSeen[i].nDepth &&
                  again.GetRecord(vecAgain[i].hNode) == tree.GetRecord(vecSeen[i].hNode));

        CheckMarks(tree, vecSeen, pData, nSize);
        KNodeTree copy;
        Check(copy.CopyFiltered(&tree, KeepEveryOther) == 1);
        for (const tagSeen& seen : Walk(copy))
            if (seen.hNode != copy.GetRoot() && !copy.GetFirstChild(seen.hNode))
                Check(!(copy.GetRecord(seen.hNode)->wAttributes & FA_FOLDER));
        Check(tree.BreakCycles() == 1);
        Check(Walk(tree).size() == vecSeen.size());
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    const u8 bySelect = pData[0];
    const bool bSkipNoParent = (bySelect & 8) != 0;
    const bool bLost = (bySelect & 16) != 0;
    ++pData;
    --nSize;
    switch (bySelect & 7)
    {
    case 0:
        Run<tagFatFileNode, KFatFileNode>(pData, nSize, bSkipNoParent, bLost);
        break;
    case 1:
        Run<tagNtfsFileNode, KNtfsFileNode>(pData, nSize, bSkipNoParent, bLost);
        break;
    case 2:
        Run<tagHfsPlusFileNode, KHfsPlusFileNode>(pData, nSize, bSkipNoParent, bLost);
        break;
    case 3:
        Run<tagCDRomFileNode, KCDRomFileNode>(pData, nSize, bSkipNoParent, bLost);
        break;
    case 4:
        Run<tagIsoJolietFileNode, KIsoJolietFileNode>(pData, nSize, bSkipNoParent, bLost);
        break;
    case 5:
        Run<tagUdfFileNode, KUdfFileNode>(pData, nSize, bSkipNoParent, bLost);
        break;
    default:
        Run<tagRawFileNode, KRawFileNode>(pData, nSize, bSkipNoParent, bLost);
        break;
    }
    return 0;
}
