// The HFS+ full scan over xorriso volumes (tests/fixtures/hfs_images.sh): a
// disk whose partition map and volume header are gone, a partition scanned
// on its own, catalog nodes left outside the live catalog, and the result
// file's state of a scan.
#include "filesystems/hfsplus/HfsPlusFileSystem.h"

#include "device/HfsPlusLayout.h"
#include "platform/ByteReader.h"
#include "tests/filesystems/hfsplus/HfsTestSupport.h"
#include "tests/fsframe/MemoryStorage.h"

#include <gtest/gtest.h>

namespace
{
constexpr int SCAN_BUFFER_SECTORS = 256;

// Scans the whole volume in buffers as the full scan hands them on.
void ScanAll(KHFSPlusFileSystem& fs, KBytesVolume& volume, ScannedInfo* pInfo)
{
    // Order matters: reset, the sectors in rising order without gaps, then finish, after which the
    // found volumes are asked for. An ASSERT that fails in here leaves only ScanAll, and the
    // calling test goes on.
    ASSERT_EQ(fs.ResetScan(), 0);
    std::vector<u8> vecBuffer(SCAN_BUFFER_SECTORS * 512);
    for (u64 s = 0; s < volume.Sectors(); s += SCAN_BUFFER_SECTORS)
    {
        // The last buffer is cut to what is left: 600 sectors come as 256, 256 and 88.
        const u32 n = static_cast<u32>(std::min<u64>(SCAN_BUFFER_SECTORS, volume.Sectors() - s));
        ASSERT_EQ(volume.ReadSectors(s, vecBuffer.data(), n), 0);
        ASSERT_EQ(fs.ScanSectors(pInfo, s, vecBuffer.data(), static_cast<int>(n)), 0);
    }
    ASSERT_EQ(fs.FinishScan(), 0);
}

struct tagFixture
{
    // Declared first because the members below are initialised in order and build their paths from
    // it.
    std::string strDir = FixtureDir("hfs_images");
    u64 u64Start = ReadNumber(strDir + "/tree.start");
    u64 u64Length = ReadNumber(strDir + "/tree.length");
    std::set<std::string> setFls = FlsEntries(strDir + "/tree.fls");
};

size_t CountType(const std::set<std::string>& set, char cType)
{
    size_t n = 0;
    for (const std::string& s : set)
        n += s[0] == cType;
    return n;
}
}  // namespace

TEST(HfsPlusScan, DiskWithoutMapOrHeaderGivesTheVolumeBack)
{
    tagFixture f;
    std::shared_ptr<std::vector<u8>> pImage = LoadImage(f.strDir + "/tree.iso");
    // The partition map and the volume header are zeroed.
    std::fill_n(pImage->begin(), 64 * 512, 0);
    // The primary header alone goes; the alternate near the volume's end stays on the disk.
    std::fill_n(pImage->begin() + static_cast<std::ptrdiff_t>(f.u64Start * 512 + 1024), 512, 0);
    KBytesVolume disk(pImage, 0, 0, VT_PHYSICAL_DISK);
    KHFSPlusFileSystem fs;
    fs.SetVolumeIO(&disk);
    ScannedInfo info{};
    ScanAll(fs, disk, &info);
    int nCount = 0;
    ASSERT_EQ(fs.GetFoundVolumeCount(&nCount), 1);
    ASSERT_EQ(nCount, 1);
    FoundVolumeInfo found{};
    ASSERT_EQ(fs.GetFoundVolumeInfo(0, &found), 1);
    EXPECT_EQ(u64(found.u64StartSector), f.u64Start);
    EXPECT_EQ(u64(found.u64Sectors), f.u64Length);
    EXPECT_EQ(int(found.wRecordSize), 165);
    EXPECT_EQ(u32(found.nPartitionType), static_cast<u32>(PT_HFSPLUS));
    EXPECT_EQ(int(found.wSectorsPerCluster), 4);
    EXPECT_STREQ(found.szLabel, "");
    // Every file and folder record (the root folder's own among the folders).
    EXPECT_EQ(size_t(found.nFiles), CountType(f.setFls, 'r'));
    EXPECT_EQ(size_t(found.nFolders), CountType(f.setFls, 'd') + 1);
    // A folder weighs twice as much as a file: 400 files and 10 folders would score 420.
    EXPECT_EQ(u32(found.nScore), u32(found.nFiles + 2 * found.nFolders));
    EXPECT_EQ(info.nHfsPlusFiles, u32(found.nFiles));
    EXPECT_EQ(info.nHfsPlusFolders, u32(found.nFolders));
    // One past the last volume. This call reports failure as 0, while LoadRecords reports it as an
    // error code and success as 0.
    EXPECT_EQ(fs.GetFoundVolumeInfo(1, &found), 0);
    EXPECT_EQ(fs.LoadRecords(1), ERROR_INVALID_PARAMETER);

    ASSERT_EQ(fs.LoadRecords(0), 0);
    const KHfsPlusFileNode& store = *static_cast<KHfsPlusFileNode*>(fs.GetFileNode());
    EXPECT_EQ(StoreEntries(store), f.setFls);
    EXPECT_TRUE(StoreEntries(store, true).empty());
    // Files stream from the found volume's position on the disk.
    const tagHfsPlusFileNode* pDeep = FindRecord(store, "deep.txt");
    ASSERT_NE(pDeep, nullptr);
    EXPECT_EQ(StreamBytes(fs, pDeep), ReadFileBytes(f.strDir + "/src/a/b/c/d/e/deep.txt"));
}

