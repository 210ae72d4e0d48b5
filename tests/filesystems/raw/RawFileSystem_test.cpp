/*
 * Drives KRawFileSystem with made-up file types over a volume in memory, and checks how hits
 * become sized, numbered records, a tree, a saved state and saved files. A test puts hits on the
 * types of a tagScan, calls Run, which resets, feeds the volume buffer by buffer and finishes, and
 * then looks records up by their generated names. The types report hits without looking at the
 * bytes, so the volume's contents matter only when a file is saved. The type registry is shared by
 * the whole process, so tagScan points it at its own factory and restores it at the end.
 */
#include "filesystems/raw/RawFileSystem.h"

#include "filesystems/FileSystemFactories.h"
#include "fsframe/NodeTree.h"
#include "fsframe/OutStream.h"
#include "tests/common/Fixture.h"
#include "tests/filesystems/raw/FakeRawTypes.h"
#include "tests/fsframe/MemoryStorage.h"
#include "tests/fsframe/MemoryVolume.h"
#include "tests/fsframe/TreeText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr u64 KB = 1024;
constexpr u64 MB = 1024 * KB;

// jpg is type 0 and png type 1, by their order in the factory. The default volume is 4,096 sectors
// of 512 bytes, 2 MiB.
struct tagScan
{
    KFakeRawType jpg{"jpg", "JPEG Image", 1 * KB, 20 * MB};
    KFakeRawType png{"png", "PNG Image", 8 * KB, 20 * MB};
    KFakeRawFactory factory;
    std::unique_ptr<KRegistryOn> pRegistry;
    KMemoryVolume volume;
    std::unique_ptr<KRawFileSystem> pFs;
    ScannedInfo info{};
    std::vector<u8> vecBuffer;

    explicit tagScan(u64 u64Sectors = 4096, u32 nBps = 512) : volume(nBps, u64Sectors)
    {
        factory.vecTypes = {&jpg, &png};
        pRegistry = std::make_unique<KRegistryOn>(&factory);
        pFs = std::make_unique<KRawFileSystem>();
        pFs->SetVolumeIO(&volume);
    }
    ~tagScan()
    {
        // The file system goes while the registry still holds the fake types, and the registry
        // lets go of them before the members jpg, png and factory are destroyed.
        pFs.reset();
        pRegistry.reset();
    }

    // Reset, the volume in buffers of nPerBuffer sectors, finish.
    void Run(u32 nPerBuffer = 256)
    {
        // A failed ASSERT here leaves only Run; the calling test goes on with its own checks.
        ASSERT_EQ(pFs->ResetScan(), 0);
        DiskGeometry geometry{};
        volume.GetGeometry(&geometry);
        vecBuffer.assign(static_cast<size_t>(nPerBuffer) * geometry.nBytesPerSector, 0);
        // Buffers must follow each other in sector order, since an unsized hit waits for a later
        // one to size it. By default there are 16 of them.
        for (u64 s = 0; s < geometry.u64TotalSectors; s += nPerBuffer)
        {
            const u32 n = static_cast<u32>(std::min<u64>(nPerBuffer, geometry.u64TotalSectors - s));
            ASSERT_EQ(volume.ReadSectors(s, vecBuffer.data(), n), 0);
            ASSERT_EQ(pFs->ScanSectors(&info, s, vecBuffer.data(), static_cast<int>(n)), 0);
        }
        ASSERT_EQ(pFs->FinishScan(), 0);
    }

    const tagRawFileNode* Record(const std::string& strName) const
    {
        KFileNode* pStore = pFs->GetFileNode();
        for (int i = 0; i < pStore->GetCount(); ++i)
        {
            const auto* pRecord = reinterpret_cast<const tagRawFileNode*>(pStore->GetRecord(i));
            if (strName == pRecord->pszName)
                return pRecord;
        }
        return nullptr;
    }
    // A missing record gives the largest 64-bit value, so it can't be mistaken for a record whose
    // size is 0.
    u64 SizeOf(const std::string& strName) const
    {
        const tagRawFileNode* pRecord = Record(strName);
        return pRecord ? pRecord->u64Size : ~0ULL;
    }
};
}  // namespace

