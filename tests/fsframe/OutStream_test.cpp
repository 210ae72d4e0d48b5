/*
 * Checks reading, seeking and naming on two kinds of stream: KOutStream, which maps file offsets
 * through a list of sector runs onto a volume, and KNtfsResidentDataStream, which serves bytes
 * handed to it by SetData. An in-memory volume supplies the expected contents, counts the reads
 * and sectors it serves, and can be told to fail. Most read tests build a fresh stream, seek,
 * read, then compare the result code, the byte count and the bytes. The two kinds share their seek
 * rules but report a read past the end differently, so their read tables are separate.
 */
#include "fsframe/OutStream.h"

#include "fsframe/FileNodeHeader.h"
#include "tests/fsframe/MemoryVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr u32 BPS = 512;

// Value-initialisation zeroes the fields not set here. Only the pointer to the name is stored, so
// the caller's text must outlive the use of the record.
tagFileNodeHeader MakeRecord(u64 u64Size, char* pszName = nullptr)
{
    tagFileNodeHeader record{};
    record.pszName = pszName;
    record.u64Size = u64Size;
    return record;
}

// The record dies when this returns, and callers mostly pass temporary runs, so the tests depend
// on the stream keeping its own copy of what it needs from both. The volume is passed by pointer
// and has to outlive the stream, which is why tests declare it first.
std::unique_ptr<KOutStream> MakeStream(KMemoryVolume* pVolume, u64 u64Size, const StreamVector& runs)
{
    const tagFileNodeHeader record = MakeRecord(u64Size);
    auto pStream = std::make_unique<KOutStream>(&record, pVolume);
    pStream->SetRuns(&runs);
    return pStream;
}

// Each entry is a start sector and a sector count, listed in file order. With 512-byte sectors
// {10, 2} covers sectors 10 and 11, that is 1,024 bytes of the file.
StreamVector Runs(std::initializer_list<tagStreamBlock> list)
{
    StreamVector runs;
    runs.assign(list);
    return runs;
}

// The file that the runs {4,2}, hole of 1, {20,3} describe.
std::vector<u8> HoleFileContents(const KMemoryVolume& volume)
{
    // Offsets 0 to 1023 come from sectors 4 and 5, 1024 to 1535 are zeros, and 1536 to 3071 come
    // from sectors 20 to 22, giving 3,072 bytes.
    std::vector<u8> v = volume.Expected(4, 2 * BPS);
    v.insert(v.end(), BPS, 0);
    const std::vector<u8> tail = volume.Expected(20, 3 * BPS);
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}
}  // namespace

TEST(OutStream, FileShorterThanItsRunEndsAtTheSize)
{
    KMemoryVolume volume(BPS, 64);
    // The run holds 1,024 bytes, so 24 bytes of its second sector lie past the file and must not
    // reach the caller.
    auto pStream = MakeStream(&volume, 1000, Runs({{10, 2}}));
    std::vector<u8> buffer(4096, 0xEE);
    u64 u64Done = 0;
    // Asking for 4,096 bytes still gives STREAM_DONE: the request is cut to the file size, and
    // reaching that size is no shortfall.
    EXPECT_EQ(STREAM_DONE, pStream->Read(buffer.data(), buffer.size(), &u64Done));
    EXPECT_EQ(1000u, u64Done);
    EXPECT_EQ(volume.Expected(10, 1000), std::vector<u8>(buffer.begin(), buffer.begin() + 1000));
    EXPECT_EQ(0xEE, buffer[1000]);  // nothing written past the file
    // The position now equals the size, so nothing can be read, and the count is reset instead of
    // keeping the earlier 1000.
    EXPECT_EQ(STREAM_ERROR, pStream->Read(buffer.data(), buffer.size(), &u64Done));
    EXPECT_EQ(0u, u64Done);
}

