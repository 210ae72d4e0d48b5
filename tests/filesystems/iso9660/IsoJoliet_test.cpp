// The ISO 9660 and Joliet reader against isoinfo's listings of images made by
// genisoimage and xorriso; saved files against their sources; the scan over
// whole discs; damaged descriptors, records and path tables.
#include "device/IsoLayout.h"
#include "filesystems/iso9660/IsoJolietFileSystem.h"
#include "fsframe/NodeTree.h"
#include "fsframe/ResultStream.h"
#include "platform/ByteReader.h"
#include "tests/filesystems/DiscTestSupport.h"
#include "tests/fsframe/MemoryVolume.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
std::string Fixture(const std::string& strFile)
{
    return FixtureFile("iso_discs", strFile);
}

// Counts whole 2,048-byte sectors. The division drops an incomplete last sector, so 5,000 bytes
// count as 2.
u64 SectorsOf(const std::string& strPath)
{
    return ReadFileBytes(strPath).size() / 2048;
}

// Full scan of every sector of the volume in chunks, as the scan thread runs it.
void ScanWhole(IFileSystem& fs, IVolumeIO& volume, ScannedInfo* pInfo)
{
    // A failed ASSERT leaves only this helper, which has to return void for that; the calling test
    // runs on with its own checks.
    DiskGeometry geometry{};
    ASSERT_EQ(volume.GetGeometry(&geometry), 0);
    fs.SetVolumeIO(&volume);
    // The volume is set before the reset, and the sectors are then passed in ascending order.
    // FinishScan comes last, and callers build the tree only after it.
    ASSERT_EQ(fs.ResetScan(), 0);
    // The buffer is sized for sectors of 2,048 bytes, so the helper suits disc volumes only.
    std::vector<u8> chunk(64 * 2048);
    for (u64 s = 0; s < geometry.u64TotalSectors; s += 64)
    {
        // The last chunk may be shorter: 150 sectors are read as 64, 64 and 22. Without the
        // minimum the last read would ask for sectors beyond the end of the volume.
        const u32 n = static_cast<u32>(std::min<u64>(64, geometry.u64TotalSectors - s));
        ASSERT_EQ(volume.ReadSectors(s, chunk.data(), n), 0);
        fs.ScanSectors(pInfo, s, chunk.data(), static_cast<int>(n));
    }
    ASSERT_EQ(fs.FinishScan(), 0);
}

// One way of opening an image: bJoliet picks the tree (1 Joliet, 0 ISO 9660), strOracle names the
// isoinfo listing of that same tree, and strRootName is the volume label with the tree's kind in
// brackets.
struct OpenCase
{
    std::string strImage;
    int bJoliet;
    std::string strOracle;
    std::string strRootName;
};
}  // namespace

