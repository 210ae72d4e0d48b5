// The UDF reader against 7z's listings of images made by mkudffs with
// udfclient and by genisoimage -udf; saved files against their sources;
// the VAT of a cdr-layout disc; deleted identifiers; damaged entries; the
// structure parsers; the full scan over whole discs.
#include "device/UdfLayout.h"
#include "filesystems/udf/UdfFileSystem.h"
#include "fsframe/NodeTree.h"
#include "platform/ByteReader.h"
#include "tests/filesystems/DiscTestSupport.h"
#include "tests/fsframe/MemoryVolume.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
std::string Fixture(const std::string& strFile)
{
    return FixtureFile("udf_discs", strFile);
}

u64 SectorsOf(const std::string& strPath)
{
    return ReadFileBytes(strPath).size() / 2048;
}

// A mounted image with what keeps it alive. The file system is given a plain pointer to the
// volume, and members are destroyed in reverse order, so pVolume has to stay declared before pFs.
struct Opened
{
    std::unique_ptr<KBasicVolumeIO> pVolume;
    std::unique_ptr<KUdfFileSystem> pFs;
    KNodeTree tree;
    int nStatus = -1;
};

std::unique_ptr<Opened> OpenImage(const std::string& strImage)
{
    // Null means the volume could not be opened. A failed load is not reported that way: its code
    // is left in nStatus for the test to check.
    auto p = std::make_unique<Opened>();
    p->pVolume = OpenCdImage(Fixture(strImage), SectorsOf(Fixture(strImage)));
    if (!p->pVolume)
        return nullptr;
    p->pFs = std::make_unique<KUdfFileSystem>();
    p->pFs->SetVolumeIO(p->pVolume.get());
    p->nStatus = p->pFs->LoadRecords(1);
    p->pFs->BuildTree(&p->tree);
    return p;
}

// Opens an image held in memory; the status and the tree's listing.
int OpenMemory(const std::vector<u8>& image, std::vector<std::string>* pListing, u64* pu64RootSize = nullptr)
{
    KMemoryCdVolume volume(image);
    KUdfFileSystem fs;
    fs.SetVolumeIO(&volume);
    const int nStatus = fs.LoadRecords(1);
    KNodeTree tree;
    fs.BuildTree(&tree);
    *pListing = TreeListing(tree);
    // Record 0 is the root; a size of 0 is how the VAT test sees that the root's entry was not
    // found, since the status is 0 either way.
    if (pu64RootSize)
        *pu64RootSize = fs.GetFileNode()->GetRecord(0)->u64Size;
    return nStatus;
}

// Byte offset of the FID named strName (8-bit name) in the image, or 0.
size_t FindFid(const std::vector<u8>& image, const std::string& strName)
{
    // Identifiers start on 4-byte boundaries, so the search steps by 4. Stopping 40 bytes before
    // the end keeps the fixed fields readable.
    for (size_t pos = 0; pos + 40 < image.size(); pos += 4)
    {
        // Tag 257 is 0x0101, so both of its bytes are 1.
        if (image[pos] != 1 || image[pos + 1] != 1)
            continue;
        const u8 nLength = image[pos + UDF_FID_NAME_LENGTH];
        const size_t nName = pos + UDF_FID_IMPL_USE + LoadLE16(&image[pos + UDF_FID_IMPL_USE_LENGTH]);
        // The stored length counts the encoding byte in front of the name: "a.txt" is stored as 6.
        // The range check has to come before image[nName] is read, as a chance match on the tag
        // can give a name offset far past the image.
        if (nLength == strName.size() + 1 && nName + nLength <= image.size() && image[nName] == 8 &&
            memcmp(&image[nName + 1], strName.data(), strName.size()) == 0)
            return pos;
    }
    return 0;
}

// The sector of the descriptor with tag nTag whose tag location is nLocation.
u32 FindDescriptor(const std::vector<u8>& image, u16 nTag, u32 nLocation)
{
    for (u32 s = 0; s < image.size() / 2048; ++s)
        if (LoadLE16(&image[s * 2048]) == nTag && LoadLE32(&image[s * 2048 + UDF_TAG_LOCATION]) == nLocation)
            return s;
    return 0;
}

