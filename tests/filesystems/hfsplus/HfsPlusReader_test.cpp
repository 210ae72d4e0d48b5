// The HFS+ reader on volumes made by xorriso (tests/fixtures/hfs_images.sh),
// against sleuthkit's fls and icat and the source tree.
#include "filesystems/hfsplus/HfsPlusFileSystem.h"

#include "device/HfsPlusLayout.h"
#include "fsframe/NodeTree.h"
#include "platform/ByteReader.h"
#include "tests/filesystems/hfsplus/HfsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// Members are destroyed from last to first: the reader goes before the volume it points to. Both
// live on the heap, so their addresses hold when the struct is returned by value.
struct tagOpened
{
    std::shared_ptr<std::vector<u8>> pImage;
    std::unique_ptr<KBytesVolume> pVolume;
    std::unique_ptr<KHFSPlusFileSystem> pFs;
    // Not 0, so that an unopened value can't pass for a successful load.
    int nStatus = -1;
};

// Opens the HFS+ partition of fixture image strName.iso.
tagOpened Open(const std::string& strName)
{
    tagOpened o;
    const std::string strDir = FixtureDir("hfs_images");
    o.pImage = LoadImage(strDir + "/" + strName + ".iso");
    // The start sector comes from tree.start for tree, frag and stale alike, so those images must
    // place the partition at the same sector.
    o.pVolume = std::make_unique<KBytesVolume>(o.pImage, ReadNumber(strDir + "/tree.start"));
    o.pFs = std::make_unique<KHFSPlusFileSystem>();
    o.pFs->SetVolumeIO(o.pVolume.get());
    // The status is kept for the caller to check, as an ASSERT can't be used in a function that
    // returns a value.
    o.nStatus = o.pFs->LoadRecords(-1);
    return o;
}

std::string SourceFile(const std::string& strPath)
{
    return FixtureDir("hfs_images") + "/src/" + strPath;
}
}  // namespace

TEST(HfsPlusReader, ListsWhatFlsLists)
{
    tagOpened o = Open("tree");
    ASSERT_EQ(o.nStatus, 0);
    const std::set<std::string> setFls = FlsEntries(FixtureDir("hfs_images") + "/tree.fls");
    ASSERT_GT(setFls.size(), 400u);
    EXPECT_EQ(StoreEntries(*static_cast<KHfsPlusFileNode*>(o.pFs->GetFileNode())), setFls);
    // HFS+ stores Hangul syllables and accented letters decomposed, so names are compared in their
    // composed form.
    EXPECT_TRUE(setFls.count("r " + Nfc("한글.txt")));
    EXPECT_TRUE(setFls.count("r a:b.txt"));
}

TEST(HfsPlusReader, RootRecordsAndTheRootFolder)
{
    tagOpened o = Open("tree");
    ASSERT_EQ(o.nStatus, 0);
    const KHfsPlusFileNode& store = *static_cast<KHfsPlusFileNode*>(o.pFs->GetFileNode());
    ASSERT_GT(store.GetCount(), 2);
    // rfind from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(std::string(store.GetRecord(0)->pszName).rfind("(HFS+)", 0), 0u);
    // Unary plus hands the macro a temporary. The macro takes references, which can't bind to
    // packed members or bit-fields, and byte-sized values then print as numbers.
    EXPECT_EQ(+store.GetRecord(0)->u64Id, 0u);
    EXPECT_STREQ(store.GetRecord(1)->pszName, "Lost Files");
    EXPECT_EQ(+store.GetRecord(1)->u64Id, 1u);
    EXPECT_EQ(+store.GetRecord(1)->bySource, RS_LOST);
    // The root folder's own record hangs under "Lost Files" (id 1).
    const tagHfsPlusFileNode* pRoot = FindRecord(store, "Fixture Volume");
    ASSERT_NE(pRoot, nullptr);
    EXPECT_EQ(+pRoot->u64Id, 2u);
    EXPECT_EQ(+pRoot->u64ParentId, 1u);
    EXPECT_TRUE(pRoot->wAttributes & FA_FOLDER);
    const tagHfsPlusFileNode* pBig = FindRecord(store, "big.bin");
    ASSERT_NE(pBig, nullptr);
    // The root folder has id 2, but files directly in it get parent 0 and so hang under record 0,
    // the volume itself.
    EXPECT_EQ(+pBig->u64ParentId, 0u);
    EXPECT_EQ(+pBig->u64Size, 300000u);
    EXPECT_EQ(+pBig->wFlags, 0xBF);
    EXPECT_EQ(+pBig->bySource, RS_NORMAL);
    EXPECT_EQ(+pBig->byDataFork, 1);
    EXPECT_EQ(+pBig->byResourceFork, 0);
    // The first data sector is the first block of the data fork.
    const std::vector<u8> vecFirst = ReadFileBytes(SourceFile("big.bin"), 0, 512);
    std::vector<u8> vecSector(512);
    // u64FirstSector counts from the start of the partition, as pVolume does, not from the start
    // of the disk.
    ASSERT_EQ(o.pVolume->ReadSectors(pBig->u64FirstSector, vecSector.data(), 1), 0);
    EXPECT_EQ(vecSector, vecFirst);
}

