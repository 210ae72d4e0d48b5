#include "fsframe/BuildFileTree.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

// Sibling order: while building, every new child goes first in its parent's
// list. With bPrune the lists are reversed at the end, so each folder lists
// its children in the order they were added: sub-folders by ascending id (ties
// by record number), then files in record order, and under "Lost Files" after
// those the made-up "$Dir" folders by ascending parent id. Without bPrune the
// lists keep the reverse of that order.

namespace
{
constexpr u32 PLACED_BIT = 0x80000000u;  // record numbers stay below 2^31

// A folder record that takes part in linking.
struct tagBuildFolder
{
    i64 s64Id;
    i64 s64ParentId;
    u32 nRecord;
    HTreeNode hNode;
};

bool FolderLess(const tagBuildFolder& a, const tagBuildFolder& b)
{
    return a.s64Id != b.s64Id ? a.s64Id < b.s64Id : a.nRecord < b.nRecord;
}

// A made-up folder that an earlier build appended to the store.
struct tagMadeUpFolder
{
    i64 s64Id;
    u32 nRecord;
};

// File keys of 32-bit ids: one u64, the parent id above the record number, so
// a plain sort orders by parent id and breaks ties by record number.
struct KNarrowFileKeys
{
    typedef u64 Entry;
    static Entry Make(i64 s64ParentId, u32 nRecord)
    {
        return (static_cast<u64>(static_cast<u32>(s64ParentId)) << 32) | nRecord;
    }
    static i64 ParentId(Entry e) { return static_cast<i64>(e >> 32); }
    static u32 Record(Entry e) { return static_cast<u32>(e) & ~PLACED_BIT; }
    static bool IsPlaced(Entry e) { return (e & PLACED_BIT) != 0; }
    static void SetPlaced(Entry& e) { e |= PLACED_BIT; }
    static bool Less(Entry a, Entry b) { return a < b; }
};

// File keys of signed 64-bit ids (HFS+).
struct tagWideFileEntry
{
    i64 s64ParentId;
    u32 nRecord;
};

struct KWideFileKeys
{
    typedef tagWideFileEntry Entry;
    static Entry Make(i64 s64ParentId, u32 nRecord) { return {s64ParentId, nRecord}; }
    static i64 ParentId(const Entry& e) { return e.s64ParentId; }
    static u32 Record(const Entry& e) { return e.nRecord & ~PLACED_BIT; }
    static bool IsPlaced(const Entry& e) { return (e.nRecord & PLACED_BIT) != 0; }
    static void SetPlaced(Entry& e) { e.nRecord |= PLACED_BIT; }
    static bool Less(const Entry& a, const Entry& b)
    {
        return a.s64ParentId != b.s64ParentId ? a.s64ParentId < b.s64ParentId : a.nRecord < b.nRecord;
    }
};

// One bit per number.
class KBitSet
{
public:
    bool Init(size_t nBits)
    {
        try
        {
            m_vecBits.assign((nBits + 63) / 64, 0);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        return true;
    }
    bool Test(size_t n) const { return (m_vecBits[n >> 6] >> (n & 63)) & 1; }
    void Set(size_t n) { m_vecBits[n >> 6] |= 1ULL << (n & 63); }
    void Free() { std::vector<u64>().swap(m_vecBits); }

private:
    std::vector<u64> m_vecBits;
};

// A set of ids that answers "maybe" for every id it holds and for a few it
// does not: one hashed bit per id, about one bit per record.
class KIdFilter
{
public:
    bool Init(u32 nExpected)
    {
        m_nShift = 64 - 6;
        while (m_nShift > 64 - 28 && (1ULL << (64 - m_nShift)) < nExpected)
            --m_nShift;
        return m_bits.Init(static_cast<size_t>(1) << (64 - m_nShift));
    }
    void Add(i64 s64Id) { m_bits.Set(Slot(s64Id)); }
    bool MayHold(i64 s64Id) const { return m_bits.Test(Slot(s64Id)); }
    void Free() { m_bits.Free(); }

private:
    size_t Slot(i64 s64Id) const
    {
        return static_cast<size_t>((static_cast<u64>(s64Id) * 0x9E3779B97F4A7C15ULL) >> m_nShift);
    }