TEST(OutStream, ReadsAcrossRunsAndHoles)
{
    KMemoryVolume volume(BPS, 64);
    const std::vector<u8> file = HoleFileContents(volume);
    struct Case
    {
        u64 u64Start;
        u64 u64Count;
        int nResult;
        u64 u64Done;
    } cases[] = {
        {0, 3072, STREAM_DONE, 3072},    // the whole file
        {1000, 600, STREAM_DONE, 600},   // data run into the hole
        {1100, 100, STREAM_DONE, 100},   // inside the hole
        {1530, 100, STREAM_DONE, 100},   // hole into the last run
        {1000, 1500, STREAM_DONE, 1500}, // over the whole hole
        {3000, 500, STREAM_DONE, 72},    // past the end: shorter done
        {3071, 1, STREAM_DONE, 1},       // the last byte
        {3072, 1, STREAM_ERROR, 0},      // at the end
    };
    // Start 1000 with count 1500 takes 24 bytes from the first run, 512 zeros from the hole and
    // 964 bytes from the last run. Start 3000 with count 500 has only 72 bytes left before 3072.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "start " << c.u64Start << " count " << c.u64Count);
        auto pStream = MakeStream(&volume, file.size(), Runs({{4, 2}, {STREAM_HOLE, 1}, {20, 3}}));
        ASSERT_EQ(STREAM_DONE, pStream->Seek(STREAM_SEEK_SET, static_cast<i64>(c.u64Start), nullptr));
        std::vector<u8> buffer(c.u64Count, 0xEE);
        // The preset 99 shows that Read stores a count even when it fails.
        u64 u64Done = 99;
        EXPECT_EQ(c.nResult, pStream->Read(buffer.data(), c.u64Count, &u64Done));
        // This has to stop the test on a mismatch, because the comparison below uses the count as
        // an iterator offset.
        ASSERT_EQ(c.u64Done, u64Done);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + u64Done, file.begin() + c.u64Start));
        u64 u64Position = 0;
        pStream->Seek(STREAM_SEEK_CUR, 0, &u64Position);
        EXPECT_EQ(c.u64Start + c.u64Done, u64Position);
    }
}

TEST(OutStream, SmallSequentialReadsAndBackwardSeeksFollowTheRunCursor)
{
    KMemoryVolume volume(BPS, 64);
    const std::vector<u8> file = HoleFileContents(volume);
    // The empty run {0, 0} adds no bytes, so the stream must step over it and yield the same file
    // as without it.
    auto pStream = MakeStream(&volume, file.size(), Runs({{4, 2}, {0, 0}, {STREAM_HOLE, 1}, {20, 3}}));
    std::vector<u8> all;
    // A piece of 97 bytes does not divide a sector, so reads straddle sector and run borders. The
    // 3,072 bytes take 31 full pieces and one of 65; the next read fails at the end and stops the
    // loop.
    u8 piece[97];
    u64 u64Done = 0;
    while (pStream->Read(piece, sizeof(piece), &u64Done) == STREAM_DONE && u64Done > 0)
        all.insert(all.end(), piece, piece + u64Done);
    EXPECT_EQ(file, all);

    // Jump backwards and forwards over run boundaries.
    for (u64 u64Start : {2600ULL, 10ULL, 1700ULL, 1023ULL, 0ULL, 2047ULL})
    {
        // Offset 1023 is the last byte of the first run, so its 20 bytes are one data byte and 19
        // zeros. Offset 2047 is the last byte of sector 20 and continues into sector 21.
        ASSERT_EQ(STREAM_DONE, pStream->Seek(STREAM_SEEK_SET, static_cast<i64>(u64Start), nullptr));
        ASSERT_EQ(STREAM_DONE, pStream->Read(piece, 20, &u64Done));
        EXPECT_TRUE(std::equal(piece, piece + 20, file.begin() + u64Start)) << u64Start;
    }
}

