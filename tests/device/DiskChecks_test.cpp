// Boot-sector types, NTFS file-record and attribute checks and FAT entry
// checks, on built records and on images made by mkfs.fat and mkntfs
// (tests/fixtures/boot_sectors.sh). Damaged records are checked in heap
// buffers of exactly their size, so AddressSanitizer sees any overrun.
#include "device/DiskChecks.h"

#include "platform/ByteReader.h"
#include "platform/efs/EfsLib.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A copy of bytes in a heap block of exactly their size.
struct ExactCopy
{
    // An empty input gets a block of one byte while nSize stays 0, so p can still be passed as a
    // valid address.
    explicit ExactCopy(const std::vector<u8>& v) : nSize(v.size()), p(new u8[v.size() ? v.size() : 1])
    {
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!v.empty())
            memcpy(p.get(), v.data(), v.size());
    }
    size_t nSize;
    std::unique_ptr<u8[]> p;
};

// ---- A sound 1,024-byte file record built field by field. ----
constexpr u16 USN = 0x0007;
// The array has three entries of 2 bytes, so it takes 48 to 53 and ends before the first attribute
// at 56.
constexpr size_t USA_OFFSET = 48;
// The offsets form a chain: 56 + 96 = 152, 152 + 112 = 264, 264 + 72 = 336. Changing the length of
// one attribute moves all that follow it.
constexpr size_t ATTR_SI = 56;    // $STANDARD_INFORMATION, resident, 96 bytes
constexpr size_t ATTR_FN = 152;   // $FILE_NAME, resident, 112 bytes
constexpr size_t ATTR_DATA = 264; // $DATA, non-resident, 72 bytes
constexpr size_t ATTR_END = 336;  // end marker
// The end marker at 336 is counted with 8 bytes, which gives 344.
constexpr u32 BYTES_IN_USE = 344;
const char16_t FN_NAME[] = u"test.txt";
constexpr size_t FN_CHARS = 8;
// 66 bytes of fixed fields come before the name. With the 24-byte header the value ends at 106,
// inside the 112 bytes of the attribute.
constexpr size_t FN_VALUE = 66 + 2 * FN_CHARS;  // 82

// Builds the record in its on-disk form, with the fixups not yet applied. The tests change one
// field at a time, so every other rule must hold here or a refusal would prove nothing.
std::vector<u8> SoundRecord()
{
    std::vector<u8> r(1024, 0);
    memcpy(&r[0], "FILE", 4);
    StoreLE16(&r[4], USA_OFFSET);
    // One entry for the number itself and one for each 512-byte sector: 1 + 1,024 / 512 = 3.
    StoreLE16(&r[6], 3);
    StoreLE16(&r[16], 1);   // sequence number
    StoreLE16(&r[18], 1);   // hard links
    StoreLE16(&r[20], ATTR_SI);
    StoreLE16(&r[22], 1);   // in use
    StoreLE32(&r[24], BYTES_IN_USE);
    StoreLE32(&r[28], 1024);
    StoreLE16(&r[40], 4);   // next attribute id

    // $STANDARD_INFORMATION: value of 72 bytes at 24.
    StoreLE32(&r[ATTR_SI + 0], 0x10);
    StoreLE32(&r[ATTR_SI + 4], 96);
    // The value fills its attribute to the last byte, 24 + 72 = 96, so a length of 73 is already
    // too long.
    StoreLE32(&r[ATTR_SI + 16], 72);
    StoreLE16(&r[ATTR_SI + 20], 24);
    for (size_t i = 0; i < 72; ++i)
        r[ATTR_SI + 24 + i] = static_cast<u8>(0x40 + i);

    // $FILE_NAME: parent 5, name "test.txt".
    StoreLE32(&r[ATTR_FN + 0], 0x30);
    StoreLE32(&r[ATTR_FN + 4], 112);
    StoreLE16(&r[ATTR_FN + 14], 1);  // attribute id
    StoreLE32(&r[ATTR_FN + 16], FN_VALUE);
    StoreLE16(&r[ATTR_FN + 20], 24);
    const size_t v = ATTR_FN + 24;
    StoreLE64(&r[v + 0], 5);
    // The length is held in characters, while the value length of the attribute is in bytes.
    r[v + 64] = FN_CHARS;
    r[v + 65] = 1;  // Win32 name space
    for (size_t i = 0; i < FN_CHARS; ++i)
        StoreLE16(&r[v + 66 + 2 * i], FN_NAME[i]);

    // $DATA: non-resident, mapping pairs at 64: one run of 8 clusters at 0x1234.
    StoreLE32(&r[ATTR_DATA + 0], 0x80);
    StoreLE32(&r[ATTR_DATA + 4], 72);
    r[ATTR_DATA + 8] = 1;
    StoreLE16(&r[ATTR_DATA + 14], 2);
    // The last VCN is inclusive: clusters 0 to 7 are the 8 clusters of the run and of the
    // allocated size below, 32,768 bytes. The real size of 30,000 fits inside it.
    StoreLE64(&r[ATTR_DATA + 24], 7);  // last VCN
    StoreLE16(&r[ATTR_DATA + 32], 64);
    StoreLE64(&r[ATTR_DATA + 40], 8 * 4096);
    StoreLE64(&r[ATTR_DATA + 48], 30000);
    StoreLE64(&r[ATTR_DATA + 56], 30000);
    // The low digit of 0x21 gives a length field of 1 byte and the high digit an offset field of 2
    // bytes. So 0x08 is the length, 0x34 0x12 is 0x1234, and the zero byte ends the list at 69 of
    // the attribute's 72 bytes.
    const u8 runs[] = {0x21, 0x08, 0x34, 0x12, 0x00};
    memcpy(&r[ATTR_DATA + 64], runs, sizeof runs);

    StoreLE32(&r[ATTR_END], 0xFFFFFFFF);

    // Update sequence: the number, then the saved tails of sectors 0 and 1.
    StoreLE16(&r[USA_OFFSET], USN);
    StoreLE16(&r[USA_OFFSET + 2], 0xCDAB);
    StoreLE16(&r[USA_OFFSET + 4], 0x01EF);
    StoreLE16(&r[510], USN);
    StoreLE16(&r[1022], USN);
    return r;
}

// Works on a copy, so the caller's record stays as it was even when the full check rewrites the
// sector tails. That lets one record be checked twice. Without nBytes the whole vector counts as
// read.
int Check(const std::vector<u8>& v, int bHeaderOnly, size_t nBytes = ~size_t(0))
{
    ExactCopy copy(v);
    return CheckNtfsFileRecord(copy.p.get(), static_cast<u32>(nBytes == ~size_t(0) ? v.size() : nBytes),
                               bHeaderOnly);
}

