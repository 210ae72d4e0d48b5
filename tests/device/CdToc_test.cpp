// Table-of-contents rules: track count, starts, lengths and audio flags from
// the READ TOC bytes, including damaged headers and descriptors.
#include "device/CdToc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
struct Desc
{
    u8 nControl;   // 0x04 data, 0x00 audio
    u8 nNumber;
    u32 nStart;
};

std::vector<u8> Toc(u8 nFirst, u8 nLast, const std::vector<Desc>& descs, size_t nSize = CD_TOC_BYTES)
{
    std::vector<u8> toc(std::max<size_t>(nSize, 4), 0);
    toc[2] = nFirst;
    toc[3] = nLast;
    for (size_t i = 0; i < descs.size(); ++i)
    {
        u8* p = toc.data() + 4 + 8 * i;
        p[1] = static_cast<u8>(0x10 | descs[i].nControl);
        p[2] = descs[i].nNumber;
        p[4] = static_cast<u8>(descs[i].nStart >> 24);
        p[5] = static_cast<u8>(descs[i].nStart >> 16);
        p[6] = static_cast<u8>(descs[i].nStart >> 8);
        p[7] = static_cast<u8>(descs[i].nStart);
    }
    toc.resize(nSize);
    return toc;
}

const std::vector<Desc> kMixed = {{4, 1, 0}, {0, 2, 1000}, {0, 3, 1500}, {0, 0xAA, 2200}};
}  // namespace