// Full scan over every sector in chunks.
void ScanWhole(IFileSystem& fs, IVolumeIO& volume, ScannedInfo* pInfo)
{
    DiskGeometry geometry{};
    ASSERT_EQ(volume.GetGeometry(&geometry), 0);
    fs.SetVolumeIO(&volume);
    ASSERT_EQ(fs.ResetScan(), 0);
    std::vector<u8> chunk(64 * 2048);
    // The last chunk is cut to what is left: 235 sectors go as 64, 64, 64 and 43.
    for (u64 s = 0; s < geometry.u64TotalSectors; s += 64)
    {
        const u32 n = static_cast<u32>(std::min<u64>(64, geometry.u64TotalSectors - s));
        ASSERT_EQ(volume.ReadSectors(s, chunk.data(), n), 0);
        fs.ScanSectors(pInfo, s, chunk.data(), static_cast<int>(n));
    }
    ASSERT_EQ(fs.FinishScan(), 0);
}
}  // namespace

TEST(Udf, ListingsEqual7z)
{
    struct Case
    {
        std::string strImage, strOracle, strRoot;
    };
    for (const Case& c : std::vector<Case>{{"hd.img", "hd.7z", "HDUDF(UDF)"},
                                           {"hd15.img", "hd15.7z", "HDUDF(UDF)"},
                                           {"gudf.iso", "gudf.7z", "GENUDF(UDF)"}})
    {
        SCOPED_TRACE(c.strImage);
        auto p = OpenImage(c.strImage);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->nStatus, 0);
        EXPECT_STREQ(p->tree.GetRecordName(p->tree.GetRoot()), c.strRoot.c_str());
        EXPECT_EQ(TreeListing(p->tree), AsBuilderShows(ReadLines(Fixture(c.strOracle))));
    }
}

TEST(Udf, SavedFilesAndStreamsEqualTheirSources)
{
    REQUIRE_TOOLS("mkudffs", "udfclient", "genisoimage", "7z");
    struct Case
    {
        std::string strImage, strTree;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {"hd.img", "tree", {"a.txt", "sub/b.txt", "sub/deeper/c.txt", "random.dat"}},
        {"hd15.img", "tree", {"a.txt", "sub/b.txt", "random.dat"}},
        {"gudf.iso", "gtree", {"a.txt", "sub/b.txt", "random.dat", "big/a_file_with_a_long_name_80.txt"}},
    };
    for (const Case& c : cases)
    {
        auto p = OpenImage(c.strImage);
        ASSERT_TRUE(p);
        const std::string strOut = TempDir("udf_save");
        int n = 0;
        for (const std::string& strPath : c.files)
        {
            SCOPED_TRACE(c.strImage + " " + strPath);
            const HTreeNode h = NodeAt(p->tree, strPath);
            ASSERT_TRUE(h);
            const std::vector<u8> source = ReadFileBytes(Fixture(c.strTree + "/" + strPath));
            // Targets are numbered so that a path such as sub/b.txt needs no folder in the output
            // directory and the first save of each file meets a free name.
            const std::string strTarget = strOut + "/" + std::to_string(++n);
            ASSERT_EQ(p->pFs->SaveFile(p->tree.GetRecord(h), strTarget), 0);
            EXPECT_EQ(ReadFileBytes(strTarget), source);
            EXPECT_EQ(ReadWholeStream(p->pFs->OpenStream(p->tree.GetRecord(h))), source);
            EXPECT_EQ(p->pFs->SaveFile(p->tree.GetRecord(h), strTarget), 80);
        }
        EXPECT_EQ(p->pFs->SaveFile(p->tree.GetRecord(NodeAt(p->tree, "sub")), strOut + "/f"), 1627);
        // A save cut short by a full target fails and leaves no truncated file.
        const tagFileNodeHeader* pRandom = p->tree.GetRecord(NodeAt(p->tree, "random.dat"));
        const u64 u64RandomSize = pRandom->u64Size;  // a packed field, copied out
        // The file has to be larger than the 4,096-byte limit set below, or the save would not be
        // cut short.
        ASSERT_GT(u64RandomSize, 4096u);
        // Runs in the child process that EXPECT_EXIT starts, so the lowered limit, whose hard part
        // an ordinary process cannot raise again, does not touch the test itself. The save's
        // result becomes the exit code. A child killed by SIGXFSZ, the default outcome of writing
        // past this limit, would not count as ExitedWithCode.
        auto save = [&] {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = 4096;
            setrlimit(RLIMIT_FSIZE, &limit);
            _exit(p->pFs->SaveFile(pRandom, strOut + "/limited"));
        };
        EXPECT_EXIT(save(), testing::ExitedWithCode(ERROR_FILE_TOO_LARGE), "");
        EXPECT_FALSE(std::filesystem::exists(strOut + "/limited"));
    }
}