// Runs every walk over the record (for ASan); nothing is expected of them.
void WalkEverything(const std::vector<u8>& v)
{
    ExactCopy copy(v);
    const int n = static_cast<int>(copy.nSize);
    // The header-only check has to come first: a full check that succeeds replaces the sector
    // tails, and the record would then be refused at the header.
    CheckNtfsFileRecord(copy.p.get(), static_cast<u32>(n), 1);
    CheckNtfsFileRecord(copy.p.get(), static_cast<u32>(n), 0);
    // Besides the types SoundRecord() holds, this asks for one it lacks and for the end marker's
    // value, so walks that run to the end are covered too.
    for (u32 nType : {0x10u, 0x30u, 0x60u, 0x80u, 0xFFFFFFFFu})
        for (int k = 0; k < 3; ++k)
            if (const u8* pAttr = FindNtfsAttribute(copy.p.get(), nType, k, n))
                CheckNtfsAttributeBounds(copy.p.get(), n, pAttr);
}
}  // namespace

// ---- Boot sectors ----

TEST(GetBootSectorType, Table)
{
    struct Case { const char* pszName; std::function<void(u8*)> fill; int nType; };
    // Eight bytes are compared, padding included, so "FAT16" followed by zeros does not count. A
    // match at 54 wins over one at 82 or at 3, as the two rows with two names show.
    const Case cases[] = {
        {"zeros", [](u8*) {}, PT_UNKNOWN},
        {"FAT12 at 54", [](u8* p) { memcpy(p + 54, "FAT12   ", 8); }, PT_FAT12},
        {"FAT16 at 54", [](u8* p) { memcpy(p + 54, "FAT16   ", 8); }, PT_FAT16},
        {"FAT32 at 82", [](u8* p) { memcpy(p + 82, "FAT32   ", 8); }, PT_FAT32},
        {"NTFS at 3", [](u8* p) { memcpy(p + 3, "NTFS    ", 8); }, PT_NTFS},
        {"FAT32 at 82 and FAT16 at 54", [](u8* p) { memcpy(p + 82, "FAT32   ", 8); memcpy(p + 54, "FAT16   ", 8); },
         PT_FAT16},
        {"NTFS and FAT12", [](u8* p) { memcpy(p + 3, "NTFS    ", 8); memcpy(p + 54, "FAT12   ", 8); }, PT_FAT12},
        {"FAT32 at 54", [](u8* p) { memcpy(p + 54, "FAT32   ", 8); }, PT_UNKNOWN},
        {"FAT16 unpadded", [](u8* p) { memcpy(p + 54, "FAT16\0\0\0", 8); }, PT_UNKNOWN},
        {"fat16 lower case", [](u8* p) { memcpy(p + 54, "fat16   ", 8); }, PT_UNKNOWN},
        {"NTFS at 4", [](u8* p) { memcpy(p + 4, "NTFS    ", 8); }, PT_UNKNOWN},
        {"FAT at 54 only", [](u8* p) { memcpy(p + 54, "FAT     ", 8); }, PT_UNKNOWN},
    };
    for (const Case& c : cases)
    {
        std::vector<u8> sector(512, 0);
        c.fill(sector.data());
        ExactCopy copy(sector);
        EXPECT_EQ(GetBootSectorType(copy.p.get()), c.nType) << c.pszName;
    }
    EXPECT_EQ(GetBootSectorType(nullptr), PT_UNKNOWN);
    // The block is only 100 bytes and its size is passed along, so any look beyond byte 99 would
    // leave the heap block.
    std::vector<u8> shortSector(100, 0);
    ExactCopy copy(shortSector);
    EXPECT_EQ(GetBootSectorType(copy.p.get(), copy.nSize), PT_UNKNOWN);
}

TEST(GetBootSectorType, ImagesMadeByTheTools)
{
    struct Case { const char* pszFile; int nType; };
    const Case cases[] = {{"fat12.img", PT_FAT12}, {"fat16.img", PT_FAT16}, {"fat32.img", PT_FAT32},
                          {"ntfs.img", PT_NTFS}};
    for (const Case& c : cases)
    {
        // The whole image is loaded, but only its first 512 bytes go into the exact block, so the
        // type must be found from the boot sector alone.
        const std::vector<u8> image = ReadFileBytes(FixtureFile("boot_sectors", c.pszFile));
        ASSERT_GE(image.size(), 512u) << c.pszFile;
        const std::vector<u8> sector(image.begin(), image.begin() + 512);
        ExactCopy copy(sector);
        EXPECT_EQ(GetBootSectorType(copy.p.get()), c.nType) << c.pszFile;
    }
}

// ---- NTFS file records ----

TEST(CheckNtfsFileRecord, SoundRecordPassesBothChecks)
{
    // This is the baseline for the damage tables below: their refusals mean something only while
    // the unchanged record passes.
    const std::vector<u8> r = SoundRecord();
    EXPECT_EQ(Check(r, 1), 1);
    EXPECT_EQ(Check(r, 0), 1);
}

TEST(CheckNtfsFileRecord, FullCheckAppliesTheFixups)
{
    // The record is passed directly and not through Check(), because the test looks at what the
    // calls do to the bytes in place.
    std::vector<u8> r = SoundRecord();
    ASSERT_EQ(CheckNtfsFileRecord(r.data(), 1024, 1), 1);
    EXPECT_EQ(LoadLE16(&r[510]), USN);  // header-only changes nothing
    ASSERT_EQ(CheckNtfsFileRecord(r.data(), 1024, 0), 1);
    EXPECT_EQ(LoadLE16(&r[510]), 0xCDAB);
    EXPECT_EQ(LoadLE16(&r[1022]), 0x01EF);
    // The tails no longer hold the number, so the record does not pass twice.
    EXPECT_EQ(CheckNtfsFileRecord(r.data(), 1024, 1), 0);
}