// Sizes from the next hit, within the type's limits, and at the volume's end.
TEST(RawFileSystem, UnsizedFilesAreSizedByTheNextHit)
{
    // Each hit is a first sector and a size in bytes, where 0 means that the type could not tell
    // the size.
    const struct
    {
        const char* pszCase;
        std::vector<tagRawFileHit> vecJpg;
        std::vector<tagRawFileHit> vecPng;
        const char* pszName;
        // An unsized file gets the distance to the next hit: sectors 100 to 180 give 80 * 512 =
        // 40960. For png, one sector is 512 bytes and is raised to 8192. A start at sector 4000
        // leaves 96 sectors before the end. In the last case the order is 40, 50, 60, so the jpg
        // at 50 ends at 60 and not at 40.
        u64 u64Expected;
    } cases[] = {
        {"next hit 80 sectors on", {{100, 0}, {180, 0}}, {}, "Recoverd_jpg_file(1).jpg", 40960},
        {"raised to the smallest size", {}, {{100, 0}, {101, 0}}, "Recoverd_png_file(1).png", 8192},
        {"a sized hit sizes a pending one too", {{100, 0}, {110, 5000}}, {}, "Recoverd_jpg_file(1).jpg", 5120},
        {"a sized hit keeps its size", {{100, 0}, {110, 5000}}, {}, "Recoverd_jpg_file(2).jpg", 5000},
        {"the last one runs to the volume's end", {{4000, 0}}, {}, "Recoverd_jpg_file(1).jpg", 96 * 512},
        {"cut to the largest size", {{1, 0}}, {}, "Recoverd_jpg_file(1).jpg", 1 * MB},
        {"across buffers", {{200, 0}, {700, 0}}, {}, "Recoverd_jpg_file(1).jpg", 500 * 512},
        // Hits of all types in a buffer are taken in sector order.
        {"a later type's lower hit does not size it", {{50, 0}}, {{40, 3 * KB}, {60, 9 * KB}}, "Recoverd_jpg_file(1).jpg",
         10 * 512},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszCase);
        // A fresh scan for each case, so no hits, limits or counts carry over.
        tagScan scan;
        scan.jpg.vecHits = c.vecJpg;
        scan.png.vecHits = c.vecPng;
        // The usual 20 MB limit exceeds the whole volume and could not cut anything. From sector 1
        // to the end there are 4,095 sectors, just under 2 MiB, which the lowered limit cuts to 1
        // MiB.
        if (std::string(c.pszCase) == "cut to the largest size")
            scan.jpg.limits.u64Largest = 1 * MB;
        scan.Run();
        EXPECT_EQ(scan.SizeOf(c.pszName), c.u64Expected);
        EXPECT_EQ(scan.info.nFilesIdentified, c.vecJpg.size() + c.vecPng.size());
    }
}

