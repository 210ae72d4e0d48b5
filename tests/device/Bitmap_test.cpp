/*
 * Checks a bitmap through its whole life: creating it, setting and reading bits, filling, counting
 * the clear bits and freeing it. Storage is allocated in whole 32-bit words while the valid
 * indexes end at the requested bit count, and many cases probe the gap between the two. A refused
 * size can either keep the old bits or drop them, depending on why it was refused. The last test
 * checks the separate bit counter for 32-bit values.
 */
#include "device/Bitmap.h"

#include <gtest/gtest.h>

TEST(KBitmap, CreateSizes)
{
    struct Case { u64 nBits; int nResult; int nBytes; u64 nLast; };
    // The byte length is rounded up to a multiple of four: 33 bits need two words, or 8 bytes,
    // though the last index is 32.
    const Case cases[] = {
        {1, 1, 4, 0},
        {32, 1, 4, 31},
        {33, 1, 8, 32},
        {40, 1, 8, 39},
        {64, 1, 8, 63},
        {65, 1, 12, 64},
    };
    for (const Case& c : cases)
    {
        KBitmap bitmap;
        EXPECT_EQ(bitmap.Create(c.nBits), c.nResult) << c.nBits;
        EXPECT_EQ(bitmap.GetByteLength(), c.nBytes) << c.nBits;
        EXPECT_EQ(bitmap.GetLastIndex(), c.nLast) << c.nBits;
        ASSERT_NE(bitmap.GetData(), nullptr);
        for (int i = 0; i < bitmap.GetByteLength(); ++i)
            EXPECT_EQ(bitmap.GetData()[i], 0) << c.nBits;
    }
}

TEST(KBitmap, CreateZeroOrNegativeKeepsThePreviousBits)
{
    // The two large values have the top bit set, which makes them negative when read as signed
    // numbers.
    const u64 refused[] = {0, ~0ULL, 0x8000000000000000ULL};
    for (u64 nBits : refused)
    {
        KBitmap bitmap;
        ASSERT_EQ(bitmap.Create(33), 1);
        ASSERT_EQ(bitmap.SetBit(5, 1), 1);
        EXPECT_EQ(bitmap.Create(nBits), 0);
        EXPECT_EQ(bitmap.GetByteLength(), 8);
        EXPECT_EQ(bitmap.GetLastIndex(), 32u);
        EXPECT_NE(bitmap.GetBit(5), 0);
    }
}

TEST(KBitmap, CreateTooLargeFailsEmpty)
{
    KBitmap bitmap;
    ASSERT_EQ(bitmap.Create(100), 1);
    // One bit more than the largest size. Unlike a zero or negative size, this one loses the bits
    // that were there before.
    EXPECT_EQ(bitmap.Create(static_cast<u64>(KBITMAP_MAX_BYTES) * 8 + 1), 0);
    EXPECT_EQ(bitmap.GetData(), nullptr);
    EXPECT_EQ(bitmap.GetByteLength(), 0);
    EXPECT_EQ(bitmap.GetLastIndex(), 0u);
    EXPECT_EQ(bitmap.SetBit(0, 1), 0);
    EXPECT_EQ(bitmap.GetBit(0), 0);
    EXPECT_EQ(bitmap.Create(0x7FFFFFFFFFFFFFFFULL), 0);
}

TEST(KBitmap, SetAndGetBits)
{
    KBitmap bitmap;
    ASSERT_EQ(bitmap.Create(40), 1);
    struct Case { u64 nIndex; int nResult; };
    // Index 40 would still fit into the 8 allocated bytes, but it is past the last index and is
    // refused.
    const Case cases[] = {{0, 1}, {7, 1}, {8, 1}, {39, 1}, {40, 0}, {1000, 0}, {~0ULL, 0}, {0x8000000000000000ULL, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(bitmap.SetBit(c.nIndex, 1), c.nResult) << c.nIndex;
        EXPECT_EQ(bitmap.GetBit(c.nIndex) != 0, c.nResult == 1) << c.nIndex;
    }
    // Bit n is bit n mod 8 of byte n div 8; GetBit gives the masked byte.
    EXPECT_EQ(bitmap.GetData()[0], 0x81);
    EXPECT_EQ(bitmap.GetData()[1], 0x01);
    // Bit 39 is bit 7 of byte 4, since 39 = 4 * 8 + 7.
    EXPECT_EQ(bitmap.GetData()[4], 0x80);
    EXPECT_EQ(bitmap.GetBit(7), 0x80);
    EXPECT_EQ(bitmap.SetBit(7, 0), 1);
    EXPECT_EQ(bitmap.GetBit(7), 0);
    EXPECT_EQ(bitmap.GetData()[0], 0x01);
}

TEST(KBitmap, CountClearBits)
{
    KBitmap bitmap;
    ASSERT_EQ(bitmap.Create(40), 1);
    EXPECT_EQ(bitmap.CountClearBits(), 40u);
    ASSERT_EQ(bitmap.SetBit(39, 1), 1);
    EXPECT_EQ(bitmap.SetBit(40, 1), 0);
    EXPECT_EQ(bitmap.CountClearBits(), 39u);
    // Fill(0) sets all 64 allocated bits; the 24 beyond the last index are
    // subtracted too, and the negative result is reported as 0.
    EXPECT_EQ(bitmap.Fill(0), 1);
    EXPECT_EQ(bitmap.CountClearBits(), 0u);
    // The argument works the other way round from SetBit: Fill(1) clears the bits, so all 40 count
    // as clear again.
    EXPECT_EQ(bitmap.Fill(1), 1);
    EXPECT_EQ(bitmap.CountClearBits(), 40u);
    ASSERT_EQ(bitmap.SetBit(3, 1), 1);
    // Bits 3 and 35 lie in different 32-bit words, so the count has to cover both.
    ASSERT_EQ(bitmap.SetBit(35, 1), 1);
    EXPECT_EQ(bitmap.CountClearBits(), 38u);
}

TEST(KBitmap, FillAndFreeWithoutBits)
{
    KBitmap bitmap;
    EXPECT_EQ(bitmap.Fill(0), 0);
    EXPECT_EQ(bitmap.CountClearBits(), 0u);
    EXPECT_EQ(bitmap.Free(), 1);
    ASSERT_EQ(bitmap.Create(10), 1);
    EXPECT_EQ(bitmap.Free(), 1);
    EXPECT_EQ(bitmap.GetData(), nullptr);
    EXPECT_EQ(bitmap.GetByteLength(), 0);
    EXPECT_EQ(bitmap.GetLastIndex(), 0u);
}

TEST(CountBits32, Table)
{
    struct Case { u32 nValue; u32 nBits; };
    // For 0x12345678 the hex digits hold 1, 1, 2, 1, 2, 2, 3 and 1 set bits, 13 in total.
    const Case cases[] = {{0, 0}, {1, 1}, {0x80000000u, 1}, {0xFFFFFFFFu, 32}, {0x55555555u, 16},
                          {0x0F0F0F0Fu, 16}, {0x12345678u, 13}, {0xFFFF0000u, 16}};
    for (const Case& c : cases)
        EXPECT_EQ(CountBits32(c.nValue), c.nBits) << std::hex << c.nValue;
}
