// File records made by hand (tests/filesystems/ntfs/NtfsRecordBuilder.h) in a
// small MFT: which name is listed, deleted and root-parent records, data sizes
// and flags, and attributes that an attribute list places in extension records.
#include "filesystems/ntfs/NtfsFileSystem.h"

#include "device/DiskChecks.h"
#include "tests/filesystems/ntfs/NtfsRecordBuilder.h"
#include "tests/filesystems/ntfs/NtfsTestSupport.h"
#include "tests/fsframe/MemoryStorage.h"

#include <chrono>

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace
{
constexpr u8 POSIX = NTFS_NAMESPACE_POSIX, WIN32 = NTFS_NAMESPACE_WIN32, DOS = NTFS_NAMESPACE_DOS;

// A parsed record placed in the reader's store, as the MFT walk places it.
tagNtfsFileNode* StoreParsed(KNtfsFileSystem& fs, const tagNtfsFileNode& parsed, const std::string& strName)
{
    tagNtfsFileNode* pRecord = static_cast<KNtfsFileNode*>(fs.GetFileNode())->AddRecordWithName(strName.c_str());
    char* pszName = pRecord->pszName;
    memcpy(static_cast<void*>(pRecord), &parsed, sizeof parsed);
    pRecord->pszName = pszName;
    return pRecord;
}

// An MFT of 32 records at sector 0 of a volume with 1-sector clusters.
class NtfsRecords : public ::testing::Test
{
protected:
    NtfsRecords() : m_volume(std::vector<u8>(512 * 4096, 0))
    {
        m_fs.SetVolumeIO(&m_volume);
        StreamVector runs;
        runs.push_back({0, 64});
        m_fs.SetMftRuns(runs);
    }

    void Put(u32 nNumber, const KRecordBuilder& record)
    {
        const std::vector<u8> bytes = record.Bytes();
        memcpy(m_volume.Data().data() + nNumber * 1024, bytes.data(), bytes.size());
    }

    // Record n parsed as the MFT walk parses it; false when it is not listed.
    bool Parse(u32 nNumber, tagNtfsFileNode& out, std::string& strName)
    {
        std::vector<u8> record(1024);
        out = tagNtfsFileNode{};
        if (m_fs.ReadMftRecord(nNumber, record.data()) != 0 || !CheckNtfsFileRecord(record.data(), 1024, 0))
            return false;
        return m_fs.ParseFileRecord(record.data(), nNumber, strName, &out) == 1;
    }

    KBytesVolume m_volume;
    KNtfsFileSystem m_fs;
};

TEST_F(NtfsRecords, TheListedNameFollowsTheNamespaces)
{
    const struct
    {
        const char* pszCase;
        std::vector<std::pair<std::u16string, u8>> names;
        const char* pszListed;
    } cases[] = {
        {"DOS name first, Win32 second", {{u"LONGNA~1.TXT", DOS}, {u"long name.txt", WIN32}}, "long name.txt"},
        {"Win32 name in third place ignored", {{u"LONGNA~1.TXT", DOS}, {u"LONGNA~2.TXT", DOS}, {u"long.txt", WIN32}},
         "LONGNA~1.TXT"},
        {"POSIX name alone", {{u"posix", POSIX}}, "posix"},
        {"DOS name first, POSIX second", {{u"POSIX~1", DOS}, {u"posix name", POSIX}}, "posix name"},
        {"POSIX first, Win32 second", {{u"first", POSIX}, {u"second", WIN32}}, "second"},
    };
    u32 n = 12;
    for (const auto& c : cases)
    {
        KRecordBuilder record(n);
        record.Resident(NTFS_ATTR_STANDARD_INFORMATION, std::vector<u8>(72, 0));
        for (const auto& [strName, byNamespace] : c.names)
            record.Resident(NTFS_ATTR_FILE_NAME, FileNameValue(strName, byNamespace));
        record.Resident(NTFS_ATTR_DATA, {'x'});
        Put(n++, record);
    }
    // Parsed after all are written: the read window holds consecutive records.
    n = 12;
    for (const auto& c : cases)
    {
        tagNtfsFileNode parsed;
        std::string strName;
        ASSERT_TRUE(Parse(n++, parsed, strName)) << c.pszCase;
        EXPECT_EQ(c.pszListed, strName) << c.pszCase;
    }
}

TEST_F(NtfsRecords, FlagsParentsAndSizes)
{
    // A deleted, compressed, resident file in the root: stored as a child of 0, not compressed.
    Put(12, KRecordBuilder(12, 0)
                .Resident(NTFS_ATTR_FILE_NAME, FileNameValue(u"gone.txt", WIN32, 5, 0x820))
                .Resident(NTFS_ATTR_DATA, std::vector<u8>(33, 'a'), NTFS_ATTR_FLAG_COMPRESSED));
    // A compressed non-resident file in folder 40.
    Put(13, KRecordBuilder(13)
                .Resident(NTFS_ATTR_FILE_NAME, FileNameValue(u"big.bin", WIN32, 40, 0x800))
                .NonResident(NTFS_ATTR_DATA, {0x11, 0x10, 0x20, 0x00}, 60000, 0, NTFS_ATTR_FLAG_COMPRESSED, 4));
    // A folder that claims compression and encryption keeps neither.
    Put(14, KRecordBuilder(14, NTFS_RECORD_IN_USE | NTFS_RECORD_DIRECTORY)
                .Resident(NTFS_ATTR_FILE_NAME, FileNameValue(u"dir", WIN32, 5, 0x10004800)));
    // An encrypted file never keeps the compressed bit; a named $DATA is not the file's data.
    Put(15, KRecordBuilder(15)
                .Resident(NTFS_ATTR_FILE_NAME, FileNameValue(u"secret", WIN32, 5, 0x4800))
                .NonResident(NTFS_ATTR_DATA, {0x11, 0x01, 0x30, 0x00}, 77, 0, NTFS_ATTR_FLAG_ENCRYPTED));
    // No $FILE_NAME at all: not listed.
    Put(16, KRecordBuilder(16).Resident(NTFS_ATTR_DATA, {'x'}));

    tagNtfsFileNode p;
    std::string strName;
    ASSERT_TRUE(Parse(12, p, strName));
    EXPECT_TRUE(p.bySource & RS_DELETED);
    EXPECT_EQ(5u, u32(p.nParentRecordNumber));  // the walk turns 5 into 0 when storing
    EXPECT_EQ(33u, u64(p.u64Size));
    EXPECT_EQ(0, p.wAttributes & FA_COMPRESSED);
    ASSERT_TRUE(Parse(13, p, strName));
    EXPECT_EQ(60000u, u64(p.u64Size));
    EXPECT_EQ(40u, u32(p.nParentRecordNumber));
    EXPECT_EQ(FA_COMPRESSED, p.wAttributes & FA_COMPRESSED);
    EXPECT_EQ(u64(m_fs.RecordToLba(13)), u64(p.u64RecordSector));
    ASSERT_TRUE(Parse(14, p, strName));
    EXPECT_EQ(FA_FOLDER, p.wAttributes & (FA_FOLDER | FA_COMPRESSED | FA_ENCRYPTED));
    ASSERT_TRUE(Parse(15, p, strName));
    EXPECT_EQ(FA_ENCRYPTED, p.wAttributes & (FA_COMPRESSED | FA_ENCRYPTED));
    EXPECT_EQ(77u, u64(p.u64Size));
    EXPECT_FALSE(Parse(16, p, strName));
}

TEST_F(NtfsRecords, AttributesInExtensionRecordsAreFoundThroughTheList)
{
    // Base 20: only $STANDARD_INFORMATION and the list; its $FILE_NAME lives in
    // extension 21, its data (compressed, 50,000 bytes) in extension 22.
    Put(20, KRecordBuilder(20)
                .Resident(NTFS_ATTR_STANDARD_INFORMATION, std::vector<u8>(72, 0))
                .Resident(NTFS_ATTR_ATTRIBUTE_LIST, Join({ListEntry(NTFS_ATTR_STANDARD_INFORMATION, 20),
                                                          ListEntry(NTFS_ATTR_FILE_NAME, 21),
                                                          ListEntry(NTFS_ATTR_DATA, 22)})));
    Put(21, KRecordBuilder(21, NTFS_RECORD_IN_USE, 20 | (1ull << 48))
                .Resident(NTFS_ATTR_FILE_NAME, FileNameValue(u"moved away.dat", WIN32, 5)));
    Put(22, KRecordBuilder(22, NTFS_RECORD_IN_USE, 20 | (1ull << 48))
                .NonResident(NTFS_ATTR_DATA, {0x11, 0x10, 0x40, 0x00}, 50000, 0, NTFS_ATTR_FLAG_COMPRESSED, 4));
    // A list naming a segment outside the MFT, or a broken one, lists the file without data.
    Put(23, KRecordBuilder(23)
                .Resident(NTFS_ATTR_FILE_NAME, FileNameValue(u"lost data", WIN32, 5))
                .Resident(NTFS_ATTR_ATTRIBUTE_LIST, Join({ListEntry(NTFS_ATTR_DATA, 5000)})));
    tagNtfsFileNode p;
    std::string strName;
    ASSERT_TRUE(Parse(20, p, strName));
    EXPECT_EQ("moved away.dat", strName);
    EXPECT_EQ(50000u, u64(p.u64Size));
    EXPECT_EQ(FA_COMPRESSED, p.wAttributes & FA_COMPRESSED);
    // The extension records are never listed by themselves.
    EXPECT_FALSE(Parse(21, p, strName));
    EXPECT_FALSE(Parse(22, p, strName));
    ASSERT_TRUE(Parse(23, p, strName));
    EXPECT_EQ(0u, u64(p.u64Size));
}

TEST_F(NtfsRecords, DataPiecesInSeveralSegmentsJoinInVcnOrder)
{
    // Base 24 lists its data in two pieces, named out of order: VCN 8.. in 26, VCN 0..7 in 25.
    Put(24, KRecordBuilder(24)
                .Resident(NTFS_ATTR_FILE_NAME, FileNameValue(u"pieces.bin", WIN32, 5))
                .Resident(NTFS_ATTR_ATTRIBUTE_LIST,
                          Join({ListEntry(NTFS_ATTR_FILE_NAME, 24), ListEntry(NTFS_ATTR_DATA, 26, 8),
                                ListEntry(NTFS_ATTR_DATA, 25, 0)})));
    Put(25, KRecordBuilder(25, NTFS_RECORD_IN_USE, 24).NonResident(NTFS_ATTR_DATA, {0x11, 0x08, 0x80}, 16 * 512, 0));
    Put(26, KRecordBuilder(26, NTFS_RECORD_IN_USE, 24).NonResident(NTFS_ATTR_DATA, {0x21, 0x08, 0x00, 0x01}, 0, 8));
    // Sectors 0x80.. and 0x100.. hold a pattern to read back.
    for (u32 i = 0; i < 16 * 512; ++i)
        m_volume.Data()[(i < 8 * 512 ? 0x80 * 512 : 0x100 * 512 - 8 * 512) + i] = static_cast<u8>(i * 13 + 1);
    tagNtfsFileNode parsed;
    std::string strName;
    ASSERT_TRUE(Parse(24, parsed, strName));
    EXPECT_EQ(16u * 512u, u64(parsed.u64Size));
    tagNtfsFileNode* pRecord = StoreParsed(m_fs, parsed, strName);
    std::unique_ptr<IOutStream> pStream(m_fs.OpenStream(pRecord));
    ASSERT_NE(nullptr, pStream);
    std::vector<u8> got(16 * 512);
    u64 u64Done = 0;
    ASSERT_EQ(STREAM_DONE, pStream->Read(got.data(), got.size(), &u64Done));
    for (u32 i = 0; i < got.size(); ++i)
        ASSERT_EQ(static_cast<u8>(i * 13 + 1), got[i]) << i;
}

TEST_F(NtfsRecords, BytesPastTheInitializedSizeReadAsZeros)
{
    // 8 sectors of data at sector 0x80, of which 1,500 bytes were ever written.
    Put(27, KRecordBuilder(27)
                .Resident(NTFS_ATTR_FILE_NAME, FileNameValue(u"preallocated", WIN32, 5))
                .NonResident(NTFS_ATTR_DATA, {0x11, 0x08, 0x80, 0x00}, 4096, 0, 0, 0, 1500));
    std::fill(m_volume.Data().begin() + 0x80 * 512, m_volume.Data().begin() + 0x88 * 512, 0xAB);
    tagNtfsFileNode parsed;
    std::string strName;
    ASSERT_TRUE(Parse(27, parsed, strName));
    tagNtfsFileNode* pRecord = StoreParsed(m_fs, parsed, strName);
    std::unique_ptr<IOutStream> pStream(m_fs.OpenStream(pRecord));
    ASSERT_NE(nullptr, pStream);
    std::vector<u8> got(4096);
    u64 u64Done = 0;
    ASSERT_EQ(STREAM_DONE, pStream->Read(got.data(), got.size(), &u64Done));
    // Whole sectors up to the initialized size come from the disk, the rest is zeros.
    EXPECT_EQ(std::vector<u8>(1536, 0xAB), std::vector<u8>(got.begin(), got.begin() + 1536));
    EXPECT_EQ(std::vector<u8>(4096 - 1536, 0), std::vector<u8>(got.begin() + 1536, got.end()));
}

// Peak resident memory of this process in bytes.
u64 PeakMemoryBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<u64>(usage.ru_maxrss) * 1024u;
}