    KBitSet m_bits;
    int m_nShift = 58;
};

std::string MadeUpFolderName(int nNumber)
{
    const QByteArray name = QCoreApplication::translate("KBuildFileTree", "$Dir%1").arg(nNumber).toUtf8();
    return std::string(name.constData(), static_cast<size_t>(name.size()));
}

bool IsMadeUpFolder(const tagFileNodeHeader* pRecord)
{
    return pRecord->wFlags == TREE_MADE_UP_FOLDER_FLAGS && (pRecord->bySource & RS_LOST) && IsFolderRecord(pRecord);
}

enum BuildStop
{
    BS_DONE,       // go on
    BS_STOPPED,    // cancelled or out of nodes: keep the partial tree
    BS_NO_MEMORY,  // a work list or a folder node failed
};

// One build: the work lists live only as long as this object.
template <typename TRecord>
class KTreeBuildRun
{
public:
    typedef std::conditional_t<std::is_same_v<TRecord, tagHfsPlusFileNode>, KWideFileKeys, KNarrowFileKeys> Keys;
    typedef typename Keys::Entry FileEntry;

    KTreeBuildRun(KFileNode* pStore, KNodeTree* pTree, IProgress_Server* pProgress, bool bSkipNoParent)
        : m_pStore(pStore), m_pTree(pTree), m_pProgress(pProgress), m_bSkipNoParent(bSkipNoParent),
          m_nRecords(static_cast<u32>(pStore->GetCount()))
    {
    }

    BuildStop Run()
    {
        BuildStop stop = Collect();
        if (stop == BS_DONE)
            stop = LinkFolders();
        if (stop == BS_DONE)
            stop = NumberFolders();
        if (stop == BS_DONE)
            stop = PlaceFiles();
        if (stop == BS_DONE)
            stop = PlaceOrphans();
        return stop;
    }

private:
    TRecord* Record(u32 nIndex) const { return static_cast<TRecord*>(m_pStore->GetRecord(static_cast<int>(nIndex))); }

    // The tests every record passes before it is shown as a file, placed or orphaned.
    bool IsFileCandidate(const TRecord* pRecord, i64 s64Id, i64 s64ParentId) const
    {
        if (m_bSkipNoParent && s64ParentId == TREE_NO_PARENT_ID)
            return false;
        return s64Id != s64ParentId && s64Id != 0 && static_cast<i64>(pRecord->u64Size) > 0 &&
               !IsFolderRecord(pRecord);
    }

    // One more record placed.
    void Progress() { m_pProgress->SetValue(static_cast<i64>(++m_nPlaced)); }