TEST(CheckNtfsFileRecord, HeaderFieldLimits)
{
    struct Case { const char* pszName; std::function<void(std::vector<u8>&)> damage; int nHeaderOnly; };
    // With 1,024 bytes allocated the count must be 3. The row with count 17 also raises the
    // allocation to 8,192, which agrees with it (1 + 16), so that row is not refused for a
    // mismatch. Offsets of the array are accepted at 42 and 256 and refused at 40 and 258.
    const Case cases[] = {
        {"sound", [](std::vector<u8>&) {}, 1},
        {"signature BAAD", [](std::vector<u8>& r) { memcpy(&r[0], "BAAD", 4); }, 0},
        {"update sequence count 2 with 1,024 bytes", [](std::vector<u8>& r) { StoreLE16(&r[6], 2); }, 0},
        {"update sequence count 4 with 1,024 bytes", [](std::vector<u8>& r) { StoreLE16(&r[6], 4); }, 0},
        {"update sequence count 17", [](std::vector<u8>& r) { StoreLE16(&r[6], 17); StoreLE32(&r[28], 8192); }, 0},
        {"update sequence count 0", [](std::vector<u8>& r) { StoreLE16(&r[6], 0); }, 0},
        {"bytes allocated 8,704", [](std::vector<u8>& r) { StoreLE32(&r[28], 8704); }, 0},
        {"bytes in use above bytes allocated", [](std::vector<u8>& r) { StoreLE32(&r[24], 1025); }, 0},
        {"update sequence offset 40", [](std::vector<u8>& r) { StoreLE16(&r[4], 40); }, 0},
        {"update sequence offset 42", [](std::vector<u8>& r) {
             // The tails are compared with the number found at the given offset, so the array has
             // to be written again at its new place. It fills 42 to 47 and leaves the attributes
             // alone.
             StoreLE16(&r[4], 42); StoreLE16(&r[42], USN); StoreLE16(&r[44], 0xCDAB); StoreLE16(&r[46], 0x01EF); }, 1},
        {"update sequence offset 256", [](std::vector<u8>& r) {
             // Byte 256 holds the last character of the file name (152 + 24 + 66 + 14), which the
             // number overwrites. The record is still fit for this row, since only its header is
             // judged.
             StoreLE16(&r[4], 256); StoreLE16(&r[256], USN); }, 1},
        {"update sequence offset 258", [](std::vector<u8>& r) { StoreLE16(&r[4], 258); StoreLE16(&r[258], USN); }, 0},
        {"update sequence offset past the sector", [](std::vector<u8>& r) { StoreLE16(&r[4], 0x1FE); }, 0},
        {"update sequence offset 0xFFFF", [](std::vector<u8>& r) { StoreLE16(&r[4], 0xFFFF); }, 0},
        {"bytes allocated 0, one entry: array outside the record",
         [](std::vector<u8>& r) { StoreLE32(&r[28], 0); StoreLE32(&r[24], 0); StoreLE16(&r[6], 1); }, 0},
        {"first sector tail differs", [](std::vector<u8>& r) { StoreLE16(&r[510], USN + 1); }, 0},
        {"second sector tail differs", [](std::vector<u8>& r) { StoreLE16(&r[1022], 0x0000); }, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<u8> r = SoundRecord();
        c.damage(r);
        EXPECT_EQ(Check(r, 1), c.nHeaderOnly) << c.pszName;
        // The full check includes the header rules, so a refused header must fail there too. Rows
        // with a sound header are not asserted against the full check.
        if (!c.nHeaderOnly)
        {
            EXPECT_EQ(Check(r, 0), 0) << c.pszName;
        }
        WalkEverything(r);
    }
}

TEST(CheckNtfsFileRecord, ShortReadChecksOnlyTheSectorsRead)
{
    const std::vector<u8> full = SoundRecord();
    // The first sector alone: its tail is examined, then nBytes < 1,024 fails.
    std::vector<u8> first(full.begin(), full.begin() + 512);
    // The tail of the one sector present is right, yet the record says 1,024 bytes are allocated
    // and only 512 were read, so both checks refuse it.
    EXPECT_EQ(Check(first, 1), 0);
    EXPECT_EQ(Check(first, 0), 0);
    // A bad second sector is not seen in a 512-byte read (still 0: too short).
    std::vector<u8> damaged = full;
    StoreLE16(&damaged[1022], 0);
    std::vector<u8> firstOfDamaged(damaged.begin(), damaged.begin() + 512);
    EXPECT_EQ(Check(firstOfDamaged, 1), 0);
    // Shorter than the header.
    for (size_t n : {0u, 4u, 31u, 100u})
    {
        // Each cut lands in a block of its own size, so a header field read before the length test
        // would touch memory outside it.
        std::vector<u8> tiny(full.begin(), full.begin() + static_cast<long>(n));
        EXPECT_EQ(Check(tiny, 1), 0) << n;
        EXPECT_EQ(Check(tiny, 0), 0) << n;
        WalkEverything(tiny);
    }
    // A larger read than the record is fine.
    std::vector<u8> larger = full;
    // The zero tail at byte 1,534 does not match the number. The record passes because only the
    // two sectors it claims are examined, not all that were read.
    larger.resize(2048, 0);
    EXPECT_EQ(Check(larger, 0), 1);
}

TEST(CheckNtfsFileRecord, DamagedAttributesAreRefused)
{
    struct Case { const char* pszName; std::function<void(std::vector<u8>&)> damage; };
    // The numbers step just over a limit where they can: 152 + 900 = 1,052 and 264 + 768 = 1,032
    // pass the record's end, 24 + 73 = 97 passes a 96-byte attribute, and a 30-character name
    // needs 66 + 60 = 126 of 82 bytes. Bytes in use of 328 cut the non-resident attribute, which
    // ends at 336.
    const Case cases[] = {
        {"attribute length 0", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_FN + 4], 0); }},
        {"attribute length 8 (below the common header)", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_FN + 4], 8); }},
        {"resident attribute past the record", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_FN + 4], 900); }},
        {"non-resident attribute past the record", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_DATA + 4], 768); }},
        {"attribute length 0xFFFFFFF8", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_SI + 4], 0xFFFFFFF8u); }},
        {"non-resident attribute past the bytes in use", [](std::vector<u8>& r) { StoreLE32(&r[24], ATTR_DATA + 64); }},
        {"run-list field size 5 (header 0x51)", [](std::vector<u8>& r) { r[ATTR_DATA + 64] = 0x51; }},
        {"run-list length field size 5 (header 0x15)", [](std::vector<u8>& r) { r[ATTR_DATA + 64] = 0x15; }},
        {"run-list header 0x80", [](std::vector<u8>& r) { r[ATTR_DATA + 64] = 0x80; }},
        {"run list without its end", [](std::vector<u8>& r) {
             // Each 0x11 is a header with one byte of length and one of offset, so a run takes 3
             // bytes. From 64 the headers fall on 67 and 70, and the run at 70 would need byte 72,
             // which is outside the attribute.
             for (size_t i = ATTR_DATA + 64; i < ATTR_DATA + 72; ++i) r[i] = 0x11; }},
        {"mapping pairs offset at the attribute length", [](std::vector<u8>& r) { StoreLE16(&r[ATTR_DATA + 32], 72); }},
        {"mapping pairs offset past the attribute", [](std::vector<u8>& r) { StoreLE16(&r[ATTR_DATA + 32], 0xFFFF); }},
        {"$FILE_NAME name longer than its value", [](std::vector<u8>& r) { r[ATTR_FN + 24 + 64] = 30; }},
        {"$FILE_NAME name of 255 characters", [](std::vector<u8>& r) { r[ATTR_FN + 24 + 64] = 255; }},
        {"$FILE_NAME value shorter than its name field",
         [](std::vector<u8>& r) { StoreLE32(&r[ATTR_FN + 16], 60); }},
        {"$FILE_NAME with ':'", [](std::vector<u8>& r) { StoreLE16(&r[ATTR_FN + 24 + 66 + 8], ':'); }},
        {"$FILE_NAME with '*'", [](std::vector<u8>& r) { StoreLE16(&r[ATTR_FN + 24 + 66], '*'); }},
        {"$FILE_NAME with '\\'", [](std::vector<u8>& r) { StoreLE16(&r[ATTR_FN + 24 + 66 + 14], '\\'); }},
        {"resident value past the record", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_SI + 16], 0x1000); }},
        {"resident value past its attribute", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_SI + 16], 73); }},
        {"resident value offset past its attribute", [](std::vector<u8>& r) { StoreLE16(&r[ATTR_SI + 20], 0xFFF0); }},
        {"bad update sequence", [](std::vector<u8>& r) { StoreLE16(&r[USA_OFFSET], USN ^ 0x100); }},
        {"update sequence offset past the sector", [](std::vector<u8>& r) { StoreLE16(&r[4], 0x1F8); }},
        {"end marker missing, attribute header cut by the record end", [](std::vector<u8>& r) {
             // The added attribute is 684 bytes long and ends at 1,020. The 4 bytes left can hold
             // a type but no length, so the walk must stop there without reading on.
             StoreLE32(&r[ATTR_END], 0x40); StoreLE32(&r[ATTR_END + 4], 1024 - ATTR_END - 4); }},
    };
    for (const Case& c : cases)
    {
        std::vector<u8> r = SoundRecord();
        c.damage(r);
        // Only the full check is asserted, because many of these rows leave the header sound and
        // would pass the header-only one.
        EXPECT_EQ(Check(r, 0), 0) << c.pszName;
        WalkEverything(r);
    }
}

