// CD/DVD drive objects over disc images: contents, tracks, cooked and raw
// sectors, an empty drive and a closed one.
#include "device/CDRomIO.h"
#include "device/DeviceManager.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace
{
// This makes 196 sectors.
constexpr u64 DATA_SECTORS = 401408 / 2048;  // size of data.iso as xorriso makes it
constexpr u64 AUDIO1_SECTORS = 75;           // 1 s
constexpr u64 AUDIO2_SECTORS = 150;          // 2 s

// The three disc images as CDROM0 (iso), CDROM1 (cue) and CDROM2 (empty).
void UseDiscs()
{
    // Colons separate the images, and their order gives the drive indexes.
    UseCdImages(FixtureFile("dev_cd", "data.iso") + ":" + FixtureFile("dev_cd", "disc.cue") + ":" +
                FixtureFile("dev_cd", "empty.iso"));
}

// Start and length are in sectors. The audio flag also decides how many bytes a sector adds to the
// disc's total: 2352 for audio, 2048 for data.
struct Track
{
    u64 u64Start, u64Length;
    int bAudio;
};
}  // namespace

TEST(CDRomIO, DiscImagesGiveTheirTracks)
{
    UseDiscs();
    // Guards the constant above: the limit of 1 MiB is larger than the image, so a fixture of
    // another size fails here and not in some later comparison.
    ASSERT_EQ(ReadFileBytes(FixtureFile("dev_cd", "data.iso"), 0, 1 << 20).size(), DATA_SECTORS * 2048);
    struct Case
    {
        int nIndex;
        std::string strFile;
        std::vector<Track> tracks;
    };
    // The tracks of the cue sheet follow each other without gaps: they start at sectors 0, 196 and
    // 271, and the disc ends at 421.
    const std::vector<Case> cases = {
        {0, "data.iso", {{0, DATA_SECTORS, 0}}},
        {1, "disc.cue",
         {{0, DATA_SECTORS, 0},
          {DATA_SECTORS, AUDIO1_SECTORS, 1},
          {DATA_SECTORS + AUDIO1_SECTORS, AUDIO2_SECTORS, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strFile);
        KCDRomIO drive;
        ASSERT_EQ(drive.Open(DT_CDROM, c.nIndex), 0);
        EXPECT_TRUE(drive.IsOpen());
        EXPECT_EQ(drive.GetIndex(), c.nIndex);
        int nType = 0;
        EXPECT_EQ(drive.GetType(&nType), 0);
        EXPECT_EQ(nType, DT_CDROM);
        EXPECT_FALSE(drive.IsRemovableMedia());

        // The contents: first and last track, then the lead-out after the last.
        const u8* pToc = drive.GetToc();
        EXPECT_EQ(pToc[2], 1);
        EXPECT_EQ(pToc[3], c.tracks.size());
        // The contents have a 4-byte header and then 8 bytes for each track, with the track number
        // at byte 2 of an entry. With three tracks the lead-out's number, 0xAA, is at byte 4 + 24
        // + 2 = 30.
        EXPECT_EQ(pToc[4 + 8 * c.tracks.size() + 2], 0xAA);

        ASSERT_EQ(drive.GetTrackCount(), static_cast<int>(c.tracks.size()));
        u64 u64Expected = 0;
        for (size_t i = 0; i < c.tracks.size(); ++i)
        {
            // Starts with values that no track has, so an output that was never written shows up.
            Track t{~0ull, ~0ull, -1};
            ASSERT_EQ(drive.GetTrackInfo(static_cast<int>(i), &t.u64Start, &t.u64Length, &t.bAudio), 1);
            EXPECT_EQ(t.u64Start, c.tracks[i].u64Start) << i;
            EXPECT_EQ(t.u64Length, c.tracks[i].u64Length) << i;
            EXPECT_EQ(t.bAudio, c.tracks[i].bAudio) << i;
            // For the cue sheet this adds up to 196 * 2048 + 225 * 2352 = 930,608 bytes.
            u64Expected += c.tracks[i].u64Length * (c.tracks[i].bAudio ? 2352 : 2048);
        }
        u64 u64Unused = 0;
        int bUnused = 0;
        // Track indexes count from 0, so the track count itself is already out of range.
        EXPECT_EQ(drive.GetTrackInfo(static_cast<int>(c.tracks.size()), &u64Unused, &u64Unused, &bUnused), 0);
        EXPECT_EQ(drive.GetTrackInfo(-1, &u64Unused, &u64Unused, &bUnused), 0);
        u64 u64Bytes = 0;
        EXPECT_EQ(drive.GetTotalTrackBytes(&u64Bytes), 1);
        EXPECT_EQ(u64Bytes, u64Expected);

        const Track& last = c.tracks.back();
        DiskGeometry geometry{};
        ASSERT_EQ(drive.GetGeometry(&geometry), 0);
        EXPECT_EQ(geometry.nBytesPerSector, 2048u);
        // The disc's size is the end of its last track, with audio sectors counted like data
        // sectors: 421 for the cue sheet.
        EXPECT_EQ(geometry.u64TotalSectors, last.u64Start + last.u64Length);

        std::string strDescription;
        EXPECT_EQ(drive.GetDescription(&strDescription), 0);
        EXPECT_NE(strDescription.find(c.strFile), std::string::npos) << strDescription;
        EXPECT_EQ(drive.Close(), 0);
        // Closing drops the tracks too, so the count can't come from the disc that was open
        // before.
        EXPECT_EQ(drive.GetTrackCount(), 0);
    }
}

TEST(CDRomIO, CookedSectorsOfTheDataTrack)
{
    UseDiscs();
    const std::string strIso = FixtureFile("dev_cd", "data.iso");
    // Both images hold the same data track, so the same file serves for comparison whether the
    // sectors come from an iso or through a cue sheet.
    for (int nIndex : {0, 1})
    {
        SCOPED_TRACE(nIndex);
        KCDRomIO drive;
        ASSERT_EQ(drive.Open(DT_CDROM, nIndex), 0);
        std::vector<u8> sector(2048);
        ASSERT_EQ(drive.ReadSectors(16, sector.data(), 1), 0);
        EXPECT_EQ(memcmp(sector.data(), "\x01" "CD001", 6), 0);

        // More sectors than one command carries, up to the track's end.
        std::vector<u8> all(DATA_SECTORS * 2048, 0xCC);
        ASSERT_EQ(drive.ReadSectors(0, all.data(), static_cast<u32>(DATA_SECTORS)), 0);
        EXPECT_EQ(all, ReadFileBytes(strIso, 0, all.size()));
        std::vector<u8> some(70 * 2048);
        // Starts at a sector that is no round number, so a long read must carry its offset over
        // from one command to the next.
        ASSERT_EQ(drive.ReadSectors(33, some.data(), 70), 0);
        EXPECT_EQ(some, ReadFileBytes(strIso, 33 * 2048, some.size()));

        // Reading zero sectors succeeds.
        EXPECT_EQ(drive.ReadSectors(5, some.data(), 0), 0);
        // LBAs beyond the commands' 32 bits are refused, not truncated.
        EXPECT_EQ(drive.ReadSectors(1ull << 32, some.data(), 1), 87);
        // The first sector still fits into 32 bits but the second does not, so the end of the
        // range has to be checked as well as its start.
        EXPECT_EQ(drive.ReadSectors(0xFFFFFFFFull, some.data(), 2), 87);
        EXPECT_EQ(drive.ReadRawSectors(1ull << 32, some.data(), 1), 87);
    }
}

TEST(CDRomIO, RawSectorsOfDataAndAudioTracks)
{
    UseDiscs();
    const std::string strIso = FixtureFile("dev_cd", "data.iso");
    const std::string strAudio = FixtureFile("dev_cd", "audio.bin");
    KCDRomIO drive;
    ASSERT_EQ(drive.Open(DT_CDROM, 1), 0);

    // Forty raw sectors are 94,080 bytes: here the audio of tracks 2 and 3.
    for (u64 u64Into : {0ull, 60ull})
    {
        // The 16 extra bytes are a guard, checked below, against a read that writes more than 40 *
        // 2352 bytes.
        std::vector<u8> raw(40 * 2352 + 16, 0xCC);
        // The second round begins 60 sectors into the first audio track, which has 75: it takes 15
        // sectors from there and 25 from the next track. The audio file holds both tracks in a
        // row, so one comparison covers the crossing.
        ASSERT_EQ(drive.ReadRawSectors(DATA_SECTORS + u64Into, raw.data(), 40), 0);
        EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + 94080, ReadFileBytes(strAudio, u64Into * 2352, 94080).begin()));
        EXPECT_EQ(std::count(raw.begin() + 94080, raw.end(), 0xCC), 16);
    }

    // Raw data sectors: sync pattern, mode 1 header, then the user data.
    std::vector<u8> raw(40 * 2352);
    ASSERT_EQ(drive.ReadRawSectors(0, raw.data(), 40), 0);
    const u8 abySync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    const std::vector<u8> user = ReadFileBytes(strIso, 0, 40 * 2048);
    for (size_t i = 0; i < 40; ++i)
    {
        const u8* p = raw.data() + i * 2352;
        EXPECT_EQ(memcmp(p, abySync, 12), 0) << i;
        // Byte 15 is the last of the 4 header bytes after the 12-byte sync pattern and holds the
        // mode. The 2048 bytes of user data follow at byte 16.
        EXPECT_EQ(p[15], 1) << i;
        EXPECT_EQ(memcmp(p + 16, user.data() + i * 2048, 2048), 0) << i;
    }
}