TEST(RawFileSystem, RecordsNamesAndTree)
{
    tagScan scan;
    // In sector order the hits are jpg 10, jpg 300, png 600 and jpg 900. Each type numbers its own
    // files, so the png is (1) although it is the third hit.
    scan.jpg.vecHits = {{10, 2000}, {300, 0}, {900, 4096}};
    scan.png.vecHits = {{600, 9000}};
    scan.Run();
    KFileNode* pStore = scan.pFs->GetFileNode();
    // The root, the lost-files folder, one folder for each type and the four hits.
    ASSERT_EQ(pStore->GetCount(), 2 + 2 + 4);
    const auto* pRoot = reinterpret_cast<const tagRawFileNode*>(pStore->GetRecord(0));
    EXPECT_STREQ(pRoot->pszName, "RAW Files");
    // The unary plus hands over a promoted copy: EXPECT_EQ takes its arguments by reference, which
    // a packed field can't bind to, and a byte then prints as a number.
    EXPECT_EQ(+pRoot->wFlags, 0x85);
    EXPECT_EQ(+pRoot->bySource, RS_RAW);
    EXPECT_EQ(+pRoot->u64FirstSector, NO_FIRST_SECTOR);
    const auto* pLost = reinterpret_cast<const tagRawFileNode*>(pStore->GetRecord(1));
    EXPECT_STREQ(pLost->pszName, "Lost Files");
    EXPECT_EQ(+pLost->bySource, RS_LOST);
    EXPECT_EQ(+pLost->nId, 1u);
    const auto* pFolder = reinterpret_cast<const tagRawFileNode*>(pStore->GetRecord(3));
    EXPECT_STREQ(pFolder->pszName, "PNG Image");
    // The png file below must carry this same number as its parent id to land in this folder.
    EXPECT_EQ(+pFolder->nId, 4097u);
    EXPECT_EQ(+pFolder->nTypeIndex, -1);
    EXPECT_EQ(+pFolder->wAttributes, FA_FOLDER);

    const tagRawFileNode* pHit = scan.Record("Recoverd_png_file(1).png");
    ASSERT_NE(pHit, nullptr);
    EXPECT_EQ(+pHit->wFlags, 0x87);
    EXPECT_EQ(+pHit->bySource, RS_RAW);
    EXPECT_EQ(+pHit->wAttributes, 0);
    EXPECT_EQ(+pHit->u64FirstSector, 600u);
    EXPECT_EQ(+pHit->nTypeIndex, 1);
    EXPECT_EQ(+pHit->nParentId, 4097u);
    // Counting from 0, the root, the lost-files folder and the two type folders take 0 to 3, and
    // the hits at sectors 10 and 300 take 4 and 5.
    EXPECT_EQ(+pHit->nId, KRawFileSystem::HIT_ID_BASE + 6);
    // The next hit of any type ends an unsized file: the png at 600 closes the jpg at 300.
    EXPECT_EQ(scan.SizeOf("Recoverd_jpg_file(2).jpg"), 300u * 512);

    KNodeTree tree;
    ASSERT_EQ(scan.pFs->BuildTree(&tree), 0);
    // The lost-files folder is in the store, yet it does not show in the tree.
    EXPECT_EQ(TreeText(tree), "RAW Files\n  JPEG Image\n    Recoverd_jpg_file(1).jpg\n    Recoverd_jpg_file(2).jpg\n"
                              "    Recoverd_jpg_file(3).jpg\n  PNG Image\n    Recoverd_png_file(1).png\n");

    FoundVolumeInfo head{};
    int nCount = -1;
    // Here 1 means success and 0 failure, the reverse of ResetScan and BuildTree, where 0 is
    // success.
    ASSERT_EQ(scan.pFs->GetFoundVolumeCount(&nCount), 1);
    EXPECT_EQ(nCount, 1);
    ASSERT_EQ(scan.pFs->GetFoundVolumeInfo(0, &head), 1);
    EXPECT_EQ(+head.wRecordSize, 165);
    EXPECT_EQ(+head.u64Sectors, 4096u);
    // Only the hits count as files, not the four fixed and folder records.
    EXPECT_EQ(+head.nFiles, 4u);
    EXPECT_EQ(+head.wSectorsPerCluster, 1);
    EXPECT_STREQ(head.szLabel, "Raw Files");
    EXPECT_EQ(scan.pFs->GetFoundVolumeInfo(1, &head), 0);
    EXPECT_EQ(scan.pFs->GetFoundVolumeInfo(0, nullptr), 0);
}

TEST(RawFileSystem, NumberingRestartsWithTheNextScan)
{
    tagScan scan;
    scan.jpg.vecHits = {{10, 600}, {2000, 600}};
    // With 64-sector buffers the hits fall in buffers 0 and 31, so the numbering has to run on
    // across buffers within one scan.
    scan.Run(64);
    EXPECT_NE(scan.Record("Recoverd_jpg_file(2).jpg"), nullptr);
    scan.Run(64);
    EXPECT_NE(scan.Record("Recoverd_jpg_file(1).jpg"), nullptr);
    EXPECT_NE(scan.Record("Recoverd_jpg_file(2).jpg"), nullptr);
    // A third name would mean that the second scan had continued the numbering of the first.
    EXPECT_EQ(scan.Record("Recoverd_jpg_file(3).jpg"), nullptr);
    // Once per scan, not once per buffer.
    EXPECT_EQ(scan.jpg.nBegin, 2);
    EXPECT_EQ(scan.jpg.nEnd, 2);
}