TEST(CheckNtfsFileRecord, AcceptedVariants)
{
    struct Case { const char* pszName; std::function<void(std::vector<u8>&)> change; };
    // These rows mark where the full check stops being strict. An attribute offset beyond the
    // record, as in the last one, leaves nothing to walk and still counts as a pass.
    const Case cases[] = {
        {"$FILE_NAME name ending in a zero character", [](std::vector<u8>& r) {
             // The zero replaces the fourth character and the colon the fifth. The search for
             // forbidden characters ends at the zero, so the colon behind it is not held against
             // the name.
             StoreLE16(&r[ATTR_FN + 24 + 66 + 6], 0); StoreLE16(&r[ATTR_FN + 24 + 66 + 8], ':'); }},
        {"name that fills its value exactly", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_FN + 16], FN_VALUE); }},
        {"run list with 4-byte fields", [](std::vector<u8>& r) {
             // The new run list takes 10 bytes, which end at 74 and no longer fit in 72. The
             // attribute grows to 80, so the end marker moves from 336 to 344 and the bytes in use
             // grow by 8.
             StoreLE32(&r[ATTR_DATA + 4], 80);
             // The old marker must be cleared before the runs are copied: they cover 328 to 337
             // and so reuse its first two bytes. Clearing afterwards would wipe out the end of the
             // list.
             memset(&r[ATTR_END], 0, 8);
             StoreLE32(&r[ATTR_END + 8], 0xFFFFFFFF);
             const u8 runs[] = {0x44, 1, 2, 3, 4, 5, 6, 7, 8, 0};
             memcpy(&r[ATTR_DATA + 64], runs, sizeof runs);
             StoreLE32(&r[24], BYTES_IN_USE + 8); }},
        {"no end marker, attributes up to the record end", [](std::vector<u8>& r) {
             // The attribute is 688 bytes long and ends exactly at 1,024, where the walk stops
             // without a marker. It also runs far past the 344 bytes in use, which is not held
             // against a resident attribute.
             StoreLE32(&r[ATTR_END], 0x40); StoreLE32(&r[ATTR_END + 4], 1024 - ATTR_END);
             // A value of length 0 passes the full check, although CheckNtfsAttributeBounds
             // refuses one.
             StoreLE32(&r[ATTR_END + 16], 0); StoreLE16(&r[ATTR_END + 20], 24); }},
        {"first attribute offset past the record", [](std::vector<u8>& r) { StoreLE16(&r[20], 0xFFF0); }},
    };
    for (const Case& c : cases)
    {
        std::vector<u8> r = SoundRecord();
        c.change(r);
        EXPECT_EQ(Check(r, 0), 1) << c.pszName;
        WalkEverything(r);
    }
}

TEST(NtfsApplyFixups, Table)
{
    {
        std::vector<u8> r = SoundRecord();
        ExactCopy copy(r);
        // Success is reported as 1, and both tails then hold the saved values from the array.
        EXPECT_EQ(NtfsApplyFixups(copy.p.get(), 1024), 1);
        EXPECT_EQ(LoadLE16(copy.p.get() + 510), 0xCDAB);
        EXPECT_EQ(LoadLE16(copy.p.get() + 1022), 0x01EF);
    }
    {
        // nBytes below (count - 1) x 512: nothing changes.
        std::vector<u8> r = SoundRecord();
        // Three entries need (3 - 1) x 512 = 1,024 bytes, one more than there are.
        r.resize(1023);
        ExactCopy copy(r);
        EXPECT_EQ(NtfsApplyFixups(copy.p.get(), 1023), 0);
        // The first sector lies wholly inside the block, but it must not be repaired either: a
        // refused record is left untouched and not half done.
        EXPECT_EQ(LoadLE16(copy.p.get() + 510), USN);
    }
    {
        // A 4,096-byte index record: 9 entries, every sector repaired.
        std::vector<u8> r(4096, 0);
        memcpy(&r[0], "INDX", 4);
        // The array starts at 40 and its 9 entries take 18 bytes: the number, then one saved tail
        // for each of the 8 sectors from 0x2A on.
        StoreLE16(&r[4], 0x28);
        StoreLE16(&r[6], 9);
        for (int i = 0; i < 8; ++i)
        {
            StoreLE16(&r[0x2A + 2 * i], static_cast<u16>(0x1100 + i));
            // The number at 0x28 is left at 0 while the tails hold 0x0042, and the call still
            // succeeds. It copies the saved values without comparing; the comparison belongs to
            // CheckNtfsFileRecord.
            StoreLE16(&r[510 + 512 * i], 0x0042);
        }
        ExactCopy copy(r);
        EXPECT_EQ(NtfsApplyFixups(copy.p.get(), 4096), 1);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(LoadLE16(copy.p.get() + 510 + 512 * i), 0x1100 + i) << i;
    }
    struct Bad { const char* pszName; std::function<void(std::vector<u8>&)> damage; int nBytes; };
    // Offset 508 plus 6 bytes ends at 514, beyond the first sector. In the third row one entry
    // asks for no sectors at all, so only the array's place, 256 to 257 in a 200-byte block, can
    // refuse it.
    const Bad bad[] = {
        {"count 0", [](std::vector<u8>& r) { StoreLE16(&r[6], 0); }, 1024},
        {"array past the first sector", [](std::vector<u8>& r) { StoreLE16(&r[4], 508); }, 1024},
        {"array past nBytes", [](std::vector<u8>& r) { StoreLE16(&r[4], 0x100); StoreLE16(&r[6], 1); }, 200},
        {"negative nBytes", [](std::vector<u8>&) {}, -1},
        {"nBytes 4", [](std::vector<u8>&) {}, 4},
    };
    for (const Bad& c : bad)
    {
        std::vector<u8> r = SoundRecord();
        c.damage(r);
        // The block is cut to the size passed, so a read past nBytes is also a read past the heap
        // block. A negative size becomes an empty block.
        r.resize(c.nBytes > 0 ? static_cast<size_t>(c.nBytes) : 0);
        ExactCopy copy(r);
        EXPECT_EQ(NtfsApplyFixups(copy.p.get(), c.nBytes), 0) << c.pszName;
    }
    EXPECT_EQ(NtfsApplyFixups(nullptr, 1024), 0);
}

