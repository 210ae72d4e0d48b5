// Volume labels read through a volume reader: from images made by mkfs.fat,
// mlabel and mkntfs (tests/fixtures/boot_sectors.sh), and from built sectors.
#include "device/VolumeLabels.h"

#include "platform/ByteReader.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <unistd.h>

namespace
{
// A volume over an image file, read with pread; 512-byte sectors.
class KImageVolume : public IVolumeIO
{
public:
    explicit KImageVolume(const std::string& strPath) : m_fd(open(strPath.c_str(), O_RDONLY | O_CLOEXEC))
    {
        // The size comes from seeking to the end and counts whole sectors only. The moved file
        // position does not matter, because pread is given its own offset. After a failed open the
        // count stays 0.
        if (m_fd >= 0)
            m_u64Sectors = static_cast<u64>(lseek(m_fd, 0, SEEK_END)) / 512;
    }
    ~KImageVolume() override
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool IsOk() const { return m_fd >= 0; }
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        // A request that reaches past the last whole sector is refused as a unit; nothing is read
        // in part.
        if (m_fd < 0 || u64Lba + nSectors > m_u64Sectors)
            return ERROR_END_OF_MEDIA;
        const size_t nBytes = static_cast<size_t>(nSectors) * 512;
        // A short read counts as a fault too, so a return of 0 means the full buffer was filled.
        return pread(m_fd, pBuffer, nBytes, static_cast<off_t>(u64Lba * 512)) == static_cast<ssize_t>(nBytes)
                   ? 0
                   : ERROR_READ_FAULT;
    }
    int GetDeviceType(int* pnType) override { *pnType = DT_HARDDISK; return 0; }
    int GetVolumeType(int* pnType) override { *pnType = VT_BASIC; return 0; }
    // Cylinders are derived from the size: 255 heads * 63 sectors = 16065 sectors each, with any
    // remainder dropped.
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        if (m_fd < 0)
            return ERROR_DEVICE_NOT_AVAILABLE;
        *pGeometry = DiskGeometry{static_cast<u32>(m_u64Sectors / 16065), 255, 63, 512, m_u64Sectors, m_u64Sectors};
        return 0;
    }
    int GetDescription(std::string* pstrText) override { *pstrText = "image"; return 0; }
    bool IsRemovable() override { return false; }
    int GetIndex() override { return 0; }
    int GetName(std::string* pstrName) override { pstrName->clear(); return 0; }
    int Open(const tagVolumeInfo*, int) override { return 0; }

private:
    int m_fd;
    u64 m_u64Sectors = 0;
};

// A volume of a few sectors in memory; sectors not given read as failures.
class KMemoryVolume : public IVolumeIO
{
public:
    // The last two parameters let a test present another sector size or a geometry query that
    // fails.
    KMemoryVolume(u64 u64Total, u32 nBytesPerSector = 512, int nGeometryStatus = 0)
        : m_u64Total(u64Total), m_nBytesPerSector(nBytesPerSector), m_nGeometryStatus(nGeometryStatus)
    {
    }
    // Creates the sector on first use, filled with zeros, and so makes it readable. The reference
    // stays valid while other sectors are added, because std::map does not move its elements.
    std::vector<u8>& Sector(u64 u64Lba)
    {
        std::vector<u8>& v = m_sectors[u64Lba];
        v.resize(m_nBytesPerSector, 0);
        return v;
    }
    // Looks only at which sectors exist and not at m_u64Total, so a volume can claim a huge size
    // while holding two sectors. A gap in the middle fails the call after the earlier sectors have
    // been copied.
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        for (u32 i = 0; i < nSectors; ++i)
        {
            const auto it = m_sectors.find(u64Lba + i);
            if (it == m_sectors.end())
                return ERROR_READ_FAULT;
            memcpy(static_cast<u8*>(pBuffer) + static_cast<size_t>(i) * m_nBytesPerSector, it->second.data(),
                   m_nBytesPerSector);
        }
        return 0;
    }
    int GetDeviceType(int* pnType) override { *pnType = DT_HARDDISK; return 0; }
    int GetVolumeType(int* pnType) override { *pnType = VT_BASIC; return 0; }
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        *pGeometry = DiskGeometry{1, 255, 63, m_nBytesPerSector, m_u64Total, m_u64Total};
        // The structure is filled in even when the status reports failure, so a caller that
        // ignores the status would see plausible values.
        return m_nGeometryStatus;
    }
    int GetDescription(std::string* pstrText) override { *pstrText = "memory"; return 0; }
    bool IsRemovable() override { return false; }
    int GetIndex() override { return 0; }
    int GetName(std::string* pstrName) override { pstrName->clear(); return 0; }
    int Open(const tagVolumeInfo*, int) override { return 0; }

