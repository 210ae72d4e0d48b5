// Cue sheets: the sheets that parse and the disc they lay out, and the sheets
// that are refused.
#include "platform/CueSheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using M = CdTrackMode;

// One track as the disc should show it. nStart is the disc address of INDEX 01, and nSize counts
// sectors from there: the track's own POSTGAP is included, a pregap of the following track is not.
struct ExpectedTrack
{
    u8 nNumber;
    CdTrackMode eMode;
    u32 nStart;
    u32 nSize;
};

// A sheet that must pass both steps: ParseCueSheet reads strText alone, then LayoutCueSheet
// combines the result with the file sizes.
struct GoodCase
{
    const char* pszName;
    std::string strText;
    // Bytes, one entry for each FILE line and in the same order.
    std::vector<u64> fileSizes;
    // Names as the parser keeps them, without the directory part: some dir/sub/My Disc.bin becomes
    // My Disc.bin.
    std::vector<std::string> files;
    std::vector<ExpectedTrack> tracks;
    // Sectors of the whole disc, gaps included, so it can exceed what the files hold: 50 + 40
    // stored sectors with a 10-sector POSTGAP and a 150-sector PREGAP make 250.
    u32 nTotal;
};

// Bytes a sector takes in the image file for AUDIO, MODE1/2352 and MODE2/2352 tracks.
constexpr u64 RAW = 2352;
// Bytes a MODE1/2048 sector takes in the image file. Where modes mix, a byte offset depends on the
// tracks before it: after 10 such sectors the audio track begins at byte 20480, not 23520.
constexpr u64 USER = 2048;

const std::vector<GoodCase>& GoodCases()
{
    // Times are mm:ss:ff with 75 frames a second, one frame being one sector. In the stored pregap
    // row, INDEX 00 at 00:01:00 is sector 75 and INDEX 01 at 00:01:50 is 75 + 50 = 125. Track 1
    // therefore ends at 75, sectors 75 to 124 count for neither track's size, and track 2 runs
    // from 125 to track 3 at 225, which is 100 sectors.
    static const std::vector<GoodCase> cases = {
        {"one data track", "FILE \"a.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n", {USER * 100},
         {"a.iso"}, {{1, M::Mode1_2048, 0, 100}}, 100},
        {"case, CRLF, BOM, comments, a quoted name with blanks in a path",
         "\xEF\xBB\xBFrem comment \"unbalanced\r\nTitle \"x\"\r\nfile \"some dir/sub/My Disc.bin\" binary\r\n"
         "  track 01 mode1/2352\r\n    performer \"p\"\r\n    index 01 00:00:00\r\n",
         {RAW * 10}, {"My Disc.bin"}, {{1, M::Mode1_2352, 0, 10}}, 10},
        {"a Windows path keeps its last component", "FILE C:\\music\\disc.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00",
         {RAW * 5}, {"disc.bin"}, {{1, M::Audio, 0, 5}}, 5},
        {"tracks of one file with a stored pregap",
         "FILE \"d.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 00 00:01:00\n"
         "  INDEX 01 00:01:50\n TRACK 03 AUDIO\n  INDEX 01 00:03:00\n  INDEX 02 00:03:10\n",
         {RAW * 300}, {"d.bin"}, {{1, M::Audio, 0, 75}, {2, M::Audio, 125, 100}, {3, M::Audio, 225, 75}}, 300},
        {"one file per track, POSTGAP and PREGAP not stored",
         "FILE \"t1.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nPOSTGAP 00:00:10\n"
         "FILE \"t2.bin\" BINARY\nTRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\n",
         {RAW * 50, RAW * 40}, {"t1.bin", "t2.bin"}, {{1, M::Mode1_2352, 0, 60}, {2, M::Audio, 210, 40}}, 250},
        {"sector sizes change inside one file",
         "FILE \"m.bin\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:10\n",
         {USER * 10 + RAW * 20}, {"m.bin"}, {{1, M::Mode1_2048, 0, 10}, {2, M::Audio, 10, 20}}, 30},
        {"a partial last sector is not a sector", "FILE a.iso BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
         {RAW * 10 + 100}, {"a.iso"}, {{1, M::Mode2_2352, 0, 10}}, 10},
        {"the first track of a file may start after the file's start",
         "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:02:00\n", {RAW * 200}, {"a.bin"}, {{1, M::Audio, 150, 50}},
         200},
        {"three-digit minutes",
         "FILE a.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nTRACK 02 MODE1/2048\nINDEX 01 100:00:00\n",
         {USER * (450000 + 10)}, {"a.iso"}, {{1, M::Mode1_2048, 0, 450000}, {2, M::Mode1_2048, 450000, 10}}, 450010},
        {"blank lines and trailing blanks", "\n\nFILE a.bin BINARY  \n\t TRACK 1 AUDIO\t\n\tINDEX 1 0:0:0 \n\n",
         {RAW}, {"a.bin"}, {{1, M::Audio, 0, 1}}, 1},
    };
    return cases;
}