TEST(Udf, DeletedIdentifiersAreListedAsDeletedFiles)
{
    REQUIRE_TOOLS("mkudffs", "udfclient", "genisoimage", "7z");
    auto p = OpenImage("deleted.img");
    ASSERT_TRUE(p);
    // 7z leaves the deleted files out; the reader lists them, marked deleted.
    EXPECT_EQ(AsBuilderShows(ReadLines(Fixture("deleted.7z"))).size() + 2, TreeListing(p->tree).size());
    // With the two deleted files listed as well, the result is that of hd.7z, the disc that still
    // has them.
    EXPECT_EQ(TreeListing(p->tree), AsBuilderShows(ReadLines(Fixture("hd.7z"))));
    for (const char* pszPath : {"a.txt", "sub/b.txt"})
    {
        const HTreeNode h = NodeAt(p->tree, pszPath);
        ASSERT_TRUE(h) << pszPath;
        EXPECT_EQ(p->tree.GetRecord(h)->bySource, RS_DELETED) << pszPath;
        EXPECT_EQ(ReadWholeStream(p->pFs->OpenStream(p->tree.GetRecord(h))), ReadFileBytes(Fixture(std::string("tree/") + pszPath)));
    }
    EXPECT_EQ(p->tree.GetRecord(NodeAt(p->tree, "random.dat"))->bySource, RS_NORMAL);
}

TEST(Udf, VatOfACdrDiscMapsTheRootDirectory)
{
    REQUIRE_TOOLS("mkudffs", "udfclient", "genisoimage", "7z");
    for (const std::string strImage : {"cdr.img", "cdr15.img"})
    {
        SCOPED_TRACE(strImage);
        const std::vector<u8> image = ReadFileBytes(Fixture(strImage));
        // The VAT's entry is looked for in the last sector, so the image must end on a sector
        // boundary.
        ASSERT_EQ(image.size() % 2048, 0u);
        std::vector<std::string> listing;
        u64 u64RootSize = 0;
        EXPECT_EQ(OpenMemory(image, &listing, &u64RootSize), 0);
        EXPECT_GT(u64RootSize, 0u);  // the root's entry was found and read
        {
            auto p = OpenImage(strImage);
            ASSERT_TRUE(p);
            EXPECT_STREQ(p->tree.GetRecordName(p->tree.GetRoot()), "CDRUDF(UDF)");
        }

        // Move the root's entry and point the VAT's entry for it at the new
        // place: the root is found only through the VAT. The UDF 2 VAT has a
        // header before its entries; the UDF 1.50 one starts with them.
        const u32 nLast = static_cast<u32>(image.size() / 2048 - 1);
        tagUdfEntryInfo vat;
        ASSERT_TRUE(KUdfFileSystem::ParseFileEntry(&image[nLast * 2048], 2048, 0, &vat));
        ASSERT_TRUE(vat.bInline);
        const size_t nVat = nLast * 2048 + vat.nInlineOffset;
        const bool bUdf2 = vat.nFileType == UDF_FILE_TYPE_VAT;
        EXPECT_EQ(bUdf2, strImage == "cdr.img");
        // Entries are 4 bytes each and the root is entry 1, hence the + 4. The UDF 2 header gives
        // its own length in its first two bytes: with 152 bytes, entry 1 is at nVat + 156; without
        // a header it is at nVat + 4.
        const size_t nEntry1 = nVat + (bUdf2 ? LoadLE16(&image[nVat]) : 0) + 4;
        // Block numbers count from the partition's start, so a block's sector in these images is
        // 257 plus its number.
        const u32 nPartitionStart = 257;
        const u32 nRootBlock = LoadLE32(&image[nEntry1]);
        const u32 nNewBlock = nRootBlock + 20;
        std::vector<u8> moved = image;
        memcpy(&moved[(nPartitionStart + nNewBlock) * 2048], &image[(nPartitionStart + nRootBlock) * 2048], 2048);
        // The old place is cleared so that a reader that ignored the VAT would find nothing there.
        memset(&moved[(nPartitionStart + nRootBlock) * 2048], 0, 2048);
        StoreLE32(&moved[nEntry1], nNewBlock);
        EXPECT_EQ(OpenMemory(moved, &listing, &u64RootSize), 0);
        EXPECT_GT(u64RootSize, 0u);
        // Without the VAT entry the root is not found.
        StoreLE32(&moved[nEntry1], nRootBlock);
        EXPECT_EQ(OpenMemory(moved, &listing, &u64RootSize), 0);
        EXPECT_EQ(u64RootSize, 0u);
    }
}

