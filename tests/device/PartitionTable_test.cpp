/*
 * Checks the readers of MBR, EBR and GPT tables, the search for deleted partitions in gaps, and
 * the boot sector and HFS+ header tests, mainly against disk images whose layout mmls or sfdisk
 * listed. A test opens an image through KFileSectorReader, may take a sector with Sector, change
 * bytes and hand it back with Patch, and then runs the function under test on that reader. Patches
 * live in memory and the image is opened read-only, so tests can share it. A changed GPT needs
 * ResealPrimaryGpt after the last patch, or its CRCs no longer match. ReadDiskPartitions and
 * ReadMbrPartitions return 0 on success, while ReadGptPartitions returns 1 for a table found and 0
 * for none.
 */
#include "device/BootSectorTests.h"
#include "device/HfsPlusProbe.h"
#include "device/PartitionTable.h"
#include "platform/ByteReader.h"
#include "platform/Crc32.h"
#include "tests/common/Fixture.h"
#include "tests/device/Mmls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A disk image file read with pread; sectors listed in m_patches are served
// from memory instead, so a test can damage one table of a real image.
class KFileSectorReader : public ISectorReader
{
public:
    // A file that cannot be opened leaves m_fd at -1 and m_u64Total at 0, so a missing image shows
    // up as ERROR_END_OF_MEDIA on the first sector read, not as a failure here.
    KFileSectorReader(const std::string& strPath, u32 nBytesPerSector)
        : m_fd(open(strPath.c_str(), O_RDONLY | O_CLOEXEC)), m_nBytesPerSector(nBytesPerSector)
    {
        struct stat st{};
        // The division drops a partial sector at the end of the file: 1,000 bytes make one sector
        // of 512. The total counts sectors of the size passed in, so the same image has an eighth
        // as many at 4,096.
        if (m_fd >= 0 && fstat(m_fd, &st) == 0)
            m_u64Total = static_cast<u64>(st.st_size) / nBytesPerSector;
    }
    ~KFileSectorReader() override
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    u64 TotalSectors() const { return m_u64Total; }
    u32 GetBytesPerSector() override { return m_nBytesPerSector; }
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        // Calls are counted, not sectors, and before the range check, so a refused read counts
        // too.
        ++m_nReads;
        // The first test keeps the subtraction in the second from wrapping. Written as a sum, a
        // start of 2^64-1 with 2 sectors would wrap to 1 and pass.
        if (u64Lba > m_u64Total || nSectors > m_u64Total - u64Lba)
            return ERROR_END_OF_MEDIA;
        u8* p = static_cast<u8*>(pBuffer);
        for (u32 i = 0; i < nSectors; ++i)
        {
            // The lookup is made for each sector, so one read can mix patched sectors with sectors
            // from the file, as happens when only one sector of a GPT entry array is patched.
            auto it = m_patches.find(u64Lba + i);
            // Widening i first keeps the byte offset from being multiplied in 32 bits.
            u8* pSector = p + size_t(i) * m_nBytesPerSector;
            if (it != m_patches.end())
                memcpy(pSector, it->second.data(), m_nBytesPerSector);
            else if (pread(m_fd, pSector, m_nBytesPerSector, off_t((u64Lba + i) * m_nBytesPerSector)) !=
                     ssize_t(m_nBytesPerSector))
                return ERROR_READ_FAULT;
        }
        return 0;
    }
    // The sector as the image holds it, to be changed and served by Patch.
    std::vector<u8> Sector(u64 u64Lba)
    {
        // Goes through ReadSectors, so a sector patched earlier comes back patched and successive
        // changes add up; the call also counts in m_nReads. A failed read is reported with EXPECT
        // because ASSERT cannot be used in a function that returns a value.
        std::vector<u8> v(m_nBytesPerSector);
        EXPECT_EQ(0, ReadSectors(u64Lba, v.data(), 1));
        return v;
    }
    // The sector must hold m_nBytesPerSector bytes, since ReadSectors copies that many. A second
    // patch of the same sector replaces the first, and a patch beyond the end of the image is not
    // served because the range check comes first.
    void Patch(u64 u64Lba, std::vector<u8> sector) { m_patches[u64Lba] = std::move(sector); }
    int Reads() const { return m_nReads; }

private:
    // Owned by the reader and closed in the destructor; -1 when the open failed.
    int m_fd;
    u32 m_nBytesPerSector;
    u64 m_u64Total = 0;
    // Lets a test bound the work done, for instance to show that a looping chain was left early.
    int m_nReads = 0;
    std::map<u64, std::vector<u8>> m_patches;
};

// Describes the image as hard disk nIndex. The size is in the reader's own sectors, so layout and
// reader agree at 512 and at 4,096 bytes. The index should come back in the extents of the
// partitions found.
tagDiskLayout LayoutOf(const KFileSectorReader& reader, int nIndex = 0)
{
    tagDiskLayout disk;
    disk.nDeviceType = DT_HARDDISK;
    disk.nDeviceIndex = nIndex;
    disk.u64TotalSectors = reader.TotalSectors();
    return disk;
}

// The file system the fixtures put behind each MBR type byte.
int ExpectedType(int nTableType)
{
    switch (nTableType)
    {
    case 0x01: return PT_FAT12;
    case 0x06: return PT_FAT16;
    case 0x07: return PT_NTFS;
    case 0x0C: return PT_FAT32;
    default: return PT_UNKNOWN;
    }
}

