// The RAW file list: hits named per type and grouped by 300, dropped outside
// the candidate's range or on a known file's sector, grafted under the
// candidate's root without "Lost Files", and the same after a second build.
#include "filesystems/raw/RawFileSystem.h"
#include "filesystems/raw/RawScanMgr.h"
#include "fsframe/FileNodes.h"
#include "kernel/GuiKernel.h"
#include "tests/fsframe/NullFileSystem.h"
#include "tests/fsframe/TreeText.h"

#include <QtTest>

#include <set>

namespace
{
constexpr u32 NO_PARENT = 0xFFFFFFFFu;

// The volume a candidate stands for: a root and the records it was given.
class KKnownFileSystem : public KNullFileSystem
{
public:
    KKnownFileSystem()
    {
        tagFatFileNode* pRoot = m_store.AddRecordWithName("Known Root");
        pRoot->wFlags = 0x85;
        pRoot->wAttributes = FA_FOLDER;
        pRoot->u64FirstSector = NO_FIRST_SECTOR;
    }
    void AddFile(u64 u64Sector, u8 bySource)
    {
        tagFatFileNode* pRecord = m_store.AddRecordWithName("known.bin");
        pRecord->wFlags = 0x87;
        pRecord->bySource = bySource;
        pRecord->u64FirstSector = u64Sector;
        pRecord->u64Size = 512;
    }
    int BuildTree(KNodeTree* pTree) override { return pTree->CreateRoot(m_store.GetRecord(0)) ? 0 : 1; }
    KFileNode* GetFileNode() override { return &m_store; }

private:
    KFatFileNode m_store;
};

IFileSystem* CreateKnown()
{
    return new KKnownFileSystem;
}

const tagFileSystemFactory s_readers[] = {{FS_FAT32, CreateKnown}, {FS_RAW, CreateRawFileSystem}};

// A RAW store as a scan leaves it: root, "Lost Files", a folder per type,
// then the hits.
class KRawStore
{
public:
    explicit KRawStore(IFileSystem* pRaw) : m_pStore(static_cast<KRawFileNode*>(pRaw->GetFileNode()))
    {
        Folder("RAW Files", 0, 0, RS_RAW);
        Folder("Lost Files", 1, 0, RS_LOST);
        KRawScanMgr registry;
        for (int i = 0; i < registry.GetTypeCount(); ++i)
        {
            tagRawFileType type;
            if (registry.GetType(i, type))
                Folder(type.strDescription.c_str(), static_cast<u32>(type.nTypeId), 0, RS_RAW);
        }
    }
    void Folder(const char* pszName, u32 nId, u32 nParent, u8 bySource)
    {
        tagRawFileNode* pRecord = m_pStore->AddRecordWithName(pszName);
        pRecord->wFlags = 0x85;
        pRecord->wAttributes = FA_FOLDER;
        pRecord->bySource = bySource;
        pRecord->u64FirstSector = NO_FIRST_SECTOR;
        pRecord->nTypeIndex = -1;
        pRecord->nId = nId;
        pRecord->nParentId = nParent;
    }
    // A hit of registry type nType at u64Sector, named as the scan names it.
    void Hit(int nType, u64 u64Sector)
    {
        KRawScanMgr registry;
        tagRawFileType type;
        const bool bType = registry.GetType(nType, type);
        const int nNumber = ++m_nHits;
        const std::string strExt = bType ? type.strExtension : "bin";
        const std::string strName = "Recoverd_" + strExt + "_file(" + std::to_string(nNumber) + ")." + strExt;
        const int nRecord = m_pStore->GetCount();
        tagRawFileNode* pRecord = m_pStore->AddRecordWithName(strName.c_str());
        pRecord->wFlags = 0x87;
        pRecord->bySource = RS_RAW;
        pRecord->u64FirstSector = u64Sector;
        pRecord->u64Size = 1024;
        pRecord->nTypeIndex = nType;
        pRecord->nId = KRawFileSystem::HIT_ID_BASE + static_cast<u32>(nRecord);
        pRecord->nParentId = bType ? static_cast<u32>(type.nTypeId) : 0;
    }

private:
    KRawFileNode* m_pStore;
    int m_nHits = 0;
};

// The registry index and folder name of the JPEG type.
int JpegType(std::string* pstrFolder)
{
    KRawScanMgr registry;
    for (int i = 0; i < registry.GetTypeCount(); ++i)
    {
        tagRawFileType type;
        if (registry.GetType(i, type) && type.strExtension == "jpg")
        {
            *pstrFolder = type.strDescription;
            return i;
        }
    }
    return -1;
}

HTreeNode Child(const KNodeTree& tree, HTreeNode hParent, const std::string& strName)
{
    for (HTreeNode h = tree.GetFirstChild(hParent); h; h = tree.GetNextSibling(h))
        if (tree.GetRecordName(h) && strName == tree.GetRecordName(h))
            return h;
    return NULL_TREE_NODE;
}

std::set<std::string> ChildNames(const KNodeTree& tree, HTreeNode hParent)
{
    std::set<std::string> names;
    for (HTreeNode h = tree.GetFirstChild(hParent); h; h = tree.GetNextSibling(h))
        names.insert(tree.GetRecordName(h) ? tree.GetRecordName(h) : "");
    return names;
}

std::set<std::string> FileNames(int nFirst, int nLast)
{
    std::set<std::string> names;
    for (int i = nFirst; i <= nLast; ++i)
        names.insert("file" + std::to_string(i) + ".jpg");
    return names;
}
}  // namespace