TEST(Udf, DamagedDiscsGivePartialListings)
{
    REQUIRE_TOOLS("mkudffs", "udfclient", "genisoimage", "7z");
    const std::vector<u8> good = ReadFileBytes(Fixture("hd.img"));
    const std::vector<std::string> full = AsBuilderShows(ReadLines(Fixture("hd.7z")));
    const size_t nDeeper = FindFid(good, "deeper");
    const size_t nSub = FindFid(good, "sub");
    const size_t nRandom = FindFid(good, "random.dat");
    ASSERT_NE(nDeeper, 0u);
    ASSERT_NE(nSub, 0u);
    ASSERT_NE(nRandom, 0u);
    struct Case
    {
        std::string strWhat;
        std::function<void(std::vector<u8>&)> damage;
        // 0 demands an empty listing; full.size() catches a loop of folders or names made up from
        // bytes past the folder.
        size_t nMaxEntries;  // the listing has at most this many lines
    };
    const std::vector<Case> cases = {
        {"zeroed anchor", [](std::vector<u8>& d) { memset(&d[256 * 2048], 0, 2048); }, 0},
        {"block size 4096",
         [](std::vector<u8>& d) {
             // Patches each logical volume descriptor in the first 300 sectors, so that a reserve
             // copy there cannot stand in for the damaged one.
             for (u32 s = 0; s < 300; ++s)
                 if (LoadLE16(&d[s * 2048]) == UDF_TAG_LOGICAL_VOLUME)
                     StoreLE32(&d[s * 2048 + UDF_LVD_BLOCK_SIZE], 4096);
         },
         0},
        // "deeper" names "sub" again: a loop of folders.
        {"ICB loop",
         [&](std::vector<u8>& d) {
             // The 8 bytes are the length and block of the folder's entry. "deeper" lies inside
             // "sub", so following it leads back up.
             memcpy(&d[nDeeper + UDF_FID_ICB_LENGTH], &d[nSub + UDF_FID_ICB_LENGTH], 8);
         },
         full.size()},
        {"identifier length past the folder",
         [&](std::vector<u8>& d) { d[nSub + UDF_FID_NAME_LENGTH] = 255; StoreLE16(&d[nSub + UDF_FID_IMPL_USE_LENGTH], 0xFFFF); },
         full.size()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strWhat);
        std::vector<u8> image = good;
        c.damage(image);
        std::vector<std::string> listing;
        EXPECT_EQ(OpenMemory(image, &listing), 0);
        EXPECT_LE(listing.size(), c.nMaxEntries);
    }

    // An allocation descriptor past the partition: the file saves as zeros.
    std::vector<u8> image = good;
    // The identifier's block number is also the tag location of the entry it points to, so the
    // sector is found without knowing where the partition starts.
    const u32 nEntry = FindDescriptor(good, UDF_TAG_EXTENDED_FILE_ENTRY,
                                      LoadLE32(&good[nRandom + UDF_FID_ICB_BLOCK]));
    ASSERT_NE(nEntry, 0u);
    tagUdfEntryInfo info;
    ASSERT_TRUE(KUdfFileSystem::ParseFileEntry(&good[nEntry * 2048], 2048, 0, &info));
    ASSERT_FALSE(info.bInline);
    // The descriptors follow the extended attributes, whose length varies, so it is read from the
    // entry.
    const u32 nAd = UDF_EFE_EA + LoadLE32(&good[nEntry * 2048 + UDF_EFE_EA_LENGTH]);
    // A descriptor holds a length and then a position, 4 bytes each. Just the position is changed,
    // so the file keeps its size.
    StoreLE32(&image[nEntry * 2048 + nAd + 4], 0x7FFFFF00u);
    KMemoryCdVolume volume(image);
    KUdfFileSystem fs;
    fs.SetVolumeIO(&volume);
    ASSERT_EQ(fs.LoadRecords(1), 0);
    KNodeTree tree;
    ASSERT_EQ(fs.BuildTree(&tree), 0);
    const HTreeNode h = NodeAt(tree, "random.dat");
    ASSERT_TRUE(h);
    const std::string strTarget = TempDir("udf_past") + "/random.dat";
    EXPECT_EQ(fs.SaveFile(tree.GetRecord(h), strTarget), 0);
    // The full 300,000 bytes are written even though the data cannot be reached.
    EXPECT_EQ(ReadFileBytes(strTarget), std::vector<u8>(300000, 0));
}

