// The HFS+ reader on damaged copies of an xorriso volume: a clear status or a
// partial listing, never a crash or a hang.
#include "filesystems/hfsplus/HfsPlusFileSystem.h"

#include "device/HfsPlusLayout.h"
#include "platform/ByteReader.h"
#include "tests/filesystems/hfsplus/HfsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
// Where the fixture volume keeps its structures, as byte offsets in the image.
struct tagLayout
{
    size_t nBase;       // the HFS+ partition
    size_t nHeader;     // the volume header
    size_t nAlternate;  // the alternate header
    u32 nBlock;
    size_t nCatalog;    // the catalog's header node
    u32 nNode;          // catalog node size
};

// Reads big-endian header fields from the intact image, so it has to run before a patch zeroes or
// changes them. u64Start is the partition's first sector; the offsets in the result count from the
// start of the image, not of the partition.
tagLayout Layout(const std::vector<u8>& image, u64 u64Start)
{
    tagLayout l{};
    l.nBase = static_cast<size_t>(u64Start) * 512;
    l.nHeader = l.nBase + 1024;
    l.nBlock = LoadBE32(&image[l.nHeader + HFSP_VH_BLOCK_SIZE]);
    const u64 u64Bytes = static_cast<u64>(LoadBE32(&image[l.nHeader + HFSP_VH_TOTAL_BLOCKS])) * l.nBlock;
    // The alternate header sits 1,024 bytes before the end of the last block. With 1,000 blocks of
    // 2,048 bytes it is 2,046,976 bytes past nBase.
    l.nAlternate = l.nBase + static_cast<size_t>(u64Bytes) - 1024;
    // Sixteen bytes into the fork data come the extents, past the logical size, clump size and
    // block count; the first word is the start block of the first extent.
    l.nCatalog = l.nBase + static_cast<size_t>(LoadBE32(&image[l.nHeader + HFSP_VH_CATALOG_FILE + 16])) * l.nBlock;
    l.nNode = LoadBE16(&image[l.nCatalog + HFSP_HEADER_NODE_SIZE]);
    return l;
}

// The byte offset of the catalog node that holds a record named strName.
size_t NodeHolding(const std::vector<u8>& image, const tagLayout& l, const std::string& strName)
{
    // Catalog keys hold names as big-endian UTF-16, so "f100" is searched for as 00 66 00 31 00 30
    // 00 30. The widening works for ASCII names alone.
    std::vector<u8> vecKey;
    for (char c : strName)
        vecKey.insert(vecKey.end(), {0, static_cast<u8>(c)});
    const auto it = std::search(image.begin() + static_cast<std::ptrdiff_t>(l.nCatalog), image.end(), vecKey.begin(),
                                vecKey.end());
    const size_t nAt = static_cast<size_t>(it - image.begin());
    // Integer division rounds down to the start of the node: a match 9,000 bytes into a catalog of
    // 4,096-byte nodes gives node 2, at 8,192.
    return l.nCatalog + (nAt - l.nCatalog) / l.nNode * l.nNode;
}

// Writes to both volume headers.
void BothHeaders(std::vector<u8>& image, const tagLayout& l, size_t nField, const std::vector<u8>& vecBytes)
{
    // The alternate gets the same bytes, since a sound alternate can serve in place of a bad
    // primary header and would hide the damage.
    std::copy(vecBytes.begin(), vecBytes.end(), image.begin() + static_cast<std::ptrdiff_t>(l.nHeader + nField));
    std::copy(vecBytes.begin(), vecBytes.end(), image.begin() + static_cast<std::ptrdiff_t>(l.nAlternate + nField));
}

enum Listing
{
    LIST_FULL,     // what fls lists
    LIST_PARTIAL,  // some of it, nothing else
    LIST_NONE,
};

struct tagCase
{
    const char* pszName;
    std::function<void(std::vector<u8>&, const tagLayout&)> patch;
    int nStatus;
    Listing listing;
};