TEST(HfsPlusScan, BothHeadersOfOneVolumeGiveOneVolume)
{
    tagFixture f;
    KBytesVolume disk(LoadImage(f.strDir + "/frag.iso"), 0, 0, VT_PHYSICAL_DISK);
    KHFSPlusFileSystem fs;
    fs.SetVolumeIO(&disk);
    ScanAll(fs, disk, nullptr);
    int nCount = 0;
    fs.GetFoundVolumeCount(&nCount);
    // Primary and alternate header are both intact here and describe the same volume, so two finds
    // must merge into one.
    ASSERT_EQ(nCount, 1);
    ASSERT_EQ(fs.LoadRecords(0), 0);
    EXPECT_EQ(+fs.GetCurrentVolume().u64StartSector, f.u64Start);
    // The extents leaf node was met and indexed again.
    EXPECT_EQ(fs.GetExtentIndex().size(), 1u);
    const tagHfsPlusFileNode* pFrag = FindRecord(*static_cast<KHfsPlusFileNode*>(fs.GetFileNode()), "frag.bin");
    ASSERT_NE(pFrag, nullptr);
    // The file has ten extents, so this fails unless the last two come from the index rebuilt by
    // the scan.
    EXPECT_EQ(StreamBytes(fs, pFrag), ReadFileBytes(f.strDir + "/src/frag.bin"));
}

TEST(HfsPlusScan, PartitionOnItsOwnStartsAtZero)
{
    tagFixture f;
    for (const bool bDamaged : {false, true})
    {
        std::shared_ptr<std::vector<u8>> pImage = LoadImage(f.strDir + "/tree.iso");
        const size_t nHeader = static_cast<size_t>(f.u64Start) * 512 + 1024;
        const u32 nBlock = LoadBE32(&(*pImage)[nHeader + HFSP_VH_BLOCK_SIZE]);
        if (bDamaged)
            for (size_t nFork : {HFSP_VH_CATALOG_FILE, HFSP_VH_EXTENTS_FILE})
            {
                const size_t nNode = static_cast<size_t>(f.u64Start) * 512 +
                                     static_cast<size_t>(LoadBE32(&(*pImage)[nHeader + nFork + 16])) * nBlock;
                // The first sector of each file's header node goes, and with it the node size
                // stored there. The leaf nodes stay.
                std::fill_n(pImage->begin() + static_cast<std::ptrdiff_t>(nNode), 512, 0);
            }
        // The same partition, but presented as a volume of its own, so sectors count from 0 and
        // not from f.u64Start.
        KBytesVolume partition(pImage, f.u64Start, f.u64Length, VT_BASIC);
        KHFSPlusFileSystem fs;
        fs.SetVolumeIO(&partition);
        ScanAll(fs, partition, nullptr);
        int nCount = 0;
        fs.GetFoundVolumeCount(&nCount);
        ASSERT_EQ(nCount, 1) << bDamaged;
        ASSERT_EQ(fs.LoadRecords(0), 0);
        EXPECT_EQ(+fs.GetCurrentVolume().u64StartSector, 0u);
        // Eight sectors are 4,096-byte nodes; 0 means the size could not be read from the cleared
        // header node.
        EXPECT_EQ(+fs.GetCurrentVolume().nCatalogNodeSectors, bDamaged ? 0u : 8u);
        // Without node sizes the live catalog's nodes still give the records.
        EXPECT_EQ(StoreEntries(*static_cast<KHfsPlusFileNode*>(fs.GetFileNode())), f.setFls) << bDamaged;
    }
}

