/*
 * Pins down how the pool hands out runs of elements from blocks of a fixed size. A request is
 * served from the last block if it fits there and from a new block otherwise, while a request
 * larger than a block is refused. The tests read the block list and the used count after the calls
 * to see which way was taken.
 */
#include "fsframe/MemoryPool.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MemoryPool, AllocRefusesCountsOutsideOneBlock)
{
    struct Case
    {
        int nCount;
        bool bGranted;
    };
    // 16 is exactly one block. 17 is refused instead of being spread over two, and a refused count
    // must not leave an empty block behind.
    const Case cases[] = {{-1, false}, {0, false}, {1, true}, {16, true}, {17, false}, {0x7FFFFFFF, false}};
    for (const Case& c : cases)
    {
        KMemoryPool pool(4, 16);
        EXPECT_EQ(c.bGranted, pool.Alloc(c.nCount) != nullptr) << c.nCount;
        EXPECT_EQ(c.bGranted ? 1u : 0u, pool.GetBlocks().size()) << c.nCount;
    }
}

TEST(MemoryPool, ElementsFollowEachOtherUntilTheBlockIsShort)
{
    KMemoryPool pool(8, 10);
    EXPECT_EQ(0, pool.GetFreeInLastBlock());
    u8* p1 = static_cast<u8*>(pool.Alloc(3));
    u8* p2 = static_cast<u8*>(pool.Alloc(4));
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ(p1 + 3 * 8, p2);
    EXPECT_EQ(7, pool.GetUsed());
    EXPECT_EQ(3, pool.GetFreeInLastBlock());

    // Four elements do not fit the three left: a new block, the rest never used.
    u8* p3 = static_cast<u8*>(pool.Alloc(4));
    ASSERT_TRUE(p3);
    ASSERT_EQ(2u, pool.GetBlocks().size());
    EXPECT_EQ(pool.GetBlocks()[1], p3);
    // The used count belongs to the last block alone: 4, not 7 + 4.
    EXPECT_EQ(4, pool.GetUsed());
    u8* p4 = static_cast<u8*>(pool.Alloc(6));
    EXPECT_EQ(p3 + 4 * 8, p4);
    EXPECT_EQ(0, pool.GetFreeInLastBlock());
    EXPECT_EQ(2u, pool.GetBlocks().size());

    // Elements are writable over their whole extent (checked under ASan).
    memset(p4, 0xAB, 6 * 8);
}

TEST(MemoryPool, ContainsOnlyBytesOfItsBlocks)
{
    KMemoryPool pool(2, 4);
    KMemoryPool other(2, 4);
    EXPECT_EQ(0, pool.Contains(nullptr));
    u8* p = static_cast<u8*>(pool.Alloc(4));
    u8* q = static_cast<u8*>(pool.Alloc(1));
    u8* r = static_cast<u8*>(other.Alloc(1));
    EXPECT_EQ(1, pool.Contains(p));
    // Four elements of two bytes make a block of 8 bytes, so p + 7 is the last byte of the first
    // block.
    EXPECT_EQ(1, pool.Contains(p + 7));
    EXPECT_EQ(1, pool.Contains(q));
    EXPECT_EQ(1, pool.Contains(q + 7));  // never handed out, still inside the block
    EXPECT_EQ(0, pool.Contains(r));
    EXPECT_EQ(0, other.Contains(p));
}

TEST(MemoryPool, SettingsFreeEveryBlock)
{
    KMemoryPool pool(4, 8);
    ASSERT_TRUE(pool.Alloc(5));
    // Changing a setting drops the blocks, so a pointer obtained before it, as from Alloc(5)
    // above, is invalid afterwards.
    pool.SetElementSize(16);
    EXPECT_TRUE(pool.GetBlocks().empty());
    EXPECT_EQ(0, pool.GetUsed());
    EXPECT_EQ(16, pool.GetElementSize());

    ASSERT_TRUE(pool.Alloc(1));
    pool.SetElementsPerBlock(2);
    EXPECT_TRUE(pool.GetBlocks().empty());
    EXPECT_EQ(2, pool.GetElementsPerBlock());
    EXPECT_EQ(nullptr, pool.Alloc(3));

    ASSERT_TRUE(pool.Alloc(2));
    pool.FreeAll();
    EXPECT_TRUE(pool.GetBlocks().empty());
    EXPECT_EQ(0, pool.GetFreeInLastBlock());
}

TEST(MemoryPool, SetUsedStaysInsideTheBlock)
{
    KMemoryPool pool(1, 8);
    ASSERT_TRUE(pool.Alloc(1));
    pool.SetUsed(100);
    EXPECT_EQ(8, pool.GetUsed());
    EXPECT_EQ(0, pool.GetFreeInLastBlock());
    u8* p = static_cast<u8*>(pool.Alloc(8));  // a new block, not past the old one
    ASSERT_EQ(2u, pool.GetBlocks().size());
    EXPECT_EQ(pool.GetBlocks()[1], p);
    // The count is clamped at both ends: 100 became 8, and -5 becomes 0.
    pool.SetUsed(-5);
    EXPECT_EQ(0, pool.GetUsed());
}

TEST(MemoryPool, UnusableSettingsAllocateNothing)
{
    const int settings[][2] = {{0, 8}, {-4, 8}, {4, 0}, {4, -1}};
    for (const auto& s : settings)
    {
        KMemoryPool pool(s[0], s[1]);
        EXPECT_EQ(0, pool.AddBlock());
        EXPECT_EQ(nullptr, pool.Alloc(1));
        EXPECT_TRUE(pool.GetBlocks().empty());
    }
}