TEST(CdToc, TrackCountIsBoundedAndNeverNegative)
{
    struct Case
    {
        std::vector<u8> toc;
        int nExpected;
    };
    const std::vector<Case> cases = {
        {Toc(1, 3, kMixed), 3},
        {Toc(0, 0, {}), 1},                 // zeroed header: one track
        {Toc(2, 1, {}), 0},                 // last before first
        {Toc(255, 0, {}), 0},
        {Toc(1, 255, {}), 100},             // more than the cached track sizes
        {Toc(0, 255, {}), 100},
        {Toc(1, 99, {}), 99},
        {Toc(1, 255, {}, 4 + 8 * 5), 5},    // only five descriptors fit
        {Toc(1, 1, {}, 4), 0},              // header only
        {Toc(1, 1, {}, 3), 0},              // not even a header
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(CdTocTrackCount(cases[i].toc.data(), cases[i].toc.size()), cases[i].nExpected) << "case " << i;
    EXPECT_EQ(CdTocTrackCount(nullptr, 0), 0);
}

TEST(CdToc, TrackStartLengthAndAudio)
{
    struct Case
    {
        std::vector<u8> toc;
        int nTrack;
        u32 nKnownSize;
        u64 u64Total;
        bool bOk;
        u64 u64Start, u64Length;
        bool bAudio;
    };
    const std::vector<Desc> kNoLeadOut = {{4, 1, 0}, {0, 2, 1000}, {0, 3, 1500}};
    const std::vector<Case> cases = {
        {Toc(1, 3, kMixed), 0, 0, 5000, true, 0, 1000, false},
        {Toc(1, 3, kMixed), 1, 0, 5000, true, 1000, 500, true},
        // The last track before the lead-out takes its length from the lead-out.
        {Toc(1, 3, kMixed), 2, 0, 5000, true, 1500, 700, true},
        // A size from READ TRACK INFORMATION wins.
        {Toc(1, 3, kMixed), 2, 650, 5000, true, 1500, 650, true},
        // A last track without lead-out runs to the total sectors.
        {Toc(1, 3, kNoLeadOut), 2, 0, 5000, true, 1500, 3500, true},
        {Toc(1, 3, kNoLeadOut), 2, 0, 1000, true, 1500, 0, true},
        {Toc(1, 3, kMixed), 3, 0, 5000, false, 0, 0, false},
        {Toc(1, 3, kMixed), -1, 0, 5000, false, 0, 0, false},
        // Zeroed contents: one audio track at 0 of the known size, else the total.
        {Toc(0, 0, {}), 0, 0, 4000, true, 0, 4000, true},
        {Toc(0, 0, {}), 0, 333, 4000, true, 0, 333, true},
        // A next start before this one gives no length instead of a wrapped one.
        {Toc(1, 2, {{4, 1, 5000}, {4, 2, 100}, {4, 0xAA, 9000}}), 0, 0, 10000, true, 5000, 0, false},
        // Track 100 has no descriptor after it inside the contents.
        {Toc(0, 255, {}), 99, 0, 7777, true, 0, 7777, true},
        // A short buffer: the next descriptor lies outside it.
        {Toc(1, 2, {{4, 1, 10}, {4, 2, 20}}, 4 + 8 * 2), 1, 0, 50, true, 20, 30, false},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        tagCdTrack track;
        ASSERT_EQ(CdTocGetTrack(c.toc.data(), c.toc.size(), c.nTrack, c.nKnownSize, c.u64Total, &track), c.bOk)
            << "case " << i;
        if (!c.bOk)
            continue;
        EXPECT_EQ(track.u64Start, c.u64Start) << "case " << i;
        EXPECT_EQ(track.u64Length, c.u64Length) << "case " << i;
        EXPECT_EQ(track.bAudio, c.bAudio) << "case " << i;
    }
}

TEST(CdToc, MixedModeDiscCountsDataAndAudioSectorSizes)
{
    // Track 1 data, tracks 2-10 audio, lead-out at 10,000.
    std::vector<Desc> descs = {{4, 1, 0}};
    for (u8 n = 2; n <= 10; ++n)
        descs.push_back({0, n, 1000u * (n - 1)});
    descs.push_back({0, 0xAA, 10000});
    const std::vector<u8> toc = Toc(1, 10, descs);
    ASSERT_EQ(CdTocTrackCount(toc.data(), toc.size()), 10);
    u64 u64Bytes = 0;
    for (int i = 0; i < 10; ++i)
    {
        tagCdTrack track;
        ASSERT_TRUE(CdTocGetTrack(toc.data(), toc.size(), i, 0, 20000, &track));
        EXPECT_EQ(track.u64Length, 1000u);
        u64Bytes += CdTrackBytes(track);
    }
    EXPECT_EQ(u64Bytes, 1000u * 2048 + 9u * 1000 * 2352);

    tagCdTrack huge;
    huge.u64Length = ~0ull / 1000;
    huge.bAudio = true;
    EXPECT_EQ(CdTrackBytes(huge), ~0ull);
}

TEST(CdToc, DriveAnswersGiveCapacityAndTrackSize)
{
    std::vector<u8> capacity = {0x00, 0x01, 0x86, 0x9F, 0x00, 0x00, 0x08, 0x00};  // last LBA 99,999
    EXPECT_EQ(CdCapacitySectors(capacity.data(), capacity.size()), 100000u);
    EXPECT_EQ(CdCapacitySectors(capacity.data(), 4), 100000u);
    EXPECT_EQ(CdCapacitySectors(capacity.data(), 3), 0u);
    const std::vector<u8> last = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(CdCapacitySectors(last.data(), last.size()), 0x100000000ull);  // no wrap to 0

    std::vector<u8> info(36, 0);
    info[24] = 0x00;
    info[25] = 0x01;
    info[26] = 0x02;
    info[27] = 0x03;
    EXPECT_EQ(CdTrackInfoSize(info.data(), info.size()), 0x010203u);
    EXPECT_EQ(CdTrackInfoSize(info.data(), 28), 0x010203u);
    EXPECT_EQ(CdTrackInfoSize(info.data(), 27), 0u);  // short answer: unknown
    EXPECT_EQ(CdTrackInfoSize(nullptr, 0), 0u);
}

// A drive whose first track is larger than the size it reports, and whose last
// track has neither a known size nor a lead-out: the disc grows to the tracks'
// sum, and the last track keeps the length it had against the reported size.
// Decoded against the grown size instead, it would take the first track's
// excess as its own, and the tracks would no longer fit the disc.
TEST(CdToc, ContentsDecodeAgainstTheReportedSize)
{
    const std::vector<u8> toc = Toc(1, 2, {{4, 1, 0}, {0, 2, 100}});
    const u32 anKnown[2] = {1000, 0};
    tagCdContents contents;
    contents.pToc = toc.data();
    contents.nTocSize = toc.size();
    contents.pnKnownSizes = anKnown;
    contents.nKnown = 2;
    contents.u64TotalSectors = 150;

    tagCdTrack first, second;
    ASSERT_TRUE(CdContentsTrack(contents, 0, &first));
    ASSERT_TRUE(CdContentsTrack(contents, 1, &second));
    EXPECT_EQ(first.u64Length, 1000u);
    EXPECT_EQ(second.u64Length, 50u);
    const u64 u64Disc = CdContentsSectors(contents);
    EXPECT_EQ(u64Disc, 1050u);
    EXPECT_EQ(CdContentsBytes(contents), 1000u * 2048 + 50u * 2352);
    EXPECT_FALSE(CdContentsTrack(contents, 2, &second));

    tagCdContents grown = contents;
    grown.u64TotalSectors = u64Disc;
    ASSERT_TRUE(CdContentsTrack(grown, 1, &second));
    EXPECT_GT(first.u64Length + second.u64Length, u64Disc);  // what decoding against the grown size gives

    // Tracks past the known sizes are unknown; without any, the TOC decides.
    contents.nKnown = 1;
    ASSERT_TRUE(CdContentsTrack(contents, 1, &second));
    EXPECT_EQ(second.u64Length, 50u);
    contents.pnKnownSizes = nullptr;
    ASSERT_TRUE(CdContentsTrack(contents, 0, &first));
    EXPECT_EQ(first.u64Length, 100u);
    EXPECT_EQ(CdContentsSectors(contents), 150u);
}