// ---- Attributes ----

TEST(FindNtfsAttribute, SoundRecord)
{
    std::vector<u8> r = SoundRecord();
    ExactCopy copy(r);
    u8* p = copy.p.get();
    ASSERT_EQ(CheckNtfsFileRecord(p, 1024, 0), 1);
    struct Case { u32 nType; int nNth; int nBytes; long nOffset; };
    // The ordinal counts from 0 among attributes of the same type. The file name ends at 152 + 112
    // = 264, so it is found with 264 bytes and not with 263. The end marker's value is never
    // returned as an attribute.
    const Case cases[] = {
        {0x10, 0, 1024, ATTR_SI}, {0x30, 0, 1024, ATTR_FN}, {0x80, 0, 1024, ATTR_DATA},
        {0x30, 1, 1024, -1}, {0x60, 0, 1024, -1}, {0xFFFFFFFF, 0, 1024, -1}, {0x30, -1, 1024, -1},
        // nRecordBytes bounds the walk: an attribute running past it ends it.
        {0x30, 0, ATTR_FN + 112, ATTR_FN}, {0x30, 0, ATTR_FN + 111, -1}, {0x30, 0, ATTR_FN, -1},
        {0x10, 0, 0, -1}, {0x10, 0, -5, -1},
    };
    for (const Case& c : cases)
    {
        const u8* pAttr = FindNtfsAttribute(p, c.nType, c.nNth, c.nBytes);
        if (c.nOffset < 0)
            EXPECT_EQ(pAttr, nullptr) << std::hex << c.nType << ' ' << c.nNth << ' ' << std::dec << c.nBytes;
        else
            EXPECT_EQ(pAttr, p + c.nOffset) << std::hex << c.nType << ' ' << c.nNth << ' ' << std::dec << c.nBytes;
    }
    EXPECT_EQ(FindNtfsAttribute(static_cast<u8*>(nullptr), 0x10, 0, 1024), nullptr);
}

TEST(FindNtfsAttribute, WalkEnds)
{
    struct Case { const char* pszName; std::function<void(std::vector<u8>&)> damage; u32 nType; bool bFound; };
    // A length of 0 would keep the walk in place forever, so it ends the search. With 252 bytes
    // allocated the file name, which ends at 264, is cut off even though 1,024 bytes were passed
    // in. A resident match must also pass the bounds check: 24 + 200 exceeds its 112 bytes.
    const Case cases[] = {
        {"length 0 before it", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_SI + 4], 0); }, 0x30, false},
        {"length past the record before it", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_SI + 4], 2000); }, 0x30, false},
        {"itself past the record", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_DATA + 4], 2000); }, 0x80, false},
        {"bytes allocated stop it", [](std::vector<u8>& r) { StoreLE32(&r[28], ATTR_FN + 100); }, 0x30, false},
        {"end marker before it", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_FN], 0xFFFFFFFF); }, 0x80, false},
        {"resident value past its attribute", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_FN + 16], 200); }, 0x30, false},
        {"resident value length 0", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_FN + 16], 0); }, 0x30, false},
        {"non-resident returned without the bounds check", [](std::vector<u8>& r) {
             // In a resident attribute these bytes are the value length, but here they belong to
             // the first VCN. The attribute is found all the same, so callers that follow its run
             // list have to check it themselves.
             StoreLE32(&r[ATTR_DATA + 16], 0xFFFFFFFF); }, 0x80, true},
        {"sound", [](std::vector<u8>&) {}, 0x30, true},
    };
    for (const Case& c : cases)
    {
        std::vector<u8> r = SoundRecord();
        c.damage(r);
        ExactCopy copy(r);
        const u8* pAttr = FindNtfsAttribute(copy.p.get(), c.nType, 0, 1024);
        EXPECT_EQ(pAttr != nullptr, c.bFound) << c.pszName;
        WalkEverything(r);
    }
}

TEST(CheckNtfsAttributeBounds, Table)
{
    struct Case { const char* pszName; std::function<void(std::vector<u8>&)> change; long nAttr; int nBytes; int nResult; };
    // The file name attribute is 112 bytes long, which sets the edges: a value of 88 at 24 ends at
    // 112 and one of 89 at 113; a name of 4 characters at 104 ends at 112 and one of 5 at 114. A
    // position of 0 is refused because the record header stands there.
    const Case cases[] = {
        {"sound $FILE_NAME", [](std::vector<u8>&) {}, ATTR_FN, 1024, 1},
        {"sound $STANDARD_INFORMATION", [](std::vector<u8>&) {}, ATTR_SI, 1024, 1},
        {"attribute at the record start", [](std::vector<u8>&) {}, 0, 1024, 0},
        {"attribute before the record", [](std::vector<u8>&) {}, -8, 1024, 0},
        {"attribute at the record's last byte", [](std::vector<u8>&) {}, 1023, 1024, 0},
        {"attribute beyond the record", [](std::vector<u8>&) {}, 1100, 1024, 0},
        {"attribute end past the record", [](std::vector<u8>&) {}, ATTR_FN, ATTR_FN + 111, 0},
        {"attribute end at the record end", [](std::vector<u8>&) {}, ATTR_FN, ATTR_FN + 112, 1},
        {"length 0", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_FN + 4], 0); }, ATTR_FN, 1024, 0},
        {"length below the resident header", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_FN + 4], 20); }, ATTR_FN, 1024, 0},
        {"huge length", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_FN + 4], 0xFFFFFFFF); }, ATTR_FN, 1024, 0},
        {"value offset 0", [](std::vector<u8>& r) { StoreLE16(&r[ATTR_FN + 20], 0); }, ATTR_FN, 1024, 0},
        {"value length 0", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_FN + 16], 0); }, ATTR_FN, 1024, 0},
        {"value past the attribute", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_FN + 16], 89); }, ATTR_FN, 1024, 0},
        {"value filling the attribute", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_FN + 16], 88); }, ATTR_FN, 1024, 1},
        {"huge value length", [](std::vector<u8>& r) { StoreLE32(&r[ATTR_FN + 16], 0xFFFFFFF0u); }, ATTR_FN, 1024, 0},
        {"name inside", [](std::vector<u8>& r) { r[ATTR_FN + 9] = 4; StoreLE16(&r[ATTR_FN + 10], 104); }, ATTR_FN, 1024, 1},
        {"name past the attribute", [](std::vector<u8>& r) { r[ATTR_FN + 9] = 5; StoreLE16(&r[ATTR_FN + 10], 104); },
         ATTR_FN, 1024, 0},
        {"name offset huge", [](std::vector<u8>& r) { r[ATTR_FN + 9] = 1; StoreLE16(&r[ATTR_FN + 10], 0xFFFF); },
         ATTR_FN, 1024, 0},
        {"record size 0", [](std::vector<u8>&) {}, ATTR_FN, 0, 0},
        {"record size negative", [](std::vector<u8>&) {}, ATTR_FN, -1, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<u8> r = SoundRecord();
        c.change(r);
        // Nothing applies the fixups first: the bounds check looks at the attribute's own header,
        // which does not reach a sector tail here.
        ExactCopy copy(r);
        // Pointer arithmetic outside the block is done on integers only.
        const u8* pAttr = reinterpret_cast<const u8*>(reinterpret_cast<uintptr_t>(copy.p.get()) + c.nAttr);
        EXPECT_EQ(CheckNtfsAttributeBounds(copy.p.get(), c.nBytes, pAttr), c.nResult) << c.pszName;
    }
    std::vector<u8> r = SoundRecord();
    // The attribute is real here and only the record is null; the next line swaps the two. Each
    // pointer has to be tested by itself.
    EXPECT_EQ(CheckNtfsAttributeBounds(nullptr, 1024, r.data() + ATTR_FN), 0);
    EXPECT_EQ(CheckNtfsAttributeBounds(r.data(), 1024, nullptr), 0);
}

