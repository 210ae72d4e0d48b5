/*
 * Checks both directions of the conversion between code page 437 bytes and UTF-8 with tables of
 * fixed pairs, then joins them by sending the bytes 1 to 255 out and back one at a time.
 */
#include "platform/PlatformText.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

TEST(PlatOemToUtf8, Table)
{
    struct Case { std::string strOem; std::string strUtf8; };
    const Case cases[] = {
        {"HELLO   TXT", "HELLO   TXT"},
        {"", ""},
        {"\x8E" "RGER", "\xC3\x84RGER"},               // 0x8E = Ä
        {"\x81", "\xC3\xBC"},                          // ü
        {"\xE1", "\xC3\x9F"},                          // ß
        {"\x9C", "\xC2\xA3"},                          // £
        {"\xB0\xDB", "\xE2\x96\x91\xE2\x96\x88"},      // ░ █
        {"\xE3", "\xCF\x80"},                          // π
        {"\xFF", "\xC2\xA0"},                          // no-break space
        {"A\0B"s, "A\0B"s},
    };
    for (const Case& c : cases)
    {
        // The length comes from the string object, so the case with a zero in the middle goes in
        // as three bytes and must come back whole.
        const std::string str = PlatOemToUtf8(c.strOem.data(), static_cast<int>(c.strOem.size()));
        EXPECT_EQ(str, c.strUtf8) << c.strOem;
    }
    EXPECT_EQ(PlatOemToUtf8(nullptr, 5), "");
    EXPECT_EQ(PlatOemToUtf8("abc", 0), "");
    EXPECT_EQ(PlatOemToUtf8("abc", -1), "");
}

TEST(PlatOemToUtf8, EveryByteRoundTrips)
{
    // The counter is an int because an 8-bit one could not reach the end value 256.
    for (int b = 1; b < 256; ++b)
    {
        const char c = static_cast<char>(b);
        const std::string strUtf8 = PlatOemToUtf8(&c, 1);
        ASSERT_FALSE(strUtf8.empty()) << b;
        EXPECT_EQ(PlatUtf8ToOem(strUtf8), std::string(1, c)) << b;
    }
}

TEST(PlatUtf8ToOem, Table)
{
    struct Case { const char* pszUtf8; const char* pszOem; };
    // A valid character without a code page 437 byte gives one underscore, so the four-byte emoji
    // gives one; malformed input gives one per byte, so ED A0 80 gives three. The emoji literal is
    // split before b because b would be read as another hex digit of the escape.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\x84rger", "\x8E" "rger"},
        {"\xE2\x82\xAC", "_"},                 // € is not in code page 437
        {"a\xF0\x9F\x98\x80" "b", "a_b"},      // an emoji
        {"\xFF\xFE", "__"},                    // malformed bytes
        {"\xC3", "_"},                         // cut sequence
        {"\xE2\x82", "__"},
        {"\xED\xA0\x80", "___"},               // an encoded surrogate
        {"\xC0\xAF", "__"},                    // overlong
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlatUtf8ToOem(c.pszUtf8), c.pszOem) << c.pszUtf8;
}