const tagCase s_cases[] = {
    {"primary header zeroed: the alternate serves",
     [](std::vector<u8>& img, const tagLayout& l) { std::fill_n(img.begin() + l.nHeader, 512, 0); }, 0, LIST_FULL},
    {"both headers zeroed",
     [](std::vector<u8>& img, const tagLayout& l) {
         std::fill_n(img.begin() + l.nHeader, 512, 0);
         std::fill_n(img.begin() + l.nAlternate, 512, 0);
     },
     ERROR_FUNCTION_FAILED, LIST_NONE},
    {"last mounted by Linux", [](std::vector<u8>& img, const tagLayout& l) { BothHeaders(img, l, 8, {'H', '+', 'L', 'x'}); },
     0, LIST_FULL},
    {"last mounted by fsck", [](std::vector<u8>& img, const tagLayout& l) { BothHeaders(img, l, 8, {'f', 's', 'c', 'k'}); },
     0, LIST_FULL},
    {"last mounted by nobody", [](std::vector<u8>& img, const tagLayout& l) { BothHeaders(img, l, 8, {0, 0, 0, 0}); }, 0,
     LIST_FULL},
    {"HFSX", [](std::vector<u8>& img, const tagLayout& l) { BothHeaders(img, l, 0, {'H', 'X', 0, 5}); }, 0, LIST_FULL},
    {"H+ with the HFSX version", [](std::vector<u8>& img, const tagLayout& l) { BothHeaders(img, l, 2, {0, 5}); },
     ERROR_FUNCTION_FAILED, LIST_NONE},
    {"block size 768", [](std::vector<u8>& img, const tagLayout& l) { BothHeaders(img, l, 40, {0, 0, 3, 0}); },
     ERROR_FUNCTION_FAILED, LIST_NONE},
    {"catalog node size 0",
     [](std::vector<u8>& img, const tagLayout& l) { StoreBE16(&img[l.nCatalog + HFSP_HEADER_NODE_SIZE], 0); },
     ERROR_FUNCTION_FAILED, LIST_NONE},
    {"catalog node size 3",
     [](std::vector<u8>& img, const tagLayout& l) { StoreBE16(&img[l.nCatalog + HFSP_HEADER_NODE_SIZE], 3); },
     ERROR_FUNCTION_FAILED, LIST_NONE},
    {"catalog node size 1536",
     [](std::vector<u8>& img, const tagLayout& l) { StoreBE16(&img[l.nCatalog + HFSP_HEADER_NODE_SIZE], 1536); },
     ERROR_FUNCTION_FAILED, LIST_NONE},
    {"catalog header node gone",
     [](std::vector<u8>& img, const tagLayout& l) { std::fill_n(img.begin() + l.nCatalog, 512, 0); },
     ERROR_FUNCTION_FAILED, LIST_NONE},
    {"records of a leaf overlap",
     [](std::vector<u8>& img, const tagLayout& l) {
         const size_t n = NodeHolding(img, l, "f100");
         // The record offsets stand at the node's end in reverse: record 0 in the last two bytes,
         // record 2 at -6, record 3 at -8. Record 3 is moved to two bytes after the start of
         // record 2, so it lies inside it.
         StoreBE16(&img[n + l.nNode - 8], static_cast<u16>(LoadBE16(&img[n + l.nNode - 6]) + 2));
     },
     0, LIST_PARTIAL},
    {"a record offset outside its node",
     [](std::vector<u8>& img, const tagLayout& l) {
         const size_t n = NodeHolding(img, l, "f100");
         StoreBE16(&img[n + l.nNode - 6], 0xFFF0);
     },
     0, LIST_PARTIAL},
    {"a record offset inside the descriptor",
     [](std::vector<u8>& img, const tagLayout& l) {
         const size_t n = NodeHolding(img, l, "f100");
         // Offset of record 0. The node descriptor takes the first 14 bytes, so a record can't
         // begin at 4.
         StoreBE16(&img[n + l.nNode - 2], 4);
     },
     0, LIST_PARTIAL},
    {"a leaf with 65,535 records",
     [](std::vector<u8>& img, const tagLayout& l) { StoreBE16(&img[NodeHolding(img, l, "f100") + 10], 0xFFFF); }, 0,
     LIST_PARTIAL},
    {"a name longer than its key",
     [](std::vector<u8>& img, const tagLayout& l) {
         const size_t n = NodeHolding(img, l, "f100");
         const size_t nFirst = LoadBE16(&img[n + l.nNode - 2]);
         // After the 2-byte key length and the 4-byte parent id comes the name length. 250
         // characters need 500 bytes, while the key length keeps its old value.
         StoreBE16(&img[n + nFirst + 6], 250);
     },
     0, LIST_PARTIAL},
    {"a catalog extent far beyond the volume",
     [](std::vector<u8>& img, const tagLayout& l) { BothHeaders(img, l, HFSP_VH_CATALOG_FILE + 20, {0xFF, 0xFF, 0xFF, 0xF0}); },
     0, LIST_FULL},
    {"catalog map covering 2^32 nodes",
     [](std::vector<u8>& img, const tagLayout& l) { StoreBE32(&img[l.nCatalog + HFSP_HEADER_TOTAL_NODES], 0xFFFFFFFF); },
     0, LIST_FULL},
    {"catalog map linking to itself",
     [](std::vector<u8>& img, const tagLayout& l) {
         // With so many nodes claimed, the map record in the header node can't cover them, and the
         // rest of the map has to be sought through the forward link.
         StoreBE32(&img[l.nCatalog + HFSP_HEADER_TOTAL_NODES], 0xFFFFFFFF);
         StoreBE32(&img[l.nCatalog + HFSP_NODE_FORWARD_LINK], 0);
         const size_t n = NodeHolding(img, l, "f100");
         // A link is a node number, not an offset: a node 12,288 bytes into the catalog is number
         // 3 when nodes have 4,096 bytes.
         StoreBE32(&img[l.nCatalog + HFSP_NODE_FORWARD_LINK], static_cast<u32>((n - l.nCatalog) / l.nNode));
         // Kind 2 marks a map node. The leaf's own records are lost with that, hence the partial
         // listing.
         img[n + HFSP_NODE_KIND] = 2;
         // The node now names itself as its successor, so a walk that only waits for link 0 would
         // not end.
         StoreBE32(&img[n + HFSP_NODE_FORWARD_LINK], static_cast<u32>((n - l.nCatalog) / l.nNode));
     },
     0, LIST_PARTIAL},
    {"extents file gone", [](std::vector<u8>& img, const tagLayout& l) { BothHeaders(img, l, HFSP_VH_EXTENTS_FILE, std::vector<u8>(80, 0)); },
     0, LIST_FULL},
};