TEST(Udf, FileEntriesAndTheirAllocationDescriptors)
{
    // A plain file entry of 2,048 bytes with L_EA 0 and the descriptors at 176.
    auto entry = [](u16 nAdType, u64 u64Size, std::vector<std::pair<u32, u32>> ads, u32 nEa = 0) {
        // Each pair is a short descriptor of 8 bytes: the length word, then the block. The tag's
        // checksum is left at 0; ParseFileEntry is expected to accept the entry without it.
        std::vector<u8> e(2048, 0);
        StoreLE16(&e[0], UDF_TAG_FILE_ENTRY);
        StoreLE16(&e[UDF_FE_ICB_FLAGS], nAdType);
        StoreLE64(&e[UDF_FE_INFO_LENGTH], u64Size);
        e[UDF_FE_MODIFICATION_TIME + UDF_TS_MONTH] = 1;
        e[UDF_FE_MODIFICATION_TIME + UDF_TS_DAY] = 1;
        StoreLE16(&e[UDF_FE_MODIFICATION_TIME + UDF_TS_YEAR], 2020);
        StoreLE32(&e[UDF_FE_EA_LENGTH], nEa);
        StoreLE32(&e[UDF_FE_AD_LENGTH], static_cast<u32>(ads.size() * 8));
        for (size_t i = 0; i < ads.size() && UDF_FE_EA + nEa + i * 8 + 8 <= e.size(); ++i)
        {
            StoreLE32(&e[UDF_FE_EA + nEa + i * 8], ads[i].first);
            StoreLE32(&e[UDF_FE_EA + nEa + i * 8 + 4], ads[i].second);
        }
        return e;
    };
    tagUdfEntryInfo info;
    // Recorded, allocated-not-recorded and not-allocated extents; a 5 GiB size.
    std::vector<u8> e = entry(UDF_AD_SHORT, 5ull << 30, {{4096, 10}, {(1u << 30) | 2048, 99}, {(2u << 30) | 6000, 7}});
    // The top two bits of the length word are the extent's type and the other 30 its length. With
    // the partition at 100, type 0 with 4,096 bytes at block 10 is 2 sectors from 110. Types 1 and
    // 2 become holes whatever their block says, and 6,000 bytes round up to 3 sectors. The size
    // comes from its own 64-bit field, not from the runs' total.
    ASSERT_TRUE(KUdfFileSystem::ParseFileEntry(e.data(), e.size(), 100, &info));
    EXPECT_EQ(info.u64Size, 5ull << 30);
    ASSERT_EQ(info.runs.size(), 3u);
    EXPECT_EQ(info.runs[0].u64StartSector, 110u);
    EXPECT_EQ(info.runs[0].nSectors, 2u);
    EXPECT_EQ(info.runs[1].u64StartSector, STREAM_HOLE);
    EXPECT_EQ(info.runs[1].nSectors, 1u);
    EXPECT_EQ(info.runs[2].u64StartSector, STREAM_HOLE);
    EXPECT_EQ(info.runs[2].nSectors, 3u);
    // A continuation extent ends the descriptors.
    e = entry(UDF_AD_SHORT, 4096, {{2048, 1}, {(3u << 30) | 2048, 50}, {2048, 2}});
    // Type 3 marks the continuation: neither block 50 nor the pair after it may become a run.
    ASSERT_TRUE(KUdfFileSystem::ParseFileEntry(e.data(), e.size(), 0, &info));
    EXPECT_EQ(info.runs.size(), 1u);
    // Inline data: its length is the descriptors' length, not the file's.
    e = entry(UDF_AD_INLINE, 1u << 20, {{1, 2}});
    // One pair makes 8 bytes of descriptors while the size claims 1 MiB. Taking the size as the
    // length would run far past the 2,048-byte entry.
    ASSERT_TRUE(KUdfFileSystem::ParseFileEntry(e.data(), e.size(), 0, &info));
    EXPECT_TRUE(info.bInline);
    EXPECT_EQ(info.nInlineOffset, UDF_FE_EA);
    EXPECT_EQ(info.nInlineLength, 8u);
    // L_EA or L_AD past the entry, an unknown type, another tag: refused.
    e = entry(UDF_AD_SHORT, 10, {{10, 1}}, 0xFFFFFFF0u);
    // An L_EA of 0xFFFFFFF0 added to 176 in 32 bits wraps to 160, which looks as if it were inside
    // the entry; the parser must refuse it all the same.
    EXPECT_FALSE(KUdfFileSystem::ParseFileEntry(e.data(), e.size(), 0, &info));
    e = entry(UDF_AD_INLINE, 10, {});
    // 2,048 - 176 = 1,872 bytes are left for descriptors, so 1,873 is the smallest length that
    // does not fit.
    StoreLE32(&e[UDF_FE_AD_LENGTH], 2048 - UDF_FE_EA + 1);
    EXPECT_FALSE(KUdfFileSystem::ParseFileEntry(e.data(), e.size(), 0, &info));
    e = entry(5, 10, {});
    EXPECT_FALSE(KUdfFileSystem::ParseFileEntry(e.data(), e.size(), 0, &info));
    e = entry(UDF_AD_SHORT, 10, {});
    StoreLE16(&e[0], 257);
    EXPECT_FALSE(KUdfFileSystem::ParseFileEntry(e.data(), e.size(), 0, &info));
    // Short buffers never read past their end.
    e = entry(UDF_AD_SHORT, 10, {{10, 1}});
    // 175 ends one byte short of the descriptors at 176, 183 one byte short of the first one's end
    // at 184.
    for (size_t n : {0, 16, 100, 175, 183})
        KUdfFileSystem::ParseFileEntry(e.data(), n, 0, &info);
}