// at() throws on a volume without extents, which fails the test instead of reading outside the
// vector.
u64 Start(const tagVolumeInfo& info) { return info.vecExtents.at(0).u64StartSector; }

// Compares by position, so the partitions must also come in the listing's order. The ASSERT on the
// sizes protects the indexing below, but it returns from this helper only and the calling test
// goes on.
void ExpectMatchesMmls(const std::vector<tagVolumeInfo>& vecParts, const std::vector<tagMmlsPartition>& vecMmls)
{
    ASSERT_EQ(vecMmls.size(), vecParts.size());
    for (size_t i = 0; i < vecParts.size(); ++i)
    {
        SCOPED_TRACE("partition " + std::to_string(i));
        EXPECT_EQ(VT_BASIC, vecParts[i].nVolumeType);
        EXPECT_EQ(vecMmls[i].u64Start, Start(vecParts[i]));
        EXPECT_EQ(vecMmls[i].u64Length, vecParts[i].u64Sectors);
        EXPECT_EQ(vecMmls[i].u64Length, vecParts[i].vecExtents[0].u64Sectors);
        // A negative nTableType gives no MBR type byte to translate, so the file system type is
        // left to the calling test.
        if (vecMmls[i].nTableType >= 0)
        {
            EXPECT_EQ(ExpectedType(vecMmls[i].nTableType), vecParts[i].nPartitionType);
        }
    }
}

// Recomputes the primary GPT header's array CRC and header CRC over what the
// reader serves (patches included) and serves that header, so a test can
// change one field of a table that then passes its checks.
void ResealPrimaryGpt(KFileSectorReader& reader)
{
    // Sector returns an earlier patch of the header, so a field changed by the test is kept and
    // only the two CRCs are replaced.
    std::vector<u8> header = reader.Sector(1);
    // Entry count times entry size, widened before the multiplication so that large header values
    // cannot wrap at 32 bits.
    const u64 u64ArrayBytes = u64(LoadLE32(&header[80])) * LoadLE32(&header[84]);
    // Reads work in whole sectors, so the buffer is rounded up, while the CRC below covers the
    // exact bytes. 130 entries of 128 bytes are 16,640 bytes: 33 sectors are read and 16,640 bytes
    // are summed.
    std::vector<u8> array((u64ArrayBytes + 511) / 512 * 512);
    ASSERT_EQ(0, reader.ReadSectors(LoadLE64(&header[72]), array.data(), u32(array.size() / 512)));
    // The array CRC lies inside the bytes that the header CRC covers, so it has to be stored
    // first.
    StoreLE32(&header[88], Crc32(array.data(), u64ArrayBytes));
    // The header CRC is defined over a header whose own CRC field is zero; leaving the old value
    // in place would give a sum that no reader accepts.
    StoreLE32(&header[16], 0);
    StoreLE32(&header[16], Crc32(header.data(), LoadLE32(&header[12])));
    reader.Patch(1, header);
}

// The partitions of an sfdisk -d listing, in its order.
struct tagSfdiskPartition
{
    u64 u64Start;
    u64 u64Sectors;
    std::string strType;
};

// Lines without a start field, such as the listing's heading, are passed over. A missing file
// gives an empty vector, which the caller notices by checking the size; a partition line without a
// start or size makes stoull throw.
std::vector<tagSfdiskPartition> ReadSfdisk(const std::string& strPath)
{
    std::vector<tagSfdiskPartition> vec;
    std::ifstream in(strPath);
    std::string strLine;
    // Returns the text between a field name and the next comma, without the padding spaces: "size=
    // 4096, type=X" gives "4096" for "size=". It holds strLine by reference and so follows the
    // loop below from line to line.
    auto field = [&strLine](const char* pszName)
    {
        const size_t n = strLine.find(pszName);
        if (n == std::string::npos)
            return std::string();
        const size_t nFrom = strLine.find_first_not_of(' ', n + strlen(pszName));
        // In the last field there is no comma; find then returns npos, the length stays larger
        // than the rest of the line, and substr stops at its end.
        return strLine.substr(nFrom, strLine.find(',', nFrom) - nFrom);
    };
    while (std::getline(in, strLine))
        if (strLine.find(" : start=") != std::string::npos)
            vec.push_back({std::stoull(field("start=")), std::stoull(field("size=")), field("type=")});
    return vec;
}

TEST(PartitionTableMbr, PrimariesAndLogicalsMatchMmls)
{
    const std::string strDir = FixtureDir("vol_mbr");
    KFileSectorReader reader(strDir + "/mbr.img", 512);
    std::vector<tagVolumeInfo> vecParts;
    // Index 3 is passed so that the check of nDeviceIndex below can tell a value taken from the
    // layout from a default of 0.
    ASSERT_EQ(0, ReadDiskPartitions(reader, LayoutOf(reader, 3), vecParts));
    ExpectMatchesMmls(vecParts, ReadMmls(strDir + "/mmls.txt"));
    for (const tagVolumeInfo& info : vecParts)
    {
        EXPECT_EQ(DT_HARDDISK, info.vecExtents[0].nDeviceType);
        EXPECT_EQ(3, info.vecExtents[0].nDeviceIndex);
        // Reading the tables yields positions and types only; no volume is opened or named at this
        // stage.
        EXPECT_EQ(nullptr, info.pVolumeIo);
        EXPECT_TRUE(info.strName.empty());
    }
}