TEST(IsoJoliet, ListingsEqualIsoinfo)
{
    REQUIRE_TOOLS("genisoimage", "xorriso", "isoinfo", "fls");
    // Each image is opened twice, once for each tree. For ms.iso the expected label is SESSION2 in
    // both, so a plain open has to show the later session and not the first one.
    const std::vector<OpenCase> cases = {
        {"g.iso", 1, "g.joliet", "GENISO(Joliet)"},    {"g.iso", 0, "g.iso9660", "GENISO(ISO9660)"},
        {"x.iso", 1, "x.joliet", "XORISO(Joliet)"},    {"x.iso", 0, "x.iso9660", "XORISO(ISO9660)"},
        {"bigdir.iso", 1, "bigdir.joliet", "BIGDIR(Joliet)"}, {"bigdir.iso", 0, "bigdir.iso9660", "BIGDIR(ISO9660)"},
        {"ms.iso", 1, "ms.joliet", "SESSION2(Joliet)"}, {"ms.iso", 0, "ms.iso9660", "SESSION2(ISO9660)"},
    };
    for (const OpenCase& c : cases)
    {
        SCOPED_TRACE(c.strImage + (c.bJoliet ? " Joliet" : " ISO9660"));
        auto pVolume = OpenCdImage(Fixture(c.strImage), SectorsOf(Fixture(c.strImage)));
        ASSERT_TRUE(pVolume);
        KIsoJolietFileSystem fs(c.bJoliet);
        fs.SetVolumeIO(pVolume.get());
        // LoadRecords has to succeed before BuildTree, which makes the tree from the records that
        // were loaded. Both return 0 on success.
        ASSERT_EQ(fs.LoadRecords(1), 0);
        KNodeTree tree;
        ASSERT_EQ(fs.BuildTree(&tree), 0);
        EXPECT_STREQ(tree.GetRecordName(tree.GetRoot()), c.strRootName.c_str());
        EXPECT_EQ(TreeListing(tree), AsBuilderShows(ReadLines(Fixture(c.strOracle))));
        if (!c.bJoliet)
            continue;
        // sleuthkit's fls reads the Joliet tree too: every entry shown is one
        // of its paths, and it lists as many entries as isoinfo.
        const std::vector<std::string> fls = ReadLines(Fixture(c.strImage.substr(0, c.strImage.size() - 4) + ".fls"));
        // Equal counts together with the lookup below rule out entries that only one of the two
        // tools sees.
        EXPECT_EQ(fls.size(), ReadLines(Fixture(c.strOracle)).size());
        // A listing line is a path, a tab and further text, so it is cut at the tab before the
        // lookup. The binary search needs the fls lines in ascending order.
        for (const std::string& line : TreeListing(tree))
            EXPECT_TRUE(std::binary_search(fls.begin(), fls.end(), line.substr(0, line.find('\t')))) << line;
    }
}

TEST(IsoJoliet, SavedFilesAndStreamsEqualTheirSources)
{
    REQUIRE_TOOLS("genisoimage", "xorriso", "isoinfo");
    for (const std::string strImage : {"g.iso", "x.iso"})
    {
        SCOPED_TRACE(strImage);
        auto pVolume = OpenCdImage(Fixture(strImage), SectorsOf(Fixture(strImage)));
        ASSERT_TRUE(pVolume);
        // Opened as Joliet because the paths below are Joliet names, with lower case letters and
        // umlauts.
        KIsoJolietFileSystem fs(1);
        fs.SetVolumeIO(pVolume.get());
        ASSERT_EQ(fs.LoadRecords(1), 0);
        KNodeTree tree;
        ASSERT_EQ(fs.BuildTree(&tree), 0);
        const std::string strOut = TempDir("iso_save");
        int nSaved = 0;
        // The paths cover the root, a subfolder, a name without extension, non-ASCII letters and a
        // file eleven folders down, deeper than the eight levels of plain ISO 9660.
        for (const char* pszPath :
             {"readme.txt", "docs/numbers.txt", "random.dat", "Grüße aus Köln.txt", "NOEXT",
              "deep/level1/level2/level3/level4/level5/level6/level7/level8/level9/level10/bottom.txt"})
        {
            const std::string strPath = pszPath;
            SCOPED_TRACE(strPath);
            const HTreeNode h = NodeAt(tree, strPath);
            ASSERT_TRUE(h);
            const std::vector<u8> source = ReadFileBytes(Fixture("tree/" + strPath));
            // Targets are named 1, 2, 3 and so on, so that neither the slashes nor the umlauts of
            // the disc path matter for the output folder, and each first save meets a name not yet
            // used.
            const std::string strTarget = strOut + "/" + std::to_string(++nSaved);
            ASSERT_EQ(fs.SaveFile(tree.GetRecord(h), strTarget), 0);
            EXPECT_EQ(ReadFileBytes(strTarget), source);
            // Saving and streaming are two ways to the same data, so each is compared with the
            // source by itself.
            EXPECT_EQ(ReadWholeStream(fs.OpenStream(tree.GetRecord(h))), source);
            // Never over an existing file.
            EXPECT_EQ(fs.SaveFile(tree.GetRecord(h), strTarget), 80);
        }
        // A folder has no data of its own: saving it returns 1627, and OpenStream gives null
        // instead of an empty stream.
        EXPECT_EQ(fs.SaveFile(tree.GetRecord(NodeAt(tree, "docs")), strOut + "/folder"), 1627);
        EXPECT_EQ(fs.OpenStream(tree.GetRecord(NodeAt(tree, "docs"))), nullptr);
    }
}

