// The files of the signature search as the user sees them after a full scan:
// hits outside the chosen volume or on a known file's first sector dropped,
// the rest named "file%d.%s" per type and grouped in folders of 300, the RAW
// tree alone or grafted under the chosen volume's root.
#include "kernel/GuiKernel.h"

#include "filesystems/raw/RawScanMgr.h"
#include "fsframe/FileNode.h"
#include "fsframe/FileNodes.h"
#include "fsframe/FileSystem.h"
#include "kernel/KernelProgressDialog.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// As a parent id this marks a dropped record: naming and grouping skip it.
constexpr u32 NO_PARENT = 0xFFFFFFFFu;
// Group folders are numbered from here and kept files from KEPT_ID_BASE, so the two ranges stay
// apart while record count plus folder count is below about 16.7 million.
constexpr u32 GROUP_FOLDER_ID_BASE = 4096;
constexpr u32 KEPT_ID_BASE = 0x1000000;
constexpr int FILES_PER_GROUP = 300;
constexpr int GROUP_NAME_CHARS = 128;
constexpr u16 GROUP_FOLDER_FLAGS = 0x85;

QString Tr(const char* pszText)
{
    return QCoreApplication::translate("QObject", pszText);
}

// Sectors are compared as signed numbers, so a value with the top bit set becomes negative, sorts
// first and lies before any range that starts at 0.
i64 Signed(u64 u64Value)
{
    return static_cast<i64>(u64Value);
}

// The sort and the binary search must use this same order, or matches would be missed.
bool BySector(const tagFileNodeHeader* a, const tagFileNodeHeader* b)
{
    return Signed(a->u64FirstSector) < Signed(b->u64FirstSector);
}

// Writes pszName over the record's name; the buffer holds at least the
// scan's own name, which is never shorter than a name written here.
void Rename(tagRawFileNode* pRecord, const char* pszName)
{
    if (!pRecord->pszName)
        return;
    const size_t nOld = strlen(pRecord->pszName);
    // The new name is cut to the old name's length, because the buffer is not known to be larger.
    const size_t nLength = std::min(strlen(pszName), nOld);
    memcpy(pRecord->pszName, pszName, nLength);
    pRecord->pszName[nLength] = 0;
    // The length field is one byte; 255 stands for 255 or more, and the terminator marks the real
    // end.
    pRecord->byNameLength = static_cast<u8>(nLength > 254 ? 255 : nLength);
}

void SetGroupName(tagRawFileNode* pRecord, const char* pszName)
{
    // The cap is the capacity that takeGroupFolder requests from AddRecord, so the record's old
    // name does not limit the new one.
    const size_t nLength = std::min(strlen(pszName), static_cast<size_t>(GROUP_NAME_CHARS));
    memcpy(pRecord->pszName, pszName, nLength);
    pRecord->pszName[nLength] = 0;
    pRecord->byNameLength = static_cast<u8>(nLength);
}

// The registry index of a record, or -1 when it names no registry entry.
int TypeIndexOf(const tagRawFileNode* pRecord, int nTypes)
{
    return pRecord->nTypeIndex >= 0 && pRecord->nTypeIndex < nTypes ? pRecord->nTypeIndex : -1;
}

// The running count of the builder's progress: each unit reports, then counts.
class KProgressCount
{
public:
    explicit KProgressCount(IProgress_Server& server) : m_server(server) {}
    void Step() { m_server.SetValue(m_s64Value++); }

private:
    IProgress_Server& m_server;
    i64 m_s64Value = 0;
};
}  // namespace

