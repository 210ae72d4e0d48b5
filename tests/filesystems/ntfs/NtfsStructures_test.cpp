// The NTFS structures on their own: run lists, compression-unit splits,
// LZNT1 chunks, the boot sector's size fields and the record numbering over
// a fragmented MFT with a sparse part.
#include "filesystems/ntfs/Lznt1.h"
#include "filesystems/ntfs/NtfsFileSystem.h"
#include "filesystems/ntfs/NtfsRunlist.h"
#include "platform/ByteReader.h"
#include "tests/filesystems/ntfs/NtfsTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct Piece
{
    u64 u64Start;
    u32 nSectors;
    bool operator==(const Piece&) const = default;
};

std::vector<Piece> Runs(const StreamVector& runs)
{
    std::vector<Piece> v;
    for (const tagStreamBlock& r : runs)
        v.push_back({r.u64StartSector, r.nSectors});
    return v;
}

constexpr u64 H = STREAM_HOLE;

TEST(NtfsRunlist, DecodesEveryFieldShape)
{
    const struct
    {
        const char* pszName;
        std::vector<u8> bytes;
        u32 nSpc;
        u64 u64Base;
        int nResult;
        std::vector<Piece> runs;
    } cases[] = {
        {"end marker at once", {0x00}, 8, 0, 1, {}},
        {"first offset unsigned", {0x21, 0x18, 0x00, 0x80, 0x00}, 8, 0, 1, {{32768 * 8, 0x18 * 8}}},
        {"later offset signed", {0x31, 0x10, 0x00, 0x00, 0x01, 0x21, 0x18, 0x00, 0x80, 0x00}, 1, 0, 1,
         {{65536, 16}, {32768, 24}}},
        {"hole keeps the cluster", {0x11, 0x04, 0x10, 0x01, 0x08, 0x11, 0x02, 0x04, 0x00}, 2, 100, 1,
         {{132, 8}, {H, 16}, {140, 4}}},
        {"base added", {0x11, 0x01, 0x05, 0x00}, 4, 1000, 1, {{1020, 4}}},
        {"eight-byte fields", {0x88, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x00}, 1, 0, 1, {{2, 1}}},
        {"list without end marker", {0x11, 0x01, 0x05}, 1, 0, 1, {{5, 1}}},
        {"length field of nine bytes", {0x09, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}, 1, 0, 0, {}},
        {"offset field past the end", {0x31, 0x01, 0x05}, 1, 0, 0, {}},
        {"length field past the end", {0x14, 0x01}, 1, 0, 0, {}},
        {"cluster below zero", {0x11, 0x01, 0x05, 0x11, 0x01, 0xF0, 0x00}, 1, 0, 0, {}},
        {"first offset above 2^63", {0x81, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00}, 1, 0, 0, {}},
        {"length beyond any volume", {0x08, 0, 0, 0, 0, 0, 0x10, 0, 0, 0x00}, 1, 0, 0, {}},
        {"sector number overflows", {0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00}, 128, 0, 0, {}},
        {"run above 2^31 sectors split", {0x05, 0, 0, 0, 0, 1, 0x00}, 1, 0, 1, {{H, 1u << 31}, {H, 1u << 31}}},
    };
    for (const auto& c : cases)
    {
        StreamVector runs;
        runs.push_back({1, 1});  // emptied first
        EXPECT_EQ(c.nResult, DecodeNtfsRunlist(c.bytes.data(), static_cast<int>(c.bytes.size()), c.nSpc, c.u64Base, runs))
            << c.pszName;
        EXPECT_EQ(c.runs, Runs(runs)) << c.pszName;
    }
    StreamVector runs;
    EXPECT_EQ(0, DecodeNtfsRunlist(nullptr, 4, 1, 0, runs));
}

TEST(NtfsRunlist, CompressionUnitsSplitAtUnitMultiplesNotAtRuns)
{
    const struct
    {
        const char* pszName;
        std::vector<Piece> in;
        std::vector<Piece> out;
    } cases[] = {
        {"whole units stay", {{100, 16}, {H, 16}}, {{100, 16}, {H, 16}}},
        {"whole units of a long run stay one block", {{100, 40}}, {{100, 32}, {132, 8}}},
        {"a hole of many units stays one block", {{100, 4}, {H, 1u << 30}}, {{100, 4}, {H, 12}, {H, (1u << 30) - 16}, {H, 4}}},
        {"7 data and 9 sparse", {{100, 7}, {H, 9}}, {{100, 7}, {H, 9}}},
        // A fragmented compressed unit: the second fragment continues the first unit.
        {"fragment inside a unit", {{100, 5}, {300, 4}, {H, 7}, {500, 20}},
         {{100, 5}, {300, 4}, {H, 7}, {500, 16}, {516, 4}}},
        {"a run starting inside a unit", {{100, 10}, {200, 40}}, {{100, 10}, {200, 6}, {206, 32}, {238, 2}}},
        {"data across a unit boundary", {{100, 10}, {200, 10}, {H, 12}},
         {{100, 10}, {200, 6}, {206, 4}, {H, 12}}},
    };
    for (const auto& c : cases)
    {
        StreamVector runs;
        for (const Piece& r : c.in)
            runs.push_back({r.u64Start, r.nSectors});
        SplitCompressionUnits(runs, 16);
        EXPECT_EQ(c.out, Runs(runs)) << c.pszName;
    }
}