    // Gathers the folders and the file candidates. The ancestor test can refuse
    // a file only when its id is that of a folder with sub-folders (the root,
    // "Lost Files" or a folder some folder names as parent) or the parent id of
    // a folder, the root included: a filter of those ids marks the few files
    // worth testing.
    BuildStop Collect()
    {
        KIdFilter ancestorIds;
        if (!ancestorIds.Init(m_nRecords) || !m_suspects.Init(m_nRecords))
            return BS_NO_MEMORY;
        ancestorIds.Add(Record(0)->GetId());
        ancestorIds.Add(Record(0)->GetParentId());
        ancestorIds.Add(TREE_LOST_FILES_ID);
        size_t nFolders = 1, nFiles = 0, nMadeUp = 0;
        for (u32 i = 1; i < m_nRecords; ++i)
        {
            const TRecord* pRecord = Record(i);
            const i64 s64Id = pRecord->GetId();
            const i64 s64ParentId = pRecord->GetParentId();
            if (IsFolderRecord(pRecord))
            {
                if (s64Id != 0 && s64Id != s64ParentId)
                {
                    ++nFolders;
                    ancestorIds.Add(s64ParentId);
                }
                else if (s64Id == s64ParentId && IsMadeUpFolder(pRecord))
                    ++nMadeUp;
            }
            else if (IsFileCandidate(pRecord, s64Id, s64ParentId))
            {
                ++nFiles;
            }
        }
        try
        {
            m_vecFolders.reserve(nFolders);
            m_vecFiles.reserve(nFiles);
            m_vecMadeUp.reserve(nMadeUp);
        }
        catch (const std::bad_alloc&)
        {
            return BS_NO_MEMORY;
        }
        const TRecord* pRoot = Record(0);
        m_vecFolders.push_back({pRoot->GetId(), pRoot->GetParentId(), 0, m_pTree->GetRoot()});
        for (u32 i = 1; i < m_nRecords; ++i)
        {
            TRecord* pRecord = Record(i);
            const i64 s64Id = pRecord->GetId();
            const i64 s64ParentId = pRecord->GetParentId();
            if (IsFolderRecord(pRecord))
            {
                if (s64Id != 0 && s64Id != s64ParentId)
                {
                    const HTreeNode hNode = m_pTree->NewNode();
                    if (!hNode)
                        return BS_NO_MEMORY;
                    m_pTree->GetNode(hNode)->pRecord = pRecord;
                    m_vecFolders.push_back({s64Id, s64ParentId, i, hNode});
                }
                else if (s64Id == s64ParentId && IsMadeUpFolder(pRecord))
                {
                    m_vecMadeUp.push_back({s64Id, i});
                }
            }
            else if (IsFileCandidate(pRecord, s64Id, s64ParentId))
            {
                m_vecFiles.push_back(Keys::Make(s64ParentId, i));
                if (ancestorIds.MayHold(s64Id))
                    m_suspects.Set(i);
            }
        }
        ancestorIds.Free();
        std::sort(m_vecFolders.begin(), m_vecFolders.end(), FolderLess);
        std::sort(m_vecFiles.begin(), m_vecFiles.end(), Keys::Less);
        std::sort(m_vecMadeUp.begin(), m_vecMadeUp.end(), [](const tagMadeUpFolder& a, const tagMadeUpFolder& b) {
            return a.s64Id != b.s64Id ? a.s64Id < b.s64Id : a.nRecord < b.nRecord;
        });
        return BS_DONE;
    }

    // Index of the first folder with id s64Id, or -1.
    i64 FindFolder(i64 s64Id) const
    {
        const auto it = std::lower_bound(m_vecFolders.begin(), m_vecFolders.end(), s64Id,
                                         [](const tagBuildFolder& f, i64 v) { return f.s64Id < v; });
        if (it == m_vecFolders.end() || it->s64Id != s64Id)
            return -1;
        return it - m_vecFolders.begin();
    }

    u32 FindSet(u32 n)
    {
        while (m_vecSet[n] != n)
        {
            m_vecSet[n] = m_vecSet[m_vecSet[n]];
            n = m_vecSet[n];
        }
        return n;
    }

    // Each folder goes under the first folder whose id is its parent id,
    // unless that link would close a cycle (the folder is already above that
    // parent): then, like a folder whose parent is missing, under "Lost Files".
    // Components of the linked forest are kept in a disjoint-set, so the test
    // costs nearly nothing however deep the chain.
    BuildStop LinkFolders()
    {
        const size_t nFolders = m_vecFolders.size();
        try
        {
            m_vecSet.resize(nFolders);
        }
        catch (const std::bad_alloc&)
        {
            return BS_NO_MEMORY;
        }
        u32 nRoot = 0;
        for (u32 j = 0; j < nFolders; ++j)
        {
            m_vecSet[j] = j;
            if (m_vecFolders[j].nRecord == 0)
                nRoot = j;
        }
        m_nLost = FindFolder(TREE_LOST_FILES_ID);
        for (u32 j = 0; j < nFolders; ++j)
        {
            if (j == nRoot)
                continue;
            if (m_pProgress->IsCanceled())
                return BS_STOPPED;
            const i64 nParent = FindFolder(m_vecFolders[j].s64ParentId);
            i64 nTarget = -1;
            if (nParent >= 0 && FindSet(static_cast<u32>(nParent)) != FindSet(j))
                nTarget = nParent;
            else if (m_nLost >= 0 && m_nLost != j && FindSet(static_cast<u32>(m_nLost)) != FindSet(j))
                nTarget = m_nLost;
            else if (m_nLost >= 0)
                nTarget = nRoot;  // "Lost Files" itself, or a folder above it
            if (nTarget < 0)
                continue;  // without "Lost Files" an unplaced folder is not shown
            m_pTree->LinkFirstChild(m_vecFolders[static_cast<size_t>(nTarget)].hNode, m_vecFolders[j].hNode);
            m_vecSet[FindSet(j)] = FindSet(static_cast<u32>(nTarget));
            Progress();
        }
        std::vector<u32>().swap(m_vecSet);
        return BS_DONE;
    }