private:
    std::map<u64, std::vector<u8>> m_sectors;
    u64 m_u64Total;
    u32 m_nBytesPerSector;
    int m_nGeometryStatus;
};

// The root-directory sectors of a FAT image, from its boot sector.
std::vector<i64> FatRootSectors(IVolumeIO& volume)
{
    u8 boot[512];
    if (volume.ReadSectors(0, boot, 1) != 0)
        return {};
    const KByteReader b(boot, sizeof boot);
    const u32 nSpc = b.U8Or(13);
    // FAT32 stores 0 in the 16-bit FAT size at offset 22 and keeps the real size in the 32-bit
    // field at 36.
    const u32 nFatSectors = b.U16Or(22) ? b.U16Or(22) : b.U32Or(36);
    // The root directory follows the reserved sectors and all copies of the FAT.
    i64 s64First = b.U16Or(14) + static_cast<i64>(b.U8Or(16)) * nFatSectors;
    // Directory entries take 32 bytes, 16 to a sector; 224 entries, for example, fill 14 sectors.
    u32 nCount = b.U16Or(17) * 32 / 512;
    // No fixed root entries means FAT32, where the root is an ordinary cluster chain. Its first
    // cluster is at offset 44, and clusters are numbered from 2, hence the subtraction. Only that
    // first cluster is listed.
    if (b.U16Or(17) == 0)
    {
        s64First += static_cast<i64>(b.U32Or(44) - 2) * nSpc;
        nCount = nSpc;
    }
    std::vector<i64> v;
    for (u32 i = 0; i < nCount; ++i)
        v.push_back(s64First + i);
    return v;
}

void PutEntry(std::vector<u8>& sector, int nIndex, const char* pszName, u8 nAttr)
{
    u8* e = sector.data() + 32 * nIndex;
    // Copies exactly 11 bytes without a terminator, so a name must be padded with blanks to that
    // length. At 32 bytes an entry, a 512-byte sector takes indexes 0 to 15.
    memcpy(e, pszName, 11);
    e[11] = nAttr;
    StoreLE16(e + 22, 0x4A21);
    StoreLE16(e + 24, 0x5A8F);
}
}  // namespace

TEST(ReadFatVolumeLabel, ImagesLabelledByMlabel)
{
    struct Case { const char* pszFile; const char* pszLabel; };
    const Case cases[] = {{"fat12.img", "QDRFAT12"}, {"fat16.img", "QDRFAT16"}, {"fat32.img", "QDRFAT32"}};
    for (const Case& c : cases)
    {
        KImageVolume volume(FixtureFile("boot_sectors", c.pszFile));
        ASSERT_TRUE(volume.IsOk()) << c.pszFile;
        const std::vector<i64> sectors = FatRootSectors(volume);
        ASSERT_FALSE(sectors.empty()) << c.pszFile;
        // The marker text must be replaced by the label without the blanks that pad it on disk.
        std::string strLabel = "untouched";
        EXPECT_EQ(ReadFatVolumeLabel(&volume, sectors, strLabel), 1) << c.pszFile;
        EXPECT_EQ(strLabel, c.pszLabel) << c.pszFile;
    }
}

