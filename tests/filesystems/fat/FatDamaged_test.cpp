// The FAT reader on damaged copies of mkfs.fat and mtools volumes
// (tests/fixtures/fat_volumes.sh) held in memory: cross-linked and looping
// FATs, a folder entry naming its own directory, impossible boot parameters,
// unreadable directory and file clusters. Each gives the reader's status or a
// partial listing, never a crash or a hang.
#include "filesystems/fat/FatFileSystem.h"
#include "tests/filesystems/fat/FatTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
// Loads FAT images altered in memory and checks the status, the listing or the saved bytes the
// reader gives. Open puts the bytes behind a KImageVolume, points a KFatFileSystem at it and, when
// loading succeeds, builds the tree and its flat listing. The FatDamaged fixture first opens the
// untouched FAT16 image as m_intact; its tests use that reader's parameters and FAT to find the
// bytes or sectors to damage, then compare the result with m_intact. The FatDamaged32 tests do the
// same work on a FAT32 image without the fixture.
struct tagOpened
{
    // Declared before pFat so that it is destroyed after the reader, which holds only the raw
    // pointer given to SetVolumeIO.
    std::unique_ptr<KImageVolume> pVolume;
    std::unique_ptr<KFatFileSystem> pFat;
    KNodeTree tree;
    // Stays -1 until Open stores the status of LoadRecords; tree and vecListed are filled only
    // when it is 0.
    int nStatus = -1;
    std::vector<tagListedEntry> vecListed;

    // Compares the bare name, not a path, so the first record of that name in any folder wins.
    // Null means that no record has it.
    const tagFatFileNode* Find(const std::string& strName) const
    {
        KFileNode* pStore = pFat->GetFileNode();
        for (int i = 0; i < pStore->GetCount(); ++i)
            if (strName == pStore->GetRecord(i)->pszName)
                return static_cast<const tagFatFileNode*>(pStore->GetRecord(i));
        return nullptr;
    }
    // Counts entries at any depth below the folder. The added slash keeps out the folder itself
    // and names that merely begin alike, and rfind from position 0 tests only the start of the
    // path.
    size_t CountBelow(const std::string& strFolder) const
    {
        size_t n = 0;
        for (const tagListedEntry& entry : vecListed)
            n += entry.strPath.rfind(strFolder + "/", 0) == 0 ? 1 : 0;
        return n;
    }
};

// Takes the image by value, so a caller can move in a damaged copy or pass one it wants to keep. A
// failed ASSERT_EQ returns only from this function, not from the calling test.
void Open(tagOpened* pOpened, std::vector<u8> vecImage, const std::set<u64>& setBad = {})
{
    pOpened->pVolume = std::make_unique<KImageVolume>(std::move(vecImage));
    // Set before LoadRecords, so that the walk over the directories already meets the failing
    // sectors.
    pOpened->pVolume->setBadSectors = setBad;
    pOpened->pFat = std::make_unique<KFatFileSystem>();
    pOpened->pFat->SetVolumeIO(pOpened->pVolume.get());
    pOpened->nStatus = pOpened->pFat->LoadRecords(-1);
    if (pOpened->nStatus == 0)
    {
        ASSERT_EQ(0, pOpened->pFat->BuildTree(&pOpened->tree));
        pOpened->vecListed = ListTree(pOpened->tree);
    }
}

// Sets FAT16 entry nCluster in the copies listed.
void SetFat16(std::vector<u8>& vecImage, const FatVolumeParams& params, u32 nCluster, u16 wValue, bool bBoth)
{
    // The copy at s64Fat1Sector is written first; without bBoth the loop ends there and the second
    // copy stays as it was.
    for (const i64 s64Fat : {params.s64Fat1Sector, params.s64Fat2Sector})
    {
        // A FAT16 entry takes two bytes, so entry 5 lies at byte 10 of the table.
        StoreLE16(vecImage.data() + s64Fat * 512 + nCluster * 2, wValue);
        if (!bBoth)
            break;
    }
}