class RawFileListTest : public QObject
{
    Q_OBJECT

private slots:
    // Folders of 300 per type: 300 files fill 1~300 only, 301 spill one
    // into 301~600, 600 fill two (the empty third is pruned).
    void GroupsOfThreeHundred_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QStringList>("groups");
        QTest::newRow("299 stay flat") << 299 << QStringList();
        QTest::newRow("300") << 300 << QStringList{"1~300"};
        QTest::newRow("301") << 301 << QStringList{"1~300", "301~600"};
        QTest::newRow("599") << 599 << QStringList{"1~300", "301~600"};
        QTest::newRow("600") << 600 << QStringList{"1~300", "301~600"};
    }

    void GroupsOfThreeHundred()
    {
        QFETCH(int, files);
        QFETCH(QStringList, groups);
        std::string strFolder;
        const int nJpeg = JpegType(&strFolder);
        QVERIFY(nJpeg >= 0);
        KGuiKernel kernel(s_readers);
        IFileSystem* pRaw = kernel.GetFileSystemMgr()->Create(FS_RAW);
        KRawStore store(pRaw);
        for (int i = 0; i < files; ++i)
            store.Hit(nJpeg, 1000 + static_cast<u64>(i) * 4);
        kernel.SetCurrentFileSystem(pRaw);
        // Twice: the second build undoes the first one's grouping and
        // reuses its folders.
        for (int nBuild = 0; nBuild < 2; ++nBuild)
        {
            kernel.BuildRawFileList(pRaw, pRaw, nullptr);
            const KNodeTree* pTree = kernel.GetCurrentTree();
            QVERIFY(pTree && pTree->GetRoot());
            QCOMPARE(std::string(pTree->GetRecordName(pTree->GetRoot())), std::string("RAW Files"));
            const HTreeNode hType = Child(*pTree, pTree->GetRoot(), strFolder);
            QVERIFY(hType);
            if (groups.isEmpty())
            {
                QVERIFY(ChildNames(*pTree, hType) == FileNames(1, files));
                continue;
            }
            std::set<std::string> expectedGroups;
            for (const QString& strGroup : groups)
                expectedGroups.insert(strGroup.toStdString());
            QVERIFY(ChildNames(*pTree, hType) == expectedGroups);
            QVERIFY(ChildNames(*pTree, Child(*pTree, hType, "1~300")) == FileNames(1, 300));
            if (groups.size() > 1)
                QVERIFY(ChildNames(*pTree, Child(*pTree, hType, "301~600")) == FileNames(301, files));
            KRawScanMgr registry;
            tagRawFileType type;
            QVERIFY(registry.GetType(nJpeg, type));
            QCOMPARE(type.nFoundCount, files);
        }
    }

    // With a candidate: its range's ends, a normal known file's sector (the
    // hit is dropped) and a deleted one's (kept); the RAW tree hangs under
    // the candidate's root, without "Lost Files".
    void HitsJoinTheCandidate()
    {
        std::string strFolder;
        const int nJpeg = JpegType(&strFolder);
        QVERIFY(nJpeg >= 0);
        KGuiKernel kernel(s_readers);
        auto* pKnown = static_cast<KKnownFileSystem*>(kernel.GetFileSystemMgr()->Create(FS_FAT32));
        IFileSystem* pRaw = kernel.GetFileSystemMgr()->Create(FS_RAW);
        pKnown->AddFile(5000, RS_NORMAL);
        pKnown->AddFile(5100, RS_DELETED);
        KRawStore store(pRaw);
        // Kept: 1000 (start), 5100 (deleted file), 8999 (last sector).
        // Dropped: 999, 9000 (outside), 5000 (a normal file's).
        for (u64 u64Sector : {999, 1000, 5000, 5100, 8999, 9000})
            store.Hit(nJpeg, u64Sector);
        store.Hit(9999, 2000);  // a registry index no type has
        FoundVolumeInfo range{};
        range.u64StartSector = 1000;
        range.u64Sectors = 8000;
        kernel.SetCurrentFileSystem(pKnown);
        kernel.BuildFileTree(nullptr, pKnown);
        for (int nBuild = 0; nBuild < 2; ++nBuild)
        {
            if (nBuild)
                kernel.BuildFileTree(nullptr, pKnown);
            kernel.BuildRawFileList(pKnown, pRaw, &range);
            const KNodeTree* pTree = kernel.GetCurrentTree();
            QVERIFY(pTree && pTree->GetRoot());
            QCOMPARE(std::string(pTree->GetRecordName(pTree->GetRoot())), std::string("Known Root"));
            const HTreeNode hRaw = Child(*pTree, pTree->GetRoot(), "RAW Files");
            QVERIFY(hRaw);
            QVERIFY(!Child(*pTree, hRaw, "Lost Files"));
            QVERIFY(ChildNames(*pTree, Child(*pTree, hRaw, strFolder)) == FileNames(1, 3));
            KFileNode* pStore = pRaw->GetFileNode();
            std::vector<u64> vecKept;
            for (int i = 0; i < pStore->GetCount(); ++i)
            {
                const auto* pRecord = static_cast<const tagRawFileNode*>(pStore->GetRecord(i));
                const u64 u64Sector = pRecord->u64FirstSector;  // packed: read by value
                if (pRecord->nTypeIndex == nJpeg && pRecord->nParentId != NO_PARENT)
                    vecKept.push_back(u64Sector);
            }
            QCOMPARE(vecKept, (std::vector<u64>{1000, 5100, 8999}));
        }
    }
};

QTEST_MAIN(RawFileListTest)
#include "RawFileList_guitest.moc"