std::vector<u8> Chunk(bool bCompressed, const std::vector<u8>& body)
{
    const u16 wHeader = static_cast<u16>((bCompressed ? 0xB000 : 0x3000) | (body.size() + 2 - 3));
    std::vector<u8> v(body.size() + 2);
    StoreLE16(v.data(), wHeader);
    std::copy(body.begin(), body.end(), v.begin() + 2);
    return v;
}

std::string Decompress(const std::vector<u8>& chunk, size_t nAvailable = ~size_t(0), size_t nOut = 65536)
{
    std::vector<u8> out(65536, 0xEE);
    const size_t n = DecompressLznt1Chunk(chunk.data(), std::min(nAvailable, chunk.size()), out.data(), nOut);
    return std::string(out.begin(), out.begin() + static_cast<long>(n));
}

TEST(Lznt1, ChunksDecodeWithTheirBoundsKept)
{
    // A literal run and a back reference at position 3 (12 length bits).
    EXPECT_EQ("abcabcabc", Decompress(Chunk(true, {0x08, 'a', 'b', 'c', 0x03, 0x20})));
    // At position 20 the length field has 11 bits: displacement 20, length 5.
    std::vector<u8> body = {0x00};
    for (int i = 0; i < 8; ++i)
        body.push_back(static_cast<u8>('A' + i));
    body.push_back(0x00);
    for (int i = 8; i < 16; ++i)
        body.push_back(static_cast<u8>('A' + i));
    body.push_back(0x10);
    for (int i = 16; i < 20; ++i)
        body.push_back(static_cast<u8>('A' + i));
    const u16 wToken = static_cast<u16>((19 << 11) | 2);
    body.push_back(static_cast<u8>(wToken));
    body.push_back(static_cast<u8>(wToken >> 8));
    EXPECT_EQ("ABCDEFGHIJKLMNOPQRSTABCDE", Decompress(Chunk(true, body)));
    // A stored chunk copies (header & 0xFFF) + 1 bytes.
    EXPECT_EQ("stored", Decompress(Chunk(false, {'s', 't', 'o', 'r', 'e', 'd'})));
    // A reference before the start gives zero bytes (displacement 2 at position 1).
    EXPECT_EQ(std::string("x\0x\0", 4), Decompress(Chunk(true, {0x02, 'x', 0x00, 0x10})));
    // A token cut by the chunk's end ends the output; so does the available input.
    EXPECT_EQ("ab", Decompress(Chunk(true, {0x04, 'a', 'b', 0x01})));
    EXPECT_EQ("a", Decompress(Chunk(true, {0x00, 'a', 'b', 'c', 'd'}), 4));
    // The output never passes its buffer nor one chunk's 4,096 bytes.
    EXPECT_EQ("abca", Decompress(Chunk(true, {0x08, 'a', 'b', 'c', 0xFF, 0x2F}), ~size_t(0), 4));
    std::vector<u8> longest = {0xFE, 'a'};
    for (int i = 0; i < 7; ++i)
        longest.insert(longest.end(), {0xFF, 0x0F});
    for (int n = 0; n < 8; ++n)
    {
        longest.push_back(0xFF);
        for (int i = 0; i < 8; ++i)
            longest.insert(longest.end(), {0xFF, 0x0F});
    }
    EXPECT_EQ(4096u, Decompress(Chunk(true, longest)).size());
    // The end marker and a short input give nothing.
    const u8 end[2] = {0, 0};
    EXPECT_EQ(0u, Lznt1ChunkSize(end, 2));
    EXPECT_EQ(0u, Lznt1ChunkSize(end, 1));
}