// ---- The $MFT of an image made by mkntfs ----

namespace
{
// nRecords stays 0 when loading stops early. The tests therefore assert a minimum count before
// they index into the image.
struct MftImage
{
    std::vector<u8> image;
    size_t nMftOffset = 0;
    size_t nRecords = 0;
};

// The helper returns a value, so it cannot use the ASSERT macros, which return nothing. It records
// failures with EXPECT and leaves early by hand where going on would read outside the image.
MftImage LoadMft()
{
    MftImage m;
    m.image = ReadFileBytes(FixtureFile("boot_sectors", "ntfs.img"));
    // The reader sees at most the first sector, and less if the file is shorter.
    KByteReader boot(m.image.data(), m.image.size() < 512 ? m.image.size() : 512);
    const u16 nBytesPerSector = boot.U16Or(11);
    const u8 nSectorsPerCluster = boot.U8Or(13);
    const u64 nMftCluster = boot.U64Or(48);
    EXPECT_EQ(nBytesPerSector, 512);
    EXPECT_EQ(static_cast<i8>(boot.U8Or(64)), -10);  // 2^10-byte records
    // The cluster number is 64 bits wide, so the product is formed in 64 bits. As an example,
    // cluster 4 with 8 sectors each gives 4 x 8 x 512 = 16,384.
    m.nMftOffset = static_cast<size_t>(nMftCluster * nSectorsPerCluster * 512);
    EXPECT_LT(m.nMftOffset + 1024, m.image.size());
    // The expectation above only reports; this test is what keeps the copy below inside the image.
    if (m.nMftOffset + 1024 > m.image.size())
        return m;
    // The $MFT's own $DATA gives its size; a fresh volume keeps it in one run.
    std::vector<u8> rec0(m.image.begin() + static_cast<long>(m.nMftOffset),
                         m.image.begin() + static_cast<long>(m.nMftOffset) + 1024);
    // The full check is needed for its side effect too: it restores the sector tails, so the
    // attributes read next hold their true bytes.
    EXPECT_EQ(CheckNtfsFileRecord(rec0.data(), 1024, 0), 1);
    const u8* pData = FindNtfsAttribute(rec0.data(), NTFS_ATTR_DATA, 0, 1024);
    EXPECT_NE(pData, nullptr);
    if (!pData)
        return m;
    // Offset 0x30 of a non-resident attribute is its data size, the field where SoundRecord() puts
    // 30,000.
    const u64 nDataSize = LoadLE64(pData + 0x30);
    m.nRecords = static_cast<size_t>(nDataSize / 1024);
    // The records are read one after another from nMftOffset, which is right only while the table
    // lies in one run. This at least makes sure that all of them are inside the image.
    EXPECT_LE(m.nMftOffset + m.nRecords * 1024, m.image.size());
    return m;
}

// Expects a 1,024-byte record whose fixups are already applied. It takes the first file name only,
// and a record without one gives an empty string.
std::string FileNameOf(const u8* pRecord)
{
    const u8* pAttr = FindNtfsAttribute(pRecord, NTFS_ATTR_FILE_NAME, 0, 1024);
    if (!pAttr)
        return "";
    const u8* pValue = pAttr + LoadLE16(pAttr + 20);
    // The buffer is zeroed and one byte larger than the limit passed on, so a text that uses the
    // whole limit is still terminated.
    char szName[766] = {};
    // The name's length is stored in characters, and each takes 2 bytes.
    UnicodeToAnsi(szName, 765, pValue + 66, 2 * pValue[64]);
    return szName;
}
}  // namespace

TEST(CheckNtfsFileRecord, EveryInUseRecordOfTheMkntfsMft)
{
    const MftImage m = LoadMft();
    ASSERT_GE(m.nRecords, 16u);
    int nInUse = 0;
    for (size_t i = 0; i < m.nRecords; ++i)
    {
        const size_t nAt = m.nMftOffset + 1024 * i;
        const std::vector<u8> raw(m.image.begin() + static_cast<long>(nAt), m.image.begin() + static_cast<long>(nAt) + 1024);
        // Unused slots and records no longer in use are passed over, since nothing says their
        // contents must be sound. Bit 0 of the flags at 22 marks a record in use.
        if (memcmp(raw.data(), "FILE", 4) != 0 || !(LoadLE16(&raw[22]) & 1))
            continue;
        ++nInUse;
        ExactCopy copy(raw);
        EXPECT_EQ(CheckNtfsFileRecord(copy.p.get(), 1024, 1), 1) << "record " << i;
        // The header-only check ran on the same copy that the full check gets next, so any byte it
        // changed would also spoil the comparisons below.
        EXPECT_EQ(memcmp(copy.p.get(), raw.data(), 1024), 0) << "header-only changed record " << i;
        EXPECT_EQ(CheckNtfsFileRecord(copy.p.get(), 1024, 0), 1) << "record " << i;
        // The sector tails hold the saved data of the update sequence array,
        // and nothing else changed.
        const u16 nUsaOffset = LoadLE16(&raw[4]);
        const u16 nCount = LoadLE16(&raw[6]);
        // The loop below looks at two sectors and so relies on exactly three entries.
        ASSERT_EQ(nCount, 3) << i;
        for (int s = 0; s < 2; ++s)
        {
            // The saved tails start 2 bytes into the array, after the number. The repaired copy
            // must match them, while the raw record must still hold the number in both places.
            EXPECT_EQ(LoadLE16(copy.p.get() + 510 + 512 * s), LoadLE16(&raw[nUsaOffset + 2 + 2 * s])) << i;
            EXPECT_EQ(LoadLE16(&raw[510 + 512 * s]), LoadLE16(&raw[nUsaOffset])) << i;
        }
        for (size_t b = 0; b < 1024; ++b)
        {
            // These four bytes are the two sector tails; the other 1,020 must be the same before
            // and after.
            if (b != 510 && b != 511 && b != 1022 && b != 1023)
            {
                ASSERT_EQ(copy.p.get()[b], raw[b]) << "record " << i << " byte " << b;
            }
        }
    }
    // Guards against a pass that proves nothing: with a wrong offset every record would be skipped
    // and the loop would still succeed.
    EXPECT_GE(nInUse, 16);
}