class FatDamaged : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_vecImage = ReadFileBytes(FixtureFile("fat_volumes", "fat16.img"));
        // 32 MiB, or 65536 sectors of 512 bytes. The tests write at computed offsets without
        // further bounds checks, so a missing or short fixture has to stop here.
        ASSERT_EQ(32u << 20, m_vecImage.size());
        // Passes a copy; m_vecImage stays undamaged for the tests to copy again.
        Open(&m_intact, m_vecImage);
        ASSERT_EQ(0, m_intact.nStatus);
        m_params = m_intact.pFat->GetParams();
    }

    // A missing name marks the test as failed but does not stop it, and 0, which is no data
    // cluster, is returned.
    u32 ClusterOf(const std::string& strName) const
    {
        const tagFatFileNode* pRecord = m_intact.Find(strName);
        EXPECT_NE(nullptr, pRecord) << strName;
        return pRecord ? pRecord->nFirstCluster : 0;
    }
    // One step along a chain in the intact FAT. An end mark comes back as it is stored, so callers
    // compare with 0xFFF8 or higher.
    u32 Next(u32 nCluster) const { return m_intact.pFat->GetFat().GetEntry(nCluster); }

    std::vector<u8> m_vecImage;
    tagOpened m_intact;
    FatVolumeParams m_params{};
};

TEST_F(FatDamaged, DamagedTablesAreRefusedUnlessTheOtherCopyIsSound)
{
    const u32 nFrag1 = ClusterOf("FRAG1.BIN");
    const u32 nFrag3 = ClusterOf("FRAG3.BIN");
    const u32 nFrag1Last = Next(Next(nFrag1));
    const u32 nFrag3Last = Next(Next(nFrag3));
    // FRAG1.BIN must end at its third cluster, because the cross-link case overwrites that end
    // mark and not a link in mid-chain.
    ASSERT_GE(Next(nFrag1Last), 0xFFF8u);
    struct Case
    {
        const char* pszName;
        std::function<void(std::vector<u8>&, bool)> damage;
    };
    // The cross-link sends the end of FRAG1.BIN to the second cluster of FRAG3.BIN, so both chains
    // share the rest. The loop sends the third cluster of FRAG3.BIN back to its first. Each lambda
    // gets the image to damage and whether the second copy is hit too.
    const Case cases[] = {
        {"cross-link", [&](std::vector<u8>& v, bool b) { SetFat16(v, m_params, nFrag1Last, static_cast<u16>(Next(nFrag3)), b); }},
        {"loop", [&](std::vector<u8>& v, bool b) { SetFat16(v, m_params, nFrag3Last, static_cast<u16>(nFrag3), b); }},
        {"entry names its own cluster", [&](std::vector<u8>& v, bool b) { SetFat16(v, m_params, nFrag1, static_cast<u16>(nFrag1), b); }},
        {"entry 1", [&](std::vector<u8>& v, bool b) { SetFat16(v, m_params, nFrag1, 1, b); }},
        {"cluster past the volume", [&](std::vector<u8>& v, bool b) { SetFat16(v, m_params, nFrag1, 0xFFF0, b); }},
        {"media byte", [&](std::vector<u8>& v, bool b) { SetFat16(v, m_params, 0, 0x1234, b); }},
    };
    for (const Case& c : cases)
    {
        std::vector<u8> vecBoth = m_vecImage;
        c.damage(vecBoth, true);
        tagOpened both;
        Open(&both, std::move(vecBoth));
        // With the same damage in both copies there is no sound table left to fall back on.
        EXPECT_EQ(ERROR_INVALID_PARAMETER, both.nStatus) << c.pszName;

        std::vector<u8> vecFirst = m_vecImage;
        c.damage(vecFirst, false);
        tagOpened first;
        Open(&first, std::move(vecFirst));
        ASSERT_EQ(0, first.nStatus) << c.pszName << ": the second copy is sound";
        EXPECT_EQ(m_intact.vecListed.size(), first.vecListed.size()) << c.pszName;
        // The whole table is compared, so no entry of the damaged first copy may remain in the one
        // the reader keeps.
        EXPECT_EQ(m_intact.pFat->GetFat().GetBytes(), first.pFat->GetFat().GetBytes()) << c.pszName;
    }
}

TEST_F(FatDamaged, ImpossibleBootParametersAreRefused)
{
    struct Case
    {
        const char* pszName;
        size_t nOffset;
        u32 nValue;
        int nBytes;
    };
    // Each row overwrites nBytes bytes at nOffset. A FAT of 0xFFFF sectors takes 65535 of the
    // image's 65536, which leaves no room for a second copy.
    const Case cases[] = {
        {"0 sectors per cluster", FAT_BPB_SECTORS_PER_CLUSTER, 0, 1},
        {"no FAT", FAT_BPB_FAT_COUNT, 0, 1},
        {"a FAT longer than the volume", FAT_BPB_SECTORS_PER_FAT_16, 0xFFFF, 2},
        {"no total sectors", FAT_BPB_TOTAL_SECTORS_32, 0, 4},
        {"another sector size", FAT_BPB_BYTES_PER_SECTOR, 4096, 2},
    };
    for (const Case& c : cases)
    {
        std::vector<u8> vec = m_vecImage;
        // The sector count can stand in a 16-bit or a 32-bit field. Both must be 0, or the reader
        // could still take the size from the other one.
        if (c.nOffset == FAT_BPB_TOTAL_SECTORS_32)
            StoreLE16(vec.data() + FAT_BPB_TOTAL_SECTORS_16, 0);
        // Stores the value low byte first: 4096 is 0x1000 and becomes 0x00, 0x10.
        for (int i = 0; i < c.nBytes; ++i)
            vec[c.nOffset + i] = static_cast<u8>(c.nValue >> (8 * i));
        tagOpened opened;
        Open(&opened, std::move(vec));
        EXPECT_EQ(ERROR_INVALID_PARAMETER, opened.nStatus) << c.pszName;
    }
}