TEST(RawFileSystem, FailedQueryAndDisabledType)
{
    tagScan scan;
    scan.jpg.bQueryWorks = false;
    scan.jpg.vecHits = {{10, 0}, {20, 0}};
    scan.png.vecHits = {{30, 9000}};
    KRawScanMgr mgr;
    // Switches off png in the shared registry through a separate manager, before the scan starts.
    mgr.SetTypeEnabled(1, 0);
    scan.Run();
    // With working limits the first file would get 10 * 512 = 5120 bytes. When the query fails,
    // the unsized hits stay in the store with size 0.
    EXPECT_EQ(scan.SizeOf("Recoverd_jpg_file(1).jpg"), 0u);
    EXPECT_EQ(scan.SizeOf("Recoverd_jpg_file(2).jpg"), 0u);
    EXPECT_EQ(scan.png.nScan, 0);
    // A disabled type still gets its begin and end calls; only Scan is left out.
    EXPECT_EQ(scan.png.nBegin, 1);
    EXPECT_EQ(scan.png.nEnd, 1);
    KNodeTree tree;
    ASSERT_EQ(scan.pFs->BuildTree(&tree), 0);
    // Records of size 0 do not reach the tree, and type folders without a shown file are dropped
    // as well.
    EXPECT_EQ(TreeText(tree), "RAW Files\n");
}