// Copies of catalog leaf nodes in big.bin's blocks, in two separate runs:
// records marked deleted, each run in its own id range.
TEST(HfsPlusScan, NodesOutsideTheCatalogAreDeletedGroups)
{
    tagFixture f;
    std::shared_ptr<std::vector<u8>> pImage = LoadImage(f.strDir + "/tree.iso");
    KBytesVolume partition(pImage, f.u64Start, f.u64Length, VT_BASIC);
    KHFSPlusFileSystem fs;
    fs.SetVolumeIO(&partition);
    // The live load just supplies positions: where big.bin's blocks and the leaves with f010 and
    // f300 lie. pBig, pA and pB point into this store, so they are used before the next load.
    ASSERT_EQ(fs.LoadRecords(-1), 0);
    const KHfsPlusFileNode& live = *static_cast<KHfsPlusFileNode*>(fs.GetFileNode());
    const tagHfsPlusFileNode* pBig = FindRecord(live, "big.bin");
    const tagHfsPlusFileNode* pA = FindRecord(live, "f010");
    const tagHfsPlusFileNode* pB = FindRecord(live, "f300");
    ASSERT_TRUE(pBig && pA && pB);
    // Record sectors count from the partition, image offsets from the disk, so the start is added.
    const size_t nBig = static_cast<size_t>(f.u64Start + pBig->u64FirstSector) * 512;
    auto copyNode = [&](u64 u64NodeSector, size_t nTo) {
        const size_t nFrom = static_cast<size_t>(f.u64Start + u64NodeSector) * 512;
        std::copy_n(pImage->begin() + static_cast<std::ptrdiff_t>(nFrom), 4096,
                    pImage->begin() + static_cast<std::ptrdiff_t>(nTo));
    };
    // One node 8,192 bytes into big.bin ends at 12,288, far from the next copy at 65,536, so it
    // forms a run by itself.
    copyNode(pA->u64NodeSector, nBig + 8192);
    copyNode(pB->u64NodeSector, nBig + 65536);
    // Eight sectors on is the next catalog node. It is placed right behind the first, at 69,632,
    // so the two make a single run.
    copyNode(pB->u64NodeSector + 8, nBig + 65536 + 4096);

    ScanAll(fs, partition, nullptr);
    ASSERT_EQ(fs.LoadRecords(0), 0);
    const KHfsPlusFileNode& store = *static_cast<KHfsPlusFileNode*>(fs.GetFileNode());
    EXPECT_EQ(StoreEntries(store), f.setFls);
    std::set<u64> setGroups;
    int nDeleted = 0;
    for (int i = 0; i < store.GetCount(); ++i)
    {
        const tagHfsPlusFileNode* p = store.GetRecord(i);
        if (!(p->bySource & RS_DELETED))
            continue;
        ++nDeleted;
        EXPECT_EQ(+p->bySource, RS_NORMAL | RS_DELETED);
        // The upper 32 bits of an id are the group. A record and its parent must share them, so a
        // deleted entry hangs in its own group.
        EXPECT_EQ(p->u64Id >> 32, p->u64ParentId >> 32);
        setGroups.insert(p->u64Id >> 32);
        if (std::string(p->pszName) == "f010")
        {
            // f010's node lies in the first run on the volume, which gets the first deleted group.
            EXPECT_EQ(p->u64Id >> 32, 2u);
        }
    }
    EXPECT_GT(nDeleted, 20);
    EXPECT_EQ(setGroups, (std::set<u64>{2, 3}));
}

// A node of 8 sectors whose table also reads as one of 16 sectors.
TEST(HfsPlusScan, NodeSizeIsTheFirstThatFits)
{
    auto pImage = std::make_shared<std::vector<u8>>(64 * 512, 0);
    u8* pNode = pImage->data() + 4 * 512;
    pNode[HFSP_NODE_KIND] = 0xFF;
    StoreBE16(pNode + HFSP_NODE_RECORD_COUNT, 1);
    // An extents record by hand: key length 10 at 14, fork type left 0, file id 20, start block 8,
    // then a first extent of 5 blocks from block 100.
    StoreBE16(pNode + 14, 10);
    StoreBE32(pNode + 18, 20);
    StoreBE32(pNode + 22, 8);
    StoreBE32(pNode + 26, 100);
    StoreBE32(pNode + 30, 5);
    // Both possible ends get an offset table: first record at 14, free space at 90, which is 14
    // plus a 12-byte key and 64 bytes of extents. Sizes of 8 and 16 sectors thus both fit.
    for (const size_t nEnd : {4096u, 8192u})
    {
        StoreBE16(pNode + nEnd - 2, 14);
        StoreBE16(pNode + nEnd - 4, 90);
    }
    KBytesVolume volume(pImage, 0, 0, VT_PHYSICAL_DISK);
    KHFSPlusFileSystem fs;
    fs.SetVolumeIO(&volume);
    // Buffers of 6 sectors, so the sizing has to read from the volume.
    ASSERT_EQ(fs.ResetScan(), 0);
    // The node covers sectors 4 to 11, while the first buffer ends after sector 5; the last buffer
    // has 4 sectors.
    for (u64 s = 0; s < 64; s += 6)
        fs.ScanSectors(nullptr, s, pImage->data() + s * 512, static_cast<int>(std::min<u64>(6, 64 - s)));
    ASSERT_EQ(fs.GetExtentsHits().size(), 1u);
    EXPECT_EQ(fs.GetExtentsHits()[0].u64Sector, 4u);
    EXPECT_EQ(fs.GetExtentsHits()[0].nNodeSectors, 8u);
    EXPECT_TRUE(fs.GetCatalogHits().empty());
}

