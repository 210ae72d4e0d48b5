// The FAT table in memory: entry lookup of the three widths (FAT32 entries
// keep 28 bits), the media marks, the entry checks and the cross-link and
// loop check, which stays linear on a long chain in reverse order.
#include "filesystems/fat/FatTable.h"
#include "device/VolumeInfo.h"
#include "platform/ByteReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace
{
// A FAT32 table of nEntries entries: the media marks, then the links given.
std::vector<u8> Fat32(u32 nEntries, const std::vector<std::pair<u32, u32>>& links)
{
    std::vector<u8> v(size_t(nEntries) * 4, 0);
    StoreLE32(v.data(), 0x0FFFFFF8);
    StoreLE32(v.data() + 4, 0x0FFFFFFF);
    for (const auto& [c, e] : links)
        StoreLE32(v.data() + size_t(c) * 4, e);
    return v;
}

TEST(FatTable, EntriesOfEachWidth)
{
    KFatTable fat12;
    // Entries 0-3: FF8 FFF 003 FFF, packed two in three bytes.
    fat12.Assign(PT_FAT12, 4, {0xF8, 0xFF, 0xFF, 0x03, 0xF0, 0xFF});
    EXPECT_EQ(0xFF8u, fat12.GetEntry(0));
    EXPECT_EQ(0xFFFu, fat12.GetEntry(1));
    EXPECT_EQ(3u, fat12.GetEntry(2));
    EXPECT_EQ(0xFFFu, fat12.GetEntry(3));
    EXPECT_EQ(0u, fat12.GetEntry(4)) << "past the entry count";

    KFatTable fat16;
    fat16.Assign(PT_FAT16, 3, {0xF8, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0x99});
    EXPECT_EQ(0x1234u, fat16.GetEntry(2));

    KFatTable fat32;
    fat32.Assign(PT_FAT32, 4, Fat32(4, {{2, 0xF0000003}, {3, 0xFFFFFFFF}}));
    EXPECT_EQ(3u, fat32.GetEntry(2)) << "the top four bits are reserved";
    EXPECT_EQ(0x0FFFFFFFu, fat32.GetEntry(3));
    EXPECT_TRUE(fat32.CheckEntries());
    EXPECT_TRUE(fat32.CheckChains());
    EXPECT_EQ(2u, fat32.CountUsedClusters());

    KFatTable shortTable;
    shortTable.Assign(PT_FAT32, 100, Fat32(4, {}));
    EXPECT_EQ(0u, shortTable.GetEntry(50)) << "past the bytes held";
}

TEST(FatTable, ChecksOfEntriesAndChains)
{
    struct Case
    {
        const char* pszName;
        std::vector<std::pair<u32, u32>> links;
        bool bEntries;
        bool bChains;
    };
    const u32 BAD = 0x0FFFFFF7, END = 0x0FFFFFFF;
    const Case cases[] = {
        {"two chains", {{2, 3}, {3, 4}, {4, END}, {5, 6}, {6, END}, {7, BAD}}, true, true},
        {"a chain out of order", {{9, 4}, {4, 7}, {7, 2}, {2, END}}, true, true},
        {"a cross-link", {{2, 3}, {3, 4}, {4, END}, {5, 3}}, true, false},
        {"a loop", {{2, 3}, {3, 4}, {4, 2}}, true, false},
        {"a loop hanging off a chain", {{2, 3}, {3, 4}, {4, 5}, {5, 3}}, true, false},
        {"an entry naming itself", {{2, END}, {3, 3}}, false, false},
        {"an entry of 1", {{2, 1}}, false, true},
        {"a cluster past the table", {{2, 100}}, false, true},
        {"a cluster at the last entry", {{2, 15}, {15, END}}, true, true},
    };
    for (const Case& c : cases)
    {
        KFatTable table;
        table.Assign(PT_FAT32, 16, Fat32(16, c.links));
        EXPECT_EQ(c.bEntries, table.CheckEntries()) << c.pszName;
        EXPECT_EQ(c.bChains, table.CheckChains()) << c.pszName;
    }
    KFatTable badMedia;
    std::vector<u8> v = Fat32(16, {});
    v[0] = 0x12;
    badMedia.Assign(PT_FAT32, 16, std::move(v));
    EXPECT_FALSE(badMedia.CheckEntries());
    KFatTable floppy;
    floppy.Assign(PT_FAT12, 4, {0xF0, 0xFF, 0xFF, 0x00, 0x00, 0x00});
    EXPECT_TRUE(floppy.CheckEntries()) << "media byte 0xF0 of floppies";
}

TEST(FatTable, ChainCheckIsLinearOnAReversedChain)
{
    // Every cluster links to the one before it: one chain of a million
    // clusters in reverse order, and the same with a loop at its end.
    const u32 nEntries = 1u << 20;
    std::vector<u8> v(size_t(nEntries) * 4);
    StoreLE32(v.data(), 0x0FFFFFF8);
    StoreLE32(v.data() + 4, 0x0FFFFFFF);
    StoreLE32(v.data() + 8, 0x0FFFFFFF);
    for (u32 c = 3; c < nEntries; ++c)
        StoreLE32(v.data() + size_t(c) * 4, c - 1);
    std::vector<u8> vecLoop = v;
    StoreLE32(vecLoop.data() + 8, nEntries - 1);
    const auto start = std::chrono::steady_clock::now();
    KFatTable chain, loop;
    chain.Assign(PT_FAT32, nEntries, std::move(v));
    loop.Assign(PT_FAT32, nEntries, std::move(vecLoop));
    EXPECT_TRUE(chain.CheckChains());
    EXPECT_FALSE(loop.CheckChains());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
}
}  // namespace