TEST(IsoJoliet, StateRoundTripKeepsTheRecords)
{
    REQUIRE_TOOLS("genisoimage", "xorriso", "isoinfo");
    auto pVolume = OpenCdImage(Fixture("g.iso"), SectorsOf(Fixture("g.iso")));
    ASSERT_TRUE(pVolume);
    KIsoJolietFileSystem fs(1);
    fs.SetVolumeIO(pVolume.get());
    ASSERT_EQ(fs.LoadRecords(1), 0);
    // One object serves both directions. Write appends at the end while Read advances its own
    // position from the front, so LoadState starts at the first byte that SaveState wrote.
    struct KMemoryStream : IStorageManager
    {
        std::vector<u8> bytes;
        size_t nRead = 0;
        int Read(void* p, int n, int* pnDone) override
        {
            // A read is cut to what is left, and at the end it delivers 0 bytes but still returns
            // 1. nRead grows only by the amount delivered, so it can't pass the size and the
            // subtraction can't wrap.
            const size_t k = std::min<size_t>(n, bytes.size() - nRead);
            memcpy(p, bytes.data() + nRead, k);
            nRead += k;
            *pnDone = static_cast<int>(k);
            return 1;
        }
        int Write(const void* p, int n, int* pnDone) override
        {
            bytes.insert(bytes.end(), static_cast<const u8*>(p), static_cast<const u8*>(p) + n);
            *pnDone = n;
            return 1;
        }
    } stream;
    // SaveState and LoadState return 1 on success, unlike LoadRecords and BuildTree, which return
    // 0.
    ASSERT_EQ(fs.SaveState(&stream), 1);
    // This second reader never calls LoadRecords, so the records in its tree have to come from the
    // saved state.
    KIsoJolietFileSystem loaded(1);
    loaded.SetVolumeIO(pVolume.get());
    ASSERT_EQ(loaded.LoadState(&stream), 1);
    KNodeTree a, b;
    ASSERT_EQ(fs.BuildTree(&a), 0);
    ASSERT_EQ(loaded.BuildTree(&b), 0);
    EXPECT_EQ(TreeListing(a), TreeListing(b));
    // Without a stream to write to, SaveState reports failure with 0.
    EXPECT_EQ(loaded.SaveState(nullptr), 0);
}

TEST(IsoJoliet, ScanFindsEverySessionsTreesAsRoots)
{
    REQUIRE_TOOLS("genisoimage", "xorriso", "isoinfo");
    struct Case
    {
        std::string strImage;
        int nRoots;  // the ISO and Joliet tree of every session
    };
    // Two trees for each session: x.iso and g.iso have one session and give 2 roots, ms.iso has
    // two and gives 4.
    for (const Case& c : std::vector<Case>{{"x.iso", 2}, {"g.iso", 2}, {"ms.iso", 4}})
    {
        SCOPED_TRACE(c.strImage);
        auto pVolume = OpenCdImage(Fixture(c.strImage), SectorsOf(Fixture(c.strImage)));
        ASSERT_TRUE(pVolume);
        // The reader is made for Joliet, yet a scan has to find the ISO 9660 trees as well;
        // otherwise only half of the expected roots would appear.
        KIsoJolietFileSystem fs(1);
        ScannedInfo info{};
        ScanWhole(fs, *pVolume, &info);
        EXPECT_GT(info.nIso9660Files, 0u);
        int nCount = 0;
        // The return value 1 is the status and nCount the result. All roots belong to one found
        // volume, even the four of ms.iso.
        EXPECT_EQ(fs.GetFoundVolumeCount(&nCount), 1);
        EXPECT_EQ(nCount, 1);
        EXPECT_EQ(fs.LoadRecords(1), 0);  // the scan's records stay
        KNodeTree tree;
        ASSERT_EQ(fs.BuildTree(&tree), 0);
        EXPECT_STREQ(tree.GetRecordName(tree.GetRoot()), "ISO9660 & Joliet");
        int nRoots = 0;
        // Counts the direct children of the root whose names begin with "$Root"; rfind with
        // position 0 tests the prefix only.
        for (HTreeNode h = tree.GetFirstChild(tree.GetRoot()); h; h = tree.GetNextSibling(h))
            nRoots += std::string(tree.GetRecordName(h)).rfind("$Root", 0) == 0;
        EXPECT_EQ(nRoots, c.nRoots);
        // Some root holds the Joliet tree exactly as isoinfo lists it; the
        // Joliet folders whose ".." names themselves raise no roots of their own.
        const std::string strOracle = c.strImage.substr(0, c.strImage.size() - 4) + ".joliet";
        // Which number the Joliet tree gets depends on where its sectors lie, so every root is
        // tried and one exact match is enough.
        bool bFound = false;
        for (int k = 1; k <= c.nRoots; ++k)
            if (HTreeNode h = ChildNamed(tree, tree.GetRoot(), "$Root" + std::to_string(k)))
                bFound = bFound || TreeListing(tree, h) == AsBuilderShows(ReadLines(Fixture(strOracle)));
        EXPECT_TRUE(bFound);
        // On these undamaged images the scan must not produce a "Lost Files" folder.
        EXPECT_EQ(ChildNamed(tree, tree.GetRoot(), "Lost Files"), NULL_TREE_NODE);
    }
}