// A boot sector whose MFT and mirror lie outside the volume.
std::vector<u8> BootSector(u8 bySpc, u16 wBytesPerSector, u8 byRecord, u8 byIndex)
{
    std::vector<u8> s(512, 0);
    memcpy(s.data() + 3, "NTFS    ", 8);
    StoreLE16(s.data() + 11, wBytesPerSector);
    s[13] = bySpc;
    StoreLE64(s.data() + 0x30, 1u << 30);
    StoreLE64(s.data() + 0x38, 1u << 30);
    s[0x40] = byRecord;
    s[0x44] = byIndex;
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

TEST(NtfsBootSector, SizeFieldsAreCheckedBeforeUse)
{
    const struct
    {
        const char* pszName;
        u8 bySpc;
        u16 wBps;
        u8 byRecord;
        u8 byIndex;
        int nResult;
        u32 nRecordSectors;
        u32 nIndexSectors;
    } cases[] = {
        {"1 KiB records", 8, 512, 0xF6, 1, 0, 2, 8},
        {"two clusters of 8 sectors", 8, 512, 0x02, 0xF4, 0, 16, 8},
        {"4 KiB sectors", 8, 4096, 0xF6, 1, 87, 0, 0},
        {"3 sectors per cluster", 3, 512, 0xF6, 1, 87, 0, 0},
        {"record field 0", 8, 512, 0x00, 1, 87, 0, 0},
        {"256-byte records", 8, 512, 0xF8, 1, 87, 0, 0},
        {"exponent -128", 8, 512, 0x80, 1, 87, 0, 0},
        {"records larger than the window", 128, 512, 0x02, 1, 87, 0, 0},
        {"unusable index size falls back to 8", 1, 512, 0xF6, 0xF8, 0, 2, 8},
    };
    for (const auto& c : cases)
    {
        KBytesVolume volume(std::vector<u8>(512 * 64, 0));
        KNtfsFileSystem fs;
        fs.SetVolumeIO(&volume);
        const std::vector<u8> boot = BootSector(c.bySpc, c.wBps, c.byRecord, c.byIndex);
        EXPECT_EQ(c.nResult, fs.ParseBootSector(boot.data())) << c.pszName;
        if (c.nResult == 0)
        {
            EXPECT_EQ(c.nRecordSectors, fs.GetSectorsPerRecord()) << c.pszName;
            EXPECT_EQ(c.nIndexSectors, fs.GetSectorsPerIndexRecord()) << c.pszName;
            EXPECT_EQ(0u, fs.GetRecordCount()) << c.pszName;
        }
    }
    KNtfsFileSystem fs;
    EXPECT_EQ(87, fs.ParseBootSector(BootSector(8, 512, 0xF6, 1).data()));  // no volume
}

TEST(NtfsMft, RecordNumbersFollowRunsAndSparsePartsAreNeverRead)
{
    KBytesVolume volume(std::vector<u8>(512 * 1024, 0x5A));
    KNtfsFileSystem fs;
    fs.SetVolumeIO(&volume);
    StreamVector runs;
    runs.push_back({100, 8});  // records 0..3
    runs.push_back({H, 8});    // records 4..7
    runs.push_back({500, 9});  // records 8..11, half a record left over
    fs.SetMftRuns(runs);
    EXPECT_EQ(12u, fs.GetRecordCount());
    EXPECT_EQ(100u, fs.RecordToLba(0));
    EXPECT_EQ(106u, fs.RecordToLba(3));
    EXPECT_EQ(H, fs.RecordToLba(5));
    EXPECT_EQ(500u, fs.RecordToLba(8));
    EXPECT_EQ(506u, fs.RecordToLba(11));
    EXPECT_EQ(H, fs.RecordToLba(12));
    EXPECT_EQ(9, fs.LbaToRecord(502));
    EXPECT_EQ(-1, fs.LbaToRecord(99));
    EXPECT_EQ(-1, fs.LbaToRecord(300));
    std::vector<u8> record(1024, 1);
    volume.nReads = 0;
    EXPECT_EQ(0, fs.ReadMftRecord(5, record.data()));
    EXPECT_EQ(std::vector<u8>(1024, 0), record);
    EXPECT_EQ(0, volume.nReads);
    EXPECT_EQ(0, fs.ReadMftRecord(9, record.data()));
    EXPECT_EQ(1, volume.nReads);
    EXPECT_EQ(0, fs.ReadMftRecord(11, record.data()));  // from the window
    EXPECT_EQ(1, volume.nReads);
    EXPECT_EQ(ERROR_FUNCTION_FAILED, fs.ReadMftRecord(12, record.data()));
    // An unreadable window leaves it empty: the next record is read again.
    volume.setBad.insert(100);
    EXPECT_NE(0, fs.ReadMftRecord(0, record.data()));
    volume.setBad.clear();
    EXPECT_EQ(0, fs.ReadMftRecord(1, record.data()));
}
}  // namespace