TEST(ReadFatVolumeLabel, BuiltDirectories)
{
    struct Case
    {
        const char* pszName;
        // Writes the sectors a case needs into a fresh volume; a sector it does not write cannot
        // be read.
        std::function<void(KMemoryVolume&)> fill;
        std::vector<i64> sectors;
        int nResult;
        const char* pszLabel;
    };
    // Attribute 0x08 marks a label and 0x20 a file. A null label in a row means the caller's
    // string must stay as it was.
    const Case cases[] = {
        {"first entry zero", [](KMemoryVolume& v) {
             // Entry 0 is still all zeros, which marks the end of the directory, so the label in
             // entry 1 must not be found.
             std::vector<u8>& s = v.Sector(10);
             PutEntry(s, 1, "LABEL      ", 0x08); s[32] = 0; }, {10}, 0, nullptr},
        {"label after a file, a long name and a deleted label", [](KMemoryVolume& v) {
             // A long-name entry has attribute 0x0F, which contains the label bit 0x08, so testing
             // that bit alone would pick it. First byte 0xE5 marks a deleted entry. The blank and
             // tab around "MY DISK" are trimmed from both ends.
             std::vector<u8>& s = v.Sector(10);
             PutEntry(s, 0, "FILE    TXT", 0x20);
             PutEntry(s, 1, "\x41" "a\0b\0c\0d\0e\0", 0x0F);
             PutEntry(s, 2, "\xE5" "LD LABEL  ", 0x08);
             PutEntry(s, 3, " \tMY DISK \t", 0x08); }, {10}, 1, "MY DISK"},
        {"label in the second listed sector", [](KMemoryVolume& v) {
             // Sector 10 is full and has no end mark, so the search goes on to sector 3: the order
             // is that of the list, not of the numbers. Attribute 0x28 still counts as a label.
             std::vector<u8>& s = v.Sector(10);
             for (int i = 0; i < 16; ++i) PutEntry(s, i, "FILE    TXT", 0x20);
             PutEntry(v.Sector(3), 0, "SECOND     ", 0x28); }, {10, 3}, 1, "SECOND"},
        {"only the first 16 entries of a sector count", [](KMemoryVolume& v) {
             std::vector<u8>& s = v.Sector(10);
             for (int i = 0; i < 16; ++i) PutEntry(s, i, "FILE    TXT", 0x20); }, {10}, 0, nullptr},
        {"directory end before the label", [](KMemoryVolume& v) {
             // Byte 32 is the first byte of entry 1. Its zero ends the whole directory, so the
             // label in sector 11 is out of reach.
             PutEntry(v.Sector(10), 0, "FILE    TXT", 0x20);
             PutEntry(v.Sector(11), 0, "LATER      ", 0x08); v.Sector(10)[32] = 0; }, {10, 11}, 0, nullptr},
        {"sector beyond the volume", [](KMemoryVolume& v) {
             // All 16 entries are used, which forces the search on to sector 100; a volume of 100
             // sectors ends at 99.
             PutEntry(v.Sector(10), 0, "FILE    TXT", 0x20);
             for (int i = 1; i < 16; ++i) PutEntry(v.Sector(10), i, "FILE    TXT", 0x20); }, {10, 100}, 0, nullptr},
        {"negative sector", [](KMemoryVolume&) {}, {-1}, 0, nullptr},
        {"unreadable sector", [](KMemoryVolume&) {}, {20}, 0, nullptr},
        {"no sectors", [](KMemoryVolume&) {}, {}, 0, nullptr},
        {"code page 437 label", [](KMemoryVolume& v) { PutEntry(v.Sector(10), 0, "\x8E" "RGER      ", 0x08); }, {10}, 1,
         "\xC3\x84RGER"},
        {"all-blank label", [](KMemoryVolume& v) { PutEntry(v.Sector(10), 0, "           ", 0x08); }, {10}, 1, ""},
    };
    for (const Case& c : cases)
    {
        KMemoryVolume volume(100);
        c.fill(volume);
        std::string strLabel = "untouched";
        // An all-blank label counts as found: the result is 1 with an empty string, unlike the 0
        // for no label.
        EXPECT_EQ(ReadFatVolumeLabel(&volume, c.sectors, strLabel), c.nResult) << c.pszName;
        EXPECT_EQ(strLabel, c.pszLabel ? c.pszLabel : "untouched") << c.pszName;
    }
}

TEST(ReadFatVolumeLabel, GeometryRefusals)
{
    KMemoryVolume failing(100, 512, ERROR_FUNCTION_FAILED);
    // The label itself is readable, so the 0 below can come only from the failed geometry query.
    PutEntry(failing.Sector(10), 0, "LABEL      ", 0x08);
    std::string strLabel = "untouched";
    EXPECT_EQ(ReadFatVolumeLabel(&failing, {10}, strLabel), 0);
    // The same label in a volume with 4096-byte sectors is refused as well.
    KMemoryVolume large(100, 4096);
    PutEntry(large.Sector(10), 0, "LABEL      ", 0x08);
    EXPECT_EQ(ReadFatVolumeLabel(&large, {10}, strLabel), 0);
    EXPECT_EQ(ReadFatVolumeLabel(nullptr, {10}, strLabel), 0);
    EXPECT_EQ(strLabel, "untouched");
}