TEST(Udf, DStringsAndTimestamps)
{
    const u8 ucs2[] = {16, 0, 'K', 0, 0xF6, 0, 'l', 0, 'n'};
    // The second argument counts the bytes after the encoding byte: 8 for four big-endian pairs
    // here, 4 for four single bytes below. 0xF6 is an o with two dots, C3 B6 in UTF-8.
    EXPECT_EQ(KUdfFileSystem::DecodeDString(ucs2, 8), "K\xC3\xB6ln");
    const u8 latin[] = {8, 'K', 0xF6, 'l', 'n'};
    EXPECT_EQ(KUdfFileSystem::DecodeDString(latin, 4), "K\xC3\xB6ln");
    u8 ts[12] = {};
    struct Case
    {
        u8 nMonth, nDay, nHour, nMinute;
        bool bValid;
    };
    // The upper limits are inclusive: hour 24 and minute 60 pass, 25 and 61 do not.
    for (const Case& c : std::vector<Case>{{1, 1, 0, 0, true}, {12, 31, 24, 60, true}, {0, 1, 0, 0, false},
                                           {13, 1, 0, 0, false}, {1, 0, 0, 0, false}, {1, 32, 0, 0, false},
                                           {1, 1, 25, 0, false}, {1, 1, 0, 61, false}})
    {
        ts[UDF_TS_MONTH] = c.nMonth;
        ts[UDF_TS_DAY] = c.nDay;
        ts[UDF_TS_HOUR] = c.nHour;
        ts[UDF_TS_MINUTE] = c.nMinute;
        EXPECT_EQ(KUdfFileSystem::IsValidTimestamp(ts), c.bValid) << int(c.nMonth) << " " << int(c.nDay);
    }
}

// A volume of 512-byte sectors hands the scan 512-byte sectors: it is not
// stepped through as 2,048-byte blocks past the end of its buffer.
TEST(Udf, ScanOfAVolumeWithSmallSectorsStaysInsideItsBuffer)
{
    KMemoryVolume volume(512, 64);
    KUdfFileSystem fs;
    fs.SetVolumeIO(&volume);
    ASSERT_EQ(fs.ResetScan(), 0);
    // 16 sectors are 8,192 bytes; taken as 2,048-byte blocks they would reach to 32,768.
    const std::vector<u8> sectors(16 * 512, 0);
    EXPECT_EQ(fs.ScanSectors(nullptr, 0, sectors.data(), 16), 0);
    EXPECT_EQ(fs.FinishScan(), 0);
}

// A volume of 4,096-byte sectors is not read block for sector: one of its
// sectors would overrun the reader's 2,048-byte buffers.
TEST(Udf, VolumeWithLargerSectorsIsNotReadIntoBlockBuffers)
{
    KMemoryVolume volume(4096, 300);
    KUdfFileSystem fs;
    fs.SetVolumeIO(&volume);
    EXPECT_EQ(fs.LoadRecords(1), 0);
    // The sector size has to be noticed before the first read, and yet the load reports 0 and
    // leaves an empty tree.
    EXPECT_EQ(volume.nReads, 0);
    KNodeTree tree;
    ASSERT_EQ(fs.BuildTree(&tree), 0);
    EXPECT_FALSE(tree.GetFirstChild(tree.GetRoot()));
}