// Rewrites parents, ids and names in the raw store itself, which is why a repeated build first
// undoes the previous one. If both arguments are the same file system, nothing is filtered and the
// raw tree is the whole result; otherwise hits are filtered against pKnown and pRange, and the
// tree is grafted onto the current one. A null pRange means no limit.
void KGuiKernel::BuildRawFileList(IFileSystem* pKnown, IFileSystem* pRaw, const FoundVolumeInfo* pRange)
{
    if (!pKnown || !pRaw)
        return;
    KFileNode* pRawStore = pRaw->GetFileNode();
    // The tail size shows that the records really are tagRawFileNode; the casts in the lambda
    // below depend on it.
    if (!pRawStore || pRawStore->GetTailSize() != KRawFileNode::TAIL_SIZE)
        return;
    const bool bSame = pKnown == pRaw;
    KFileNode* pKnownStore = bSame ? nullptr : pKnown->GetFileNode();
    // Records are fetched by index each time rather than kept as pointers, since the store can
    // grow while groups are being made.
    auto raw = [pRawStore](int i) { return static_cast<tagRawFileNode*>(pRawStore->GetRecord(i)); };

    KRawScanMgr registry;
    const int nTypes = registry.GetTypeCount();
    std::vector<tagRawFileType> vecTypes(static_cast<size_t>(std::max(nTypes, 0)));
    std::vector<bool> vecTypeKnown(vecTypes.size(), false);
    // A type the registry cannot describe has no folder id or extension, so its files are neither
    // renamed nor grouped.
    for (int i = 0; i < nTypes; ++i)
        vecTypeKnown[static_cast<size_t>(i)] = registry.GetType(i, vecTypes[static_cast<size_t>(i)]) != 0;

    // 1. Undo the grouping of an earlier build.
    const int nRawRecords = pRawStore->GetCount();
    // Hits dropped earlier come back too, as this build may use another range. nRawRecords is
    // taken before any folder is added, so the loops below never run into new ones.
    for (int i = 0; i < nRawRecords; ++i)
    {
        tagRawFileNode* pRecord = raw(i);
        const int nType = TypeIndexOf(pRecord, nTypes);
        if (nType >= 0 && !(pRecord->wAttributes & FA_FOLDER) && vecTypeKnown[static_cast<size_t>(nType)])
            pRecord->nParentId = static_cast<u32>(vecTypes[static_cast<size_t>(nType)].nTypeId);
    }

    // 2. Progress under the kernel's dialog.
    IProgress_Server progress;
    progress.SetProgressClient(this);
    delete pProgressDialog;
    pProgressDialog = new KKernelProgressDialog(QApplication::activeWindow(), QString(),
                                                Tr("Preparing RAW file list, please wait..."));
    const i64 s64Known = pKnownStore ? pKnownStore->GetCount() : 0;
    // Known records are counted once and raw records twice, in steps 3 and 6: 1000 known and 500
    // raw give 2000. Without filtering only step 6 counts.
    progress.SetMaxValue(bSame ? nRawRecords : s64Known + 2 * static_cast<i64>(nRawRecords));
    progress.Start();
    KProgressCount count(progress);

    // 3. Hits outside the range, or on a known file's first sector, are dropped.
    if (!bSame)
    {
        std::vector<tagFileNodeHeader*> vecKnown;
        if (pKnownStore)
            pKnownStore->GetRecordList(vecKnown);
        // Sorting before the deleted files are taken out leaves vecLive in order for the binary
        // search.
        std::sort(vecKnown.begin(), vecKnown.end(), BySector);
        // Deleted files may share a sector with a hit: they do not cover it.
        std::vector<tagFileNodeHeader*> vecLive;
        vecLive.reserve(vecKnown.size());
        for (tagFileNodeHeader* pRecord : vecKnown)
        {
            count.Step();
            if (!(pRecord->bySource & RS_DELETED))
                vecLive.push_back(pRecord);
        }
        const i64 s64Start = pRange ? Signed(pRange->u64StartSector) : 0;
        // The end is exclusive: a volume at sector 2048 with 1000 sectors keeps hits from 2048 to
        // 3047.
        const i64 s64End = pRange ? Signed(pRange->u64StartSector + pRange->u64Sectors) : INT64_MAX;
        for (int i = 0; i < nRawRecords; ++i)
        {
            count.Step();
            tagRawFileNode* pRecord = raw(i);
            if (pRecord->wAttributes & FA_FOLDER)
                continue;
            const i64 s64First = Signed(pRecord->u64FirstSector);
            if (s64First < s64Start || s64First >= s64End)
            {
                pRecord->nParentId = NO_PARENT;
                continue;
            }
            // BySector reads nothing but the first sector, so the other fields of the probe can
            // stay zero.
            tagFileNodeHeader probe{};
            probe.u64FirstSector = pRecord->u64FirstSector;
            // Only an exact match of first sectors drops a hit; one that begins in the middle of a
            // known file is kept.
            if (std::binary_search(vecLive.begin(), vecLive.end(), &probe, BySector))
                pRecord->nParentId = NO_PARENT;
        }
    }

    // 4. Found counts from 0; each type's files go to its folder first.
    std::vector<u32> vecParent(vecTypes.size(), NO_PARENT);
    for (int i = 0; i < nTypes; ++i)
    {
        registry.SetFoundCount(i, 0);
        vecTypes[static_cast<size_t>(i)].nFoundCount = 0;
        // vecParent holds the folder that the next file of each type goes to; it moves on whenever
        // a group is full.
        if (vecTypeKnown[static_cast<size_t>(i)])
            vecParent[static_cast<size_t>(i)] = static_cast<u32>(vecTypes[static_cast<size_t>(i)].nTypeId);
    }
    auto isTypeFolderId = [&](u32 nId) {
        for (int i = 0; i < nTypes; ++i)
            if (vecTypeKnown[static_cast<size_t>(i)] && static_cast<u32>(vecTypes[static_cast<size_t>(i)].nTypeId) == nId)
                return true;
        return false;
    };

    // 5. The group folders of an earlier build become spares.
    std::vector<int> vecSpares;
    for (int i = 0; i < nRawRecords; ++i)
    {
        tagRawFileNode* pRecord = raw(i);
        if ((pRecord->wAttributes & FA_FOLDER) && isTypeFolderId(pRecord->nParentId))
        {
            pRecord->nParentId = NO_PARENT;
            // The spare gives up its old group id, which a folder of this build might receive, and
            // stays marked as dropped until it is reused.
            pRecord->nId = KEPT_ID_BASE + static_cast<u32>(i);
            vecSpares.push_back(i);
        }
    }
    // Counts the folders handed out over all types, and so also points at the next spare.
    size_t nOrdinal = 0;
    // The next group folder for the files of type nType, named pszName; -1
    // when none can be had.
    auto takeGroupFolder = [&](int nType, const char* pszName) -> u32 {
        int nRecord = -1;
        if (nOrdinal < vecSpares.size())
            nRecord = vecSpares[nOrdinal];
        else if (pRawStore->AddRecord(GROUP_NAME_CHARS))
        {
            nRecord = pRawStore->GetCount() - 1;
            // A new record joins the spares so that nOrdinal and the list stay in step. When
            // AddRecord fails, nOrdinal does not advance.
            vecSpares.push_back(nRecord);
        }
        if (nRecord < 0)
            return NO_PARENT;
        tagRawFileNode* pFolder = raw(nRecord);
        pFolder->wFlags = GROUP_FOLDER_FLAGS;
        pFolder->wAttributes = FA_FOLDER;
        pFolder->bySource = RS_RAW;
        pFolder->u64FirstSector = NO_FIRST_SECTOR;
        pFolder->u64Size = 0;
        pFolder->ftCreation = FILETIME{};
        pFolder->ftModification = FILETIME{};
        // Belonging to no type, the folder is passed over by the loops that rename and move files.
        pFolder->nTypeIndex = -1;
        pFolder->nParentId = static_cast<u32>(vecTypes[static_cast<size_t>(nType)].nTypeId);
        // The ordinal grows with each folder, so ids do not repeat. With 10,000 records and no
        // spares the first folder gets 4096 + 10001 + 0 = 14097 and the second 14099.
        pFolder->nId = GROUP_FOLDER_ID_BASE + static_cast<u32>(pRawStore->GetCount()) + static_cast<u32>(nOrdinal);
        SetGroupName(pFolder, pszName);
        ++nOrdinal;
        return pFolder->nId;
    };

    // 6. Names and groups, in store order.
    for (int k = 0; k < nRawRecords; ++k)
    {
        count.Step();
        tagRawFileNode* pRecord = raw(k);
        const int nType = TypeIndexOf(pRecord, nTypes);
        if (pRecord->nParentId == NO_PARENT || nType < 0 || !vecTypeKnown[static_cast<size_t>(nType)] ||
            (pRecord->wAttributes & FA_FOLDER))
            continue;
        tagRawFileType& type = vecTypes[static_cast<size_t>(nType)];
        pRecord->nParentId = vecParent[static_cast<size_t>(nType)];
        pRecord->nId = KEPT_ID_BASE + static_cast<u32>(k);
        // Numbers run per type over the kept files only, so dropped hits leave no gaps: the third
        // kept jpg becomes "file3.jpg".
        const int nCount = type.nFoundCount + 1;
        char szName[300];
        snprintf(szName, sizeof szName, "file%d.%s", nCount, type.strExtension.c_str());
        Rename(pRecord, szName);
        type.nFoundCount = nCount;
        registry.SetFoundCount(nType, nCount);
        // Up to 299 files lie directly in the type's folder. The 300th creates "1~300" and moves
        // all of them, itself included, so small types get no groups.
        if (nCount == FILES_PER_GROUP)
        {
            const u32 nFirst = takeGroupFolder(nType, "1~300");
            if (nFirst != NO_PARENT)
                for (int j = 0; j <= k; ++j)
                {
                    tagRawFileNode* pEarlier = raw(j);
                    if (pEarlier->nTypeIndex == nType && pEarlier->nParentId != NO_PARENT &&
                        !(pEarlier->wAttributes & FA_FOLDER))
                        pEarlier->nParentId = nFirst;
                }
        }
        // The following folder is taken as soon as a group is full: "301~600" at 300, "601~900" at
        // 600. It applies from the next file on, as this one already has its parent. If no folder
        // can be had, later files stay with the current parent.
        if (nCount % FILES_PER_GROUP == 0)
        {
            char szGroup[64];
            snprintf(szGroup, sizeof szGroup, "%d~%d", nCount + 1, nCount + FILES_PER_GROUP);
            const u32 nNext = takeGroupFolder(nType, szGroup);
            if (nNext != NO_PARENT)
                vecParent[static_cast<size_t>(nType)] = nNext;
        }
    }

    // 7.
    progress.End();
    // Closed before the tree is built, which shows progress of its own.
    delete pProgressDialog;
    pProgressDialog = nullptr;

    // 8. The tree.
    if (bSame)
    {
        BuildFileTree(QApplication::activeWindow(), pRaw);
        return;
    }
    KNodeTree rawTree;
    pProgressDialog = new KKernelProgressDialog(QApplication::activeWindow(), Tr("Building file tree..."),
                                                Tr("Building RAW file list, please wait..."));
    pRaw->SetProgressClient(this);
    (void)pRaw->BuildTree(&rawTree);
    // The RAW tree's "Lost Files" never shows under the grafted "RAW Files".
    for (HTreeNode h = rawTree.GetFirstChild(rawTree.GetRoot()); h; h = rawTree.GetNextSibling(h))
    {
        const tagRawFileNode* pRecord = static_cast<const tagRawFileNode*>(rawTree.GetRecord(h));
        // Ownership is tested first, so the fields are read only from records of this store.
        if (pRawStore->OwnsRecord(pRecord) && pRecord->nId == 1 && pRecord->nParentId == 0)
        {
            rawTree.UnlinkNode(h);
            // Has to leave the loop here, because the unlinked node can no longer lead to its next
            // sibling.
            break;
        }
    }
    delete pProgressDialog;
    pProgressDialog = nullptr;
    // Detaches the kernel again, so that later work on this file system does not report to it with
    // the dialog gone.
    pRaw->SetProgressClient(nullptr);
    if (rawTree.GetRoot() && pCurrentTree)
        (void)pCurrentTree->GraftTree(pCurrentTree->GetRoot(), &rawTree);
}