TEST(ReadNtfsVolumeLabel, ImageMadeByMkntfs)
{
    KImageVolume volume(FixtureFile("boot_sectors", "ntfs.img"));
    ASSERT_TRUE(volume.IsOk());
    u8 boot[512];
    ASSERT_EQ(volume.ReadSectors(0, boot, 1), 0);
    const KByteReader b(boot, sizeof boot);
    // The boot sector gives the MFT start in clusters at offset 48, and the mirror's at 56;
    // multiplying by the sectors per cluster gives the sector number that the function expects.
    const i64 s64Mft = static_cast<i64>(b.U64Or(48) * b.U8Or(13));
    std::string strLabel = "untouched";
    EXPECT_EQ(ReadNtfsVolumeLabel(&volume, s64Mft, strLabel), 1);
    EXPECT_EQ(strLabel, "QDRNTFSLBL");

    // The mirror holds the same first records.
    const i64 s64Mirror = static_cast<i64>(b.U64Or(56) * b.U8Or(13));
    strLabel.clear();
    EXPECT_EQ(ReadNtfsVolumeLabel(&volume, s64Mirror, strLabel), 1);
    EXPECT_EQ(strLabel, "QDRNTFSLBL");

    // Not an MFT, beyond the volume, negative.
    strLabel = "untouched";
    // Sector 0 is the boot sector, so no file record is found six sectors after it.
    EXPECT_EQ(ReadNtfsVolumeLabel(&volume, 0, strLabel), 0);
    EXPECT_EQ(ReadNtfsVolumeLabel(&volume, 16384, strLabel), 0);
    EXPECT_EQ(ReadNtfsVolumeLabel(&volume, 16383, strLabel), 0);
    EXPECT_EQ(ReadNtfsVolumeLabel(&volume, -6, strLabel), 0);
    EXPECT_EQ(ReadNtfsVolumeLabel(nullptr, s64Mft, strLabel), 0);
    EXPECT_EQ(strLabel, "untouched");
}

namespace
{
// A $Volume record with one $VOLUME_NAME of the given UTF-16 value.
std::vector<u8> VolumeRecord(const std::u16string& strName, u32 nValueLengthOverride = ~0u)
{
    // One file record of 1024 bytes, spanning two 512-byte sectors. Bytes not set below stay zero.
    std::vector<u8> r(1024, 0);
    memcpy(&r[0], "FILE", 4);
    StoreLE16(&r[4], 48);
    StoreLE16(&r[6], 3);
    StoreLE16(&r[20], 56);
    StoreLE16(&r[22], 1);
    StoreLE32(&r[28], 1024);
    const u32 nValue = static_cast<u32>(2 * strName.size());
    // A 24-byte attribute header plus the value, rounded up to a multiple of 8: "Data" has 8 bytes
    // of UTF-16, so 24 + 8 + 7 = 39 becomes 32.
    const u32 nLength = (24 + nValue + 7) & ~7u;
    StoreLE32(&r[56], 0x60);
    StoreLE32(&r[60], nLength);
    // The override lets the stored value length disagree with the attribute that holds it; ~0u
    // means no override.
    StoreLE32(&r[72], nValueLengthOverride == ~0u ? nValue : nValueLengthOverride);
    StoreLE16(&r[76], 24);
    for (size_t i = 0; i < strName.size(); ++i)
        StoreLE16(&r[80 + 2 * i], strName[i]);
    StoreLE32(&r[56 + nLength], 0xFFFFFFFF);
    StoreLE32(&r[24], 56 + nLength + 8);
    StoreLE16(&r[48], 1);
    // NTFS replaces the last two bytes of each sector with a check number and keeps the real bytes
    // in an array in the header. They must be saved before 510 and 1022 are overwritten, or the
    // array would hold the check number. A 255-character name runs across byte 510, so a reader
    // must put them back.
    StoreLE16(&r[50], LoadLE16(&r[510]));
    StoreLE16(&r[52], LoadLE16(&r[1022]));
    StoreLE16(&r[510], 1);
    StoreLE16(&r[1022], 1);
    return r;
}

int LabelOf(const std::vector<u8>& record, std::string& strLabel)
{
    // $Volume is record 3 and each record takes two sectors, so with the MFT at sector 10 it lies
    // at 10 + 3 * 2 = 16 and 17.
    KMemoryVolume volume(100);
    memcpy(volume.Sector(16).data(), record.data(), 512);
    memcpy(volume.Sector(17).data(), record.data() + 512, 512);
    return ReadNtfsVolumeLabel(&volume, 10, strLabel);
}
}  // namespace