TEST(FatDamaged32, RootClusterOutsideTheVolumeIsRefused)
{
    const std::vector<u8> vecImage = ReadFileBytes(FixtureFile("fat_volumes", "fat32.img"));
    ASSERT_FALSE(vecImage.empty());
    // Data clusters start at 2, so 0 and 1 lie below the range; the other values lie above it,
    // with or without their four top bits.
    for (const u32 nRoot : {0u, 1u, 0x0FFFFFF0u, 0xFFFFFFFFu, 200000u})
    {
        std::vector<u8> vec = vecImage;
        StoreLE32(vec.data() + FAT32_BPB_ROOT_CLUSTER, nRoot);
        tagOpened opened;
        Open(&opened, std::move(vec));
        EXPECT_EQ(ERROR_INVALID_PARAMETER, opened.nStatus) << nRoot;
    }
}

TEST_F(FatDamaged, FolderEntryNamingItsOwnDirectoryIsReadOnce)
{
    // The first file of MANY becomes a folder whose cluster is MANY's own.
    const u32 nMany = ClusterOf("MANY");
    std::vector<u8> vec = m_vecImage;
    u8* pDir = vec.data() + FatClusterSector(m_params, nMany) * 512;
    // Slots 0 and 1 of a subdirectory are its "." and ".." entries. The loop then passes the long
    // name slots, which are stored before the short entry they belong to.
    size_t k = 2;
    while (pDir[k * 32 + FAT_DIR_ATTR] == FAT_ATTR_LFN)
        ++k;
    pDir[k * 32 + FAT_DIR_ATTR] = FAT_ATTR_DIRECTORY;
    StoreLE16(pDir + k * 32 + FAT_DIR_CLUSTER_LOW, static_cast<u16>(nMany));
    // A folder entry carries size 0, so only the cluster number is out of the ordinary.
    StoreLE32(pDir + k * 32 + FAT_DIR_SIZE, 0);
    tagOpened opened;
    Open(&opened, std::move(vec));
    ASSERT_EQ(0, opened.nStatus);
    // The changed entry still gives one record, now a folder. A second reading of MANY would add
    // its entries again and raise the count.
    EXPECT_EQ(m_intact.pFat->GetFileNode()->GetCount(), opened.pFat->GetFileNode()->GetCount());
    EXPECT_EQ(m_intact.CountBelow("Ébène"), opened.CountBelow("Ébène"));
    EXPECT_GE(opened.CountBelow("MANY"), 39u);
}

TEST_F(FatDamaged, UnreadableDirectorySectorSkipsOnlyItself)
{
    const u32 nMany = ClusterOf("MANY");
    const u32 nSecond = Next(nMany);
    // An end mark or a free entry here would mean there is no second cluster whose sector could
    // fail.
    ASSERT_GE(nSecond, 2u);
    ASSERT_LT(nSecond, 0xFFF0u) << "MANY spans two clusters";
    // The first sector of MANY's second cluster fails; the sectors after it
    // and everything outside MANY are still listed.
    tagOpened opened;
    Open(&opened, m_vecImage, {static_cast<u64>(FatClusterSector(m_params, nSecond))});
    ASSERT_EQ(0, opened.nStatus);
    const size_t nIntact = m_intact.CountBelow("MANY");
    const size_t nListed = opened.CountBelow("MANY");
    EXPECT_LT(nListed, nIntact);
    // The lost sector has 512 / 32 = 16 slots, shared by short entries and the slots of long
    // names; no more than six listed entries may go with it.
    EXPECT_GE(nListed, nIntact - 6);
    // What is left after taking MANY's entries from each listing is everything outside the folder.
    EXPECT_EQ(m_intact.vecListed.size() - nIntact, opened.vecListed.size() - nListed);
    // The folder is reported by its first cluster, not by the cluster that failed.
    EXPECT_EQ(std::vector<u32>{nMany}, opened.pFat->GetIncompleteFolders());
    EXPECT_TRUE(m_intact.pFat->GetIncompleteFolders().empty());
}