TEST(PartitionTableMbr, DamagedTablesGiveFewerPartitions)
{
    const std::string strImage = FixtureFile("vol_mbr", "mbr.img");
    struct Case
    {
        const char* pszWhat;
        // Entries are 16 bytes long from 0x1BE, with the status at byte 0, the type at byte 4 and
        // the start at bytes 8 to 11. So 0x1BE + 48 is the fourth entry, 0x1D2 is the type of the
        // second (0x1BE + 16 + 4), and 0x1BE + 48 + 11 is the highest byte of the fourth entry's
        // start.
        size_t nOffset;       // byte of sector nSector to change
        u64 nSector;
        u8 nValue;
        std::vector<u64> vecStarts;
    };
    // The first EBR is at 124,928; its first entry's type byte at 0x1C2.
    const Case cases[] = {
        {"status 0x01 in the fourth entry", 0x1BE + 48, 0, 0x01, {}},
        {"status 0x01 in the first entry", 0x1BE, 0, 0x01, {}},
        {"first EBR's first entry unused", 0x1C2, 124928, 0x00, {2048, 75776, 92160, 145408, 155648}},
        {"second EBR's link unused", 0x1D2, 143360, 0x00, {2048, 75776, 92160, 126976, 145408}},
        {"extended entry starts past the end", 0x1BE + 48 + 11, 0, 0x7F, {2048, 75776, 92160}},
    };
    // Undamaged, the partitions start at 2048, 75776, 92160, 126976, 145408 and 155648. A bad
    // status byte in one entry discards the whole table. An unused entry in an EBR loses just its
    // own partition and the chain goes on, while a lost link also loses what lies behind it.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        // A new reader for each case keeps the patch of one case out of the next.
        KFileSectorReader reader(strImage, 512);
        std::vector<u8> sector = reader.Sector(c.nSector);
        sector[c.nOffset] = c.nValue;
        reader.Patch(c.nSector, sector);
        std::vector<tagVolumeInfo> vecParts;
        // Damage shortens the list but is not an error: the result is still 0, even where no
        // partition is left.
        ASSERT_EQ(0, ReadDiskPartitions(reader, LayoutOf(reader), vecParts));
        std::vector<u64> vecStarts;
        for (const tagVolumeInfo& info : vecParts)
            vecStarts.push_back(Start(info));
        EXPECT_EQ(c.vecStarts, vecStarts);
    }
}

TEST(PartitionTableMbr, ExtentsReachingPastTheDiskAreCut)
{
    KFileSectorReader reader(FixtureFile("vol_mbr", "mbr.img"), 512);
    std::vector<u8> mbr = reader.Sector(0);
    // Start plus count is 2,048 + 0xFFFFFFF0 = 0x1000007F0, which no longer fits 32 bits; a 32-bit
    // sum would wrap to 2,032, below the start, and the cut would go wrong.
    StoreLE32(&mbr[0x1BE + 12], 0xFFFFFFF0);  // the FAT32 primary's count
    reader.Patch(0, mbr);
    std::vector<tagVolumeInfo> vecParts;
    ASSERT_EQ(0, ReadMbrPartitions(reader, LayoutOf(reader), vecParts));
    ASSERT_FALSE(vecParts.empty());
    EXPECT_EQ(2048u, Start(vecParts[0]));
    EXPECT_EQ(reader.TotalSectors() - 2048, vecParts[0].u64Sectors);
}

// The reader holds no bytes while the layout claims 100 sectors, so the very first read fails.
// Unlike a damaged table, that is an error, and the list stays empty.
TEST(PartitionTableMbr, UnreadableSectorZeroFails)
{
    KMemorySectorReader empty(nullptr, 0, 512);
    tagDiskLayout disk;
    disk.u64TotalSectors = 100;
    std::vector<tagVolumeInfo> vecParts;
    EXPECT_EQ(ERROR_FUNCTION_FAILED, ReadMbrPartitions(empty, disk, vecParts));
    EXPECT_EQ(ERROR_FUNCTION_FAILED, ReadDiskPartitions(empty, disk, vecParts));
    EXPECT_TRUE(vecParts.empty());
}

// Sector 0 is a file system's boot sector and there is no partition table. The result has to be
// one basic partition over the whole disk, not entries made up from the bytes where a table would
// be.
TEST(PartitionTableMbr, FileSystemOnTheWholeDisk)
{
    const std::string strDir = FixtureDir("vol_misc");
    const struct
    {
        const char* pszImage;
        int nType;
    } cases[] = {{"ntfs.img", PT_NTFS}, {"fat.img", PT_FAT16}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszImage);
        KFileSectorReader reader(strDir + "/" + c.pszImage, 512);
        std::vector<tagVolumeInfo> vecParts;
        ASSERT_EQ(0, ReadDiskPartitions(reader, LayoutOf(reader), vecParts));
        ASSERT_EQ(1u, vecParts.size());
        EXPECT_EQ(VT_BASIC, vecParts[0].nVolumeType);
        EXPECT_EQ(c.nType, vecParts[0].nPartitionType);
        EXPECT_EQ(0u, Start(vecParts[0]));
        EXPECT_EQ(reader.TotalSectors(), vecParts[0].u64Sectors);
    }
}