TEST(ReadNtfsVolumeLabel, BuiltRecords)
{
    struct Case { const char* pszName; std::vector<u8> record; int nResult; std::string strLabel; };
    std::u16string long255(255, u'\u20AC');  // 765 bytes in UTF-8, more than the 511 of the buffer
    std::vector<u8> noName = VolumeRecord(u"X");
    StoreLE32(&noName[56], 0x70);  // no $VOLUME_NAME
    std::vector<u8> nonResident = VolumeRecord(u"X");
    // Byte 8 of the attribute, which starts at 56, is the non-resident flag; set to 1 it says that
    // the value is not inside the record.
    nonResident[64] = 1;
    // An empty NTFS name gives 0 and leaves the string alone, whereas a blank FAT label gives 1.
    // The value length 400 exceeds the 32 bytes of its attribute. The 510 zero bytes in the euro
    // row are not the expected text; only their count is used below.
    const Case cases[] = {
        {"ASCII", VolumeRecord(u"Data"), 1, "Data"},
        {"non-ASCII", VolumeRecord(u"Fotos \u00C4\u20AC"), 1, "Fotos \xC3\x84\xE2\x82\xAC"},
        {"255 euro signs cut at a character boundary", VolumeRecord(long255), 1, std::string(170 * 3, '\0')},
        {"empty value", VolumeRecord(u""), 0, ""},
        {"value longer than the attribute", VolumeRecord(u"Data", 400), 0, ""},
        {"no $VOLUME_NAME", noName, 0, ""},
        {"non-resident $VOLUME_NAME", nonResident, 0, ""},
    };
    for (const Case& c : cases)
    {
        std::string strLabel = "untouched";
        EXPECT_EQ(LabelOf(c.record, strLabel), c.nResult) << c.pszName;
        if (c.nResult)
        {
            // A length of 510 picks out the euro row, which is then compared one character at a
            // time.
            if (c.strLabel.size() == 510)
            {
                // 170 whole three-byte characters fit in 511 bytes.
                ASSERT_EQ(strLabel.size(), 510u) << c.pszName;
                for (size_t i = 0; i < 510; i += 3)
                    ASSERT_EQ(strLabel.substr(i, 3), "\xE2\x82\xAC") << i;
            }
            else
                EXPECT_EQ(strLabel, c.strLabel) << c.pszName;
        }
        else
            EXPECT_EQ(strLabel, "untouched") << c.pszName;
    }
}

TEST(ReadNtfsVolumeLabel, MftStartNearTheLargestSectorNumber)
{
    // A huge volume with its MFT at the last sectors a signed number can name:
    // the record's sector lies past 2^63 and is reached without overflow.
    const std::vector<u8> record = VolumeRecord(u"Far");
    // This is 2^63 - 3, so adding the 6 sectors up to record 3 gives 2^63 + 3, which no longer
    // fits a signed 64-bit number.
    const u64 u64Mft = 0x7FFFFFFFFFFFFFFDull;
    // The claimed size is the largest possible, so the range check lets these sectors through,
    // although just two of them are stored.
    KMemoryVolume volume(~0ull);
    memcpy(volume.Sector(u64Mft + 6).data(), record.data(), 512);
    memcpy(volume.Sector(u64Mft + 7).data(), record.data() + 512, 512);
    std::string strLabel = "untouched";
    EXPECT_EQ(ReadNtfsVolumeLabel(&volume, static_cast<i64>(u64Mft), strLabel), 1);
    EXPECT_EQ(strLabel, "Far");
}