TEST(Udf, FullScanLinksTheTreeUnderOneRoot)
{
    REQUIRE_TOOLS("mkudffs", "udfclient", "genisoimage", "7z");
    for (const std::string strImage : {"hd.img", "hd15.img", "gudf.iso"})
    {
        SCOPED_TRACE(strImage);
        auto pVolume = OpenCdImage(Fixture(strImage), SectorsOf(Fixture(strImage)));
        ASSERT_TRUE(pVolume);
        KUdfFileSystem fs;
        ScannedInfo info{};
        ScanWhole(fs, *pVolume, &info);
        EXPECT_GT(info.nUdfFiles, 0u);
        // A load after a finished scan must keep the scan's result: the tree below has $Root1
        // under a general name, not the volume's label.
        EXPECT_EQ(fs.LoadRecords(1), 0);
        KNodeTree tree;
        ASSERT_EQ(fs.BuildTree(&tree), 0);
        EXPECT_STREQ(tree.GetRecordName(tree.GetRoot()), "UDF file system");
        const HTreeNode hRoot = ChildNamed(tree, tree.GetRoot(), "$Root1");
        ASSERT_TRUE(hRoot);
        EXPECT_EQ(ChildNamed(tree, tree.GetRoot(), "$Root2"), NULL_TREE_NODE);
        const std::string strOracle = strImage.substr(0, strImage.find('.')) + ".7z";
        EXPECT_EQ(TreeListing(tree, hRoot), AsBuilderShows(ReadLines(Fixture(strOracle))));
        const HTreeNode hFile = NodeAt(tree, "sub/b.txt", hRoot);
        ASSERT_TRUE(hFile);
        EXPECT_EQ(ReadWholeStream(fs.OpenStream(tree.GetRecord(hFile))),
                  ReadFileBytes(Fixture((strImage == "gudf.iso" ? "gtree" : "tree") + std::string("/sub/b.txt"))));
    }
}

namespace
{
void SetTag(u8* p, u16 nTag, u32 nLocation)
{
    // The checksum is the sum, modulo 256, of the tag's 16 bytes without the checksum byte, so it
    // must be worked out after the other fields are in place. Tag 261 at location 1001 gives 5 + 1
    // + 2 + 233 + 3 = 244.
    StoreLE16(p + UDF_TAG_ID, nTag);
    StoreLE16(p + UDF_TAG_VERSION, 2);
    StoreLE32(p + UDF_TAG_LOCATION, nLocation);
    u8 nSum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != UDF_TAG_CHECKSUM)
            nSum = static_cast<u8>(nSum + p[i]);
    p[UDF_TAG_CHECKSUM] = nSum;
}

// A file identifier at p; its total length.
size_t PutFid(u8* p, u8 nCharacteristics, u32 nIcbBlock, const std::string& strName)
{
    // Needs zeroed memory at p: the implementation use length is not written, and its 0 is what
    // puts the name straight at UDF_FID_IMPL_USE.
    p[UDF_FID_CHARACTERISTICS] = nCharacteristics;
    p[UDF_FID_NAME_LENGTH] = static_cast<u8>(strName.empty() ? 0 : strName.size() + 1);
    StoreLE32(p + UDF_FID_ICB_LENGTH, 2048);
    StoreLE32(p + UDF_FID_ICB_BLOCK, nIcbBlock);
    if (!strName.empty())
    {
        p[UDF_FID_IMPL_USE] = UDF_CS0_8BIT;
        memcpy(p + UDF_FID_IMPL_USE + 1, strName.data(), strName.size());
    }
    SetTag(p, UDF_TAG_FILE_ID, 0);
    // Identifiers are padded to 4 bytes so that the next one starts on a boundary: 41 becomes 44,
    // and 44 stays.
    return (UDF_FID_MIN_BYTES + p[UDF_FID_NAME_LENGTH] + 3) & ~size_t(3);
}

