// Disc images as CD/DVD drives: the table, and the answers to READ
// CAPACITY, READ TOC, READ TRACK INFORMATION, READ(10) and READ CD, checked
// against the files the images were made from and against bchunk's split of
// the same images.
#include "platform/CdSector.h"
#include "platform/PlatformDevice.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace
{
// unique_ptr calls this only for a non-null handle, so a failed open closes nothing, and a handle
// is released even when an assertion leaves the test early.
struct DeviceCloser
{
    void operator()(PlatDevice* h) const { PlatCloseDevice(h); }
};
using Device = std::unique_ptr<PlatDevice, DeviceCloser>;

// A fatal assertion cannot be used in a function that returns a value, so a failed open is
// recorded here and yields an empty Device. Callers assert on that before using it.
Device OpenCd(int nIndex)
{
    HPLATDEVICE h = nullptr;
    const int status = PlatOpenDevice(("\\\\.\\CDROM" + std::to_string(nIndex)).c_str(), &h);
    EXPECT_EQ(status, 0) << nIndex;
    return Device(status == 0 ? h : nullptr);
}

std::string Fx(const std::string& strFile) { return FixtureFile("cd_discs", strFile); }

u32 DataSectors() { return static_cast<u32>(ReadFileBytes(Fx("data.iso")).size() / 2048); }

// SCSI answers are big-endian: the bytes 0, 0, 8, 0 read as 2048.
u32 BE32(const u8* p) { return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3]; }
u16 BE16(const u8* p) { return static_cast<u16>((p[0] << 8) | p[1]); }

// Holds the outcome of one command. The pass-through status tells whether the command was
// delivered; the sense bytes tell what the drive made of it.
struct Answer
{
    int nStatus = -1;
    std::vector<u8> data;
    std::vector<u8> sense;
    // Send fills the sense buffer with junk, so all zeros here means the call cleared it. With no
    // sense buffer the status alone decides.
    bool Good() const { return nStatus == 0 && std::count(sense.begin(), sense.end(), 0) == long(sense.size()); }
    // The key is the low half of byte 2. 0xFF marks a buffer too short to hold it and cannot be
    // mistaken for a key, which is at most 15.
    u8 Key() const { return sense.size() > 2 ? sense[2] & 0x0F : 0xFF; }
    u8 Asc() const { return sense.size() > 12 ? sense[12] : 0xFF; }
};

// Sends one command with a data buffer of nData bytes (plus guard bytes that
// must stay untouched) and an 18-byte sense buffer prefilled with junk.
Answer Send(HPLATDEVICE h, const std::vector<u8>& cdb, u32 nData, u32 nSense = 18)
{
    Answer a;
    // For nData = 8 the buffer has 40 bytes, of which the last 32 must still be 0xCC after the
    // call. Bytes inside the first 8 that remain 0xCC show how much was really transferred.
    std::vector<u8> buffer(nData + 32, 0xCC);
    a.sense.assign(nSense, 0xEE);
    // A sense size of 0 goes with a null pointer, which is how the tests ask for no sense at all.
    a.nStatus = PlatScsiPassThrough(h, cdb.data(), static_cast<u32>(cdb.size()), buffer.data(), nData,
                                    nSense ? a.sense.data() : nullptr, nSense, 60);
    EXPECT_EQ(std::count(buffer.begin() + nData, buffer.end(), 0xCC), 32) << "wrote past the buffer";
    // The guard is cut off, so data has exactly nData bytes whatever the command did, and callers
    // may index up to that size.
    buffer.resize(nData);
    a.data = std::move(buffer);
    return a;
}