TEST(OutStream, RunsShorterThanTheSizeEndWithWhatWasRead)
{
    KMemoryVolume volume(BPS, 64);
    auto pStream = MakeStream(&volume, 2000, Runs({{4, 2}}));
    std::vector<u8> buffer(4096);
    u64 u64Done = 0;
    ASSERT_EQ(STREAM_DONE, pStream->Seek(STREAM_SEEK_SET, 500, nullptr));
    // The size promises 2,000 bytes but the run ends at 1024, leaving 1024 - 500 = 524. STREAM_END
    // marks this shortfall, unlike the STREAM_DONE of a read cut at the file size.
    EXPECT_EQ(STREAM_END, pStream->Read(buffer.data(), buffer.size(), &u64Done));
    EXPECT_EQ(524u, u64Done);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 524, volume.Expected(4, 1024).begin() + 500));
    // The position now lies beyond the runs but below the size.
    EXPECT_EQ(STREAM_ERROR, pStream->Read(buffer.data(), buffer.size(), &u64Done));
    EXPECT_EQ(0u, u64Done);

    // With no runs at all not one byte can be delivered, which is STREAM_ERROR and not STREAM_END.
    auto pEmpty = MakeStream(&volume, 100, StreamVector());
    EXPECT_EQ(STREAM_ERROR, pEmpty->Read(buffer.data(), 10, &u64Done));
}

TEST(OutStream, ReadsOnlyTheSectorsThatCoverTheRequest)
{
    KMemoryVolume volume(BPS, 64);
    struct Case
    {
        u64 u64Start;
        u64 u64Count;
        u64 u64Sectors;
        int nReads;           // small pieces take one volume read
    } cases[] = {
        {100, 300, 1, 1},        // inside one sector
        {500, 100, 2, 1},        // across one sector boundary
        {512, 512, 1, 1},        // exactly one sector
        {3 * 512 + 1, 511, 1, 1},// the rest of a sector
        {3 * 512 + 1, 512, 2, 1},
        {0, 4096, 8, 1},         // the whole run
        {1, 4095, 8, 1},
        {0, 4095, 8, 1},         // whole sectors and a tail
        {4000, 1000, 1, 1},      // cut at the end of the file
    };
    // A request at 1537 for 511 bytes ends at 2047 inside sector 3 of the file; one byte more
    // touches sector 4, hence two sectors. The request at 4000 is cut to 96 bytes, all in the last
    // sector.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "start " << c.u64Start << " count " << c.u64Count);
        auto pStream = MakeStream(&volume, 4096, Runs({{10, 8}}));
        ASSERT_EQ(STREAM_DONE, pStream->Seek(STREAM_SEEK_SET, static_cast<i64>(c.u64Start), nullptr));
        volume.ResetCounters();
        std::vector<u8> buffer(c.u64Count);
        u64 u64Done = 0;
        EXPECT_EQ(STREAM_DONE, pStream->Read(buffer.data(), c.u64Count, &u64Done));
        EXPECT_EQ(c.u64Sectors, volume.u64SectorsServed);
        EXPECT_EQ(c.nReads, volume.nReads);
        const std::vector<u8> expected = volume.Expected(10, 4096);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + u64Done, expected.begin() + c.u64Start));
    }
    // A larger piece with a tail: its whole sectors straight into the
    // caller's buffer, the tail sector apart.
    const u64 u64Size = KOutStream::SMALL_PIECE_BYTES * 2 + 100;
    // Rounds up so that the partly used last sector belongs to the run. The volume gets one sector
    // more because the run starts at sector 1.
    const u32 nSectors = static_cast<u32>((u64Size + BPS - 1) / BPS);
    KMemoryVolume large(BPS, nSectors + 1);
    auto pStream = MakeStream(&large, u64Size, Runs({{1, nSectors}}));
    std::vector<u8> buffer(u64Size);
    u64 u64Done = 0;
    large.ResetCounters();
    EXPECT_EQ(STREAM_DONE, pStream->Read(buffer.data(), u64Size, &u64Done));
    EXPECT_EQ(u64Size, u64Done);
    EXPECT_EQ(2, large.nReads);
    // Together with the two reads, this shows that no sector is fetched twice.
    EXPECT_EQ(nSectors, large.u64SectorsServed);
    const std::vector<u8> expected = large.Expected(1, u64Size);
    EXPECT_EQ(expected, buffer);
}