TEST(PartitionTableEbr, LoopingChainStops)
{
    const std::string strImage = FixtureFile("vol_ebr", "loop.img");
    KFileSectorReader reader(strImage, 512);
    std::vector<tagVolumeInfo> vecParts;
    ASSERT_EQ(0, ReadDiskPartitions(reader, LayoutOf(reader), vecParts));
    std::vector<u64> vecStarts;
    for (const tagVolumeInfo& info : vecParts)
        vecStarts.push_back(Start(info));
    EXPECT_EQ((std::vector<u64>{2048, 12288, 18432, 24576}), vecStarts);
    // The list alone could be right after many rounds through the loop with repeats dropped; the
    // read count shows that the walk itself ended early.
    EXPECT_LT(reader.Reads(), 40);
}

TEST(PartitionTableEbr, SelfLinkStops)
{
    KFileSectorReader reader(FixtureFile("vol_ebr", "loop.img"), 512);
    // The first EBR (10,240) links to itself.
    std::vector<u8> ebr = reader.Sector(10240);
    // Links count from the start of the extended partition, here 10,240, so a link of 0 leads back
    // to the first EBR. Its own logical partition at 12,288 is still listed once, next to the
    // primary.
    StoreLE32(&ebr[0x1D6], 0);
    reader.Patch(10240, ebr);
    std::vector<tagVolumeInfo> vecParts;
    ASSERT_EQ(0, ReadMbrPartitions(reader, LayoutOf(reader), vecParts));
    ASSERT_EQ(2u, vecParts.size());
    EXPECT_EQ(12288u, Start(vecParts[1]));
}

TEST(PartitionTableEbr, LongChainStopsAtTheLimit)
{
    const std::string strDir = FixtureDir("vol_ebr");
    const std::vector<tagMmlsPartition> vecMmls = ReadMmls(strDir + "/mmls-long.txt");
    // Makes sure the listing is complete before its first MAX_EBR_LINKS rows are taken as the
    // expected result.
    ASSERT_EQ(120u, vecMmls.size());
    KFileSectorReader reader(strDir + "/long.img", 512);
    std::vector<tagVolumeInfo> vecParts;
    ASSERT_EQ(0, ReadMbrPartitions(reader, LayoutOf(reader), vecParts));
    // The walk ends at the limit without an error: the partitions up to there are returned and the
    // rest of the chain is left out.
    ExpectMatchesMmls(vecParts, std::vector<tagMmlsPartition>(vecMmls.begin(), vecMmls.begin() + MAX_EBR_LINKS));
}

TEST(PartitionTableGpt, AcceptedTypesMatchMmls)
{
    const std::string strDir = FixtureDir("vol_gpt");
    for (const char* pszImage : {"gpt.img", "gpt1024.img"})
    {
        SCOPED_TRACE(pszImage);
        KFileSectorReader reader(strDir + "/" + pszImage, 512);
        std::vector<tagVolumeInfo> vecParts;
        // The 1 says that a GPT was found. It is not a count, since five partitions are expected
        // from each image.
        ASSERT_EQ(1, ReadGptPartitions(reader, LayoutOf(reader), vecParts));
        // The Linux partition, the last of mmls's six, is not listed.
        std::vector<tagMmlsPartition> vecMmls = ReadMmls(strDir + "/mmls.txt");
        ASSERT_EQ(6u, vecMmls.size());
        vecMmls.pop_back();
        ExpectMatchesMmls(vecParts, vecMmls);
        // PT_UNKNOWN entries stay in the list: a file system that is not recognised does not drop
        // a partition whose GPT type is accepted.
        const int types[] = {PT_FAT16, PT_UNKNOWN, PT_FAT12, PT_HFSPLUS, PT_UNKNOWN};
        for (size_t i = 0; i < vecParts.size(); ++i)
            EXPECT_EQ(types[i], vecParts[i].nPartitionType) << i;
    }
}

TEST(PartitionTableGpt, OversizedEntryArraysAreNotGpt)
{
    const std::string strDir = FixtureDir("vol_gpt");
    for (const char* pszImage : {"gpt1025.img", "gptwrap.img", "gpthuge.img"})
    {
        SCOPED_TRACE(pszImage);
        KFileSectorReader reader(strDir + "/" + pszImage, 512);
        std::vector<tagVolumeInfo> vecParts;
        // 0 means "no GPT here" and not a failure, which lets ReadDiskPartitions go on to the MBR.
        EXPECT_EQ(0, ReadGptPartitions(reader, LayoutOf(reader), vecParts));
        EXPECT_TRUE(vecParts.empty());
        // Two reads leave no room for going through an entry array, so the size must be refused
        // from the header fields before the array is loaded.
        EXPECT_LE(reader.Reads(), 2);
        // Then the protective MBR is read as an MBR: one partition of unknown
        // type from sector 1 to the end.
        ASSERT_EQ(0, ReadDiskPartitions(reader, LayoutOf(reader), vecParts));
        ASSERT_EQ(1u, vecParts.size());
        EXPECT_EQ(1u, Start(vecParts[0]));
        EXPECT_EQ(reader.TotalSectors() - 1, vecParts[0].u64Sectors);
        EXPECT_EQ(PT_UNKNOWN, vecParts[0].nPartitionType);
    }
}