TEST_F(NtfsRecords, ListNamingOneHugePieceOverAndOverStaysSmall)
{
    // A 1 MiB attribute list at sector 0x400 whose every entry names the same
    // piece of segment 25: 150 sparse runs of 2^32 - 1 sectors, 300 blocks
    // each time it is decoded.
    constexpr u32 ENTRIES = 32768;
    std::vector<u8> list;
    for (u32 i = 0; i < ENTRIES; ++i)
    {
        const std::vector<u8> entry = ListEntry(NTFS_ATTR_DATA, 25, 0);
        list.insert(list.end(), entry.begin(), entry.end());
    }
    memcpy(m_volume.Data().data() + 0x400 * 512, list.data(), list.size());
    Put(24, KRecordBuilder(24)
                .Resident(NTFS_ATTR_FILE_NAME, FileNameValue(u"many.bin", WIN32, 5))
                .NonResident(NTFS_ATTR_ATTRIBUTE_LIST, {0x22, 0x00, 0x08, 0x00, 0x04}, list.size()));
    std::vector<u8> pairs;
    for (int i = 0; i < 150; ++i)
        pairs.insert(pairs.end(), {0x04, 0xFF, 0xFF, 0xFF, 0xFF});
    Put(25, KRecordBuilder(25, NTFS_RECORD_IN_USE, 24).NonResident(NTFS_ATTR_DATA, pairs, 4096, 0));
    tagNtfsFileNode parsed;
    std::string strName;
    ASSERT_TRUE(Parse(24, parsed, strName));
    ASSERT_EQ(4096u, u64(parsed.u64Size));
    tagNtfsFileNode* pRecord = StoreParsed(m_fs, parsed, strName);
    const u64 u64Before = PeakMemoryBytes();
    std::unique_ptr<IOutStream> pStream(m_fs.OpenStream(pRecord));
    ASSERT_NE(nullptr, pStream);
    EXPECT_LT(PeakMemoryBytes() - u64Before, 64u << 20);
}