TEST(OutStream, LargeReadsLoopInBoundedVolumeReads)
{
    const u64 u64Sectors = 5000;
    KMemoryVolume volume(BPS, u64Sectors + 1);
    const u32 nMaxSectors = KOutStream::MAX_READ_BYTES / BPS;
    // Start 0 is sector-aligned; start 1 makes the first sector a partial one.
    for (u64 u64Start : {0ULL, 1ULL})
    {
        SCOPED_TRACE(u64Start);
        auto pStream = MakeStream(&volume, u64Sectors * BPS, Runs({{1, static_cast<u32>(u64Sectors)}}));
        ASSERT_EQ(STREAM_DONE, pStream->Seek(STREAM_SEEK_SET, static_cast<i64>(u64Start), nullptr));
        volume.ResetCounters();
        std::vector<u8> buffer(u64Sectors * BPS);
        u64 u64Done = 0;
        EXPECT_EQ(STREAM_DONE, pStream->Read(buffer.data(), buffer.size(), &u64Done));
        // From start 1 the stream delivers 2,559,999 bytes, one less than the buffer holds, yet
        // still needs all 5,000 sectors, each served once.
        EXPECT_EQ(u64Sectors * BPS - u64Start, u64Done);
        EXPECT_EQ(u64Sectors, volume.u64SectorsServed);
        for (u32 n : volume.vecReadSizes)
            EXPECT_LE(n, nMaxSectors);
        const std::vector<u8> expected = volume.Expected(1, buffer.size());
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + u64Done, expected.begin() + u64Start));
    }
}

TEST(OutStream, ReadErrors)
{
    KMemoryVolume volume(BPS, 64);
    // The run {10, 4} puts sector 12 at file offsets 1024 to 1535, so the first 1,000 bytes are
    // readable and the next request runs into the bad sector.
    volume.setBadSectors = {12};
    u8 buffer[2048];
    u64 u64Done = 0;

    auto pStream = MakeStream(&volume, 2048, Runs({{10, 4}}));
    EXPECT_EQ(STREAM_ERROR, pStream->Read(nullptr, 10, &u64Done));
    EXPECT_EQ(STREAM_DONE, pStream->Read(buffer, 1000, &u64Done));
    EXPECT_EQ(STREAM_ERROR, pStream->Read(buffer, 1048, &u64Done));  // sector 12 fails
    // The 24 bytes still available from sector 11 are not reported: a failed read counts as
    // nothing done.
    EXPECT_EQ(0u, u64Done);
    u64 u64Position = 0;
    pStream->Seek(STREAM_SEEK_CUR, 0, &u64Position);
    EXPECT_EQ(1000u, u64Position);  // a failed read does not move the position

    // A stream without a volume can be built and asked for its sector size, which falls back to
    // 512, but its reads fail.
    auto pNoVolume = MakeStream(nullptr, 2048, Runs({{10, 4}}));
    EXPECT_EQ(STREAM_ERROR, pNoVolume->Read(buffer, 10, &u64Done));
    EXPECT_EQ(512, pNoVolume->GetBytesPerSector());

    // A run whose sectors would pass the last addressable sector.
    auto pWrapping = MakeStream(&volume, 2048, Runs({{~0ULL - 2, 4}}));
    // The run starts at 2^64 - 3, so its fourth sector would wrap round to sector 0. Offset 1536
    // is the start of that sector; the seek succeeds because it is bound by the file size alone.
    ASSERT_EQ(STREAM_DONE, pWrapping->Seek(STREAM_SEEK_SET, 1536, nullptr));
    EXPECT_EQ(STREAM_ERROR, pWrapping->Read(buffer, 10, &u64Done));
}

TEST(OutStream, BytesPerSectorComeFromTheGeometry)
{
    KMemoryVolume cd(2048, 16, DT_CDROM);
    const tagFileNodeHeader record = MakeRecord(100);
    EXPECT_EQ(2048, KOutStream(&record, &cd).GetBytesPerSector());
    // Both a failed geometry query and a reported size of zero lead to 512. Each check builds a
    // new stream, so no value kept by an earlier one can answer for it.
    cd.nGeometryStatus = ERROR_READ_FAULT;
    EXPECT_EQ(512, KOutStream(&record, &cd).GetBytesPerSector());
    cd.nGeometryStatus = 0;
    cd.nReportedBytesPerSector = 0;
    EXPECT_EQ(512, KOutStream(&record, &cd).GetBytesPerSector());
}