TEST(FindNtfsAttribute, NamesOfTheMkntfsSystemFiles)
{
    const MftImage m = LoadMft();
    ASSERT_GE(m.nRecords, 12u);
    // The position in the list is the record number, so the order must not be changed.
    const char* names[] = {"$MFT", "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", ".",
                           "$Bitmap", "$Boot", "$BadClus", "$Secure", "$UpCase", "$Extend"};
    for (size_t i = 0; i < 12; ++i)
    {
        const size_t nAt = m.nMftOffset + 1024 * i;
        std::vector<u8> rec(m.image.begin() + static_cast<long>(nAt), m.image.begin() + static_cast<long>(nAt) + 1024);
        // The check comes before the name is read because it repairs the record in place.
        ASSERT_EQ(CheckNtfsFileRecord(rec.data(), 1024, 0), 1) << i;
        EXPECT_EQ(FileNameOf(rec.data()), names[i]) << i;
    }
}

TEST(CheckNtfsFileRecord, DamagedCopiesOfTheMkntfsRecordsNeverOverrun)
{
    // Every record of the image, cut at many lengths and with one byte of its
    // header or first attribute changed, only has to be walked without a fault.
    const MftImage m = LoadMft();
    ASSERT_GE(m.nRecords, 16u);
    for (size_t i = 0; i < 16; ++i)
    {
        const size_t nAt = m.nMftOffset + 1024 * i;
        const std::vector<u8> raw(m.image.begin() + static_cast<long>(nAt), m.image.begin() + static_cast<long>(nAt) + 1024);
        // The header of a cut record still claims its full size, so only the length passed in can
        // stop the walks.
        for (size_t nCut : {1024u, 1000u, 600u, 512u, 300u, 60u})
        {
            std::vector<u8> v(raw.begin(), raw.begin() + static_cast<long>(nCut));
            WalkEverything(v);
            // Every third byte gives 32 positions, or 20 in the 60-byte cut. With the unchanged
            // cuts that makes 5 x 32 + 20 + 6 = 186 walks for a record and 2,976 for all 16.
            for (size_t b = 0; b < 96 && b < nCut; b += 3)
            {
                std::vector<u8> d = v;
                // Flipping all eight bits changes the byte whatever it held. The copy is made anew
                // each time, so there is one damaged byte at a time.
                d[b] ^= 0xFF;
                WalkEverything(d);
            }
        }
    }
}

// ---- FAT ----

namespace
{
// The same time and date go into the creation and the write fields, and the last access date stays
// 0. A row with zeros for both therefore has no time or date anywhere.
std::vector<u8> FatEntry(const char* pszName, u8 nAttr, u16 wTime, u16 wDate, u32 nCluster, u32 nSize)
{
    std::vector<u8> e(32, 0);
    // Exactly 11 bytes are copied without a terminator, so each name has to be padded to 8 + 3
    // characters by the caller.
    memcpy(&e[0], pszName, 11);
    e[11] = nAttr;
    StoreLE16(&e[14], wTime);
    StoreLE16(&e[16], wDate);
    // The cluster is stored in two halves: 0x10003 puts 1 here and 3 at offset 26.
    StoreLE16(&e[20], static_cast<u16>(nCluster >> 16));
    StoreLE16(&e[22], wTime);
    StoreLE16(&e[24], wDate);
    StoreLE16(&e[26], static_cast<u16>(nCluster));
    StoreLE32(&e[28], nSize);
    return e;
}

std::vector<u8> LfnEntry(u8 nSequence, u16 nLowCluster)
{
    std::vector<u8> e(32, 0);
    e[0] = nSequence;
    // The characters are 16 bits wide, so only the odd offsets are set and the high bytes between
    // them stay 0. This fills the first five characters of the entry.
    for (int i = 1; i < 11; i += 2)
        e[i] = 'a';
    e[11] = 0x0F;
    e[13] = 0x5A;  // checksum
    // The field must be 0 in a long-name entry; the parameter exists so that one row can break
    // that rule.
    StoreLE16(&e[26], nLowCluster);
    return e;
}
}  // namespace

TEST(IsValidFatShortName, Table)
{
    struct Case { const char* pszName; int nResult; };
    // Where a literal is split after a hex escape, the break ends the escape: in "\xE5" "ELETED"
    // the first E would otherwise be read as another hex digit. The byte 0x05 is accepted in first
    // place but not in third, 0x1A is accepted where 0x19 is not, and 0xFE where 0xFF is not.
    const Case cases[] = {
        {"HELLO   TXT", 1}, {"A          ", 1}, {".          ", 1}, {"..         ", 1},
        {"\xE5" "ELETED TXT", 1}, {"NAME~1  TXT", 1}, {"\x80\x99\xFE" "ABCDEFGH", 1},
        {"HE\"LO   TXT", 0}, {"HE*LO   TXT", 0}, {"HE/LO   TXT", 0}, {"HE:LO   TXT", 0},
        {"HE<LO   TXT", 0}, {"HE>LO   TXT", 0}, {"HE?LO   TXT", 0}, {"HE\\LO   TXT", 0},
        {"HE|LO   TXT", 0}, {"HELLO   TX\xFF", 0}, {"HELLO\x19  TXT", 0}, {"\x05HELLO  TXT", 1},
        {"HELLO   TX\x1A", 1}, {"HE\x05LO   TXT", 0}, {"\x05\x05ELLO  TXT", 0},
    };
    for (const Case& c : cases)
    {
        // Copies the 11 characters without the terminator, so a check that looks for one would
        // leave the block.
        std::vector<u8> name(c.pszName, c.pszName + 11);
        ExactCopy copy(name);
        EXPECT_EQ(IsValidFatShortName(copy.p.get()), c.nResult) << c.pszName;
    }
    EXPECT_EQ(IsValidFatShortName(nullptr), 0);
}