TEST(HfsPlusReader, SavesEveryFileAsItsSource)
{
    tagOpened o = Open("tree");
    ASSERT_EQ(o.nStatus, 0);
    const std::string strOut = TempDir("hfs_save");
    const KHfsPlusFileNode& store = *static_cast<KHfsPlusFileNode*>(o.pFs->GetFileNode());
    int nSaved = 0;
    // Records 0 and 1 are the volume and "Lost Files", not files from the catalog.
    for (int i = 2; i < store.GetCount(); ++i)
    {
        const tagHfsPlusFileNode* p = store.GetRecord(i);
        if ((p->wAttributes & FA_FOLDER) || p->u64Size == 0)
            continue;
        // The record index as file name keeps files from different folders apart in one output
        // folder and avoids characters such as the colon in a:b.txt.
        const std::string strName = std::to_string(i);
        ASSERT_EQ(o.pFs->SaveFile(p, strOut, strName), 0) << p->pszName;
        ++nSaved;
    }
    EXPECT_GT(nSaved, 400);
    // Every saved file against its source, found by name (the names are unique).
    int nCompared = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FixtureDir("hfs_images") + "/src"))
    {
        if (!entry.is_regular_file() || entry.file_size() == 0)
            continue;
        const std::string strName = Nfc(entry.path().filename().string());
        const tagHfsPlusFileNode* p = FindRecord(store, strName);
        ASSERT_NE(p, nullptr) << strName;
        int nIndex = -1;
        // The saved file is named by index, while FindRecord gives a pointer, so the index is
        // found by comparing addresses.
        for (int i = 0; i < store.GetCount(); ++i)
            if (store.GetRecord(i) == p)
                nIndex = i;
        EXPECT_EQ(ReadFileBytes(strOut + "/" + std::to_string(nIndex)), ReadFileBytes(entry.path().string()))
            << strName;
        ++nCompared;
    }
    EXPECT_GT(nCompared, 400);
}