namespace
{
// Runs one table of seeks on a stream of 1,000 bytes positioned at 400.
void CheckSeeks(IOutStream* pStream)
{
    struct Case
    {
        int nOrigin;
        i64 s64Offset;
        int nResult;
        u64 u64Position;
    } cases[] = {
        {STREAM_SEEK_END, 0, STREAM_DONE, 1000},
        {STREAM_SEEK_SET, -1, STREAM_END, 400},
        {3, 0, STREAM_ERROR, 400},
        {-1, 0, STREAM_ERROR, 400},
        {STREAM_SEEK_SET, 1000, STREAM_DONE, 1000},
        {STREAM_SEEK_SET, 1001, STREAM_END, 400},
        {STREAM_SEEK_CUR, -5, STREAM_DONE, 395},
        {STREAM_SEEK_CUR, 600, STREAM_DONE, 1000},
        {STREAM_SEEK_CUR, 601, STREAM_END, 400},
        {STREAM_SEEK_END, -1000, STREAM_DONE, 0},
        {STREAM_SEEK_END, -1001, STREAM_END, 400},
        {STREAM_SEEK_END, 1, STREAM_END, 400},
        {STREAM_SEEK_CUR, INT64_MIN, STREAM_END, 400},
        {STREAM_SEEK_CUR, INT64_MAX, STREAM_END, 400},
    };
    // A position equal to the size is valid, so 400 + 600 passes and 400 + 601 does not. The
    // INT64_MIN and INT64_MAX rows need a range check that does not overflow when the offset is
    // added to 400.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "origin " << c.nOrigin << " offset " << c.s64Offset);
        ASSERT_EQ(STREAM_DONE, pStream->Seek(STREAM_SEEK_SET, 400, nullptr));
        u64 u64New = 12345;
        EXPECT_EQ(c.nResult, pStream->Seek(c.nOrigin, c.s64Offset, &u64New));
        // A refused seek with STREAM_END reports the unchanged position, 400. For STREAM_ERROR the
        // table makes no demand on the output value, only on the position checked below.
        if (c.nResult != STREAM_ERROR)
        {
            EXPECT_EQ(c.u64Position, u64New);
        }
        u64 u64Now = 0;
        pStream->Seek(STREAM_SEEK_CUR, 0, &u64Now);
        EXPECT_EQ(c.u64Position, u64Now);
    }
}
}  // namespace

TEST(OutStream, SeekRulesOfBothStreamKinds)
{
    KMemoryVolume volume(BPS, 8);
    // The run has room for 1,024 bytes, so the limit of 1000 that the table expects can come only
    // from the record's size.
    auto pStream = MakeStream(&volume, 1000, Runs({{0, 2}}));
    CheckSeeks(pStream.get());

    KNtfsResidentDataStream resident("r", nullptr);
    const std::vector<u8> data(1000, 1);
    ASSERT_EQ(1, resident.SetData(data.data(), data.size()));
    CheckSeeks(&resident);
}

TEST(OutStream, NamesInBothEncodings)
{
    // The array is writable because MakeRecord takes a plain char pointer. The bytes C3 A9 form
    // one UTF-8 character, so 9 bytes become 8 UTF-16 units.
    char szName[] = "caf\xC3\xA9.txt";  // "café.txt"
    const tagFileNodeHeader record = MakeRecord(0, szName);
    KOutStream stream(&record, nullptr);
    std::string strName;
    EXPECT_EQ(1, stream.GetName(&strName));
    EXPECT_EQ(szName, strName);
    EXPECT_STREQ(szName, stream.GetNameA());
    EXPECT_EQ(std::u16string(u"caf\u00E9.txt"), std::u16string(stream.GetNameW()));

    // A name longer than the UTF-16 buffer is cut and stays terminated.
    KNtfsResidentDataStream resident(std::string(3000, 'x'), nullptr);
    // The terminator takes one of the units, which leaves one fewer for text. The narrow name is
    // not cut.
    EXPECT_EQ(std::u16string(STREAM_WIDE_NAME_UNITS - 1, u'x'), std::u16string(resident.GetNameW()));
    EXPECT_EQ(3000u, std::string(resident.GetNameA()).size());

    const tagFileNodeHeader unnamed = MakeRecord(5);
    KOutStream noName(&unnamed, nullptr);
    // A null name in the record yields empty strings, not null pointers.
    EXPECT_STREQ("", noName.GetNameA());
    EXPECT_EQ(u'\0', noName.GetNameW()[0]);
    u64 u64Size = 0;
    EXPECT_EQ(1, noName.GetSize(&u64Size));
    EXPECT_EQ(5u, u64Size);
}