// A result-file state naming one found volume with the given MFT runs.
std::vector<u8> FoundVolumeState(u64 u64Sectors, const std::vector<std::pair<u64, u32>>& runs)
{
    std::vector<u8> v;
    auto put = [&](u64 x, int n) {
        for (int i = 0; i < n; ++i)
            v.push_back(i < 8 ? static_cast<u8>(x >> (8 * i)) : 0);
    };
    put(u64Sectors, 8);
    for (u32 x : {0u, 0u, 1u, 2u, 8u})
        put(x, 4);
    put(0, 8);
    put(0, 8);
    put(0, 4);  // runs of the opened volume
    put(1, 4);  // one found volume
    put(222, 2);
    put(7, 4);
    put(1, 2);
    put(0, 8);
    put(u64Sectors, 8);
    v.insert(v.end(), 128, 0);
    put(0, 4 * 3);
    put(1, 1);
    put(0, 1);
    put(0, 8);
    put(~0ull, 8);
    put(0, 8);
    put(2, 2);
    put(8, 2);
    put(runs.size(), 4);
    for (const auto& [u64Start, nSectors] : runs)
    {
        put(u64Start, 8);
        put(nSectors, 4);
        put(0, 4);
    }
    put(0, 4);  // empty record store
    return v;
}

TEST_F(NtfsRecords, FoundVolumeWithAHugeSparseMftLoadsAtOnce)
{
    Put(12, KRecordBuilder(12).Resident(NTFS_ATTR_FILE_NAME, FileNameValue(u"after the hole", WIN32, 5)));
    // Records 0..15 at sector 0, then a hole of a billion records, then records again at sector 0.
    std::vector<std::pair<u64, u32>> runs = {{0, 32}};
    for (int i = 0; i < 8; ++i)
        runs.push_back({STREAM_HOLE, 1u << 31});
    runs.push_back({0, 32});
    KMemoryStorage state(FoundVolumeState(4096, runs));
    KNtfsFileSystem fs;
    fs.SetVolumeIO(&m_volume);
    ASSERT_EQ(1, fs.LoadState(&state));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(0, fs.LoadRecords(0));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    // The root, "Lost Files" and record 12 once (the copy past the hole is past the volume's room).
    EXPECT_EQ(3, fs.GetFileNode()->GetCount());
    EXPECT_EQ(NO_FIRST_SECTOR, u64(fs.GetFileNode()->GetRecord(0)->u64FirstSector));
}
}  // namespace

