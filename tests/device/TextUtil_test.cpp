/*
 * Runs three helpers against fixed tables: one trims a std::string in place, one replaces a
 * std::string with a readable byte count, one returns an OS class number.
 */
#include "device/TextUtil.h"

#include <gtest/gtest.h>

TEST(TrimBlanks, Table)
{
    struct Case { const char* pszIn; const char* pszOut; };
    // Blank means space or tab: a newline stops the trimming, and blanks between other characters
    // stay.
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"  abc", "abc"},
        {"abc  ", "abc"},
        {" \t \tabc\t \t", "abc"},
        {"\t a b\tc \t", "a b\tc"},
        {"   ", ""},
        {"\t\t", ""},
        {" \t ", ""},
        {"x", "x"},
        {" NO NAME    ", "NO NAME"},
        {"\nabc\n", "\nabc\n"},
    };
    for (const Case& c : cases)
    {
        std::string str = c.pszIn;
        TrimBlanks(str);
        EXPECT_EQ(str, c.pszOut) << '"' << c.pszIn << '"';
    }
}

TEST(FormatSize, Table)
{
    struct Case { u64 u64Bytes; const char* pszText; };
    // The unit steps up only at a full power of 1024, so 1048575 is still KB and rounds to
    // 1024.00. TB is the largest unit, so 2^50 gives 1024.00 TB.
    const Case cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {1572864, "1.50 MB"},
        {1073741824ULL, "1.00 GB"},
        {1099511627775ULL, "1024.00 GB"},
        {1ULL << 40, "1.00 TB"},
        {3ULL << 39, "1.50 TB"},
        {1ULL << 50, "1024.00 TB"},
        // Negative as a signed number: "%d B" of the low 32 bits.
        {0xFFFFFFFFFFFFFFFFULL, "-1 B"},
        {0x8000000000000000ULL, "0 B"},
    };
    for (const Case& c : cases)
    {
        std::string str = "old";
        FormatSize(c.u64Bytes, str);
        EXPECT_EQ(str, c.pszText) << c.u64Bytes;
    }
}

TEST(GetOsClass, IsNtFiveOrLater)
{
    EXPECT_EQ(GetOsClass(), OS_CLASS_NT5);
    EXPECT_EQ(GetOsClass(), 2);
}