TEST(OutStream, ResidentStreamReads)
{
    KNtfsResidentDataStream stream("r", nullptr);
    const u8 data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(1, stream.SetData(data, sizeof(data)));
    u64 u64Size = 0;
    stream.GetSize(&u64Size);
    EXPECT_EQ(10u, u64Size);

    struct Case
    {
        u64 u64Start;
        u64 u64Count;
        int nResult;
        u64 u64Done;
    } cases[] = {
        {5, 20, STREAM_END, 5},  // more than is left
        {5, 5, STREAM_DONE, 5},  // exactly up to the end
        {0, 3, STREAM_DONE, 3},
        {10, 1, STREAM_END, 0},  // at the end
        {10, 0, STREAM_DONE, 0},
        {0, ~0ULL, STREAM_END, 10},
    };
    // Unlike KOutStream, this stream answers STREAM_END when fewer bytes are left than asked for,
    // even though it delivers them. A zero count at the end is still STREAM_DONE.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "start " << c.u64Start << " count " << c.u64Count);
        ASSERT_EQ(STREAM_DONE, stream.Seek(STREAM_SEEK_SET, static_cast<i64>(c.u64Start), nullptr));
        // The buffer is smaller than the counts 20 and ~0 in the table, so the test relies on Read
        // copying no more than the bytes left.
        u8 buffer[16] = {};
        u64 u64Done = 99;
        EXPECT_EQ(c.nResult, stream.Read(buffer, c.u64Count, &u64Done));
        ASSERT_EQ(c.u64Done, u64Done);
        EXPECT_TRUE(std::equal(buffer, buffer + u64Done, data + c.u64Start));
    }
    u64 u64Done = 0;
    EXPECT_EQ(STREAM_ERROR, stream.Read(nullptr, 1, &u64Done));
}

TEST(OutStream, ResidentStreamShrunkBySetDataStartsOver)
{
    KNtfsResidentDataStream stream("r", nullptr);
    const u8 big[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const u8 small[4] = {40, 41, 42, 43};
    ASSERT_EQ(1, stream.SetData(big, sizeof(big)));
    ASSERT_EQ(STREAM_DONE, stream.Seek(STREAM_SEEK_SET, 8, nullptr));
    // Position 8 would lie beyond the new 4 bytes, so SetData has to move it back to 0.
    ASSERT_EQ(1, stream.SetData(small, sizeof(small)));
    u64 u64Position = 99;
    stream.Seek(STREAM_SEEK_CUR, 0, &u64Position);
    EXPECT_EQ(0u, u64Position);
    u8 buffer[10] = {};
    u64 u64Done = 0;
    EXPECT_EQ(STREAM_END, stream.Read(buffer, sizeof(buffer), &u64Done));
    EXPECT_EQ(4u, u64Done);
    EXPECT_EQ(0, std::memcmp(buffer, small, 4));

    // No data, and data that cannot be held, leave an empty stream.
    EXPECT_EQ(1, stream.SetData(nullptr, 0));
    u64 u64Size = 1;
    stream.GetSize(&u64Size);
    EXPECT_EQ(0u, u64Size);
    // A null pointer is accepted only with length 0. A length with no data behind it, or one too
    // large to allocate, must come back as 0 and not as an exception.
    EXPECT_EQ(0, stream.SetData(nullptr, 5));
    EXPECT_EQ(0, stream.SetData(big, ~0ULL));
    stream.GetSize(&u64Size);
    EXPECT_EQ(0u, u64Size);
    EXPECT_EQ(STREAM_END, stream.Read(buffer, 1, &u64Done));
    EXPECT_EQ(0u, u64Done);
}