TEST(IsoJoliet, OldSessionStaysReadableInTheScan)
{
    REQUIRE_TOOLS("genisoimage", "xorriso", "isoinfo");
    auto pVolume = OpenCdImage(Fixture("ms.iso"), SectorsOf(Fixture("ms.iso")));
    ASSERT_TRUE(pVolume);
    KIsoJolietFileSystem fs(1);
    // The scan also has to work without a ScannedInfo to count into: null is handed on to
    // ScanSectors with every chunk.
    ScanWhole(fs, *pVolume, nullptr);
    KNodeTree tree;
    ASSERT_EQ(fs.BuildTree(&tree), 0);
    // Roots in the order of their sectors: session 1's Joliet tree is $Root2.
    const HTreeNode hOld = ChildNamed(tree, tree.GetRoot(), "$Root2");
    ASSERT_TRUE(hOld);
    // Keeps files only. A folder's path ends in a slash right before the tab, and the listing of
    // session 1 is compared without folders.
    std::vector<std::string> files;
    for (const std::string& line : TreeListing(tree, hOld))
        if (line.find("/\t") == std::string::npos)
            files.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(files, ReadLines(Fixture("ms.session1")));
    // Looked up below the old root and not from the top of the tree, so the record belongs to
    // session 1. Reading its four bytes shows that its extent still leads to the old data.
    const HTreeNode hOne = NodeAt(tree, "one.txt", hOld);
    ASSERT_TRUE(hOne);
    EXPECT_EQ(ReadWholeStream(fs.OpenStream(tree.GetRecord(hOne))), (std::vector<u8>{'o', 'n', 'e', '\n'}));
}