TEST(HfsPlusReader, TreeHoldsTheFilesInTheirFolders)
{
    tagOpened o = Open("tree");
    ASSERT_EQ(o.nStatus, 0);
    KNodeTree tree;
    ASSERT_EQ(o.pFs->BuildTree(&tree), 0);
    // Path of every file node in the tree below the volume root.
    std::set<std::string> setTree;
    std::vector<std::pair<HTreeNode, std::string>> vecStack{{tree.GetRoot(), ""}};
    while (!vecStack.empty())
    {
        // Copied, not bound by reference: pop_back destroys the element, and emplace_back below
        // may move the rest.
        const auto [h, strPath] = vecStack.back();
        vecStack.pop_back();
        for (HTreeNode c = tree.GetFirstChild(h); c; c = tree.GetNextSibling(c))
        {
            const std::string strName = tree.GetRecordName(c);
            const std::string strChild = strPath.empty() ? strName : strPath + "/" + strName;
            // A node with children is walked further; one without is a file unless its attributes
            // say folder, so empty folders add no path.
            if (tree.GetFirstChild(c))
                vecStack.emplace_back(c, strChild);
            else if (!(tree.GetRecord(c)->wAttributes & FA_FOLDER))
                setTree.insert(strChild);
        }
    }
    EXPECT_TRUE(setTree.count("a/b/c/d/e/deep.txt"));
    EXPECT_TRUE(setTree.count(Nfc("Ünïcödé/café.txt")));
    EXPECT_TRUE(setTree.count("many/f399"));
    EXPECT_FALSE(setTree.count("empty.txt"));  // the tree shows no empty files
    EXPECT_EQ(setTree.size(), 410u);
}

TEST(HfsPlusReader, FragmentedAndResourceForks)
{
    tagOpened o = Open("frag");
    ASSERT_EQ(o.nStatus, 0);
    EXPECT_EQ(StoreEntries(*static_cast<KHfsPlusFileNode*>(o.pFs->GetFileNode())),
              FlsEntries(FixtureDir("hfs_images") + "/frag.fls"));
    const KHfsPlusFileNode& store = *static_cast<KHfsPlusFileNode*>(o.pFs->GetFileNode());
    // Ten extents: eight in the catalog, two in the moved extents file.
    ASSERT_EQ(o.pFs->GetExtentIndex().size(), 1u);
    const tagHfsPlusFileNode* pFrag = FindRecord(store, "frag.bin");
    ASSERT_NE(pFrag, nullptr);
    // One overflow record serves the whole file: its eight slots take extents nine and ten. The
    // index holds 32-bit file ids, hence the cast.
    EXPECT_EQ(o.pFs->GetExtentIndex()[0].nFileId, static_cast<u32>(pFrag->u64Id));
    const std::vector<u8> vecFrag = ReadFileBytes(SourceFile("frag.bin"));
    EXPECT_EQ(StreamBytes(*o.pFs, pFrag), vecFrag);
    EXPECT_EQ(ReadFileBytes(FixtureDir("hfs_images") + "/frag.icat"), vecFrag);
    // Only a resource fork: its size is listed and it is streamed.
    const tagHfsPlusFileNode* pRsrc = FindRecord(store, "rsrc.bin");
    ASSERT_NE(pRsrc, nullptr);
    EXPECT_EQ(+pRsrc->byDataFork, 0);
    EXPECT_EQ(+pRsrc->byResourceFork, 1);
    EXPECT_EQ(+pRsrc->u64Size, 5000u);
    EXPECT_EQ(StreamBytes(*o.pFs, pRsrc), ReadFileBytes(SourceFile("rsrc.bin")));
    const std::string strOut = TempDir("hfs_frag");
    EXPECT_EQ(o.pFs->SaveFile(pFrag, strOut, "frag.bin"), 0);
    EXPECT_EQ(ReadFileBytes(strOut + "/frag.bin"), vecFrag);
    EXPECT_EQ(o.pFs->SaveFile(pFrag, strOut, "frag.bin"), ERROR_FILE_EXISTS);
}

TEST(HfsPlusReader, RecordsOfFreedNodesAreDeleted)
{
    tagOpened o = Open("stale");
    ASSERT_EQ(o.nStatus, 0);
    std::set<std::string> setStale;
    // One name a line, without folder or type; the prefix brings them to the form StoreEntries
    // gives.
    std::ifstream in(FixtureDir("hfs_images") + "/stale.names");
    for (std::string strLine; std::getline(in, strLine);)
        setStale.insert("r many/" + strLine);
    // With no names the comparison below would pass without a deleted record.
    ASSERT_FALSE(setStale.empty());
    const KHfsPlusFileNode& store = *static_cast<KHfsPlusFileNode*>(o.pFs->GetFileNode());
    EXPECT_EQ(StoreEntries(store, true), setStale);
    // stale.iso has to hold the tree of tree.iso, so its live entries are that listing less the
    // stale names.
    std::set<std::string> setLive = FlsEntries(FixtureDir("hfs_images") + "/tree.fls");
    for (const std::string& strEntry : setStale)
        setLive.erase(strEntry);
    EXPECT_EQ(StoreEntries(store, false), setLive);
    const tagHfsPlusFileNode* p = FindRecord(store, "f200");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(+p->bySource, RS_NORMAL | RS_DELETED);
    EXPECT_EQ(StreamBytes(*o.pFs, p), ReadFileBytes(SourceFile("many/f200")));
}