class HfsPlusDamaged : public testing::TestWithParam<size_t>
{
};
}  // namespace

TEST_P(HfsPlusDamaged, StatusOrPartialListing)
{
    const tagCase& c = s_cases[GetParam()];
    const std::string strDir = FixtureDir("hfs_images");
    const u64 u64Start = ReadNumber(strDir + "/tree.start");
    std::shared_ptr<std::vector<u8>> pImage = LoadImage(strDir + "/tree.iso");
    ASSERT_FALSE(pImage->empty());
    const tagLayout layout = Layout(*pImage, u64Start);
    c.patch(*pImage, layout);
    // The alternate's offset plus 1,024 is the end of the last block, so the volume spans exactly
    // the blocks the intact header counted, even when the patch changes that header.
    KBytesVolume volume(pImage, u64Start, (layout.nAlternate + 1024 - layout.nBase) / 512);
    KHFSPlusFileSystem fs;
    fs.SetVolumeIO(&volume);
    EXPECT_EQ(fs.LoadRecords(-1), c.nStatus) << c.pszName;
    const std::set<std::string> setFls = FlsEntries(strDir + "/tree.fls");
    const std::set<std::string> setList = StoreEntries(*static_cast<KHfsPlusFileNode*>(fs.GetFileNode()));
    switch (c.listing)
    {
    case LIST_FULL:
        EXPECT_EQ(setList, setFls) << c.pszName;
        break;
    case LIST_PARTIAL:
        // The lower bound shows that undamaged nodes were still read, the upper one that the
        // damage did cost entries.
        EXPECT_GT(setList.size(), 10u) << c.pszName;
        EXPECT_LT(setList.size(), setFls.size()) << c.pszName;
        EXPECT_TRUE(std::includes(setFls.begin(), setFls.end(), setList.begin(), setList.end())) << c.pszName;
        break;
    case LIST_NONE:
        EXPECT_TRUE(setList.empty()) << c.pszName;
        break;
    }
    // Whatever was listed streams without fault.
    const KHfsPlusFileNode& store = *static_cast<KHfsPlusFileNode*>(fs.GetFileNode());
    for (int i = 0; i < store.GetCount(); ++i)
        StreamBytes(fs, store.GetRecord(i));
}