TEST_F(FatDamaged, UnreadableClusterInAFileIsSavedAsZerosWithoutShifting)
{
    const tagFatFileNode* pIntact = m_intact.Find("fragmented.bin");
    ASSERT_NE(nullptr, pIntact);
    const std::string strSource = TempDir("fat_damaged_source") + "/intact";
    // The file saved from the intact volume is the reference for the damaged save below.
    ASSERT_EQ(0, m_intact.pFat->SaveFile(pIntact, strSource));
    const std::vector<u8> vecSource = ReadFileBytes(strSource);
    ASSERT_EQ(Val(pIntact->u64Size), vecSource.size());

    // The second and the fifth cluster of the file fail to read.
    const u32 nClusterBytes = m_params.nSectorsPerCluster * 512;
    u32 nCluster = pIntact->nFirstCluster;
    std::set<u64> setBad;
    // i counts from 0, so 1 and 4 are the second and fifth clusters. The chain is followed on
    // every pass, also for clusters that stay readable.
    for (u32 i = 0; i < 5; ++i, nCluster = Next(nCluster))
        if (i == 1 || i == 4)
            for (u32 s = 0; s < m_params.nSectorsPerCluster; ++s)
                setBad.insert(static_cast<u64>(FatClusterSector(m_params, nCluster)) + s);
    tagOpened opened;
    Open(&opened, m_vecImage, setBad);
    ASSERT_EQ(0, opened.nStatus);
    const std::string strOut = TempDir("fat_damaged_save") + "/saved";
    // The record is looked up in the opened reader's own store. The save reports the fault but
    // still writes the whole file.
    EXPECT_EQ(ERROR_READ_FAULT, opened.pFat->SaveFile(opened.Find("fragmented.bin"), strOut));
    std::vector<u8> vecWant = vecSource;
    // With clusters of 2048 bytes, for example, bytes 2048 to 4095 and 8192 to 10239 would be
    // zeros and all others stay in place.
    std::fill_n(vecWant.begin() + nClusterBytes, nClusterBytes, 0);
    std::fill_n(vecWant.begin() + 4 * nClusterBytes, nClusterBytes, 0);
    EXPECT_EQ(vecWant, ReadFileBytes(strOut));
}
}  // namespace