TEST(IsoJoliet, NamesLoseTheirVersionAsTheListingShowsThem)
{
    struct Case
    {
        std::string strIdentifier;
        std::string strName;
    };
    // The version goes first and then a dot left at the end: "NOEXT.;1" becomes "NOEXT." and then
    // "NOEXT". ";1" stays because nothing would remain of it. A leading space is dropped, a
    // trailing one kept. The single bytes 0 and 1 stand for "." and ".." and give an empty name;
    // they are built with a count because a literal would end at the NUL.
    const std::vector<Case> cases = {
        {"README.TXT;1", "README.TXT"}, {"NOEXT.;1", "NOEXT"}, {"A.;1", "A"}, {";1", ";1"},
        {" SPACED ;1", "SPACED "},       {"PLAIN", "PLAIN"},    {std::string(1, '\1'), ""},
        {std::string(1, '\0'), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KIsoJolietFileSystem::RecordName(reinterpret_cast<const u8*>(c.strIdentifier.data()),
                                                   static_cast<u32>(c.strIdentifier.size()), false),
                  c.strName)
            << c.strIdentifier;
    // Joliet names are big-endian with two bytes for each character, and the length passed is in
    // bytes: 14 for the seven characters of "a.txt;1".
    const u8 ucs2[] = {0, 'a', 0, '.', 0, 't', 0, 'x', 0, 't', 0, ';', 0, '1'};
    EXPECT_EQ(KIsoJolietFileSystem::RecordName(ucs2, sizeof(ucs2), true), "a.txt");
}

namespace
{
// Sector of the first file record of the Joliet root directory, and the root's extent.
u32 JolietRootExtent(const std::vector<u8>& image)
{
    // Volume descriptors begin at sector 16. The image has to hold at least 36 sectors, as the
    // loop doesn't check its size. The first Joliet descriptor decides, and 0 means there is none.
    for (u32 s = 16; s < 36; ++s)
    {
        const KByteReader vd(image.data() + s * 2048, 2048);
        if (IsJolietDescriptor(vd) && IsIsoVolumeDescriptor(vd))
            return vd.U32Or(ISO_VD_ROOT_RECORD + ISO_DR_EXTENT);
    }
    return 0;
}

// Gives the first descriptor of the type. 0 can serve as "not found" because the search starts at
// sector 16.
u32 DescriptorSector(const std::vector<u8>& image, u8 nType)
{
    for (u32 s = 16; s < 36; ++s)
        if (image[s * 2048] == nType && memcmp(&image[s * 2048 + 1], "CD001", 5) == 0)
            return s;
    return 0;
}

// Opens the image in memory; the status of LoadRecords and the listing.
int OpenMemory(const std::vector<u8>& image, int bJoliet, std::vector<std::string>* pListing)
{
    // Declared before the reader, so the volume outlives the reader that holds a pointer to it.
    KMemoryCdVolume volume(image);
    KIsoJolietFileSystem fs(bJoliet);
    fs.SetVolumeIO(&volume);
    const int nStatus = fs.LoadRecords(1);
    KNodeTree tree;
    // The tree is built even when loading failed, so that callers can also check what a refused
    // image still lists.
    fs.BuildTree(&tree);
    *pListing = TreeListing(tree);
    return nStatus;
}
}  // namespace

TEST(IsoJoliet, DamagedDescriptorsRecordsAndPathTables)
{
    REQUIRE_TOOLS("genisoimage", "xorriso", "isoinfo");
    const std::vector<u8> good = ReadFileBytes(Fixture("x.iso"));
    // Makes sure that the descriptor searches, which go up to sector 35, stay inside the image.
    ASSERT_GT(good.size(), 40u * 2048);
    const std::vector<std::string> joliet = AsBuilderShows(ReadLines(Fixture("x.joliet")));
    const std::vector<std::string> iso = AsBuilderShows(ReadLines(Fixture("x.iso9660")));
    const u32 nPrimary = DescriptorSector(good, ISO_VD_PRIMARY);
    const u32 nSupplementary = DescriptorSector(good, ISO_VD_SUPPLEMENTARY);
    ASSERT_NE(nPrimary, 0u);
    ASSERT_NE(nSupplementary, 0u);

    // One kind of damage with the outcome expected for each tree. Both are opened from the same
    // damaged image, to show that harm to one descriptor leaves the other tree usable.
    struct Case
    {
        std::string strWhat;
        std::function<void(std::vector<u8>&)> damage;
        int nJolietStatus;
        bool bJolietComplete;  // the Joliet listing equals the oracle
        int nIsoStatus;
        bool bIsoComplete;
    };
    // The lambdas hold the descriptor sectors by reference and change only the copy they are
    // given. Zeroing the primary descriptor must not stop Joliet, and damage to the supplementary
    // one must not stop ISO 9660. An absurd path table size is survived by both trees, whereas a
    // path table located past the disc makes the Joliet open fail.
    const std::vector<Case> cases = {
        {"zeroed primary descriptor",
         [&](std::vector<u8>& d) { memset(&d[nPrimary * 2048], 0, 2048); }, 0, true, 1627, false},
        {"escapes not all standard (flag bit 0)", [&](std::vector<u8>& d) { d[nSupplementary * 2048 + 7] |= 1; },
         1627, false, 0, true},
        {"path table of 2^31 bytes",
         [&](std::vector<u8>& d) {
             // 0x80000000 is one more than the largest signed 32-bit number, so it would turn
             // negative in an int. Both descriptors get it, and both listings still have to be
             // complete.
             StoreLE32(&d[nSupplementary * 2048 + ISO_VD_PATH_TABLE_SIZE], 0x80000000u);
             StoreLE32(&d[nPrimary * 2048 + ISO_VD_PATH_TABLE_SIZE], 0x80000000u);
         },
         0, true, 0, true},
        {"path table past the disc",
         [&](std::vector<u8>& d) { StoreLE32(&d[nSupplementary * 2048 + ISO_VD_PATH_TABLE_L], 0x7FFFFFF0u); },
         1627, false, 0, true},
        {"root record running past its sector",
         [&](std::vector<u8>& d) {
             // Byte 0 of a record is its length, which leads to the next record. With "." and ".."
             // of 34 bytes each, the offset goes from 34 to 68, the first real entry.
             u8* pSector = &d[JolietRootExtent(d) * 2048];
             size_t nOffset = pSector[0];
             nOffset += pSector[nOffset];  // the first entry after "." and ".."
             pSector[nOffset] = 255;
             // Wipes the rest of the sector, and with it the entries that followed. The name
             // length has to be stored afterwards, or it would be zeroed too. The open still
             // succeeds, with a shorter Joliet listing.
             memset(pSector + nOffset + 1, 0, 2048 - nOffset - 1);
             pSector[nOffset + ISO_DR_NAME_LENGTH] = 200;
         },
         0, false, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strWhat);
        // Each case starts from a fresh copy, so damage doesn't add up from one case to the next.
        std::vector<u8> image = good;
        c.damage(image);
        std::vector<std::string> listing;
        EXPECT_EQ(OpenMemory(image, 1, &listing), c.nJolietStatus);
        if (c.bJolietComplete)
        {
            EXPECT_EQ(listing, joliet);
        }
        else
        {
            // Damage may cost entries but must not add any in their place.
            EXPECT_LT(listing.size(), joliet.size());
        }
        // The listing is replaced by this call, so the Joliet checks have to be done before it.
        EXPECT_EQ(OpenMemory(image, 0, &listing), c.nIsoStatus);
        if (c.bIsoComplete)
        {
            EXPECT_EQ(listing, iso);
        }
    }
}

// A volume of 4,096-byte sectors is not read sector for disc sector: one of
// its sectors would overrun the reader's 2,048-byte buffers.
TEST(IsoJoliet, VolumeWithLargerSectorsIsNotReadIntoDiscSectorBuffers)
{
    KMemoryVolume volume(4096, 64);
    for (int bJoliet : {0, 1})
    {
        KIsoJolietFileSystem fs(bJoliet);
        fs.SetVolumeIO(&volume);
        EXPECT_NE(fs.LoadRecords(1), 0);
    }
    // Both opens have to be refused before the first read; a check made after reading would come
    // too late for the buffers.
    EXPECT_EQ(volume.nReads, 0);
}

TEST(IsoJoliet, DirectoryStartNeedsADotRecordOfItsOwnSector)
{
    REQUIRE_TOOLS("genisoimage", "xorriso", "isoinfo");
    const std::vector<u8> image = ReadFileBytes(Fixture("x.iso"));
    const u32 nRoot = JolietRootExtent(image);
    ASSERT_NE(nRoot, 0u);
    // The first sector of the root directory, which begins with its "." record.
    std::vector<u8> sector(image.begin() + nRoot * 2048, image.begin() + (nRoot + 1) * 2048);
    u32 nLength = 0;
    EXPECT_TRUE(KIsoJolietFileSystem::IsDirectoryStart(sector.data(), nRoot, &nLength));
    EXPECT_EQ(nLength % 2048, 0u);
    // The "." record names the sector it lies in, so the same bytes offered as any other sector
    // are no directory start.
    EXPECT_FALSE(KIsoJolietFileSystem::IsDirectoryStart(sector.data(), nRoot + 1, &nLength));
    // The low 32 bits of this number equal nRoot. It would match if the sector were narrowed to 32
    // bits before the comparison.
    EXPECT_FALSE(KIsoJolietFileSystem::IsDirectoryStart(sector.data(), nRoot + (1ull << 32), &nLength));

    struct Case
    {
        std::string strWhat;
        size_t nOffset;
        u8 nValue;
        bool bStart;
    };
    // Each case changes one byte of a valid sector. The first two stay valid and show that the
    // date check isn't too strict: 23 is the last hour, and the year counts from 1900. The zone
    // counts quarter hours from -48 to +52, so +53 is just outside.
    const std::vector<Case> cases = {
        {"hour 23", ISO_DR_DATE + 3, 23, true},
        {"year 2026 (126 since 1900)", ISO_DR_DATE, 126, true},
        {"hour 24", ISO_DR_DATE + 3, 24, false},
        {"second 60", ISO_DR_DATE + 5, 60, false},
        {"zone +53", ISO_DR_DATE + 6, 53, false},
        {"not a directory", ISO_DR_FLAGS, 0, false},
        {"identifier not 0", ISO_DR_NAME, 'A', false},
        {"record length 0", ISO_DR_LENGTH, 0, false},
    };
    for (const Case& c : cases)
    {
        std::vector<u8> copy = sector;
        copy[c.nOffset] = c.nValue;
        EXPECT_EQ(KIsoJolietFileSystem::IsDirectoryStart(copy.data(), nRoot, &nLength), c.bStart) << c.strWhat;
    }
    // A zeroed sector at sector 0 passes no longer.
    const std::vector<u8> zero(2048, 0);
    // An extent of 0 agrees with sector 0, so comparing the sector number alone would accept this
    // one; the other checks have to refuse it.
    EXPECT_FALSE(KIsoJolietFileSystem::IsDirectoryStart(zero.data(), 0, &nLength));
}

namespace
{
// A directory record of a hand-made image.
std::vector<u8> DirectoryRecord(const std::string& strName, u32 nExtent, u32 nLength, u8 nFlags)
{
    // 33 fixed bytes, the name, and a padding byte if the name's length is even, so that records
    // have an even size: "BIG.DAT;1" has 9 characters and gives 42, the one-byte name of "." gives
    // 34.
    std::vector<u8> r(33 + strName.size() + (strName.size() % 2 == 0 ? 1 : 0), 0);
    // The size is stored in one byte, so names can have up to 221 characters: 221 give 254, but
    // 222 would give 256 with the padding.
    r[ISO_DR_LENGTH] = static_cast<u8>(r.size());
    // ISO 9660 stores these numbers twice, little-endian first and big-endian four bytes later.
    StoreLE32(&r[ISO_DR_EXTENT], nExtent);
    StoreBE32(&r[ISO_DR_EXTENT + 4], nExtent);
    StoreLE32(&r[ISO_DR_DATA_LENGTH], nLength);
    StoreBE32(&r[ISO_DR_DATA_LENGTH + 4], nLength);
    // Years since 1900, month, day, hour, minute, second and zone: 31 December 2026, 10:00:00, no
    // offset.
    const u8 date[7] = {126, 12, 31, 10, 0, 0, 0};
    memcpy(&r[ISO_DR_DATE], date, 7);
    r[ISO_DR_FLAGS] = nFlags;
    r[ISO_DR_NAME_LENGTH] = static_cast<u8>(strName.size());
    memcpy(&r[ISO_DR_NAME], strName.data(), strName.size());
    return r;
}
}  // namespace

// A file of several extents (the multi-extent flag) whose pieces follow each
// other is one file of the whole size; pieces apart stay separate records.
TEST(IsoJoliet, MultiExtentFilesJoinWhenTheirPiecesFollowEachOther)
{
    // Sector 16 holds the primary descriptor, 17 the terminator, 18 the path table, 19 the root
    // directory and 20 to 24 the file data.
    std::vector<u8> image(26 * 2048, 0);
    u8* pvd = &image[16 * 2048];
    pvd[ISO_VD_TYPE] = ISO_VD_PRIMARY;
    memcpy(pvd + ISO_VD_ID, "CD001", 5);
    pvd[ISO_VD_VERSION] = 1;
    // The label field is padded with spaces, and the root name expected below shows that the
    // reader drops them.
    memset(pvd + ISO_VD_VOLUME_ID, ' ', 32);
    memcpy(pvd + ISO_VD_VOLUME_ID, "MULTI", 5);
    StoreLE32(pvd + ISO_VD_SPACE_SIZE, 26);
    StoreLE16(pvd + ISO_VD_BLOCK_SIZE, 2048);
    // The table has one entry, the root: 8 fixed bytes, a one-byte name and a padding byte make
    // 10.
    StoreLE32(pvd + ISO_VD_PATH_TABLE_SIZE, 10);
    StoreLE32(pvd + ISO_VD_PATH_TABLE_L, 18);
    const std::vector<u8> root = DirectoryRecord(std::string(1, '\0'), 19, 2048, ISO_FLAG_DIRECTORY);
    memcpy(pvd + ISO_VD_ROOT_RECORD, root.data(), root.size());
    image[17 * 2048] = ISO_VD_TERMINATOR;
    memcpy(&image[17 * 2048 + 1], "CD001", 5);
    u8* pt = &image[18 * 2048];
    pt[ISO_PT_NAME_LENGTH] = 1;
    StoreLE32(pt + ISO_PT_EXTENT, 19);
    // The root is entry 1 and its own parent.
    StoreLE16(pt + ISO_PT_PARENT, 1);
    // The records lie back to back and take 240 bytes together, so none crosses the end of the
    // sector. The zero after them ends the directory.
    size_t nOffset = 19 * 2048;
    // BIG.DAT fills sector 20 and goes on in 21, so its pieces join to 2,048 + 100 = 2,148 bytes.
    // The first piece of APART.DAT fills sector 22, but the second lies in 24 instead of 23, so
    // both stay separate.
    for (const std::vector<u8>& r :
         {root, DirectoryRecord(std::string(1, '\1'), 19, 2048, ISO_FLAG_DIRECTORY),
          DirectoryRecord("BIG.DAT;1", 20, 2048, ISO_FLAG_MULTI_EXTENT), DirectoryRecord("BIG.DAT;1", 21, 100, 0),
          DirectoryRecord("APART.DAT;1", 22, 2048, ISO_FLAG_MULTI_EXTENT), DirectoryRecord("APART.DAT;1", 24, 10, 0)})
    {
        memcpy(&image[nOffset], r.data(), r.size());
        nOffset += r.size();
    }
    // Adding the sector number shifts the pattern by one in each sector: sector 20 starts with 20,
    // sector 21 with 21. Data taken from a wrong sector would therefore differ.
    for (size_t i = 20 * 2048; i < 25 * 2048; ++i)
        image[i] = static_cast<u8>(i / 2048 + i);
    KMemoryCdVolume volume(image);
    KIsoJolietFileSystem fs(0);
    fs.SetVolumeIO(&volume);
    ASSERT_EQ(fs.LoadRecords(1), 0);
    KNodeTree tree;
    ASSERT_EQ(fs.BuildTree(&tree), 0);
    EXPECT_STREQ(tree.GetRecordName(tree.GetRoot()), "MULTI(ISO9660)");
    EXPECT_EQ(TreeListing(tree), (std::vector<std::string>{"APART.DAT\t10", "APART.DAT\t2048", "BIG.DAT\t2148"}));
    const HTreeNode hBig = NodeAt(tree, "BIG.DAT");
    ASSERT_TRUE(hBig);
    // The range crosses from sector 20 into 21, so the stream has to carry on into the second
    // piece without a gap and stop after its 100 bytes.
    EXPECT_EQ(ReadWholeStream(fs.OpenStream(tree.GetRecord(hBig))),
              std::vector<u8>(image.begin() + 20 * 2048, image.begin() + 20 * 2048 + 2148));
}