    // Numbers the linked folders in pre-order and keeps, per node, the last
    // number below it, so "is an ancestor" costs two comparisons whatever the
    // depth. The links made above form a forest; the walk needs no stack.
    BuildStop NumberFolders()
    {
        try
        {
            m_vecFirst.assign(static_cast<size_t>(m_pTree->GetNodeCount()) + 1, 0);
            m_vecLast.assign(m_vecFirst.size(), 0);
        }
        catch (const std::bad_alloc&)
        {
            return BS_NO_MEMORY;
        }
        u32 nNumber = 0;
        for (const tagBuildFolder& folder : m_vecFolders)
        {
            const HTreeNode hTop = folder.hNode;
            if (m_pTree->GetParent(hTop))
                continue;
            HTreeNode h = hTop;
            bool bDone = false;
            while (!bDone)
            {
                m_vecFirst[h] = ++nNumber;
                const HTreeNode hChild = m_pTree->GetFirstChild(h);
                if (hChild)
                {
                    h = hChild;
                    continue;
                }
                // A leaf: close it and every node whose list ends with it.
                for (;;)
                {
                    m_vecLast[h] = nNumber;
                    if (h == hTop)
                    {
                        bDone = true;
                        break;
                    }
                    const HTreeNode hNext = m_pTree->GetNextSibling(h);
                    if (hNext)
                    {
                        h = hNext;
                        break;
                    }
                    h = m_pTree->GetParent(h);
                }
            }
        }
        return BS_DONE;
    }

    // hAbove lies on the path from its tree's top to hBelow, hBelow excluded.
    bool IsAncestor(HTreeNode hAbove, HTreeNode hBelow) const
    {
        return m_vecFirst[hAbove] < m_vecFirst[hBelow] && m_vecLast[hBelow] <= m_vecLast[hAbove];
    }

    // The ancestor test of a file in folder nFolder (the nGroup-th folder is
    // the first of those sharing its id): refused when a folder above has the
    // file's id, or has the folder's id and names the file as its parent.
    // Only the first folder of an id is ever linked to, so only it can lie
    // above another folder.
    bool IsRefused(u32 nRecord, size_t nFolder, size_t nGroup) const
    {
        if (!m_suspects.Test(nRecord))
            return false;
        const HTreeNode hFolder = m_vecFolders[nFolder].hNode;
        const i64 s64Id = Record(nRecord)->GetId();
        const i64 nNamed = FindFolder(s64Id);
        if (nNamed >= 0 && IsAncestor(m_vecFolders[static_cast<size_t>(nNamed)].hNode, hFolder))
            return true;
        const tagBuildFolder& first = m_vecFolders[nGroup];
        return nGroup != nFolder && first.s64ParentId == s64Id && IsAncestor(first.hNode, hFolder);
    }