namespace
{
// A volume whose $MFT continues in an extension record: record 0 maps records
// 0..15 at sector 16, its attribute list names record 15 for records 16..31 at sector 200.
TEST(NtfsFragmentedMft, RunsInExtensionRecordsAreFollowed)
{
    KBytesVolume volume(std::vector<u8>(512 * 4096, 0));
    std::vector<u8>& disk = volume.Data();
    memcpy(&disk[3], "NTFS    ", 8);
    StoreLE16(&disk[11], 512);
    disk[13] = 1;
    StoreLE64(&disk[0x28], 4095);
    StoreLE64(&disk[0x30], 16);
    StoreLE64(&disk[0x38], 3000);
    disk[0x40] = 0xF6;
    disk[0x44] = 0x01;
    auto put = [&](u64 u64Sector, const KRecordBuilder& record) {
        const std::vector<u8> bytes = record.Bytes();
        memcpy(&disk[u64Sector * 512], bytes.data(), bytes.size());
    };
    put(16, KRecordBuilder(0)
                .Resident(NTFS_ATTR_STANDARD_INFORMATION, std::vector<u8>(72, 0))
                .Resident(NTFS_ATTR_ATTRIBUTE_LIST,
                          Join({ListEntry(NTFS_ATTR_FILE_NAME, 0), ListEntry(NTFS_ATTR_DATA, 0, 0),
                                ListEntry(NTFS_ATTR_DATA, 15, 32)}))
                .Resident(NTFS_ATTR_FILE_NAME, FileNameValue(u"$MFT", 3, 5, 0x6))
                .NonResident(NTFS_ATTR_DATA, {0x11, 0x20, 0x10, 0x00}, 64 * 512, 0));
    put(16 + 15 * 2, KRecordBuilder(15, NTFS_RECORD_IN_USE, 0 | (1ull << 48))
                         .NonResident(NTFS_ATTR_DATA, {0x21, 0x20, 0xC8, 0x00, 0x00}, 0, 32));
    put(16 + 12 * 2, KRecordBuilder(12).Resident(NTFS_ATTR_FILE_NAME, FileNameValue(u"inside.txt", 1, 5)));
    put(200 + (20 - 16) * 2, KRecordBuilder(20).Resident(NTFS_ATTR_FILE_NAME, FileNameValue(u"beyond.txt", 1, 5)));

    KNtfsFileSystem fs;
    fs.SetVolumeIO(&volume);
    ASSERT_EQ(0, fs.LoadRecords(-1));
    EXPECT_EQ(32u, fs.GetRecordCount());
    EXPECT_EQ(208u, fs.RecordToLba(20));
    const auto paths = StorePaths(fs);
    EXPECT_EQ(1u, paths.count("inside.txt"));
    EXPECT_EQ(1u, paths.count("beyond.txt"));
}
}  // namespace