TEST(HfsPlusScan, Refusals)
{
    KHFSPlusFileSystem fs;
    EXPECT_EQ(fs.ResetScan(), ERROR_CURRENT_DIRECTORY);
    u8 sector[512] = {};
    EXPECT_EQ(fs.ScanSectors(nullptr, 0, sector, 1), ERROR_NOT_SAME_DEVICE);
    int nCount = -1;
    // Asking for the count works without a scan and writes 0 over the -1.
    EXPECT_EQ(fs.GetFoundVolumeCount(&nCount), 1);
    EXPECT_EQ(nCount, 0);
    FoundVolumeInfo info{};
    EXPECT_EQ(fs.GetFoundVolumeInfo(0, &info), 0);
    EXPECT_EQ(fs.GetFoundVolumeInfo(-1, &info), 0);
}

TEST(HfsPlusScan, StateOfAScanLoadsAgain)
{
    tagFixture f;
    std::shared_ptr<std::vector<u8>> pImage = LoadImage(f.strDir + "/frag.iso");
    KBytesVolume disk(pImage, 0, 0, VT_PHYSICAL_DISK);
    KHFSPlusFileSystem fs;
    fs.SetVolumeIO(&disk);
    ScanAll(fs, disk, nullptr);
    ASSERT_EQ(fs.LoadRecords(0), 0);
    KMemoryStorage storage;
    ASSERT_EQ(fs.SaveState(&storage), 1);

    KHFSPlusFileSystem again;
    // The state holds records and hits, not file contents, so streaming needs the volume again.
    again.SetVolumeIO(&disk);
    KMemoryStorage reader(storage.Data());
    ASSERT_EQ(again.LoadState(&reader), 1);
    EXPECT_EQ(StoreEntries(*static_cast<KHfsPlusFileNode*>(again.GetFileNode())), FlsEntries(f.strDir + "/frag.fls"));
    EXPECT_EQ(again.GetExtentIndex().size(), 1u);
    EXPECT_EQ(again.GetCatalogHits().size(), fs.GetCatalogHits().size());
    EXPECT_EQ(again.GetExtentsHits().size(), fs.GetExtentsHits().size());
    // Compares the record byte by byte, so a field that is not restored shows up.
    EXPECT_EQ(memcmp(&again.GetCurrentVolume(), &fs.GetCurrentVolume(), sizeof(HfsVolumeRecord)), 0);
    const tagHfsPlusFileNode* pFrag = FindRecord(*static_cast<KHfsPlusFileNode*>(again.GetFileNode()), "frag.bin");
    ASSERT_NE(pFrag, nullptr);
    EXPECT_EQ(StreamBytes(again, pFrag), ReadFileBytes(f.strDir + "/src/frag.bin"));
    // The found volume loads again from the stored hits.
    ASSERT_EQ(again.LoadRecords(0), 0);
    EXPECT_EQ(StoreEntries(*static_cast<KHfsPlusFileNode*>(again.GetFileNode())), FlsEntries(f.strDir + "/frag.fls"));

    // Every cut of the stream is refused and leaves nothing behind.
    const std::vector<u8>& vecData = storage.Data();
    // The cuts fall before the first byte, inside the leading count of 4 bytes, one byte short of
    // 4 + 288, in the middle and one byte before the end.
    for (size_t nCut : {size_t(0), size_t(3), size_t(4 + 288 - 1), vecData.size() / 2, vecData.size() - 1})
    {
        KHFSPlusFileSystem cut;
        KMemoryStorage short_(std::vector<u8>(vecData.begin(), vecData.begin() + static_cast<std::ptrdiff_t>(nCut)));
        EXPECT_EQ(cut.LoadState(&short_), 0) << nCut;
        int nCount = -1;
        cut.GetFoundVolumeCount(&nCount);
        EXPECT_EQ(nCount, 0) << nCut;
    }
    // A count far beyond the stream costs no more than the stream.
    std::vector<u8> vecHuge = vecData;
    // The stream opens with a little-endian count, now claiming 4,294,967,295 entries.
    StoreLE32(vecHuge.data(), 0xFFFFFFFF);
    KHFSPlusFileSystem huge;
    KMemoryStorage hugeStorage(vecHuge);
    EXPECT_EQ(huge.LoadState(&hugeStorage), 0);
}