    // Merges the folders (by id) with the files (by parent id). Folders that
    // share an id each receive the files; those extra copies are bounded by the
    // record count, so damaged ids cannot blow the tree up. A file the ancestor
    // test refuses in every folder of its parent id is left for the orphans.
    BuildStop PlaceFiles()
    {
        const size_t nFolders = m_vecFolders.size();
        const size_t nFiles = m_vecFiles.size();
        u64 u64CopyBudget = m_nRecords;
        size_t k = 0;
        size_t nGroupEnd = 0;
        for (size_t nGroup = 0; nGroup < nFolders && k < nFiles; nGroup = nGroupEnd)
        {
            const i64 s64Id = m_vecFolders[nGroup].s64Id;
            nGroupEnd = nGroup + 1;
            while (nGroupEnd < nFolders && m_vecFolders[nGroupEnd].s64Id == s64Id)
                ++nGroupEnd;
            while (k < nFiles && Keys::ParentId(m_vecFiles[k]) < s64Id)
                ++k;
            size_t nFilesEnd = k;
            while (nFilesEnd < nFiles && Keys::ParentId(m_vecFiles[nFilesEnd]) == s64Id)
                ++nFilesEnd;
            for (size_t m = nGroup; m < nGroupEnd && k < nFilesEnd; ++m)
            {
                const tagBuildFolder& folder = m_vecFolders[m];
                if (folder.s64Id == folder.s64ParentId && folder.s64Id != 0)
                    continue;  // a root that names itself as parent (but for 0) holds no files
                for (size_t i = k; i < nFilesEnd; ++i)
                {
                    FileEntry& entry = m_vecFiles[i];
                    const bool bPlaced = Keys::IsPlaced(entry);
                    if (bPlaced && !u64CopyBudget)
                        break;
                    if (m_pProgress->IsCanceled())
                        return BS_STOPPED;
                    const u32 nRecord = Keys::Record(entry);
                    if (IsRefused(nRecord, m, nGroup))
                        continue;
                    if (!m_pTree->AddChild(folder.hNode, Record(nRecord)))
                        return BS_STOPPED;
                    if (bPlaced)
                    {
                        --u64CopyBudget;
                    }
                    else
                    {
                        Keys::SetPlaced(entry);
                        Progress();
                    }
                }
            }
            k = nFilesEnd;
        }
        return BS_DONE;
    }