INSTANTIATE_TEST_SUITE_P(Cases, HfsPlusDamaged, testing::Range<size_t>(0, std::size(s_cases)));

// An overflow record whose eight extents hold no block, and one that points
// past the volume: the file is saved as far as its blocks go, no hang.
TEST(HfsPlusDamagedExtents, OverflowRecordsWithoutBlocks)
{
    const std::string strDir = FixtureDir("hfs_images");
    // Start sector of tree.iso, used for frag.iso too, so both fixtures must keep the partition at
    // the same place.
    const u64 u64Start = ReadNumber(strDir + "/tree.start");
    const std::vector<u8> vecSource = ReadFileBytes(strDir + "/src/frag.bin");
    for (int nCase = 0; nCase < 2; ++nCase)
    {
        std::shared_ptr<std::vector<u8>> pImage = LoadImage(strDir + "/frag.iso");
        const tagLayout l = Layout(*pImage, u64Start);
        const size_t nExtents =
            l.nBase + static_cast<size_t>(LoadBE32(&(*pImage)[l.nHeader + HFSP_VH_EXTENTS_FILE + 16])) * l.nBlock;
        const u32 nNode = LoadBE16(&(*pImage)[nExtents + HFSP_HEADER_NODE_SIZE]);
        // Node 1, right behind the header node, is taken as the leaf; 14 skips its descriptor,
        // which leaves the first record.
        u8* pRecord = &(*pImage)[nExtents + nNode + 14];
        // The key takes 12 bytes, then come eight extents of 8 bytes, 64 in all. Case 0 clears
        // them; case 1 changes just the first start block and keeps its block count.
        if (nCase == 0)
            std::fill_n(pRecord + 12, 64, 0);
        else
            StoreBE32(pRecord + 12, 0x7FFFFFF0);
        KBytesVolume volume(pImage, u64Start, (l.nAlternate + 1024 - l.nBase) / 512);
        KHFSPlusFileSystem fs;
        fs.SetVolumeIO(&volume);
        ASSERT_EQ(fs.LoadRecords(-1), 0);
        const KHfsPlusFileNode& store = *static_cast<KHfsPlusFileNode*>(fs.GetFileNode());
        const tagHfsPlusFileNode* pFrag = FindRecord(store, "frag.bin");
        ASSERT_NE(pFrag, nullptr);
        // A record without blocks gets no entry in the index. One that points past the volume
        // does, and fails when its blocks are read.
        EXPECT_EQ(fs.GetExtentIndex().size(), nCase == 0 ? 0u : 1u);
        const std::string strOut = TempDir("hfs_overflow");
        EXPECT_EQ(fs.SaveFile(pFrag, strOut, "frag.bin"), ERROR_READ_FAULT) << nCase;
        const std::vector<u8> vecSaved = ReadFileBytes(strOut + "/frag.bin");
        // The first eight extents hold 8 x 4 blocks of 2,048 bytes.
        ASSERT_GE(vecSaved.size(), 65536u) << nCase;
        EXPECT_TRUE(std::equal(vecSaved.begin(), vecSaved.begin() + 65536, vecSource.begin())) << nCase;
    }
}