namespace
{
// Cancels at the first question.
class KCancelAtOnce : public IProgress_Client
{
public:
    int IsCanceled() override
    {
        ++nAsked;
        return 1;
    }
    // Shows how often the reader asked, so a test can tell that it stopped at the first answer.
    int nAsked = 0;
};

TEST_F(FatDamaged, CancelAfterTheRootGivesTheRootEntries)
{
    KImageVolume volume(m_vecImage);
    KFatFileSystem fat;
    KCancelAtOnce cancel;
    fat.SetProgressClient(&cancel);
    fat.SetVolumeIO(&volume);
    // A cancelled load still returns 0, which lets the records read so far be used.
    ASSERT_EQ(0, fat.LoadRecords(-1));
    EXPECT_EQ(1, cancel.nAsked);
    KFileNode* pStore = fat.GetFileNode();
    ASSERT_GT(pStore->GetCount(), 5);
    // Records 0 and 1 are the root and "Lost Files". All later ones must have parent 0, the root,
    // as no subfolder was read.
    for (int i = 2; i < pStore->GetCount(); ++i)
        EXPECT_EQ(0u, Val(static_cast<const tagFatFileNode*>(pStore->GetRecord(i))->nParentId)) << pStore->GetRecord(i)->pszName;
    KNodeTree tree;
    EXPECT_EQ(0, fat.BuildTree(&tree));

    // A cancelled save keeps the part written.
    const tagFatFileNode* pFile = m_intact.Find("fragmented.bin");
    ASSERT_NE(nullptr, pFile);
    m_intact.pFat->SetProgressClient(&cancel);
    const std::string strOut = TempDir("fat_cancel_save") + "/out";
    EXPECT_EQ(ERROR_CANCELLED, m_intact.pFat->SaveFile(pFile, strOut));
    // The cancel comes at the first question, so the part written is empty.
    EXPECT_TRUE(ReadFileBytes(strOut).empty());
    // cancel is a local of this test and is destroyed before m_intact, so the reader must not keep
    // a pointer to it.
    m_intact.pFat->SetProgressClient(nullptr);
}

TEST_F(FatDamaged, StreamsAndSavesOnlyWhatHasData)
{
    KFatFileSystem& fat = *m_intact.pFat;
    const tagFatFileNode* pFolder = m_intact.Find("MANY");
    const tagFatFileNode* pEmpty = m_intact.Find("EMPTY.BIN");
    const tagFatFileNode* pFile = m_intact.Find("SMALL.TXT");
    ASSERT_TRUE(pFolder && pEmpty && pFile);
    EXPECT_EQ(nullptr, fat.OpenStream(pFolder));
    EXPECT_EQ(nullptr, fat.OpenStream(pEmpty));
    EXPECT_EQ(nullptr, fat.OpenStream(nullptr));
    // The copy has the same contents as a stored record but another address, so matching contents
    // alone must not be enough.
    tagFatFileNode copy = *pFile;
    EXPECT_EQ(nullptr, fat.OpenStream(&copy)) << "a record of no store of this reader";
    EXPECT_EQ(ERROR_FUNCTION_FAILED, fat.SaveFile(pFolder, TempDir("fat_nodata") + "/x"));

    // The caller owns the stream that OpenStream returns.
    std::unique_ptr<IOutStream> pStream(fat.OpenStream(pFile));
    ASSERT_NE(nullptr, pStream);
    u64 u64Size = 0;
    pStream->GetSize(&u64Size);
    EXPECT_EQ(6u, u64Size);
    // Saving never replaces a file.
    const std::string strOut = TempDir("fat_exists") + "/small";
    ASSERT_EQ(0, fat.SaveFile(pFile, strOut));
    EXPECT_EQ(ERROR_FILE_EXISTS, fat.SaveFile(pFile, strOut));
    EXPECT_EQ(6u, ReadFileBytes(strOut).size());
}

TEST(FatDamaged32, ReservedTopBitsOfEntriesAreIgnored)
{
    // Every FAT32 link and end mark gets its four top bits set.
    std::vector<u8> vecImage = ReadFileBytes(FixtureFile("fat_volumes", "fat32.img"));
    ASSERT_FALSE(vecImage.empty());
    tagOpened intact;
    Open(&intact, vecImage);
    ASSERT_EQ(0, intact.nStatus);
    const FatVolumeParams params = intact.pFat->GetParams();
    // Both copies are changed alike, so neither differs from the other.
    for (const i64 s64Fat : {params.s64Fat1Sector, params.s64Fat2Sector})
        for (u32 c = 2; c < params.nFatEntries; ++c)
        {
            u8* p = vecImage.data() + s64Fat * 512 + size_t(c) * 4;
            // Free entries stay 0. A link 0x00000005 becomes 0xF0000005, and the end mark
            // 0x0FFFFFFF becomes 0xFFFFFFFF.
            if (LoadLE32(p) != 0)
                StoreLE32(p, LoadLE32(p) | 0xF0000000);
        }
    tagOpened marked;
    Open(&marked, vecImage);
    ASSERT_EQ(0, marked.nStatus);
    ASSERT_EQ(intact.vecListed.size(), marked.vecListed.size());
    // Every file reads from the same runs.
    KFileNode* pIntact = intact.pFat->GetFileNode();
    KFileNode* pMarked = marked.pFat->GetFileNode();
    ASSERT_EQ(pIntact->GetCount(), pMarked->GetCount());
    int nFiles = 0;
    for (int i = 2; i < pIntact->GetCount(); ++i)
    {
        StreamVector intactRuns, markedRuns;
        const bool bRuns = intact.pFat->GetRuns(static_cast<const tagFatFileNode*>(pIntact->GetRecord(i)), &intactRuns);
        // Records without runs are compared too: both readers must give the same answer.
        EXPECT_EQ(bRuns, marked.pFat->GetRuns(static_cast<const tagFatFileNode*>(pMarked->GetRecord(i)), &markedRuns));
        ASSERT_EQ(intactRuns.size(), markedRuns.size()) << pMarked->GetRecord(i)->pszName;
        for (size_t k = 0; k < markedRuns.size(); ++k)
        {
            EXPECT_EQ(intactRuns[k].u64StartSector, markedRuns[k].u64StartSector);
            EXPECT_EQ(intactRuns[k].nSectors, markedRuns[k].nSectors);
        }
        nFiles += bRuns ? 1 : 0;
    }
    // Makes sure the loop compared real runs and did not pass on records that have none.
    EXPECT_GT(nFiles, 40);
}
}  // namespace