std::vector<u8> ReadCapacity() { return {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }
// The allocation length is big-endian in bytes 7 and 8: 804 becomes 0x03, 0x24. That is room for
// the 4-byte header and 100 descriptors of 8 bytes.
std::vector<u8> ReadToc(u16 nAlloc, bool bMsf = false, u8 nStart = 0, u8 nFormat = 0)
{
    return {0x43, u8(bMsf ? 2 : 0), nFormat, 0, 0, 0, nStart, u8(nAlloc >> 8), u8(nAlloc), 0};
}
std::vector<u8> Read10(u32 nLba, u16 nCount)
{
    return {0x28, 0, u8(nLba >> 24), u8(nLba >> 16), u8(nLba >> 8), u8(nLba), 0, u8(nCount >> 8), u8(nCount), 0};
}
// The sector type sits in bits 2 to 4 of byte 1, so type 2 (Mode 1) is sent as 0x08; type 0
// accepts any sector. The default flags ask for the whole sector of 2,352 bytes. Unlike READ(10),
// the count has 24 bits and the command 12 bytes.
std::vector<u8> ReadCd(u32 nLba, u32 nCount, u8 nType = 0, u8 nFlags = 0xF8)
{
    return {0xBE, u8(nType << 2), u8(nLba >> 24), u8(nLba >> 16), u8(nLba >> 8), u8(nLba),
            u8(nCount >> 16), u8(nCount >> 8), u8(nCount), nFlags, 0, 0};
}
// nType says how nTrack is read: 1 as a track number, 0 as an LBA, 2 as a session number.
std::vector<u8> TrackInfo(u32 nTrack, u16 nAlloc = 296, u8 nType = 1)
{
    return {0x52, nType, u8(nTrack >> 24), u8(nTrack >> 16), u8(nTrack >> 8), u8(nTrack), 0, u8(nAlloc >> 8),
            u8(nAlloc), 0};
}

// For commands expected to succeed. A failure is recorded but does not stop the test, and the
// returned buffer still has nData bytes.
std::vector<u8> Data(HPLATDEVICE h, const std::vector<u8>& cdb, u32 nData)
{
    const Answer a = Send(h, cdb, nData);
    EXPECT_TRUE(a.Good()) << "key " << int(a.Key()) << " asc " << int(a.Asc());
    return a.data;
}

// Start and size are in sectors. A gap before a track belongs to neither its size nor its start,
// so tracks need not follow each other directly.
struct Track
{
    u8 nNumber;
    bool bAudio;
    u32 nStart;
    u32 nSize;
};

struct Disc
{
    const char* pszImage;
    std::vector<Track> tracks;
    // Also the LBA of the lead-out, one past the last sector.
    u32 nTotal;
};

// The discs of the fixture, with n the sectors of data.iso.
std::vector<Disc> Discs()
{
    // In multi.cue track 2 covers n + 75 to n + 224, the 150-sector gap runs to n + 374, and track
    // 3 covers n + 375 to n + 449, for a total of n + 450. single.cue has no gap before track 3,
    // so it ends 150 sectors sooner.
    const u32 n = DataSectors();
    return {
        {"data.iso", {{1, false, 0, n}}, n},
        {"data-g.iso", {{1, false, 0, static_cast<u32>(ReadFileBytes(Fx("data-g.iso")).size() / 2048)}},
         static_cast<u32>(ReadFileBytes(Fx("data-g.iso")).size() / 2048)},
        // a1.raw: 75 sectors of stored pregap then 150; a2.raw after a
        // 150-sector PREGAP that no file holds.
        {"multi.cue", {{1, false, 0, n}, {2, true, n + 75, 150}, {3, true, n + 375, 75}}, n + 450},
        {"single.cue", {{1, false, 0, n}, {2, true, n + 75, 150}, {3, true, n + 225, 75}}, n + 300},
        {"mode2.cue", {{1, false, 0, n}}, n},
    };
}

// The images are joined with colons in the order of Discs(), so the index of a disc there is also
// its CDROM number. An assertion that fails here leaves only this helper, not the calling test.
void UseAllDiscs()
{
    std::string images;
    for (const Disc& d : Discs())
        images += (images.empty() ? "" : ":") + Fx(d.pszImage);
    UseCdImages(images);
    ASSERT_EQ(PlatGetCdRomCount(), static_cast<int>(Discs().size()));
}
}  // namespace