TEST(HfsPlusReader, VolumeLabel)
{
    tagOpened o = Open("tree");
    std::string strLabel;
    EXPECT_EQ(KHFSPlusFileSystem::GetHfsPlusVolumeLabel(o.pVolume.get(), strLabel), 1);
    EXPECT_EQ(strLabel, "Fixture Volume");
    // With the label the walk stops at the first leaf node.
    o.pVolume->nReads = 0;
    KHFSPlusFileSystem::GetHfsPlusVolumeLabel(o.pVolume.get(), strLabel);
    EXPECT_LT(o.pVolume->nReads, 12);
    KBytesVolume none(o.pImage, 0, 100);
    EXPECT_EQ(KHFSPlusFileSystem::GetHfsPlusVolumeLabel(&none, strLabel), 0);
    EXPECT_EQ(strLabel, "");
}

TEST(HfsPlusReader, Dates)
{
    // HFS+ counts seconds from 1904, FILETIME 100 ns steps from 1601. The gap is 110,667 days, or
    // 9,561,628,800 seconds; 2,082,844,800 more reach 1970.
    EXPECT_EQ(FileTimeToU64(HfsTimeToFileTime(0)), 95616288000000000ULL);
    EXPECT_EQ(FileTimeToU64(HfsTimeToFileTime(2082844800u)), 116444736000000000ULL);
    // The largest input shows that the product is formed in 64 bits.
    EXPECT_EQ(FileTimeToU64(HfsTimeToFileTime(0xFFFFFFFFu)), 95616288000000000ULL + 0xFFFFFFFFULL * 10000000ULL);
}