namespace
{
// A volume over bytes in memory with 4,096-byte sectors.
class KLargeSectorVolume : public KBytesVolume
{
public:
    static constexpr u32 SECTOR_BYTES = 4096;
    using KBytesVolume::KBytesVolume;
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        const u64 u64All = Data().size() / SECTOR_BYTES;
        if (u64Lba > u64All || nSectors > u64All - u64Lba)
            return ERROR_END_OF_MEDIA;
        memcpy(pBuffer, Data().data() + u64Lba * SECTOR_BYTES, static_cast<size_t>(nSectors) * SECTOR_BYTES);
        return 0;
    }
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        const u64 u64All = Data().size() / SECTOR_BYTES;
        *pGeometry = DiskGeometry{static_cast<u32>(u64All / 16065), 255, 63, SECTOR_BYTES, u64All, u64All};
        return 0;
    }
};

// The raw data of an encrypted file is read in whole device sectors, so a
// device of 4,096-byte sectors fills the backup with every byte of the file.
TEST(NtfsLargeSectors, EncryptedBackupHoldsEveryDeviceSector)
{
    constexpr u32 SECTOR = KLargeSectorVolume::SECTOR_BYTES;
    KLargeSectorVolume volume(std::vector<u8>(SECTOR * 128, 0));
    // Records of 2 sectors; record 12 maps 32 sectors of data at sector 0x40.
    const std::vector<u8> efs(40, 0x5A);
    const std::vector<u8> record12 =
        KRecordBuilder(12)
            .Resident(NTFS_ATTR_FILE_NAME, FileNameValue(u"secret.bin", WIN32, 5, 0x4020, 32 * SECTOR))
            .NonResident(NTFS_ATTR_DATA, {0x11, 0x20, 0x40}, 32 * SECTOR, 0, NTFS_ATTR_FLAG_ENCRYPTED)
            .Resident(NTFS_ATTR_LOGGED_UTILITY_STREAM, efs)
            .Bytes();
    memcpy(&volume.Data()[12 * 2 * SECTOR], record12.data(), record12.size());
    std::vector<u8> data(32 * SECTOR);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<u8>(i * 7 + i / 4096);
    memcpy(&volume.Data()[0x40 * SECTOR], data.data(), data.size());

    KNtfsFileSystem fs;
    fs.SetVolumeIO(&volume);
    StreamVector runs;
    runs.push_back({0, 64});
    fs.SetMftRuns(runs);
    std::vector<u8> record(fs.GetRecordBytes());
    ASSERT_EQ(0, fs.ReadMftRecord(12, record.data()));
    ASSERT_TRUE(CheckNtfsFileRecord(record.data(), static_cast<u32>(record.size()), 0));
    tagNtfsFileNode parsed{};
    std::string strName;
    ASSERT_EQ(1, fs.ParseFileRecord(record.data(), 12, strName, &parsed));
    ASSERT_TRUE(parsed.wAttributes & FA_ENCRYPTED);
    tagNtfsFileNode* pRecord = StoreParsed(fs, parsed, strName);

    const std::string strOut = TempDir("ntfs_efs_4k");
    ASSERT_EQ(0, fs.SaveFile(pRecord, strOut + "/secret.bin"));
    const std::vector<u8> backup = ReadFileBytes(strOut + "/secret.bin.$EFS");
    // Header, $EFS stream, stream header and two whole blocks.
    const size_t nHead = 66 + efs.size() + 42;
    ASSERT_EQ(nHead + 2 * (512 + 65536), backup.size());
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 65536, backup.begin() + nHead + 512));
    EXPECT_TRUE(std::equal(data.begin() + 65536, data.end(), backup.begin() + nHead + 512 + 65536 + 512));
}
}  // namespace