TEST(PartitionTableGpt, DamagedEntriesAreSkippedOrCut)
{
    KFileSectorReader reader(FixtureFile("vol_gpt", "gpt.img"), 512);
    std::vector<u8> entries = reader.Sector(2);  // entries 0 to 3
    // In an entry of 128 bytes the first LBA is at byte 32 and the last, which is inclusive, at
    // byte 40. Entry n of this sector starts at n * 128.
    StoreLE64(&entries[32], 20000);              // entry 0: first after last
    StoreLE64(&entries[128 + 32], ~0ull - 5);    // entry 1: starts past the end
    // An inclusive last LBA of 2^64-1 wraps to 0 when 1 is added to it. The entry has to be kept
    // and cut at the end of the disk.
    StoreLE64(&entries[256 + 40], ~0ull);        // entry 2: ends past the end
    reader.Patch(2, entries);
    // Needed after the patch: with a stale array CRC the primary table would count as damaged and
    // the reader would turn to the backup, so the changed entries would go untested.
    ResealPrimaryGpt(reader);
    std::vector<tagVolumeInfo> vecParts;
    ASSERT_EQ(1, ReadGptPartitions(reader, LayoutOf(reader), vecParts));
    // Two of the five accepted partitions are dropped, and the damaged entries do not end the
    // walk: entries 2 and 3 still follow.
    ASSERT_EQ(3u, vecParts.size());
    EXPECT_EQ(18432u, Start(vecParts[0]));
    EXPECT_EQ(reader.TotalSectors() - 18432, vecParts[0].u64Sectors);
    EXPECT_EQ(26624u, Start(vecParts[1]));
}

TEST(PartitionTableGpt, SmallEntrySizeIsNotGpt)
{
    KFileSectorReader reader(FixtureFile("vol_gpt", "gpt.img"), 512);
    std::vector<u8> header = reader.Sector(1);
    // The two LBAs take up bytes 32 to 47, so an entry needs at least 48 bytes and 40 would cut
    // off the last LBA.
    StoreLE32(&header[84], 40);  // entries too short to hold their LBAs
    reader.Patch(1, header);
    // With both CRCs correct again, the entry size is what remains to refuse the table for.
    ResealPrimaryGpt(reader);
    std::vector<tagVolumeInfo> vecParts;
    EXPECT_EQ(0, ReadGptPartitions(reader, LayoutOf(reader), vecParts));
}

// The header and array CRCs sgdisk stored are the ones computed here.
TEST(PartitionTableGpt, CrcsOfAnSgdiskTable)
{
    // ResealPrimaryGpt stores sums made with the same Crc32, so an error in that function could go
    // unnoticed there. Here the stored values come from another program.
    KFileSectorReader reader(FixtureFile("vol_gptcrc", "clean.img"), 512);
    // The primary header is in sector 1 and the backup in the last sector of the disk.
    for (const u64 u64Lba : {u64(1), reader.TotalSectors() - 1})
    {
        SCOPED_TRACE(u64Lba);
        std::vector<u8> header = reader.Sector(u64Lba);
        const u32 u32Stored = LoadLE32(&header[16]);
        StoreLE32(&header[16], 0);
        EXPECT_EQ(u32Stored, Crc32(header.data(), LoadLE32(&header[12])));
        // Each header names its own array, so the backup pass sums the second copy of the entries
        // and not the first again.
        const u64 u64ArrayLba = LoadLE64(&header[72]);
        const u32 nArrayBytes = LoadLE32(&header[80]) * LoadLE32(&header[84]);
        std::vector<u8> array(nArrayBytes);
        ASSERT_EQ(0, reader.ReadSectors(u64ArrayLba, array.data(), nArrayBytes / 512));
        EXPECT_EQ(LoadLE32(&header[88]), Crc32(array.data(), array.size()));
    }
}

// A damaged primary table gives way to the backup table; with both damaged,
// the primary table is read as it stands. Oracle: sfdisk -d of the undamaged
// disk, less the Linux partition, whose type is not listed.
TEST(PartitionTableGpt, DamagedPrimaryTableGivesWayToTheBackup)
{
    const std::string strDir = FixtureDir("vol_gptcrc");
    std::vector<tagSfdiskPartition> vecSfdisk = ReadSfdisk(strDir + "/sfdisk.txt");
    ASSERT_EQ(5u, vecSfdisk.size());
    // Confirms that row 3 is the Linux partition before it is erased by position.
    ASSERT_EQ("0FC63DAF-8483-4772-8E79-3D69D8477DE4", vecSfdisk[3].strType);  // Linux
    vecSfdisk.erase(vecSfdisk.begin() + 3);
    // Joins the rows to one string such as "2048+4096 ", so a mismatch prints both lists whole.
    // The loop below has to build strFound in exactly this form, trailing space included.
    auto listing = [](const std::vector<tagSfdiskPartition>& vec)
    {
        std::string s;
        for (const tagSfdiskPartition& p : vec)
            s += std::to_string(p.u64Start) + "+" + std::to_string(p.u64Sectors) + " ";
        return s;
    };
    const std::string strAll = listing(vecSfdisk);
    const std::string strFirst = listing({vecSfdisk[0]});
    const struct
    {
        const char* pszImage;
        std::string strExpected;
    } cases[] = {
        {"clean.img", strAll},
        {"header.img", strAll},      // the backup, not the one entry the damaged count leaves
        {"signature.img", strAll},   // the backup, where the primary is no GPT header at all
        {"array.img", strAll},       // the backup's own entry array
        {"grown.img", strAll},       // the backup where the sound primary header says
        {"backup.img", strAll},      // the sound primary
        {"both.img", strAll},        // the primary as it stands
        {"bothcount.img", strFirst}, // the primary as it stands: one entry
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszImage);
        KFileSectorReader reader(strDir + "/" + c.pszImage, 512);
        std::vector<tagVolumeInfo> vecParts;
        // The result is 1 in each case, also with both tables damaged, so the return value does
        // not tell which table was used; the partition list does.
        EXPECT_EQ(1, ReadGptPartitions(reader, LayoutOf(reader), vecParts));
        std::string strFound;
        for (const tagVolumeInfo& info : vecParts)
        {
            EXPECT_EQ(VT_BASIC, info.nVolumeType);
            EXPECT_EQ(info.u64Sectors, info.vecExtents.at(0).u64Sectors);
            strFound += std::to_string(Start(info)) + "+" + std::to_string(info.u64Sectors) + " ";
        }
        EXPECT_EQ(c.strExpected, strFound);
    }
}