TEST(CDRomIO, DriveWithoutDiscReadsAsOneEmptyAudioTrack)
{
    UseDiscs();
    KCDRomIO drive;
    // Opening succeeds without a disc; only the sector reads fail.
    ASSERT_EQ(drive.Open(DT_CDROM, 2), 0);
    const u8* pToc = drive.GetToc();
    // With all contents zero, the first and last track numbers are both 0, and last - first + 1
    // still makes one track. A closed drive, by contrast, has none.
    EXPECT_EQ(std::count(pToc, pToc + CD_TOC_BYTES, 0), static_cast<long>(CD_TOC_BYTES));
    ASSERT_EQ(drive.GetTrackCount(), 1);
    Track t{~0ull, ~0ull, -1};
    ASSERT_EQ(drive.GetTrackInfo(0, &t.u64Start, &t.u64Length, &t.bAudio), 1);
    EXPECT_EQ(t.u64Start, 0u);
    EXPECT_EQ(t.u64Length, 0u);
    EXPECT_EQ(t.bAudio, 1);
    // Starts at 1 so that the zero must have been written by the call.
    u64 u64Bytes = 1;
    EXPECT_EQ(drive.GetTotalTrackBytes(&u64Bytes), 1);
    EXPECT_EQ(u64Bytes, 0u);
    DiskGeometry geometry{};
    EXPECT_EQ(drive.GetGeometry(&geometry), 0);
    EXPECT_EQ(geometry.u64TotalSectors, 0u);
    u8 sector[2352];
    // An empty drive that is open fails with a different code from a closed one, which gives 15.
    EXPECT_EQ(drive.ReadSectors(0, sector, 1), 1627);
    EXPECT_EQ(drive.ReadRawSectors(0, sector, 1), 1627);
}