    // The made-up folder for orphans of parent id s64Id: the one a previous
    // build appended, else a new record. Null when the store cannot append.
    tagFileNodeHeader* MadeUpFolder(i64 s64Id)
    {
        const auto it = std::lower_bound(m_vecMadeUp.begin(), m_vecMadeUp.end(), s64Id,
                                         [](const tagMadeUpFolder& f, i64 v) { return f.s64Id < v; });
        if (it != m_vecMadeUp.end() && it->s64Id == s64Id)
            return Record(it->nRecord);
        std::string strName;
        try
        {
            strName = MadeUpFolderName(static_cast<int>(m_vecMadeUp.size() + ++m_nNewMadeUp));
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
        tagFileNodeHeader* pHeader = m_pStore->AddRecord(static_cast<int>(strName.size()));
        if (!pHeader)
            return nullptr;
        memcpy(pHeader->pszName, strName.data(), strName.size());
        TRecord* pRecord = static_cast<TRecord*>(pHeader);
        pRecord->wFlags = TREE_MADE_UP_FOLDER_FLAGS;
        pRecord->bySource = RS_LOST;
        pRecord->wAttributes = FA_FOLDER;
        pRecord->u64FirstSector = NO_FIRST_SECTOR;
        pRecord->SetIds(s64Id, s64Id);
        return pRecord;
    }

    // Files whose parent id matched no folder, one made-up folder per parent
    // id under "Lost Files". Without "Lost Files" they are not shown.
    BuildStop PlaceOrphans()
    {
        if (m_nLost < 0)
            return BS_DONE;
        const HTreeNode hLost = m_vecFolders[static_cast<size_t>(m_nLost)].hNode;
        HTreeNode hTarget = NULL_TREE_NODE;
        i64 s64TargetId = 0;
        for (FileEntry& entry : m_vecFiles)
        {
            if (Keys::IsPlaced(entry))
                continue;
            const i64 s64ParentId = Keys::ParentId(entry);
            if (!hTarget || s64ParentId != s64TargetId)
            {
                tagFileNodeHeader* pFolder = MadeUpFolder(s64ParentId);
                if (!pFolder)
                    return BS_DONE;  // the store is full: the remaining orphans stay out
                hTarget = m_pTree->AddChild(hLost, pFolder);
                if (!hTarget)
                    return BS_STOPPED;
                s64TargetId = s64ParentId;
            }
            if (m_pProgress->IsCanceled())
                return BS_STOPPED;
            if (!m_pTree->AddChild(hTarget, Record(Keys::Record(entry))))
                return BS_STOPPED;
            Keys::SetPlaced(entry);
            Progress();
        }
        return BS_DONE;
    }

    KFileNode* m_pStore;
    KNodeTree* m_pTree;
    IProgress_Server* m_pProgress;
    bool m_bSkipNoParent;
    u32 m_nRecords;
    u64 m_nPlaced = 0;
    i64 m_nLost = -1;
    size_t m_nNewMadeUp = 0;
    std::vector<tagBuildFolder> m_vecFolders;  // sorted by id, then record number
    std::vector<FileEntry> m_vecFiles;         // sorted by parent id, then record number
    std::vector<tagMadeUpFolder> m_vecMadeUp;  // sorted by id
    std::vector<u32> m_vecSet;                 // disjoint-set parents, by folder index
    std::vector<u32> m_vecFirst;               // pre-order number of each folder node
    std::vector<u32> m_vecLast;                // last pre-order number below each folder node
    KBitSet m_suspects;                        // by record number: files the ancestor test must look at
};
}  // namespace

template <typename TRecord, typename TStore>
int KBuildFileTree<TRecord, TStore>::Build(KFileNode* pStore, KNodeTree* pTree, IProgress_Server* pProgress,
                                           int bSkipNoParent, int bPrune)
{
    static_assert(std::is_base_of_v<KFileNode, TStore>, "a record store");
    static_assert(TStore::TAIL_SIZE == static_cast<int>(sizeof(TRecord)) - FILE_NODE_HEADER_SIZE, "matching record");
    if (!pTree)
        return ERROR_INVALID_PARAMETER;
    pTree->Clear();
    if (!pStore || pStore->GetTailSize() != TStore::TAIL_SIZE || pStore->GetCount() < 1)
        return ERROR_INVALID_PARAMETER;
    IProgress_Server nullProgress;
    if (!pProgress)
        pProgress = &nullProgress;

    const HTreeNode hRoot = pTree->CreateRoot(pStore->GetRecord(0));
    if (!hRoot)
        return ERROR_NOT_ENOUGH_MEMORY;
    pProgress->SetStage(PS_BUILD_TREE);
    pProgress->SetMaxValue(pStore->GetCount());
    pProgress->Start();
    BuildStop stop;
    {
        KTreeBuildRun<TRecord> run(pStore, pTree, pProgress, bSkipNoParent != 0);
        stop = run.Run();
    }
    pProgress->End();
    if (stop == BS_NO_MEMORY)
        return ERROR_NOT_ENOUGH_MEMORY;
    pTree->BreakCycles();
    if (bPrune)
        pTree->PruneEmptyFoldersAndReverse(hRoot);
    return ERROR_SUCCESS;
}

template class KBuildFileTree<tagCDRomFileNode, KCDRomFileNode>;
template class KBuildFileTree<tagIsoJolietFileNode, KIsoJolietFileNode>;
template class KBuildFileTree<tagUdfFileNode, KUdfFileNode>;
template class KBuildFileTree<tagFatFileNode, KFatFileNode>;
template class KBuildFileTree<tagNtfsFileNode, KNtfsFileNode>;
template class KBuildFileTree<tagHfsPlusFileNode, KHfsPlusFileNode>;
template class KBuildFileTree<tagRawFileNode, KRawFileNode>;