TEST(IsValidFatDirEntry, Table)
{
    // Nonzero values for the sound rows, since an ordinary entry with neither times nor dates is
    // refused. A volume label may lack them.
    const u16 T = 0x4A21, D = 0x5A8F;
    struct Case { const char* pszName; std::vector<u8> entry; u32 nClusters; int nResult; };
    // A count of 0 means the number of clusters is unknown and sets no upper limit. With 100
    // clusters the last valid one is 101; with 65,000 it is 65,001, so 0x10003 (65,539) is
    // refused. Clusters 0 and 1 cannot hold data, and 0 is accepted only for an empty file. In a
    // long-name entry 0x40 marks the last part, so 0x56 is 22, the highest sequence accepted.
    const Case cases[] = {
        {"file", FatEntry("HELLO   TXT", 0x20, T, D, 3, 6), 0, 1},
        {"file, cluster inside a known count", FatEntry("HELLO   TXT", 0x20, T, D, 99, 6), 100, 1},
        // Data clusters of a volume with n clusters run from 2 to n + 1.
        {"file, cluster at the known count", FatEntry("HELLO   TXT", 0x20, T, D, 100, 6), 100, 1},
        {"file, last cluster of a known count", FatEntry("HELLO   TXT", 0x20, T, D, 101, 6), 100, 1},
        {"file, cluster past the last one", FatEntry("HELLO   TXT", 0x20, T, D, 102, 6), 100, 0},
        {"FAT32 high cluster half", FatEntry("HELLO   TXT", 0x20, T, D, 0x10003, 6), 0, 1},
        {"FAT32 high cluster half past the count", FatEntry("HELLO   TXT", 0x20, T, D, 0x10003, 6), 65000, 0},
        {"empty file at cluster 0", FatEntry("EMPTY   TXT", 0x20, T, D, 0, 0), 0, 1},
        {"cluster 0 with a size", FatEntry("EMPTY   TXT", 0x20, T, D, 0, 1), 0, 0},
        {"cluster 1 with a size", FatEntry("EMPTY   TXT", 0x20, T, D, 1, 1), 0, 0},
        {"deleted file", FatEntry("\xE5" "ELLO   TXT", 0x20, T, D, 3, 6), 0, 1},
        {"bad name character", FatEntry("HEL?O   TXT", 0x20, T, D, 3, 6), 0, 0},
        {"attribute bit 6", FatEntry("HELLO   TXT", 0x60, T, D, 3, 6), 0, 0},
        {"attribute bit 7 is accepted", FatEntry("HELLO   TXT", 0xA0, T, D, 3, 6), 0, 1},
        {"no times or dates", FatEntry("HELLO   TXT", 0x20, 0, 0, 3, 6), 0, 0},
        {"volume label without times", FatEntry("MY LABEL   ", 0x08, 0, 0, 0, 0), 0, 1},
        {"32 bytes 0x88", std::vector<u8>(32, 0x88), 0, 0},
        {"32 bytes 0x20", std::vector<u8>(32, 0x20), 0, 0},
        {"32 bytes 0x0F", std::vector<u8>(32, 0x0F), 0, 0},
        {"long name, sequence 0x41", LfnEntry(0x41, 0), 0, 1},
        {"long name, sequence 1", LfnEntry(0x01, 0), 0, 1},
        {"long name, sequence 22", LfnEntry(0x16, 0), 0, 1},
        {"long name, sequence 0x56 (22, last)", LfnEntry(0x56, 0), 0, 1},
        {"long name, sequence 0x57 (23)", LfnEntry(0x57, 0), 0, 0},
        {"long name, sequence 0x40 (0)", LfnEntry(0x40, 0), 0, 0},
        {"long name, sequence 0", LfnEntry(0x00, 0), 0, 0},
        {"long name, deleted", LfnEntry(0xE5, 0), 0, 1},
        {"long name with a cluster", LfnEntry(0x41, 5), 0, 0},
    };
    for (const Case& c : cases)
    {
        ExactCopy copy(c.entry);
        EXPECT_EQ(IsValidFatDirEntry(copy.p.get(), c.nClusters), c.nResult) << c.pszName;
    }
    EXPECT_EQ(IsValidFatDirEntry(nullptr, 0), 0);
}

TEST(IsValidFatDirEntry, RootDirectoriesMadeByMtools)
{
    for (const char* pszFile : {"fat12.img", "fat16.img", "fat32.img"})
    {
        const std::vector<u8> image = ReadFileBytes(FixtureFile("boot_sectors", pszFile));
        ASSERT_GE(image.size(), 512u);
        KByteReader boot(image.data(), 512);
        const u32 nReserved = boot.U16Or(14);
        const u32 nFats = boot.U8Or(16);
        const u32 nRootEntries = boot.U16Or(17);
        // FAT32 leaves the 16-bit size at 0 and keeps the sectors per FAT in the 32-bit field at
        // 36.
        const u32 nFatSectors = boot.U16Or(22) ? boot.U16Or(22) : boot.U32Or(36);
        const u32 nSpc = boot.U8Or(13);
        // The root directory of FAT12 and FAT16 follows directly after the reserved sectors and
        // all copies of the FAT.
        u64 nRoot = nReserved + static_cast<u64>(nFats) * nFatSectors;
        // No fixed root entries means FAT32, where the root is an ordinary cluster chain. Data
        // clusters are numbered from 2, so a root in cluster 2 adds nothing to the start of the
        // data area.
        if (nRootEntries == 0)
            nRoot += static_cast<u64>(boot.U32Or(44) - 2) * nSpc;
        // The 16-bit total is 0 when the volume is described by the 32-bit one.
        const u64 nTotal = boot.U16Or(19) ? boot.U16Or(19) : boot.U32Or(32);
        // This counts the reserved sectors and the FATs as if they were data, so it is a little
        // above the real number. That is enough for an upper limit that no sound entry exceeds.
        const u32 nClusters = static_cast<u32>(nTotal / nSpc) + 2;
        int nEntries = 0;
        // 16 entries of 32 bytes are one 512-byte sector, so the loop does not have to follow a
        // cluster chain.
        for (int i = 0; i < 16; ++i)
        {
            const size_t nAt = static_cast<size_t>(nRoot * 512 + 32 * static_cast<u64>(i));
            ASSERT_LE(nAt + 32, image.size());
            // A first byte of 0 marks the end of the directory; the entries after it are unused
            // and are not expected to be valid.
            if (image[nAt] == 0)
                break;
            std::vector<u8> e(image.begin() + static_cast<long>(nAt), image.begin() + static_cast<long>(nAt) + 32);
            ExactCopy copy(e);
            EXPECT_EQ(IsValidFatDirEntry(copy.p.get(), nClusters), 1) << pszFile << " entry " << i;
            // The same entry must also pass when the number of clusters is unknown.
            EXPECT_EQ(IsValidFatDirEntry(copy.p.get(), 0), 1) << pszFile << " entry " << i;
            ++nEntries;
        }
        EXPECT_EQ(nEntries, 5) << pszFile;  // two files, two long-name parts, the label
    }
}