// A file entry at sector s whose data (nBytes at pData) stands inside it.
void PutInlineEntry(std::vector<u8>& image, u32 nSector, u32 nLocation, const u8* pData, u32 nBytes)
{
    // nSector is where the entry is stored and nLocation what its tag claims; the scan test below
    // gives them different values. The data must fit in the rest of the sector from UDF_FE_EA on.
    u8* p = &image[nSector * 2048];
    for (size_t t : {UDF_FE_ACCESS_TIME, UDF_FE_MODIFICATION_TIME, UDF_FE_ATTRIBUTE_TIME})
    {
        StoreLE16(p + t + UDF_TS_YEAR, 2026);
        p[t + UDF_TS_MONTH] = 12;
        p[t + UDF_TS_DAY] = 31;
    }
    StoreLE16(p + UDF_FE_ICB_FLAGS, UDF_AD_INLINE);
    StoreLE64(p + UDF_FE_INFO_LENGTH, nBytes);
    StoreLE32(p + UDF_FE_AD_LENGTH, nBytes);
    memcpy(p + UDF_FE_EA, pData, nBytes);
    SetTag(p, UDF_TAG_FILE_ENTRY, nLocation);
}
}  // namespace

// 44 copies of a root, each holding its own file, as 44 sessions would leave
// them. Their tag locations are chosen so that ids of 100,000,256 per root
// band would wrap onto the first root's at the 43rd: each root must still
// hold exactly its own file.
TEST(Udf, FullScanGivesEveryRootItsOwnIdsPastTheFortySecond)
{
    constexpr u32 ROOTS = 44;
    std::vector<u8> image((100 + 3 * ROOTS + 3) * 2048, 0);
    for (u32 k = 1; k <= ROOTS; ++k)
    {
        // Root 43 is 42 bands after root 1, and 42 * 100,000,256 + 94,956,544 = 4,294,967,296 =
        // 2^32. In 32 bits its id would thus equal that of root 1, whose location is 11.
        const u32 nRootLocation = k == 43 ? 11 + 94956544u : 10 + k;  // bands of 100,000,256 would wrap it onto root 1's id
        const u32 nFileLocation = 1000 + k;
        u8 fids[128] = {};
        // The parent identifier points back at the folder itself, as a root's does.
        size_t n = PutFid(fids, UDF_FID_DIRECTORY | UDF_FID_PARENT, nRootLocation, "");
        n += PutFid(fids + n, 0, nFileLocation, "f" + std::to_string(k));
        // Root k takes sector 100 + 3k and its file the next one: 103 and 104 for root 1, 232 and
        // 233 for root 44, inside the image's 235.
        PutInlineEntry(image, 100 + 3 * k, nRootLocation, fids, static_cast<u32>(n));
        const u8 data[1] = {static_cast<u8>(k)};
        PutInlineEntry(image, 101 + 3 * k, nFileLocation, data, 1);
    }
    KMemoryCdVolume volume(image);
    KUdfFileSystem fs;
    ScannedInfo info{};
    ScanWhole(fs, volume, &info);
    // One folder and one file for each root, 88 in all.
    EXPECT_EQ(info.nUdfFiles, 2 * ROOTS);
    KNodeTree tree;
    ASSERT_EQ(fs.BuildTree(&tree), 0);
    for (u32 k = 1; k <= ROOTS; ++k)
    {
        const HTreeNode hRoot = ChildNamed(tree, tree.GetRoot(), "$Root" + std::to_string(k));
        ASSERT_TRUE(hRoot) << k;
        EXPECT_EQ(TreeListing(tree, hRoot), (std::vector<std::string>{"f" + std::to_string(k) + "\t1"})) << k;
        const HTreeNode hFile = ChildNamed(tree, hRoot, "f" + std::to_string(k));
        ASSERT_TRUE(hFile);
        // The files have equal sizes, so their single byte is what tells them apart.
        EXPECT_EQ(ReadWholeStream(fs.OpenStream(tree.GetRecord(hFile))), (std::vector<u8>{static_cast<u8>(k)})) << k;
    }
    EXPECT_EQ(ChildNamed(tree, tree.GetRoot(), "Lost Files"), NULL_TREE_NODE);
}

TEST(Udf, BridgeDiscWithAZeroedPrimaryDescriptorStillReadsAsUdf)
{
    REQUIRE_TOOLS("mkudffs", "udfclient", "genisoimage", "7z");
    std::vector<u8> image = ReadFileBytes(Fixture("gudf.iso"));
    ASSERT_GT(image.size(), 40u * 2048);
    ASSERT_EQ(image[16 * 2048], 1);  // the ISO 9660 primary descriptor
    // Just this sector is cleared; the UDF structures stay whole, so the listing must match that
    // of the undamaged disc.
    memset(&image[16 * 2048], 0, 2048);
    std::vector<std::string> listing;
    EXPECT_EQ(OpenMemory(image, &listing), 0);
    EXPECT_EQ(listing, AsBuilderShows(ReadLines(Fixture("gudf.7z"))));
}