TEST(RawFileSystem, NoHitAndNoVolume)
{
    tagScan scan;
    int nCount = -1;
    // Before a scan the call itself fails; after a scan without hits it succeeds and reports 0
    // volumes.
    EXPECT_EQ(scan.pFs->GetFoundVolumeCount(&nCount), 0);
    scan.Run();
    ASSERT_EQ(scan.pFs->GetFoundVolumeCount(&nCount), 1);
    EXPECT_EQ(nCount, 0);

    KRawFileSystem fs;
    EXPECT_EQ(fs.ResetScan(), ERROR_CURRENT_DIRECTORY);
    EXPECT_EQ(fs.GetFoundVolumeCount(&nCount), 0);
    int nBps = 0;
    EXPECT_EQ(fs.GetOption(&nBps), 0);
    // Without a volume to ask, the sector size is given as 512.
    EXPECT_EQ(nBps, 512);
    EXPECT_EQ(fs.LoadRecords(-1), 0);
    tagFileNodeHeader record{};
    record.bySource = RS_RAW;
    EXPECT_EQ(fs.SaveFile(&record, TempDir("raw_novolume") + "/x"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(fs.OpenStream(&record), nullptr);
}

// Found counts are the running counts during the scan and zero after it.
TEST(RawFileSystem, FoundCountsOfTheRegistry)
{
    struct KCountingType : KFakeRawType
    {
        using KFakeRawType::KFakeRawType;
        // Reads the count before passing the block on, so each value seen covers the hits of
        // earlier buffers only.
        int Scan(const tagRawScanBlock* pBlock, IRawFileArray* pHits) override
        {
            KRawScanMgr mgr;
            tagRawFileType entry;
            mgr.GetType(0, entry);
            vecSeen.push_back(entry.nFoundCount);
            return KFakeRawType::Scan(pBlock, pHits);
        }
        std::vector<int> vecSeen;
    } counting("jpg", "JPEG Image", 1, 1 * MB);
    tagScan scan;
    scan.factory.vecTypes = {&counting};
    // Replaces the factory set by tagScan's constructor; its destructor still puts the registry
    // back. The counting type is declared before scan and so outlives it.
    KRawScanMgr::ReloadTypes(&scan.factory);
    counting.vecHits = {{5, 100}, {6, 100}, {300, 100}};
    scan.Run(256);
    // 4,096 sectors in buffers of 256 make 16 calls. The hits at 5 and 6 show from the second call
    // on, and the one at 300, in the second buffer, from the third.
    EXPECT_EQ(counting.vecSeen, (std::vector<int>{0, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}));
    KRawScanMgr mgr;
    tagRawFileType entry;
    ASSERT_EQ(mgr.GetType(0, entry), 1);
    EXPECT_EQ(entry.nFoundCount, 0);
}

TEST(RawFileSystem, StateRoundTrip)
{
    tagScan scan;
    scan.jpg.vecHits = {{10, 2000}, {300, 0}};
    scan.Run();
    KMemoryStorage storage;
    // SaveState and LoadState return nonzero for success.
    ASSERT_NE(scan.pFs->SaveState(&storage), 0);

    // Gets no volume and runs no scan, so everything compared below has to come from the saved
    // state.
    KRawFileSystem loaded;
    KMemoryStorage input(storage.Data());
    ASSERT_NE(loaded.LoadState(&input), 0);
    int nCount = 0;
    ASSERT_EQ(loaded.GetFoundVolumeCount(&nCount), 1);
    EXPECT_EQ(nCount, 1);
    // Both start zeroed because memcmp compares every byte, including those a call might leave
    // unwritten.
    FoundVolumeInfo a{}, b{};
    scan.pFs->GetFoundVolumeInfo(0, &a);
    loaded.GetFoundVolumeInfo(0, &b);
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
    ASSERT_EQ(loaded.GetFileNode()->GetCount(), scan.pFs->GetFileNode()->GetCount());
    KNodeTree t1, t2;
    scan.pFs->BuildTree(&t1);
    loaded.BuildTree(&t2);
    EXPECT_EQ(TreeText(t1), TreeText(t2));

    // Every cut of the state is refused without harm.
    for (size_t nCut = 0; nCut < storage.Data().size(); nCut += 7)
    {
        // Cuts of 0, 7, 14 and so on bytes, each shorter than the full state. After a refusal the
        // object must still answer as if it had never been scanned.
        std::vector<u8> vecCut(storage.Data().begin(), storage.Data().begin() + static_cast<long>(nCut));
        KMemoryStorage cut(vecCut);
        KRawFileSystem fs;
        EXPECT_EQ(fs.LoadState(&cut), 0);
        EXPECT_EQ(fs.GetFoundVolumeCount(&nCount), 0);
    }
}

TEST(RawFileSystem, SavesAHitFromTheVolume)
{
    tagScan scan;
    // 3,000 bytes are five sectors and 440 bytes, so the saved file has to end inside its sixth
    // sector.
    scan.jpg.vecHits = {{40, 3000}};
    scan.Run();
    const tagRawFileNode* pHit = scan.Record("Recoverd_jpg_file(1).jpg");
    ASSERT_NE(pHit, nullptr);
    const std::string strPath = TempDir("raw_save") + "/out.jpg";
    ASSERT_EQ(scan.pFs->SaveFile(pHit, strPath), 0);
    EXPECT_EQ(ReadFileBytes(strPath), scan.volume.Expected(40, 3000));
    // The caller owns the stream and deletes it; only its creation is checked here.
    std::unique_ptr<IOutStream> pStream(scan.pFs->OpenStream(pHit));
    EXPECT_NE(pStream, nullptr);
}

TEST(RawFileSystem, TheFactoryTableMakesIt)
{
    // The first RAW entry decides the test and returns, so FAIL is reached only when the table has
    // none.
    for (const tagFileSystemFactory& factory : GetFileSystemFactories())
        if (factory.nType == FS_RAW)
        {
            ASSERT_NE(factory.pfnCreate, nullptr);
            std::unique_ptr<IFileSystem> pFs(factory.pfnCreate());
            // The cast checks the concrete class, since a wrong factory would also return some
            // IFileSystem.
            EXPECT_NE(dynamic_cast<KRawFileSystem*>(pFs.get()), nullptr);
            return;
        }
    FAIL() << "no RAW line";
}