// A sheet of nCount audio tracks in one file, each starting one second (75 sectors) after the one
// before. Track i starts at second i - 1, split into minutes and seconds because a seconds field
// of 60 is refused: track 61 gets 01:00:00.
std::string Tracks(int nCount)
{
    std::string s = "FILE a.bin BINARY\n";
    for (int i = 1; i <= nCount; ++i)
    {
        char line[80];
        snprintf(line, sizeof line, "TRACK %02d AUDIO\nINDEX 01 %02d:%02d:00\n", i, (i - 1) / 60, (i - 1) % 60);
        s += line;
    }
    return s;
}

// A complete sheet that parses. Rows of BadSheets append text to it, so the refusal must come from
// the addition; the final newline keeps that text on a line of its own.
const char* const ONE = "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";

const std::vector<std::pair<const char*, std::string>>& BadSheets()
{
    // The text is a std::string so that the NUL byte row keeps its last character. The oversized
    // row puts its bulk in a REM line, whose content is otherwise ignored, so the length alone is
    // at fault: CUE_MAX_BYTES characters plus the rest of the sheet are past the limit.
    static const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"comments only", "REM nothing\n"},
        {"a track before any file", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"an index before any track", "FILE a.bin BINARY\nINDEX 01 00:00:00\n"},
        {"a WAVE file", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"an MP3 file", "FILE a.mp3 MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"a file without type", "FILE a.bin\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"an empty file name", "FILE \"\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"a file name of ..", "FILE \"../..\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"a file name that is a directory", "FILE \"dir/\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"an unterminated quote", "FILE \"a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"a quote glued to a word", "FILE \"a\"b BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"track 00", "FILE a.bin BINARY\nTRACK 00 AUDIO\nINDEX 01 00:00:00\n"},
        {"track 100", "FILE a.bin BINARY\nTRACK 100 AUDIO\nINDEX 01 00:00:00\n"},
        {"a first track other than 1", "FILE a.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"},
        {"a track number skipped", std::string(ONE) + "TRACK 03 AUDIO\nINDEX 01 00:01:00\n"},
        {"a track number repeated", std::string(ONE) + "TRACK 01 AUDIO\nINDEX 01 00:01:00\n"},
        {"MODE2/2336", "FILE a.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n"},
        {"CDG", "FILE a.bin BINARY\nTRACK 01 CDG\nINDEX 01 00:00:00\n"},
        {"a track without mode", "FILE a.bin BINARY\nTRACK 01\nINDEX 01 00:00:00\n"},
        {"a track with an extra word", "FILE a.bin BINARY\nTRACK 01 AUDIO X\nINDEX 01 00:00:00\n"},
        {"a track without INDEX 01", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n"},
        {"INDEX 02 before 01", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 02 00:00:00\nINDEX 01 00:00:01\n"},
        {"INDEX 01 twice", std::string(ONE) + "INDEX 01 00:00:01\n"},
        {"INDEX 00 after 01", std::string(ONE) + "INDEX 00 00:00:01\n"},
        {"INDEX 100", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 100 00:00:00\n"},
        {"60 seconds", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n"},
        {"75 frames", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n"},
        {"a time of two fields", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00\n"},
        {"a time with letters", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 aa:00:00\n"},
        {"four-digit minutes", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 1000:00:00\n"},
        {"a negative time", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 -1:00:00\n"},
        {"an index without time", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01\n"},
        {"index times going back", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:02:00\nINDEX 01 00:01:00\n"},
        {"the next track starting at the previous INDEX 01",
         std::string(ONE) + "TRACK 02 AUDIO\nINDEX 01 00:00:00\n"},
        {"the next track starting before an index of the previous",
         "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 02 00:00:50\nTRACK 02 AUDIO\n"
         "INDEX 01 00:00:40\n"},
        {"PREGAP after INDEX", std::string(ONE) + "PREGAP 00:02:00\n"},
        {"PREGAP twice", "FILE a.bin BINARY\nTRACK 01 AUDIO\nPREGAP 00:02:00\nPREGAP 00:02:00\nINDEX 01 00:00:00\n"},
        {"POSTGAP before INDEX 01", "FILE a.bin BINARY\nTRACK 01 AUDIO\nPOSTGAP 00:02:00\nINDEX 01 00:00:00\n"},
        {"INDEX after POSTGAP", std::string(ONE) + "POSTGAP 00:02:00\nINDEX 02 00:00:10\n"},
        {"POSTGAP twice", std::string(ONE) + "POSTGAP 00:02:00\nPOSTGAP 00:02:00\n"},
        {"a bad PREGAP time", "FILE a.bin BINARY\nTRACK 01 AUDIO\nPREGAP 2\nINDEX 01 00:00:00\n"},
        {"an unknown keyword", std::string(ONE) + "FOO bar\n"},
        {"a NUL byte", std::string(ONE) + std::string(1, '\0')},
        {"a file without tracks before another file", std::string("FILE b.bin BINARY\n") + ONE},
        {"a file without tracks at the end", std::string(ONE) + "FILE b.bin BINARY\n"},
        {"more than 64 KiB", std::string(ONE) + "REM " + std::string(CUE_MAX_BYTES, 'x') + "\n"},
        {"a 100th track", Tracks(100)},
    };
    return cases;
}
}  // namespace

TEST(CueSheet, GoodSheetsLayOutTheirTracks)
{
    for (const GoodCase& c : GoodCases())
    {
        SCOPED_TRACE(c.pszName);
        CueSheet sheet;
        ASSERT_TRUE(ParseCueSheet(c.strText, &sheet));
        EXPECT_EQ(sheet.files, c.files);
        CdDisc disc;
        ASSERT_TRUE(LayoutCueSheet(sheet, c.fileSizes, &disc));
        // Must hold before the loop indexes both lists with the same i.
        ASSERT_EQ(disc.tracks.size(), c.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(disc.tracks[i].nNumber, c.tracks[i].nNumber);
            EXPECT_EQ(disc.tracks[i].eMode, c.tracks[i].eMode);
            EXPECT_EQ(disc.tracks[i].nStart, c.tracks[i].nStart);
            EXPECT_EQ(disc.tracks[i].nSize, c.tracks[i].nSize);
        }
        EXPECT_EQ(disc.nTotalSectors, c.nTotal);
        // The extents cover the disc without holes or overlaps.
        u32 lba = 0;
        // lba is where the previous extent ended. The count has its own check because an empty
        // extent would leave lba unchanged and pass the address check unseen.
        for (const CdExtent& e : disc.extents)
        {
            EXPECT_EQ(e.nLba, lba);
            EXPECT_GT(e.nCount, 0u);
            lba += e.nCount;
        }
        // Catches extents that stop early. Gaps that no file stores need extents as well, or the
        // sum would fall short of the total.
        EXPECT_EQ(lba, disc.nTotalSectors);
    }
}

TEST(CueSheet, NinetyNineTracksAreTheLimit)
{
    CueSheet sheet;
    ASSERT_TRUE(ParseCueSheet(Tracks(99), &sheet));
    CdDisc disc;
    // 99 tracks of 75 sectors each, so the last one starts at 98 * 75 = 7350 and still has a full
    // second of data.
    ASSERT_TRUE(LayoutCueSheet(sheet, {RAW * 99 * 75}, &disc));
    EXPECT_EQ(disc.tracks.size(), 99u);
    EXPECT_EQ(disc.tracks.back().nStart, 98u * 75);
}

TEST(CueSheet, MalformedSheetsAreRefused)
{
    for (const auto& [pszName, text] : BadSheets())
    {
        SCOPED_TRACE(pszName);
        CueSheet sheet;
        EXPECT_FALSE(ParseCueSheet(text, &sheet));
        // Many rows fail only after valid FILE and TRACK lines were read; nothing of those may be
        // left in the output.
        EXPECT_TRUE(sheet.tracks.empty());
        EXPECT_TRUE(sheet.files.empty());
    }
}

// Each sheet here is valid text, so the parse must succeed and the refusal must come from
// LayoutCueSheet, the step that first sees file sizes.
TEST(CueSheet, FilesShorterThanTheSheetAreRefused)
{
    struct Case
    {
        const char* pszName;
        std::string strText;
        std::vector<u64> fileSizes;
    };
    // Ten sectors are numbered 0 to 9, so an INDEX 01 at 00:00:10 points just past a file of RAW *
    // 10 bytes. The 32-bit limit row widens CD_MAX_DISC_SECTORS to u64 before adding 1, so that
    // neither the sum nor the product is cut to 32 bits. The last row passes fewer sizes than the
    // sheet has files.
    const std::vector<Case> cases = {
        {"an empty file", ONE, {0}},
        {"a file without the INDEX 01 sector", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:10\n", {RAW * 10}},
        {"a file that ends before the next track",
         std::string(ONE) + "TRACK 02 AUDIO\nINDEX 01 00:00:10\n", {RAW * 10}},
        {"a partial INDEX 01 sector", ONE, {RAW - 1}},
        {"a disc beyond 32-bit LBAs", "FILE a.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n",
         {USER * (u64(CD_MAX_DISC_SECTORS) + 1)}},
        {"a size missing", ONE, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CueSheet sheet;
        ASSERT_TRUE(ParseCueSheet(c.strText, &sheet));
        CdDisc disc;
        EXPECT_FALSE(LayoutCueSheet(sheet, c.fileSizes, &disc));
        // A refused layout must not leave a disc that looks present to callers.
        EXPECT_FALSE(disc.HasDisc());
    }
}