TEST(HfsPlusReader, Refusals)
{
    KHFSPlusFileSystem fs;
    EXPECT_EQ(fs.LoadRecords(-1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(fs.LoadRecords(0), ERROR_INVALID_PARAMETER);
    tagOpened o = Open("tree");
    EXPECT_EQ(o.pFs->LoadRecords(0), ERROR_INVALID_PARAMETER);  // no found volumes
    EXPECT_EQ(o.pFs->OpenStream(nullptr), nullptr);
    const KHfsPlusFileNode& store = *static_cast<KHfsPlusFileNode*>(o.pFs->GetFileNode());
    EXPECT_EQ(o.pFs->OpenStream(store.GetRecord(0)), nullptr);           // a folder
    EXPECT_EQ(o.pFs->OpenStream(FindRecord(store, "empty.txt")), nullptr);  // no data
    EXPECT_EQ(o.pFs->SaveFile(store.GetRecord(0), TempDir("hfs_refuse"), "x"), ERROR_FUNCTION_FAILED);
    // A record that is not of this store.
    KHfsPlusFileNode other;
    // The copy has the same fields as big.bin's record, yet is refused: what counts is that the
    // record lies in this reader's store.
    tagHfsPlusFileNode* pForeign = other.AddRecordWithName("x");
    *pForeign = *FindRecord(store, "big.bin");
    EXPECT_EQ(o.pFs->OpenStream(pForeign), nullptr);
}

TEST(HfsPlusReader, JournalFilesAreNeverListed)
{
    const std::string strDir = FixtureDir("hfs_images");
    std::shared_ptr<std::vector<u8>> pImage = LoadImage(strDir + "/tree.iso");
    // deep.txt becomes ".journal": the same length keeps the node sound.
    const std::u16string strFrom = u"deep.txt", strTo = u".journal";
    std::vector<u8> vecFrom, vecTo;
    for (size_t i = 0; i < strFrom.size(); ++i)
    {
        vecFrom.insert(vecFrom.end(), {0, static_cast<u8>(strFrom[i])});
        vecTo.insert(vecTo.end(), {0, static_cast<u8>(strTo[i])});
    }
    int nRenamed = 0;
    // The search resumes at the match itself. That ends because the name there has just been
    // overwritten and can't match again. The whole image is covered, so copies of the name outside
    // the key change too.
    for (auto it = pImage->begin(); (it = std::search(it, pImage->end(), vecFrom.begin(), vecFrom.end())) != pImage->end();)
    {
        std::copy(vecTo.begin(), vecTo.end(), it);
        ++nRenamed;
    }
    ASSERT_GE(nRenamed, 1);
    KBytesVolume volume(pImage, ReadNumber(strDir + "/tree.start"));
    KHFSPlusFileSystem fs;
    fs.SetVolumeIO(&volume);
    ASSERT_EQ(fs.LoadRecords(-1), 0);
    const KHfsPlusFileNode& store = *static_cast<KHfsPlusFileNode*>(fs.GetFileNode());
    EXPECT_EQ(FindRecord(store, ".journal"), nullptr);
    EXPECT_EQ(FindRecord(store, "deep.txt"), nullptr);
    std::set<std::string> setExpected = FlsEntries(strDir + "/tree.fls");
    // Just this entry goes; its folders must stay listed.
    setExpected.erase("r a/b/c/d/e/deep.txt");
    EXPECT_EQ(StoreEntries(store), setExpected);
}

namespace
{
// Answers IsCanceled with 1 from call nAfter + 1 on.
class KCancelAfter : public IProgress_Client
{
public:
    explicit KCancelAfter(int nAfter) : m_nAfter(nAfter) {}
    // The count is never reset: with nAfter 5, calls one to five give 0 and the sixth and later
    // ones 1, so a new operation needs a new object.
    int IsCanceled() override { return ++m_nCalls > m_nAfter; }

private:
    int m_nAfter;
    int m_nCalls = 0;
};
}  // namespace

TEST(HfsPlusReader, CancelKeepsWhatWasRead)
{
    tagOpened full = Open("tree");
    ASSERT_EQ(full.nStatus, 0);
    const int nAll = full.pFs->GetFileNode()->GetCount();
    KCancelAfter cancel(5);
    KHFSPlusFileSystem fs;
    fs.SetVolumeIO(full.pVolume.get());
    fs.SetProgressClient(&cancel);
    // A cancelled load counts as success and keeps its records, unlike the cancelled save below.
    EXPECT_EQ(fs.LoadRecords(-1), 0);
    const int nSome = fs.GetFileNode()->GetCount();
    // More than the two fixed records, so something came from the catalog.
    EXPECT_GT(nSome, 2);
    EXPECT_LT(nSome, nAll);

    // A cancelled save keeps its partial file.
    const tagHfsPlusFileNode* pBig = FindRecord(*static_cast<KHfsPlusFileNode*>(full.pFs->GetFileNode()), "big.bin");
    ASSERT_NE(pBig, nullptr);
    KCancelAfter cancelSave(1);
    full.pFs->SetProgressClient(&cancelSave);
    const std::string strOut = TempDir("hfs_cancel");
    EXPECT_EQ(full.pFs->SaveFile(pBig, strOut, "big.bin"), ERROR_CANCELLED);
    const std::vector<u8> vecPartial = ReadFileBytes(strOut + "/big.bin");
    // The first poll passes and the second cancels, which leaves one piece of 126 sectors, 64,512
    // of 300,000 bytes.
    EXPECT_EQ(vecPartial.size(), 126u * 512);
    // cancelSave is destroyed before full, so the reader must not keep the pointer to it.
    full.pFs->SetProgressClient(nullptr);
}