TEST(CDRomIO, ClosedOrMissingDrive)
{
    UseDiscs();
    KCDRomIO drive;
    u8 sector[2352];
    std::string strText;
    u64 u64Value = 0;
    int bAudio = 0;
    // A drive that was never opened answers in three ways: reads give 15, description and geometry
    // give 4319, and the track calls return 0.
    EXPECT_EQ(drive.ReadSectors(0, sector, 1), 15);
    EXPECT_EQ(drive.ReadRawSectors(0, sector, 1), 15);
    EXPECT_EQ(drive.GetTrackCount(), 0);
    EXPECT_EQ(drive.GetTrackInfo(0, &u64Value, &u64Value, &bAudio), 0);
    EXPECT_EQ(drive.GetDescription(&strText), 4319);
    DiskGeometry geometry{};
    EXPECT_EQ(drive.GetGeometry(&geometry), 4319);

    EXPECT_EQ(drive.Open(DT_HARDDISK, 0), 87);
    EXPECT_FALSE(drive.IsOpen());
    // Index 3 is one past the three configured images. A failed Open leaves the drive closed, with
    // index -1.
    EXPECT_NE(drive.Open(DT_CDROM, 3), 0);
    EXPECT_FALSE(drive.IsOpen());
    EXPECT_EQ(drive.GetIndex(), -1);

    // Reopening closes first; after Close reads fail as closed.
    ASSERT_EQ(drive.Open(DT_CDROM, 0), 0);
    // Three tracks afterwards show that the second disc's contents have replaced the single track
    // of the first.
    ASSERT_EQ(drive.Open(DT_CDROM, 1), 0);
    EXPECT_EQ(drive.GetTrackCount(), 3);
    EXPECT_EQ(drive.Close(), 0);
    EXPECT_EQ(drive.ReadSectors(16, sector, 1), 15);
}