TEST(PartitionTable4k, TablesInDeviceSectorsMatchMmls)
{
    const std::string strDir = FixtureDir("vol_4k");
    for (const char* pszName : {"gpt4k", "dos4k"})
    {
        SCOPED_TRACE(pszName);
        // Table positions and listing both count sectors of 4,096 bytes, so nothing is scaled: the
        // GPT header in sector 1 is at byte 4,096, not 512.
        KFileSectorReader reader(strDir + "/" + pszName + ".img", 4096);
        std::vector<tagVolumeInfo> vecParts;
        ASSERT_EQ(0, ReadDiskPartitions(reader, LayoutOf(reader), vecParts));
        ExpectMatchesMmls(vecParts, ReadMmls(strDir + "/mmls-" + pszName + ".txt"));
        ASSERT_FALSE(vecParts.empty());
        EXPECT_EQ(PT_FAT16, vecParts[0].nPartitionType);
    }
}

TEST(PartitionTableGaps, Thresholds)
{
    // Builds a volume with one extent on disk 0; the same count goes into the extent and the
    // volume, as ExpectMatchesMmls demands of real results.
    auto part = [](u64 u64First, u64 u64Count)
    {
        tagVolumeInfo info;
        info.vecExtents.push_back({0, DT_HARDDISK, 0, u64First, 0, u64Count});
        info.u64Sectors = u64Count;
        return info;
    };
    const u64 T = 0x1000000;  // disk of 8 GiB
    struct Case
    {
        const char* pszWhat;
        std::vector<tagVolumeInfo> vecParts;
        std::vector<std::pair<u64, u64>> vecGaps;
    };
    // A gap behind a partition is reported one sector longer than the free space and counts from a
    // length of 0x200000. So 0x1FFFFF free sectors give a gap of 0x200000 and 0x1FFFFE give none.
    // A gap from sector 0 has its exact length. In the nested case the gap begins at the furthest
    // end so far, 2,048 + 0x400000 = 0x400800, and not behind the smaller partition that ends at
    // 8,192.
    const Case cases[] = {
        {"empty disk", {}, {{0, T}}},
        {"single partition at 2,048", {part(2048, T - 2048)}, {}},
        {"single partition at 2,097,152", {part(2097152, T - 2097152)}, {{0, 2097152}}},
        {"single partition at 0xFFFFF", {part(0xFFFFF, T - 0xFFFFF)}, {}},
        {"0x1FFFFF free sectors between two", {part(2048, 4096), part(6144 + 0x1FFFFF, T - 6144 - 0x1FFFFF)},
         {{6144, 0x200000}}},
        {"0x1FFFFE free sectors between two", {part(2048, 4096), part(6144 + 0x1FFFFE, T - 6144 - 0x1FFFFE)}, {}},
        {"free space after the last", {part(2048, 4096), part(8192, 4096)}, {{12288, T - 12288 + 1}}},
        {"0x1FFFFE free after the last", {part(2048, T - 2048 - 0x1FFFFE)}, {}},
        {"nested partition opens no gap", {part(2048, 0x400000), part(4096, 4096), part(0xA00000, 0x600000)},
         {{0x400800, 0xA00000 - 0x400800 + 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        std::vector<std::pair<u64, u64>> vecGaps;
        for (const tagDiskGap& gap : FindDiskGaps(c.vecParts, T))
            vecGaps.emplace_back(gap.u64First, gap.u64Length);
        EXPECT_EQ(c.vecGaps, vecGaps);
    }
}

TEST(PartitionTableGaps, DeletedPartitionsAreFoundInTheGap)
{
    const std::string strDir = FixtureDir("vol_deleted");
    KFileSectorReader reader(strDir + "/deleted.img", 512);
    std::vector<tagVolumeInfo> vecParts;
    ASSERT_EQ(0, ReadDiskPartitions(reader, LayoutOf(reader), vecParts));
    // mmls saw the table before the deletion: the same four partitions.
    const std::vector<tagMmlsPartition> vecMmls = ReadMmls(strDir + "/mmls.txt");
    ASSERT_EQ(4u, vecMmls.size());
    ASSERT_EQ(4u, vecParts.size());
    // The deleted volumes found in the gap are listed by position among the table's own
    // partitions, not appended at the end.
    const int volumeTypes[] = {VT_BASIC, VT_DELETED_PARTITION, VT_DELETED_PARTITION, VT_BASIC};
    const int partitionTypes[] = {PT_FAT16, PT_NTFS, PT_FAT32, PT_FAT16};
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(volumeTypes[i], vecParts[i].nVolumeType);
        EXPECT_EQ(partitionTypes[i], vecParts[i].nPartitionType);
        EXPECT_EQ(vecMmls[i].u64Start, Start(vecParts[i]));
    }
    // NTFS: its total sectors (one less than the partition) plus one.
    EXPECT_EQ(vecMmls[1].u64Length, vecParts[1].u64Sectors);
    // FAT32: its total sectors as mkfs.fat wrote them.
    std::vector<u8> boot = reader.Sector(vecMmls[2].u64Start);
    // A deleted partition has no table entry to give its length, so the expected size is read from
    // the volume's boot sector and not from the mmls row.
    EXPECT_EQ(FatBootTotalSectors(boot.data(), boot.size()), vecParts[2].u64Sectors);
}

TEST(PartitionTableGaps, DeletedVolumeLargerThanItsGapIsNotListed)
{
    const std::string strDir = FixtureDir("vol_deleted");
    KFileSectorReader reader(strDir + "/deleted.img", 512);
    // The NTFS volume claims more sectors than its gap holds; the FAT32 one
    // behind it lies beyond the 630 sectors searched.
    std::vector<u8> ntfs = reader.Sector(18532);
    // Bytes 40 to 47 hold the volume's total sectors. 0x300000 is 3,145,728, more than the whole
    // distance from sector 0 to the next partition at 2,998,272, so it cannot fit the gap.
    StoreLE64(&ntfs[40], 0x300000);
    reader.Patch(18532, ntfs);
    std::vector<tagVolumeInfo> vecParts;
    ASSERT_EQ(0, ReadDiskPartitions(reader, LayoutOf(reader), vecParts));
    ASSERT_EQ(2u, vecParts.size());
    EXPECT_EQ(2048u, Start(vecParts[0]));
    EXPECT_EQ(2998272u, Start(vecParts[1]));
}

TEST(BootSectorTests, ParameterChecks)
{
    KFileSectorReader reader(FixtureFile("vol_mbr", "mbr.img"), 512);
    const std::vector<u8> fat32 = reader.Sector(2048), fat16 = reader.Sector(75776), ntfs = reader.Sector(92160);
    struct Case
    {
        const char* pszWhat;
        const std::vector<u8>* pBase;
        size_t nOffset;
        u8 nValue;
        bool bNtfs, bFat32, bFat16;
    };
    // Each row changes one byte. The "as made" rows prove that the three bases pass, without which
    // a check that refuses everything would satisfy the rest. Byte 12 is the high byte of the
    // sector size, so 4 makes it 0x0400 = 1,024. Byte 64 is signed: 0x80 is -128, a record size of
    // 2^128 bytes. Clusters are numbered from 2, which rules out root cluster 1, and a FAT32
    // volume keeps the 16-bit FAT size at byte 22 zero.
    const Case cases[] = {
        {"NTFS as made", &ntfs, 0, 0xEB, true, false, false},
        {"FAT32 as made", &fat32, 0, 0xEB, false, true, false},
        {"FAT16 as made", &fat16, 0, 0xEB, false, false, true},
        {"NTFS cluster of 3 sectors", &ntfs, 13, 3, false, false, false},
        {"NTFS 1,024-byte sectors", &ntfs, 12, 4, false, false, false},
        {"NTFS record of 2^-0x80 bytes", &ntfs, 64, 0x80, false, false, false},
        {"NTFS record of 0 clusters", &ntfs, 64, 0, false, false, false},
        {"FAT32 three FATs", &fat32, 16, 3, false, false, false},
        {"FAT32 cluster of 0 sectors", &fat32, 13, 0, false, false, false},
        {"FAT32 root cluster 1", &fat32, 44, 1, false, false, false},
        {"FAT32 root cluster past the end", &fat32, 47, 0x10, false, false, false},
        {"FAT32 sectors per FAT disagree", &fat32, 22, 7, false, false, false},
        {"FAT16 no FAT", &fat16, 16, 0, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        std::vector<u8> s = *c.pBase;
        s[c.nOffset] = c.nValue;
        EXPECT_EQ(c.bNtfs, CheckNtfsBootParameters(s.data(), s.size()));
        EXPECT_EQ(c.bFat32, CheckFat32BootParameters(s.data(), s.size()));
        EXPECT_EQ(c.bFat16, CheckFat16BootParameters(s.data(), s.size()));
        // One byte short of a sector is refused whatever the contents, including the row where the
        // same bytes pass at full length.
        EXPECT_FALSE(CheckNtfsBootParameters(s.data(), 511));
    }
}

TEST(BootSectorTests, FullTestsReadTheirStructures)
{
    KFileSectorReader reader(FixtureFile("vol_mbr", "mbr.img"), 512);
    const struct
    {
        u64 u64Sector;
        bool bNtfs, bFat32, bFat16;
    } cases[] = {
        {92160, true, false, false},   // NTFS primary
        {155648, true, false, false},  // NTFS logical
        {2048, false, true, false},    // FAT32
        {75776, false, false, true},   // FAT16
        {145408, false, false, false}, // FAT12
        {0, false, false, false},      // the MBR
    };
    // Each sector is tested at the position it was read from. At most one of the three tests may
    // accept it, and FAT12 and the MBR must be turned down by all.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.u64Sector);
        const std::vector<u8> s = reader.Sector(c.u64Sector);
        EXPECT_EQ(c.bNtfs, TestNtfsBootSector(reader, c.u64Sector, s.data(), s.size()));
        EXPECT_EQ(c.bFat32, TestFat32BootSector(reader, c.u64Sector, s.data(), s.size()));
        EXPECT_EQ(c.bFat16, TestFat16BootSector(reader, c.u64Sector, s.data(), s.size()));
    }
    // The same boot sectors seen at a wrong position: their MFT, root
    // directory or FATs are not where they say.
    const std::vector<u8> ntfs = reader.Sector(92160), fat32 = reader.Sector(2048), fat16 = reader.Sector(75776);
    // The sector's own fields are unchanged and still valid, so the refusal has to come from
    // reading the structures they point to, relative to the position passed in.
    EXPECT_FALSE(TestNtfsBootSector(reader, 92160 + 7, ntfs.data(), ntfs.size()));
    EXPECT_FALSE(TestFat32BootSector(reader, 2048 + 1, fat32.data(), fat32.size()));
    EXPECT_FALSE(TestFat16BootSector(reader, 75776 + 1, fat16.data(), fat16.size()));
    // A reader of other than 512-byte sectors is never read.
    KFileSectorReader reader4k(FixtureFile("vol_mbr", "mbr.img"), 4096);
    EXPECT_FALSE(TestNtfsBootSector(reader4k, 92160, ntfs.data(), ntfs.size()));
    // Refused reads are counted as well, so 0 shows that no read was even tried.
    EXPECT_EQ(0, reader4k.Reads());
}

TEST(HfsPlusProbe, Header)
{
    // HFS+ fields are big-endian. Fields not set here stay zero, so a header is accepted on the
    // signature, version and block size alone. pszLastMounted needs at least four characters, as
    // four are copied without a terminator.
    auto header = [](u16 nSignature, u16 nVersion, const char* pszLastMounted, u32 nBlockSize)
    {
        std::vector<u8> v(512);
        StoreBE16(&v[0], nSignature);
        StoreBE16(&v[2], nVersion);
        memcpy(&v[8], pszLastMounted, 4);
        StoreBE32(&v[40], nBlockSize);
        return v;
    };
    // Whatever system last mounted the volume ("H+Lx" Linux, "liso" xorriso,
    // "fsck", a made-up one), a header with its signature, version and a
    // usable block size is taken.
    const struct
    {
        u16 nSignature;
        u16 nVersion;
        const char* pszLastMounted;
        u32 nBlockSize;
        bool bHfs;
    } cases[] = {
        {0x482B, 4, "10.0", 4096, true},   {0x4858, 5, "HFSJ", 512, true},    {0x482B, 4, "fsck", 65536, true},
        {0x482B, 4, "8.10", 2048, true},   {0x482B, 4, "H+Lx", 4096, true},   {0x482B, 4, "liso", 2048, true},
        {0x4858, 5, "H+Lx", 4096, true},   {0x482B, 4, "9.99", 4096, true},   {0x4244, 4, "10.0", 4096, false},
        {0x482B, 5, "10.0", 4096, false},  {0x4858, 4, "10.0", 4096, false},  {0x482B, 0, "10.0", 4096, false},
        {0x482B, 4, "10.0", 3072, false},  {0x482B, 4, "10.0", 256, false},   {0x482B, 4, "10.0", 131072, false},
    };
    // Signature 0x482B goes with version 4 and 0x4858 with version 5; crossed pairs are refused.
    // Block sizes are powers of two from 512 to 65,536, so 3,072, 256 and 131,072 fail for three
    // different reasons.
    for (const auto& c : cases)
    {
        const std::vector<u8> v = header(c.nSignature, c.nVersion, c.pszLastMounted, c.nBlockSize);
        EXPECT_EQ(c.bHfs, IsHfsPlusHeader(v.data(), v.size()))
            << std::hex << c.nSignature << " " << c.nVersion << " " << c.pszLastMounted << " " << std::dec
            << c.nBlockSize;
        EXPECT_FALSE(IsHfsPlusHeader(v.data(), 511));
    }
    // In a volume: at byte 1,024 (sector 2 of 512 bytes, or inside sector 0
    // of 4,096 bytes), else 1,024 bytes before the end.
    std::vector<u8> disk(64 * 1024);
    const std::vector<u8> v = header(0x482B, 4, "10.0", 4096);
    // The header lands at byte 5,120. That is sector 10 of 512 bytes, two behind a volume at
    // sector 8, and also 1,024 bytes into sector 1 of 4,096 bytes, so both readers find the same
    // copy.
    memcpy(&disk[8 * 512 + 1024], v.data(), 512);
    KMemorySectorReader r512(disk.data(), disk.size(), 512), r4k(disk.data(), disk.size(), 4096);
    EXPECT_TRUE(HasHfsPlusHeaderAt(r512, 8));
    EXPECT_FALSE(HasHfsPlusHeaderAt(r512, 7));
    // Two sectors behind this start is 2^64, which wraps to sector 0; a start this high must not
    // match anything.
    EXPECT_FALSE(HasHfsPlusHeaderAt(r512, ~0ull - 1));
    EXPECT_TRUE(HasHfsPlusHeaderAt(r4k, 1));
    EXPECT_TRUE(HasHfsPlusHeaderInRange(r512, 8, 100));
    EXPECT_FALSE(HasHfsPlusHeaderInRange(r512, 6, 100));
    // A range of 12 sectors from 0 puts the alternate header at 12 - 2 = 10, where the header
    // lies. With 13 sectors it would be expected at 11.
    EXPECT_TRUE(HasHfsPlusHeaderInRange(r512, 0, 12));  // alternate: ends 1,024 bytes after it
    EXPECT_FALSE(HasHfsPlusHeaderInRange(r512, 0, 13));
    EXPECT_FALSE(HasHfsPlusHeaderInRange(r512, 0, ~0ull));
}
}  // namespace