TEST(CdImage, UnusableImagesAreLeftOutAndTheNextMovesUp)
{
    const std::string dir = TempDir("plat_cd_table");
    const std::string sub = dir + "/disc.iso";
    // A directory with an image's name must be passed over too.
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    const std::vector<std::string> images = {
        Fx("data.iso"),      dir + "/missing.iso", Fx("truncated.cue"), sub,          Fx("short.cue"),
        Fx("missing.cue"),   Fx("multi.cue"),      Fx("single.cue"),    Fx("empty.iso"),     Fx("upper.cue"),
    };
    std::string all;
    for (const std::string& s : images)
        all += (all.empty() ? "" : ":") + s;
    UseCdImages(all);
    // Five of the ten paths remain, in their given order. empty.iso stays in the table: it is a
    // drive without a disc, not a bad image.
    const std::vector<std::string> expected = {Fx("data.iso"), Fx("multi.cue"), Fx("single.cue"), Fx("empty.iso"),
                                               Fx("upper.cue")};
    ASSERT_EQ(PlatGetCdRomCount(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        PlatDeviceEntry e;
        ASSERT_EQ(PlatGetCdRomEntry(static_cast<int>(i), &e), 0);
        EXPECT_EQ(e.strPath, expected[i]);
        EXPECT_TRUE(e.bImage);
        EXPECT_EQ(e.nBytesPerSector, 2048u);
    }
    PlatDeviceEntry e;
    // Five entries are numbered 0 to 4, so 5 and -1 are the nearest indexes outside the table.
    EXPECT_NE(PlatGetCdRomEntry(5, &e), 0);
    EXPECT_NE(PlatGetCdRomEntry(-1, &e), 0);
    // Disc images are no disks.
    EXPECT_EQ(PlatGetDiskCount(), 0);
}

TEST(CdImage, CapacityContentsAndTrackInformation)
{
    UseAllDiscs();
    const std::vector<Disc> discs = Discs();
    for (size_t i = 0; i < discs.size(); ++i)
    {
        const Disc& disc = discs[i];
        SCOPED_TRACE(disc.pszImage);
        Device d = OpenCd(static_cast<int>(i));
        ASSERT_TRUE(d);

        const std::vector<u8> capacity = Data(d.get(), ReadCapacity(), 8);
        // READ CAPACITY reports the last LBA, not the number of sectors, hence the minus one.
        EXPECT_EQ(BE32(&capacity[0]), disc.nTotal - 1);
        EXPECT_EQ(BE32(&capacity[4]), 2048u);

        // The table of contents in LBA form: 4-byte header, one descriptor
        // per track, then the lead-out; the rest of the allocation zero.
        const std::vector<u8> toc = Data(d.get(), ReadToc(804), 804);
        // The extra descriptor is the lead-out.
        const size_t nDescriptors = disc.tracks.size() + 1;
        // The length field does not count its own two bytes. Three tracks give four descriptors
        // and a length of 34, though the answer takes 36 bytes.
        EXPECT_EQ(BE16(&toc[0]), 2 + 8 * nDescriptors);
        EXPECT_EQ(toc[2], 1);
        EXPECT_EQ(toc[3], disc.tracks.size());
        for (size_t t = 0; t < disc.tracks.size(); ++t)
        {
            const u8* p = &toc[4 + 8 * t];
            // The upper half of this byte is the ADR value 1; the lower half is the control field,
            // where 4 marks a data track and 0 audio.
            EXPECT_EQ(p[1], disc.tracks[t].bAudio ? 0x10 : 0x14) << t;
            EXPECT_EQ(p[2], disc.tracks[t].nNumber) << t;
            EXPECT_EQ(BE32(p + 4), disc.tracks[t].nStart) << t;
        }
        const u8* pLeadOut = &toc[4 + 8 * disc.tracks.size()];
        EXPECT_EQ(pLeadOut[2], 0xAA);
        EXPECT_EQ(BE32(pLeadOut + 4), disc.nTotal);
        // The sum covers what is left of the allocation: with three tracks, 804 - 4 - 32 = 768
        // zero bytes.
        EXPECT_EQ(std::count(toc.begin() + 4 + 8 * nDescriptors, toc.end(), 0),
                  static_cast<long>(804 - 4 - 8 * nDescriptors));

        // The same in MSF form: LBA + 150 as minute, second, frame.
        const std::vector<u8> msf = Data(d.get(), ReadToc(804, true), 804);
        for (size_t t = 0; t < nDescriptors; ++t)
        {
            const u32 nLba = t < disc.tracks.size() ? disc.tracks[t].nStart : disc.nTotal;
            const u8* p = &msf[4 + 8 * t];
            EXPECT_EQ(p[4], 0);
            // A minute has 60 * 75 = 4500 frames. LBA 0 becomes 150, that is 0 minutes, 2 seconds,
            // 0 frames.
            EXPECT_EQ(p[5] * 4500u + p[6] * 75u + p[7], nLba + 150) << t;
        }

        // From a starting track on, and the lead-out alone.
        if (disc.tracks.size() > 1)
        {
            const std::vector<u8> from2 = Data(d.get(), ReadToc(804, false, 2), 804);
            // Only track 1 drops out. On a three-track disc that leaves tracks 2 and 3 and the
            // lead-out, so the length is 26.
            EXPECT_EQ(BE16(&from2[0]), 2 + 8 * (nDescriptors - 1));
            EXPECT_EQ(from2[4 + 2], 2);
        }
        // 0xAA is the lead-out's own track number, so no other descriptor follows.
        const std::vector<u8> leadOut = Data(d.get(), ReadToc(804, false, 0xAA), 804);
        EXPECT_EQ(BE16(&leadOut[0]), 2 + 8);
        EXPECT_EQ(leadOut[4 + 2], 0xAA);

        for (const Track& t : disc.tracks)
        {
            SCOPED_TRACE(int(t.nNumber));
            const std::vector<u8> info = Data(d.get(), TrackInfo(t.nNumber), 296);
            // As in the table of contents, the length leaves out its own two bytes, so the record
            // has 36.
            EXPECT_EQ(BE16(&info[0]), 34);
            EXPECT_EQ(info[2], t.nNumber);
            EXPECT_EQ(info[5] & 0x0F, t.bAudio ? 0 : 4);
            EXPECT_EQ(BE32(&info[8]), t.nStart);
            EXPECT_EQ(BE32(&info[24]), t.nSize);
            // By an LBA inside the track.
            const std::vector<u8> byLba = Data(d.get(), TrackInfo(t.nStart + t.nSize - 1, 296, 0), 296);
            // The address asked for is the track's last sector, n + 224 for track 2 of multi.cue,
            // which catches an end that is off by one.
            EXPECT_EQ(byLba[2], t.nNumber);
        }

        u64 u64Length = 0;
        ASSERT_EQ(PlatGetLengthInfo(d.get(), &u64Length), 0);
        // Widening before the multiplication keeps the byte count from wrapping at 32 bits.
        EXPECT_EQ(u64Length, u64(disc.nTotal) * 2048);
        PlatDiskGeometry g{};
        ASSERT_EQ(PlatGetDriveGeometry(d.get(), &g), 0);
        EXPECT_EQ(g.BytesPerSector, 2048u);
        EXPECT_EQ(g.SectorsPerTrack, 32u);
        EXPECT_EQ(g.TracksPerCylinder, 64u);
        // 32 sectors times 64 tracks make 2048 sectors per cylinder. A partial cylinder is
        // dropped, so a smaller disc has 0.
        EXPECT_EQ(g.Cylinders, disc.nTotal / 2048u);
        // The nines make sure that a zero sum below comes from the call and not from the initial
        // values.
        PlatScsiAddress address{0, 9, 9, 9, 9};
        ASSERT_EQ(PlatGetScsiAddress(d.get(), &address), 0);
        EXPECT_EQ(address.Length, sizeof address);
        EXPECT_EQ(address.PathId + address.TargetId + address.Lun + address.PortNumber, 0);
    }
}

TEST(CdImage, UserDataAndRawSectorsMatchBchunk)
{
    UseAllDiscs();
    const u32 n = DataSectors();
    const std::vector<u8> iso = ReadFileBytes(Fx("data.iso"));
    ASSERT_EQ(ReadFileBytes(Fx("trk01.iso")), iso);  // bchunk agrees with xorriso
    ASSERT_EQ(ReadFileBytes(Fx("m2-01.iso")), iso);
    // bchunk's audio files hold bare sectors of 2,352 bytes, so their sizes confirm the track
    // lengths in Discs() before the contents are compared.
    const std::vector<u8> audio2 = ReadFileBytes(Fx("trk02.cdr"));
    const std::vector<u8> audio3 = ReadFileBytes(Fx("trk03.cdr"));
    ASSERT_EQ(audio2.size(), 150u * 2352);
    ASSERT_EQ(audio3.size(), 75u * 2352);

    const std::vector<Disc> discs = Discs();
    for (size_t i = 0; i < discs.size(); ++i)
    {
        const Disc& disc = discs[i];
        // This image is described by its own size, not that of data.iso, so the comparisons below
        // do not apply to it.
        if (disc.pszImage == std::string("data-g.iso"))
            continue;
        SCOPED_TRACE(disc.pszImage);
        Device d = OpenCd(static_cast<int>(i));
        ASSERT_TRUE(d);
        // READ(10) of the whole data track in one command, and in pieces.
        EXPECT_EQ(Data(d.get(), Read10(0, static_cast<u16>(n)), n * 2048), iso);
        // Three sectors from the middle of the track: bytes 34816 to 40959 of the image.
        EXPECT_EQ(Data(d.get(), Read10(17, 3), 3 * 2048), std::vector<u8>(iso.begin() + 17 * 2048,
                                                                            iso.begin() + 20 * 2048));
        // The same bytes through the ordinary read of the drive, unaligned too.
        std::vector<u8> cooked(iso.size() + 4096);
        u32 nRead = 0;
        // Only a disc with a single track can be read past its data this way. On the others audio
        // follows, and the read would fail instead of coming back short.
        if (disc.tracks.size() == 1)
        {
            // Past the end of the disc: a short count.
            ASSERT_EQ(PlatReadAt(d.get(), 0, cooked.data(), static_cast<u32>(cooked.size()), &nRead), 0);
            EXPECT_EQ(nRead, iso.size());
            EXPECT_EQ(std::vector<u8>(cooked.begin(), cooked.begin() + nRead), iso);
            // A read that starts exactly at the end is no error; it returns zero bytes.
            ASSERT_EQ(PlatReadAt(d.get(), iso.size(), cooked.data(), 10, &nRead), 0);
            EXPECT_EQ(nRead, 0u);
        }
        // Bytes 1000 to 5999 begin inside sector 0 and end inside sector 2, so neither edge falls
        // on a sector boundary.
        ASSERT_EQ(PlatReadAt(d.get(), 1000, cooked.data(), 5000, &nRead), 0);
        EXPECT_EQ(nRead, 5000u);
        EXPECT_EQ(memcmp(cooked.data(), iso.data() + 1000, 5000), 0);

        // These are multi.cue and single.cue. Track 2 is read as any sector type and track 3 as
        // CD-DA, and both must give raw audio. The last read takes two sectors from n - 1, so its
        // second one is already past the data track.
        if (disc.tracks.size() == 3)
        {
            // Raw audio of tracks 2 and 3 as bchunk writes it.
            EXPECT_EQ(Data(d.get(), ReadCd(disc.tracks[1].nStart, 150), 150 * 2352), audio2);
            EXPECT_EQ(Data(d.get(), ReadCd(disc.tracks[2].nStart, 75, 1), 75 * 2352), audio3);
            // The ordinary read stops at audio.
            EXPECT_NE(PlatReadAt(d.get(), u64(n - 1) * 2048, cooked.data(), 4096, &nRead), 0);
        }
    }
}

TEST(CdImage, RawDataSectors)
{
    // The order here fixes the drive numbers opened below: 0, 1 and 2.
    UseCdImages(Fx("multi.cue") + ":" + Fx("single.cue") + ":" + Fx("mode2.cue"));
    const u32 n = DataSectors();
    const std::vector<u8> single = ReadFileBytes(Fx("single.bin"));
    const std::vector<u8> mode2 = ReadFileBytes(Fx("mode2.bin"));
    Device multiCue = OpenCd(0), singleCue = OpenCd(1), mode2Cue = OpenCd(2);
    ASSERT_TRUE(multiCue && singleCue && mode2Cue);

    // Stored raw sectors come back as stored.
    EXPECT_EQ(Data(singleCue.get(), ReadCd(0, n), n * 2352), std::vector<u8>(single.begin(), single.begin() + n * 2352));
    // Sector type 4 is Mode 2 Form 1. The n sectors make up the whole of mode2.bin, so the files
    // are compared from end to end.
    EXPECT_EQ(Data(mode2Cue.get(), ReadCd(0, n, 4), n * 2352), mode2);

    // Sectors of a 2,048-byte track are built: sync, header and user data as
    // the raw image has them, then a real EDC and ECC.
    const std::vector<u8> built = Data(multiCue.get(), ReadCd(0, n, 2), n * 2352);
    for (u32 lba = 0; lba < n; ++lba)
    {
        const u8* p = built.data() + lba * 2352;
        // The first 2064 bytes are 12 of sync, 4 of header and 2048 of user data. The header holds
        // the sector's address, so each sector is compared with the one at the same LBA.
        ASSERT_EQ(memcmp(p, single.data() + lba * 2352, 2064), 0) << lba;
        u8 expected[2352];
        // User data starts at byte 16 of the raw sector. Building a sector from it must give the
        // drive's answer in full, including the error correction at the end.
        CdBuildMode1Sector(lba, single.data() + lba * 2352 + 16, expected);
        ASSERT_EQ(memcmp(p, expected, 2352), 0) << lba;
        // The EDC covers the 0x810 bytes before it and is stored little-endian, unlike the fields
        // of SCSI answers.
        ASSERT_EQ(CdEdc(p, 0x810), u32(p[0x810]) | (u32(p[0x811]) << 8) | (u32(p[0x812]) << 16) |
                                         (u32(p[0x813]) << 24));
    }

    // The PREGAP of track 3 is not in any file: silence.
    const std::vector<u8> gap = Data(multiCue.get(), ReadCd(n + 225, 150), 150 * 2352);
    // The gap runs from the end of track 2 at n + 225 up to the start of track 3 at n + 375.
    // Silence is all zero bytes.
    EXPECT_EQ(std::count(gap.begin(), gap.end(), 0), static_cast<long>(gap.size()));
    // The stored pregap of track 2 is the start of a1.raw.
    EXPECT_EQ(Data(multiCue.get(), ReadCd(n, 75), 75 * 2352), ReadFileBytes(Fx("a1.raw"), 0, 75 * 2352));
}

TEST(CdImage, BadRequestsGetIllegalRequestSense)
{
    UseCdImages(Fx("multi.cue"));
    const u32 n = DataSectors();
    const u32 total = n + 450;
    Device d = OpenCd(0);
    ASSERT_TRUE(d);
    // One refused command: its bytes, the room offered for data and the additional sense code the
    // drive must answer with.
    struct Case
    {
        const char* pszName;
        std::vector<u8> cdb;
        u32 nData;
        u8 nAsc;
    };
    // The codes are 0x20 for an unsupported command, 0x21 for an address out of range, 0x24 for a
    // bad field in the command and 0x64 for a sector type that does not fit the track. LBA
    // 0xFFFFFFFF with a count of 1 would wrap to 0 in a 32-bit sum, so a range check done that way
    // would let it through. n + 100 lies inside track 2, and the read from n - 1 starts in data
    // but crosses into audio.
    const std::vector<Case> cases = {
        {"WRITE(10)", {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 2048, 0x20},
        {"an unknown command", {0xFF, 0, 0, 0, 0, 0}, 16, 0x20},
        {"READ(10) past the end", Read10(total, 1), 2048, 0x21},
        {"READ(10) running off the end", Read10(total - 1, 2), 4096, 0x21},
        {"READ(10) far past the end", Read10(0xFFFFFFFF, 1), 2048, 0x21},
        {"READ(10) of audio", Read10(n + 100, 1), 2048, 0x64},
        {"READ(10) into audio", Read10(n - 1, 2), 4096, 0x64},
        {"READ CD past the end", ReadCd(total, 1), 2352, 0x21},
        {"READ CD of audio as Mode 1", ReadCd(n + 100, 1, 2), 2352, 0x64},
        {"READ CD of data as CD-DA", ReadCd(0, 1, 1), 2352, 0x64},
        {"READ CD of data as Mode 2", ReadCd(0, 1, 3), 2352, 0x64},
        {"READ CD of a reserved sector type", ReadCd(0, 1, 6), 2352, 0x24},
        {"READ CD of user data only", ReadCd(0, 1, 0, 0x10), 2352, 0x24},
        {"READ CD with subchannel data", {0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8, 1, 0}, 2352, 0x24},
        {"READ CD in a 10-byte CDB", {0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8}, 2352, 0x24},
        {"READ TOC format 2", ReadToc(804, false, 0, 2), 804, 0x24},
        {"READ TOC from track 4", ReadToc(804, false, 4), 804, 0x24},
        {"READ TRACK INFORMATION of track 0", TrackInfo(0), 296, 0x24},
        {"READ TRACK INFORMATION of track 4", TrackInfo(4), 296, 0x24},
        {"READ TRACK INFORMATION by session", TrackInfo(1, 296, 2), 296, 0x24},
        {"READ TRACK INFORMATION past the end", TrackInfo(total, 296, 0), 296, 0x21},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const Answer a = Send(d.get(), c.cdb, c.nData);
        EXPECT_EQ(a.nStatus, 0);  // delivered; the drive said no
        // 0x70 marks current sense data in the fixed format.
        EXPECT_EQ(a.sense[0], 0x70);
        EXPECT_EQ(a.Key(), 5);
        // The additional length counts the bytes after byte 7, so 8 + 10 gives the 18 bytes of
        // sense that Send makes room for.
        EXPECT_EQ(a.sense[7], 10);
        EXPECT_EQ(a.Asc(), c.nAsc);
        EXPECT_EQ(a.sense[13], 0);
        // Nothing was transferred.
        EXPECT_EQ(std::count(a.data.begin(), a.data.end(), 0xCC), static_cast<long>(a.data.size()));
    }
    // Success clears the sense bytes.
    EXPECT_TRUE(Send(d.get(), Read10(0, 1), 2048).Good());
    // A command without data still gets a valid pointer, because Send's buffer always has its
    // guard bytes.
    EXPECT_TRUE(Send(d.get(), {0, 0, 0, 0, 0, 0}, 0).Good());  // TEST UNIT READY
    // A zero count is no transfer and no error.
    EXPECT_TRUE(Send(d.get(), Read10(total + 5, 0), 16).Good());
}

TEST(CdImage, TransfersStayWithinTheCallersBuffer)
{
    UseCdImages(Fx("multi.cue"));
    const u32 n = DataSectors();
    Device d = OpenCd(0);
    ASSERT_TRUE(d);
    const std::vector<u8> iso = ReadFileBytes(Fx("data.iso"));

    // Send() checks the guard bytes after each buffer.
    const Answer r10 = Send(d.get(), Read10(0, 4), 3000);
    // Four sectors would be 8192 bytes, but only 3000 fit. The transfer is cut inside the second
    // sector and still counts as success.
    EXPECT_TRUE(r10.Good());
    EXPECT_EQ(memcmp(r10.data.data(), iso.data(), 3000), 0);
    // Here not even one raw sector fits. LBA n is the first sector of the stored pregap, hence the
    // start of a1.raw.
    const Answer raw = Send(d.get(), ReadCd(n, 3), 100);
    EXPECT_TRUE(raw.Good());
    EXPECT_EQ(raw.data, ReadFileBytes(Fx("a1.raw"), 0, 100));
    // The cut falls 7 bytes into the second sector.
    EXPECT_TRUE(Send(d.get(), ReadCd(0, 3), 2352 + 7).Good());
    EXPECT_TRUE(Send(d.get(), ReadCapacity(), 5).Good());
    EXPECT_TRUE(Send(d.get(), TrackInfo(1), 10).Good());
    // Room for the header and the first descriptor only.
    EXPECT_TRUE(Send(d.get(), ReadToc(804), 12).Good());
    // The allocation length bounds the answer too.
    const Answer toc4 = Send(d.get(), ReadToc(4), 804);
    EXPECT_TRUE(toc4.Good());
    EXPECT_EQ(toc4.data[3], 3);
    // The buffer has 804 bytes, but the command allows 4, so the other 800 keep their fill. The
    // smaller of the two limits wins.
    EXPECT_EQ(std::count(toc4.data.begin() + 4, toc4.data.end(), 0xCC), 800);
    const Answer info12 = Send(d.get(), TrackInfo(2, 12), 296);
    // The start address takes bytes 8 to 11, the last ones that an allocation of 12 still covers.
    EXPECT_EQ(BE32(&info12.data[8]), n + 75);
    EXPECT_EQ(std::count(info12.data.begin() + 12, info12.data.end(), 0xCC), 296 - 12);

    // Sense buffers of any size: a short one gets the start of the sense.
    const Answer shortSense = Send(d.get(), Read10(n + 460, 1), 2048, 3);
    // LBA n + 460 lies beyond the total of n + 450, so each of these reads fails with 0x21.
    EXPECT_EQ(shortSense.nStatus, 0);
    EXPECT_EQ(shortSense.sense, (std::vector<u8>{0x70, 0, 5}));
    const Answer longSense = Send(d.get(), Read10(n + 460, 1), 2048, 32);
    EXPECT_EQ(longSense.Asc(), 0x21);
    // Sense data is 18 bytes long. The 14 bytes after it must be zeroed rather than left with the
    // junk from Send.
    EXPECT_EQ(std::count(longSense.sense.begin() + 18, longSense.sense.end(), 0), 14);
    // Without room for sense a failed command reports a status instead.
    EXPECT_NE(Send(d.get(), Read10(n + 460, 1), 2048, 0).nStatus, 0);
    // The same call with a valid address succeeds, so the missing sense buffer alone is no error.
    EXPECT_EQ(Send(d.get(), Read10(0, 1), 2048, 0).nStatus, 0);

    // Malformed requests are not delivered at all.
    u8 data[16];
    u8 sense[18];
    // The array has 17 bytes so that the call with the oversized length stays inside it. The
    // command itself is a plain READ CAPACITY.
    const u8 cdb[17] = {0x25};
    // Each call spoils one argument: a length of 0, a length of 17, no command, no data buffer, no
    // sense buffer, no device. The null buffers come with a nonzero size, which sets them apart
    // from the accepted call with a sense size of 0.
    EXPECT_NE(PlatScsiPassThrough(d.get(), cdb, 0, data, sizeof data, sense, sizeof sense, 4), 0);
    EXPECT_NE(PlatScsiPassThrough(d.get(), cdb, 17, data, sizeof data, sense, sizeof sense, 4), 0);
    EXPECT_NE(PlatScsiPassThrough(d.get(), nullptr, 10, data, sizeof data, sense, sizeof sense, 4), 0);
    EXPECT_NE(PlatScsiPassThrough(d.get(), cdb, 10, nullptr, sizeof data, sense, sizeof sense, 4), 0);
    EXPECT_NE(PlatScsiPassThrough(d.get(), cdb, 10, data, sizeof data, nullptr, sizeof sense, 4), 0);
    EXPECT_NE(PlatScsiPassThrough(nullptr, cdb, 10, data, sizeof data, sense, sizeof sense, 4), 0);
}

TEST(CdImage, EmptyDriveIsNotReady)
{
    UseCdImages(Fx("empty.iso"));
    // An empty image still counts as a drive, and it can be opened like one with a disc.
    ASSERT_EQ(PlatGetCdRomCount(), 1);
    Device d = OpenCd(0);
    ASSERT_TRUE(d);
    const std::vector<std::vector<u8>> commands = {
        ReadCapacity(), ReadToc(804), Read10(0, 1), ReadCd(0, 1), TrackInfo(1), {0, 0, 0, 0, 0, 0},
    };
    for (const std::vector<u8>& cdb : commands)
    {
        SCOPED_TRACE(int(cdb[0]));
        const Answer a = Send(d.get(), cdb, 2352);
        EXPECT_EQ(a.nStatus, 0);
        EXPECT_EQ(a.sense[0], 0x70);
        // Key 2 is "not ready" and code 0x3A "medium not present". The same pair is expected for
        // each command in the list, and no data may be written.
        EXPECT_EQ(a.Key(), 2);
        EXPECT_EQ(a.Asc(), 0x3A);
        EXPECT_EQ(std::count(a.data.begin(), a.data.end(), 0xCC), 2352);
    }
    // An unsupported command is refused as such even without a disc, so the command code is
    // checked before the medium.
    EXPECT_EQ(Send(d.get(), {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 16).Asc(), 0x20);
    // The length, and the read count below, start at 1, so a zero can only come from the call.
    u64 u64Length = 1;
    ASSERT_EQ(PlatGetLengthInfo(d.get(), &u64Length), 0);
    EXPECT_EQ(u64Length, 0u);
    PlatDiskGeometry g{};
    ASSERT_EQ(PlatGetDriveGeometry(d.get(), &g), 0);
    EXPECT_EQ(g.Cylinders, 0u);
    EXPECT_EQ(g.BytesPerSector, 2048u);
    u8 buffer[2048];
    u32 nRead = 1;
    // The ordinary read treats the empty drive as a disc of length 0: success with no bytes, where
    // READ(10) reports an error.
    EXPECT_EQ(PlatReadAt(d.get(), 0, buffer, sizeof buffer, &nRead), 0);
    EXPECT_EQ(nRead, 0u);
    PlatScsiAddress address{};
    EXPECT_EQ(PlatGetScsiAddress(d.get(), &address), 0);
}

TEST(CdImage, StorageDescriptorNamesTheImage)
{
    UseCdImages(Fx("single.cue"));
    Device d = OpenCd(0);
    ASSERT_TRUE(d);
    std::vector<u8> buffer(10240);
    ASSERT_EQ(PlatQueryStorageProperty(d.get(), buffer.data(), static_cast<u32>(buffer.size())), 0);
    // The offset of the product name is little-endian, as the descriptor is a Windows structure
    // and not a SCSI answer. The name found there is the file name without its directory.
    const u32 nProduct = buffer[16] | (buffer[17] << 8);
    // A vendor offset of 0 means that there is no vendor string.
    EXPECT_EQ(buffer[12] | buffer[13], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data() + nProduct), "single.cue");
    EXPECT_EQ(buffer[28], PLAT_BUS_UNKNOWN);
}

TEST(CdImage, ReadingLeavesTheImageFilesUntouched)
{
    const std::vector<std::string> files = {"single.bin", "single.cue", "data.iso", "a1.raw", "a2.raw", "multi.cue"};
    std::vector<std::vector<u8>> before;
    // Taken before the drives are set up, so the later comparison also covers whatever opening an
    // image does.
    std::vector<struct stat> statsBefore;
    for (const std::string& f : files)
    {
        before.push_back(ReadFileBytes(Fx(f)));
        struct stat st;
        ASSERT_EQ(stat(Fx(f).c_str(), &st), 0);
        statsBefore.push_back(st);
    }
    UseCdImages(Fx("single.cue") + ":" + Fx("multi.cue"));
    for (int nIndex : {0, 1})
    {
        Device d = OpenCd(nIndex);
        ASSERT_TRUE(d);
        const std::vector<u8> capacity = Data(d.get(), ReadCapacity(), 8);
        // The capacity gives the last LBA, so one is added to get the count.
        const u32 nTotal = BE32(&capacity[0]) + 1;
        // Reads the whole disc, gaps included, in steps of 100 sectors. The last step asks only
        // for what remains, as a request past the end would be refused; its buffer is simply
        // larger than the answer.
        for (u32 lba = 0; lba < nTotal; lba += 100)
            Data(d.get(), ReadCd(lba, std::min(100u, nTotal - lba)), 100 * 2352);
    }
    for (size_t i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(ReadFileBytes(Fx(files[i])), before[i]);
        struct stat st;
        ASSERT_EQ(stat(Fx(files[i]).c_str(), &st), 0);
        // Equal contents would not reveal a file rewritten with the same bytes, but its
        // modification time would. Access times are left out, since reading may change them.
        EXPECT_EQ(st.st_mtim.tv_sec, statsBefore[i].st_mtim.tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, statsBefore[i].st_mtim.tv_nsec);
    }
}