TEST(CDRomIO, DeviceManagerMakesCdDrives)
{
    UseDiscs();
    KDeviceManager manager;
    IDeviceIO* pDevice = manager.CreateDeviceIO(DT_CDROM);
    ASSERT_NE(pDevice, nullptr);
    ASSERT_EQ(pDevice->Open(DT_CDROM, 1), 0);
    // The manager hands out the general device interface, so the track calls are reached through a
    // checked cast to the CD interface.
    ICDRomIO* pCd = dynamic_cast<ICDRomIO*>(pDevice);
    ASSERT_NE(pCd, nullptr);
    EXPECT_EQ(pCd->GetTrackCount(), 3);
    // Given back through the same manager that made it; pCd refers to the same object and is not
    // used after this.
    EXPECT_EQ(manager.ReleaseDeviceIO(pDevice), 1);
}

TEST(CDRomIO, TracksWithPregapsMatchBchunk)
{
    // bchunk's split of single.bin is the oracle for the track contents.
    const std::string strDir = FixtureDir("cd_discs");
    // The data track's length is taken from the file, and the track positions below are written
    // relative to it.
    const u64 n = ReadFileBytes(strDir + "/data.iso", 0, 4 << 20).size() / 2048;
    struct Case
    {
        std::string strCue;
        std::vector<Track> tracks;
        std::vector<std::string> vecAudio;  // expected bytes of tracks 2 and 3, whole
        // Offsets are in bytes. 75 * 2352 = 176,400 skips the stored pregap, which is in the file
        // but not part of the track.
        std::vector<u64> vecAudioOffset;
    };
    // A second is 75 sectors. In the second disc, track 2 ends at n + 75 + 150 = n + 225, and a
    // pregap of 150 sectors puts track 3 at n + 375. Pregaps belong to no track: the data track
    // keeps its length n, though the next track starts 75 sectors after its end.
    const std::vector<Case> cases = {
        {"single.cue", {{0, n, 0}, {n + 75, 150, 1}, {n + 225, 75, 1}}, {"trk02.cdr", "trk03.cdr"}, {0, 0}},
        // Track 2 stores a 1 s pregap before INDEX 01; track 3 follows a 2 s
        // pregap that no file holds.
        {"multi.cue", {{0, n, 0}, {n + 75, 150, 1}, {n + 375, 75, 1}}, {"a1.raw", "a2.raw"}, {75 * 2352, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strCue);
        UseCdImages(strDir + "/" + c.strCue);
        KCDRomIO drive;
        ASSERT_EQ(drive.Open(DT_CDROM, 0), 0);
        ASSERT_EQ(drive.GetTrackCount(), 3);
        u64 u64Expected = 0;
        for (size_t i = 0; i < 3; ++i)
        {
            Track t{~0ull, ~0ull, -1};
            ASSERT_EQ(drive.GetTrackInfo(static_cast<int>(i), &t.u64Start, &t.u64Length, &t.bAudio), 1);
            EXPECT_EQ(t.u64Start, c.tracks[i].u64Start) << i;
            EXPECT_EQ(t.u64Length, c.tracks[i].u64Length) << i;
            EXPECT_EQ(t.bAudio, c.tracks[i].bAudio) << i;
            // Only the tracks' own lengths are added, so the pregaps must not count towards the
            // total.
            u64Expected += c.tracks[i].u64Length * (c.tracks[i].bAudio ? 2352 : 2048);
        }
        u64 u64Bytes = 0;
        EXPECT_EQ(drive.GetTotalTrackBytes(&u64Bytes), 1);
        EXPECT_EQ(u64Bytes, u64Expected);

        std::vector<u8> data(n * 2048);
        ASSERT_EQ(drive.ReadSectors(0, data.data(), static_cast<u32>(n)), 0);
        // The limit is far above the file's size, so the whole file is read and a difference in
        // length fails the comparison too.
        EXPECT_EQ(data, ReadFileBytes(strDir + "/trk01.iso", 0, 1 << 24));
        for (size_t i = 0; i < 2; ++i)
        {
            // Entry 0 is the data track, so audio file i belongs to entry i + 1.
            const Track& t = c.tracks[i + 1];
            std::vector<u8> raw(t.u64Length * 2352);
            ASSERT_EQ(drive.ReadRawSectors(t.u64Start, raw.data(), static_cast<u32>(t.u64Length)), 0);
            EXPECT_EQ(raw, ReadFileBytes(strDir + "/" + c.vecAudio[i], c.vecAudioOffset[i], raw.size())) << i;
        }
    }
}
