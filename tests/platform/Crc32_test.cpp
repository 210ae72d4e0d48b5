// CRC-32 against the published check values of the zlib/GPT CRC, and its
// continuation over pieces.
#include "platform/Crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
TEST(Crc32, KnownValues)
{
    const struct
    {
        // Held with a length, not as a C string, so the row of 32 zero bytes keeps its size() of
        // 32 when it is hashed.
        std::string strData;
        u32 u32Crc;
    } cases[] = {
        {"", 0x00000000},
        {"123456789", 0xCBF43926},
        {"a", 0xE8B7BE43},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {std::string(32, '\0'), 0x190A55AD},
        {std::string(4, '\xFF'), 0xFFFFFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.u32Crc, Crc32(c.strData.data(), c.strData.size())) << '"' << c.strData << '"';
    // A null pointer is accepted when the length is 0 and gives the CRC of the empty string.
    EXPECT_EQ(0u, Crc32(nullptr, 0));
}

TEST(Crc32, ContinuesOverPieces)
{
    std::vector<u8> data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<u8>(i * 7 + 3);
    const u32 u32Whole = Crc32(data.data(), data.size());
    // The splits at 0 and 1000 leave one piece empty: an empty piece must hand back the CRC it was
    // given, or 0 at the start.
    for (size_t nSplit : {size_t(0), size_t(1), size_t(16), size_t(999), size_t(1000)})
    {
        const u32 u32First = Crc32(data.data(), nSplit);
        EXPECT_EQ(u32Whole, Crc32(data.data() + nSplit, data.size() - nSplit, u32First)) << nSplit;
    }
    // One changed bit changes the CRC.
    data[500] ^= 0x10;
    EXPECT_NE(u32Whole, Crc32(data.data(), data.size()));
}
}  // namespace
