// The file list tools without a window: find patterns and the find sequence
// over a FAT volume made by mkfs.fat and mtools, the preview's limits and its
// chunked read.
#include "fsframe/FileListTools.h"
#include "tests/filesystems/fat/FatTestSupport.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
// Gives an empty string for handle 0 or a record without a name, because building a std::string
// from a null pointer is undefined.
std::string NameOf(const KNodeTree& tree, HTreeNode h)
{
    return h && tree.GetRecordName(h) ? tree.GetRecordName(h) : std::string();
}

// Looks at direct children, comparing case exactly, and returns 0 when none fits. Callers can pass
// that 0 on as "no folder selected".
HTreeNode ChildNamed(const KNodeTree& tree, HTreeNode hParent, const std::string& strName)
{
    for (HTreeNode h = tree.GetFirstChild(hParent); h; h = tree.GetNextSibling(h))
        if (NameOf(tree, h) == strName)
            return h;
    return 0;
}
}  // namespace

TEST(FileListTools, FindPatterns)
{
    // Without whole-word matching, plain text gets a star on both sides. "*.jpg" already has a
    // star and stays as it is, while a question mark alone does not prevent the wrapping: "a?c"
    // becomes "*a?c*". With whole-word matching the text is used unchanged.
    const struct
    {
        const char* pszText;
        bool bMatchWord;
        const char* pszPattern;
    } cases[] = {
        {"report", false, "*report*"}, {"report", true, "report"}, {"*.jpg", false, "*.jpg"},
        {"IMG_*", true, "IMG_*"},      {"a?c", false, "*a?c*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindPattern(QString::fromLatin1(c.pszText), c.bMatchWord), QString::fromLatin1(c.pszPattern))
            << c.pszText;
}

TEST(FileListTools, FindSequenceOverAFatTree)
{
    const std::string strImage = FixtureFile("list_export", "list.img");
    ASSERT_FALSE(strImage.empty());
    KOpenedVolume volume;
    ASSERT_EQ(0, volume.Open(strImage, 0));
    const KNodeTree& tree = volume.tree;
    const HTreeNode hPhotos = ChildNamed(tree, tree.GetRoot(), "Photos");
    ASSERT_NE(0u, hPhotos);

    struct Case
    {
        const char* pszWhat;
        const char* pszText;
        bool bMatchWord, bCase;
        const char* pszStart;  // a top folder, or null for none selected
        std::vector<std::string> matches;
    };
    // The order of the names matters as much as the set. In the last case the search covers Photos
    // first and then starts from the top without reporting the Photos files a second time. "*.*"
    // needs a dot in the name, so folders such as Reports are missing from that result.
    const std::vector<Case> cases = {
        {"wildcard without case", "*.jpg", true, false, nullptr, {"IMG_0001.JPG", "_EMOVED.JPG"}},
        {"wildcard with case", "*.jpg", true, true, nullptr, {}},
        {"a text is found inside names", "oliday", false, false, nullptr, {"HOLIDAY.PNG"}},
        {"a word must fit the whole name", "oliday", true, false, nullptr, {}},
        {"folders are found like files", "rep", false, false, nullptr, {"Reports", "Quarterly Report.doc"}},
        {"the selected folder first, then the top", "*.*", true, false, "Photos",
         {"IMG_0001.JPG", "HOLIDAY.PNG", "_EMOVED.JPG", "README.TXT", "Quarterly Report.doc", "annual-summary.pdf",
          "_NSIDE.TXT"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        const QString strPattern = FindPattern(QString::fromLatin1(c.pszText), c.bMatchWord);
        const HTreeNode hStart = c.pszStart ? ChildNamed(tree, tree.GetRoot(), c.pszStart) : 0;
        // The progress of the search lives in this vector, since the tree is const. The same
        // vector has to go into each call of one sequence and start empty for a new one.
        std::vector<HTreeNode> vecFound;
        std::vector<std::string> names;
        // Makes one call more than there are matches. With two expected names the third call must
        // return 0; if it finds something, names has three entries and the comparison fails. The
        // bound also ends the loop should the sequence never stop.
        for (size_t n = 0; n <= c.matches.size(); ++n)
        {
            const HTreeNode h = FindNextInTree(tree, hStart, strPattern, c.bCase, vecFound);
            if (!h)
                break;
            names.push_back(NameOf(tree, h));
        }
        EXPECT_EQ(c.matches, names);
        // After the last match the sequence is emptied and starts over.
        EXPECT_TRUE(vecFound.empty());
        // front() on an empty list is undefined, so cases without matches skip the restart check.
        if (!c.matches.empty())
        {
            EXPECT_EQ(c.matches.front(), NameOf(tree, FindNextInTree(tree, hStart, strPattern, c.bCase, vecFound)));
        }
    }
}

TEST(FileListTools, PreviewLimitsAndChunks)
{
    // The steps follow size / 0xFC00 + 1, with 0xFC00 = 64512. One full chunk gives 2, and
    // 20971520 gives 325 + 1 = 326. That size, 20 MB, is the largest allowed; one byte more is
    // refused although its step count is the same. Zero and negative sizes give one step but are
    // not allowed.
    const struct
    {
        i64 s64Size;
        bool bAllowed;
        int nSteps;
    } sizes[] = {
        {0, false, 1},       {-1, false, 1},       {1, true, 1},
        {0xFC00, true, 2},   {20971520, true, 326}, {20971521, false, 326},
    };
    for (const auto& s : sizes)
    {
        EXPECT_EQ(s.bAllowed, PreviewSizeAllowed(s.s64Size)) << s.s64Size;
        EXPECT_EQ(s.nSteps, PreviewSteps(s.s64Size)) << s.s64Size;
    }

    // One reason is reported even when several apply. The combined flags fix the order: folder
    // before compressed, compressed before encrypted.
    const struct
    {
        u16 wAttributes;
        int nRefusal;
    } records[] = {
        {0, PREVIEW_ALLOWED},
        {FA_FOLDER | FA_COMPRESSED, PREVIEW_DIRECTORY},
        {FA_COMPRESSED | FA_ENCRYPTED, PREVIEW_COMPRESSED},
        {FA_ENCRYPTED, PREVIEW_ENCRYPTED},
    };
    for (const auto& r : records)
    {
        tagFileNodeHeader record{};
        record.wAttributes = r.wAttributes;
        EXPECT_EQ(r.nRefusal, PreviewRefusalOf(record)) << r.wAttributes;
    }
    EXPECT_EQ(PreviewRefusalText(PREVIEW_DIRECTORY, QStringLiteral("Quenrow Data Recovery")),
              QStringLiteral("Quenrow Data Recovery cannot preview a directory."));

    // Whole chunks, a short last chunk, and a size that is a multiple of the
    // chunk (the extra last step reads nothing).
    for (const u64 u64Size : {u64(1), u64(0xFC00) * 2, u64(0xFC00) * 2 + 77})
    {
        SCOPED_TRACE(u64Size);
        std::vector<u8> data(u64Size);
        // The pattern starts at 7, so even the one-byte case differs from the zeroed buffer it is
        // read into.
        std::iota(data.begin(), data.end(), u8(7));
        KNtfsResidentDataStream stream("file", nullptr);
        ASSERT_EQ(1, stream.SetData(data.data(), data.size()));
        std::vector<u8> buffer(u64Size, 0);
        std::vector<int> steps;
        EXPECT_EQ(u64Size, ReadPreviewData(&stream, buffer.data(), static_cast<i64>(u64Size),
                                           [&](int i) { steps.push_back(i); }));
        // Compared inside EXPECT_TRUE so that a failure does not print two buffers of up to 129101
        // bytes.
        EXPECT_TRUE(buffer == data);
        // The callback receives the index of each whole chunk. One byte gives no call, while
        // 129024 and 129101 bytes both give 0 and 1, so the short rest is read without being
        // reported.
        std::vector<int> expected(u64Size / 0xFC00);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(expected, steps);
    }
}
