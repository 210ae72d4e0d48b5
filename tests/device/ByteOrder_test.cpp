/*
 * Checks byte reversal on buffers of any length, on single integers and on arrays of 16-bit units,
 * including null and empty input.
 */
#include "device/ByteOrder.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ReverseBytes, Table)
{
    struct Case { std::vector<u8> in; std::vector<u8> out; int nResult; };
    // The result is the number of pairs exchanged, the length divided by two: nine bytes give 4,
    // and the middle byte stays in place.
    const Case cases[] = {
        {{}, {}, 0},
        {{1}, {1}, 0},
        {{1, 2}, {2, 1}, 1},
        {{1, 2, 3}, {3, 2, 1}, 1},
        {{1, 2, 3, 4}, {4, 3, 2, 1}, 2},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}, 4},
    };
    for (const Case& c : cases)
    {
        std::vector<u8> v = c.in;
        EXPECT_EQ(ReverseBytes(v.data(), static_cast<int>(v.size())), c.nResult);
        EXPECT_EQ(v, c.out);
    }
}

TEST(ReverseBytes, NullDoesNothing)
{
    EXPECT_EQ(ReverseBytes(nullptr, 8), 0);
}

TEST(SwapBytes, Values)
{
    EXPECT_EQ(SwapBytes16(0x1234), 0x3412);
    EXPECT_EQ(SwapBytes32(0x12345678u), 0x78563412u);
    EXPECT_EQ(SwapBytes64(0x0102030405060708ULL), 0x0807060504030201ULL);
    EXPECT_EQ(SwapBytes16(SwapBytes16(0xBEEF)), 0xBEEF);
}

TEST(SwapArray16, BigEndianUtf16ToLittle)
{
    // The count is in 16-bit units, so 3 covers six bytes and the seventh, 0xFF, must stay
    // untouched.
    u8 text[] = {0x00, 'H', 0x00, 'i', 0x20, 0xAC, 0xFF};
    SwapArray16(text, 3);
    const u8 expected[] = {'H', 0x00, 'i', 0x00, 0xAC, 0x20, 0xFF};
    for (size_t i = 0; i < sizeof text; ++i)
        EXPECT_EQ(text[i], expected[i]) << i;
    SwapArray16(text, 0);
    SwapArray16(nullptr, 3);
}
