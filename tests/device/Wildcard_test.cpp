#include "device/Wildcard.h"

#include <gtest/gtest.h>

namespace
{
struct Case
{
    const char* pszPattern;
    const char* pszName;
    bool bCaseSensitive;
    bool bMatch;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << '"' << c.pszPattern << "\" vs \"" << c.pszName << '"' << (c.bCaseSensitive ? " (case)" : "");
}

class MatchWildcardTable : public testing::TestWithParam<Case>
{
};
}  // namespace

TEST_P(MatchWildcardTable, Matches)
{
    const Case& c = GetParam();
    EXPECT_EQ(MatchWildcard(QString::fromUtf8(c.pszName), QString::fromUtf8(c.pszPattern), c.bCaseSensitive), c.bMatch);
}

INSTANTIATE_TEST_SUITE_P(
    FiltersAndFind, MatchWildcardTable,
    testing::Values(
        // "*" matches every name, the empty one included.
        Case{"*", "", false, true}, Case{"*", "anything.txt", true, true}, Case{"*", "*", false, true},
        // "*.jpg": the end is never anchored.
        Case{"*.jpg", "photo.JPG", false, true}, Case{"*.jpg", "photo.JPG", true, false},
        Case{"*.jpg", "photo.jpg", true, true}, Case{"*.jpg", "photo.jpg.bak", false, true},
        Case{"*.jpg", "photojpg", false, false},
        // "*.*" needs a dot.
        Case{"*.*", "README", false, false}, Case{"*.*", "a.b", false, true}, Case{"*.*", ".", false, true},
        // A star and one letter: every name that contains the letter.
        Case{"*x", "x", false, true}, Case{"*x", "abxcd", false, true}, Case{"*x", "abcd", false, false},
        Case{"*x", "ABX", false, true},
        // Three characters with '?' and no star: three-character names only.
        Case{"a?c", "abc", false, true}, Case{"a?c", "axc", false, true}, Case{"a?c", "abcd", false, false},
        Case{"a?c", "ac", false, false}, Case{"a?c", "bbc", false, false},
        // Three letters and a star (mended, DESIGN.md): every name beginning with them.
        Case{"abc*", "abc", false, true}, Case{"abc*", "abcdef", false, true}, Case{"abc*", "ABCdef", false, true},
        Case{"abc*", "abxdef", false, false}, Case{"abc*", "ab", false, false},
        // A letter, a star, a letter: begins with the first, contains the second after it.
        Case{"a*b", "ab", false, true}, Case{"a*b", "axxb", false, true}, Case{"a*b", "axxbyy", false, true},
        Case{"a*b", "ba", false, false}, Case{"a*b", "xab", false, false}, Case{"a*b", "a", false, false},
        // No pieces: matches nothing.
        Case{"**", "", false, false}, Case{"**", "abc", false, false}, Case{"", "", false, false},
        Case{"", "abc", false, false}, Case{"***", "x", false, false},
        // A pattern without a star matches the whole name only.
        Case{"abc", "abc", false, true}, Case{"abc", "ABC", false, true}, Case{"abc", "ABC", true, false},
        Case{"abc", "abcd", false, false}, Case{"???", "abc", false, true}, Case{"???", "ab", false, false},
        // Several pieces are placed in order without overlap.
        Case{"*ab*ab*", "abab", false, true}, Case{"*ab*ab*", "aba", false, false},
        Case{"a*?*c", "abc", false, true}, Case{"a*?*c", "ac", false, false},
        Case{"*a?c*", "xxabcxx", false, true}, Case{"**a**", "cat", false, true},
        // Upper-casing is QString's (non-ASCII letters too).
        Case{"*ÄRGER*", "kein ärger hier", false, true}, Case{"*ÄRGER*", "kein ärger hier", true, false}));

TEST(MatchWildcardAt, Table)
{
    struct AtCase { const char* pszName; const char* pszPiece; bool bMatch; };
    const AtCase cases[] = {{"abc", "abc", true}, {"abcd", "ab", true}, {"ab", "abc", false},
                            {"abc", "a?c", true}, {"abc", "?", true}, {"", "", true},
                            {"", "?", false}, {"xbc", "abc", false}};
    for (const AtCase& c : cases)
        EXPECT_EQ(MatchWildcardAt(QString::fromUtf8(c.pszName), QString::fromUtf8(c.pszPiece)), c.bMatch)
            << c.pszName << " / " << c.pszPiece;
}

TEST(FindWildcardPiece, Table)
{
    struct FindCase { const char* pszName; const char* pszPiece; int nFrom; int nResult; };
    const FindCase cases[] = {{"abcabc", "abc", 0, 0}, {"abcabc", "abc", 1, 3}, {"abcabc", "abc", 4, -1},
                              {"abcabc", "c?b", 0, 2}, {"abc", "abcd", 0, -1}, {"abc", "?", 3, -1},
                              {"abc", "?", 2, 2}, {"abc", "x", 0, -1}, {"abc", "a", -5, 0}};
    for (const FindCase& c : cases)
        EXPECT_EQ(FindWildcardPiece(QString::fromUtf8(c.pszName), QString::fromUtf8(c.pszPiece), c.nFrom), c.nResult)
            << c.pszName << " / " << c.pszPiece << " from " << c.nFrom;
}
