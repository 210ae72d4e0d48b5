#include "device/DriveLetters.h"
#include "device/TextUtil.h"
#include "device/VolumeManager.h"
#include "tests/common/Fixture.h"
#include "tests/device/Mmls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

namespace
{
// Each test starts from an empty list and leaves none behind.
class VolumeManagerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        KVolumeManager().ClearVolumes();
        UseDiskImages("");
        UseCdImages("");
    }

    // Rebuilds the list over the given disk images.
    void Scan(const std::string& strImages)
    {
        UseDiskImages(strImages);
        ASSERT_EQ(0, m_manager.ScanVolumes(0));
    }

    std::vector<u8> ReadSector(IVolumeIO* pVolumeIo, u64 u64Lba)
    {
        DiskGeometry geometry{};
        EXPECT_EQ(0, pVolumeIo->GetGeometry(&geometry));
        std::vector<u8> v(geometry.nBytesPerSector ? geometry.nBytesPerSector : 512);
        EXPECT_EQ(0, pVolumeIo->ReadSectors(u64Lba, v.data(), 1));
        return v;
    }

    // Every entry has its own open reader, which knows its index.
    void ExpectReadersConsistent()
    {
        std::set<IVolumeIO*> readers;
        for (int i = 0; i < m_manager.GetVolumeCount(); ++i)
        {
            IVolumeIO* pVolumeIo = m_manager.GetVolumeIO(i);
            ASSERT_NE(nullptr, pVolumeIo) << i;
            EXPECT_EQ(i, pVolumeIo->GetIndex());
            EXPECT_TRUE(readers.insert(pVolumeIo).second);
            ReadSector(pVolumeIo, 0);
        }
    }

    KVolumeManager m_manager;
};

std::string SizeText(const tagVolumeInfo& info)
{
    std::string str;
    FormatSize(info.u64Sectors * 512, str);
    return str;
}

TEST_F(VolumeManagerTest, MbrDiskListsItsPartitionsWithLabels)
{
    const std::string strDir = FixtureDir("vol_mbr");
    Scan(strDir + "/mbr.img");
    const std::vector<tagMmlsPartition> vecMmls = ReadMmls(strDir + "/mmls.txt");
    ASSERT_EQ(6u, vecMmls.size());
    ASSERT_EQ(7, m_manager.GetVolumeCount());

    const tagVolumeInfo* pDisk = m_manager.GetVolumeInfo(0);
    EXPECT_EQ(VT_PHYSICAL_DISK, pDisk->nVolumeType);
    EXPECT_EQ(PT_UNKNOWN, pDisk->nPartitionType);
    EXPECT_EQ(262144u, pDisk->u64Sectors);
    EXPECT_EQ("128.00 MB", SizeText(*pDisk));
    EXPECT_TRUE(pDisk->strLabel.empty());

    const struct
    {
        int nType;
        const char* pszLabel;
        const char* pszSize;
        const char* pszLetter;  // an image's partitions get letters in list order
    } expected[] = {
        {PT_FAT32, "PRIMFAT32", "36.00 MB", "C:"}, {PT_FAT16, "PRIMFAT16", "8.00 MB", "D:"},
        {PT_NTFS, "PrimNtfs", "16.00 MB", "E:"},   {PT_FAT16, "LOGFAT16", "8.00 MB", "F:"},
        {PT_FAT12, "LOGFAT12", "4.00 MB", "G:"},   {PT_NTFS, "LogNtfs", "16.00 MB", "H:"},
    };
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        const tagVolumeInfo* pInfo = m_manager.GetVolumeInfo(i + 1);
        ASSERT_EQ(1u, pInfo->vecExtents.size());
        EXPECT_EQ(VT_BASIC, pInfo->nVolumeType);
        EXPECT_EQ(expected[i].nType, pInfo->nPartitionType);
        EXPECT_EQ(vecMmls[i].u64Start, pInfo->vecExtents[0].u64StartSector);
        EXPECT_EQ(vecMmls[i].u64Length, pInfo->u64Sectors);
        EXPECT_EQ(DT_HARDDISK, pInfo->vecExtents[0].nDeviceType);
        EXPECT_EQ(0, pInfo->vecExtents[0].nDeviceIndex);
        EXPECT_EQ(expected[i].pszLabel, pInfo->strLabel);
        EXPECT_EQ(expected[i].pszSize, SizeText(*pInfo));
        EXPECT_EQ(expected[i].pszLetter, pInfo->strName);
        // Sector 0 of the entry's reader is the partition's boot sector.
        const std::vector<u8> boot = ReadSector(pInfo->pVolumeIo, 0);
        EXPECT_EQ(0x55, boot[510]);
    }
    ExpectReadersConsistent();
    EXPECT_EQ(nullptr, m_manager.GetVolumeInfo(7));
    EXPECT_EQ(nullptr, m_manager.GetVolumeIO(-1));
}

TEST_F(VolumeManagerTest, DisksFirstThenPartitionsInDiskOrder)
{
    Scan(FixtureFile("vol_mbr", "mbr.img") + ":" + FixtureFile("vol_gpt", "gpt.img") + ":" +
         FixtureFile("vol_misc", "ntfs.img"));
    std::vector<std::pair<int, int>> vecKinds;  // volume type, device index
    for (int i = 0; i < m_manager.GetVolumeCount(); ++i)
    {
        const tagVolumeInfo* pInfo = m_manager.GetVolumeInfo(i);
        vecKinds.emplace_back(pInfo->nVolumeType, pInfo->vecExtents[0].nDeviceIndex);
    }
    std::vector<std::pair<int, int>> vecExpected = {{VT_PHYSICAL_DISK, 0}, {VT_PHYSICAL_DISK, 1},
                                                    {VT_PHYSICAL_DISK, 2}};
    vecExpected.insert(vecExpected.end(), 6, {VT_BASIC, 0});
    vecExpected.insert(vecExpected.end(), 5, {VT_BASIC, 1});  // the Linux partition is left out
    vecExpected.push_back({VT_BASIC, 2});                      // NTFS on the whole disk
    EXPECT_EQ(vecExpected, vecKinds);
    const tagVolumeInfo* pWhole = m_manager.GetVolumeInfo(m_manager.GetVolumeCount() - 1);
    EXPECT_EQ(PT_NTFS, pWhole->nPartitionType);
    EXPECT_EQ("WholeNtfs", pWhole->strLabel);
    EXPECT_EQ(0u, pWhole->vecExtents[0].u64StartSector);
    ExpectReadersConsistent();
    EXPECT_EQ(3 + 6, m_manager.FindVolume(VT_BASIC, DT_HARDDISK, 1, 2048));
    EXPECT_EQ(1, m_manager.FindVolume(VT_PHYSICAL_DISK, DT_HARDDISK, 1, 0));
    EXPECT_EQ(-1, m_manager.FindVolume(VT_BASIC, DT_HARDDISK, 1, 2049));
}

TEST_F(VolumeManagerTest, GptHfsPlusPartitionHasNoLabelYet)
{
    Scan(FixtureFile("vol_gpt", "gpt.img"));
    ASSERT_EQ(6, m_manager.GetVolumeCount());
    const tagVolumeInfo* pData = m_manager.GetVolumeInfo(1);
    EXPECT_EQ("GPTDATA", pData->strLabel);
    const tagVolumeInfo* pHfs = m_manager.GetVolumeInfo(4);
    EXPECT_EQ(PT_HFSPLUS, pHfs->nPartitionType);
    EXPECT_TRUE(pHfs->strLabel.empty());
    EXPECT_TRUE(IsHfsPlusVolume(0, pHfs->pVolumeIo));
    EXPECT_FALSE(IsHfsPlusVolume(0, pData->pVolumeIo));
    EXPECT_FALSE(IsHfsPlusVolume(~0ull, pHfs->pVolumeIo));
    std::string strLabel = "stale";
    EXPECT_EQ(0, ReadVolumeLabel(pHfs->pVolumeIo, strLabel, 0));
    EXPECT_TRUE(strLabel.empty());
}

TEST_F(VolumeManagerTest, DeletedPartitionsAreListedWithLabels)
{
    Scan(FixtureFile("vol_deleted", "deleted.img"));
    ASSERT_EQ(5, m_manager.GetVolumeCount());
    const struct
    {
        int nVolumeType, nPartitionType;
        u64 u64Start;
        const char* pszLabel;
    } expected[] = {
        {VT_BASIC, PT_FAT16, 2048, "LIVEONE"},
        {VT_DELETED_PARTITION, PT_NTFS, 18532, "GoneNtfs"},
        {VT_DELETED_PARTITION, PT_FAT32, 51500, "GONEFAT32"},
        {VT_BASIC, PT_FAT16, 2998272, "LIVEFOUR"},
    };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const tagVolumeInfo* pInfo = m_manager.GetVolumeInfo(i + 1);
        EXPECT_EQ(expected[i].nVolumeType, pInfo->nVolumeType);
        EXPECT_EQ(expected[i].nPartitionType, pInfo->nPartitionType);
        EXPECT_EQ(expected[i].u64Start, pInfo->vecExtents[0].u64StartSector);
        EXPECT_EQ(expected[i].pszLabel, pInfo->strLabel);
    }
    ExpectReadersConsistent();
}

TEST_F(VolumeManagerTest, FourKilobyteSectorDiskIsListedWholeWithItsSectorSize)
{
    Scan(FixtureFile("vol_4k", "gpt4k.img") + "@4096");
    ASSERT_EQ(1, m_manager.GetVolumeCount());
    const tagVolumeInfo* pDisk = m_manager.GetVolumeInfo(0);
    EXPECT_EQ(VT_PHYSICAL_DISK, pDisk->nVolumeType);
    EXPECT_EQ(16384u, pDisk->u64Sectors);
    DiskGeometry geometry{};
    ASSERT_EQ(0, pDisk->pVolumeIo->GetGeometry(&geometry));
    EXPECT_EQ(4096u, geometry.nBytesPerSector);
    EXPECT_EQ(16384u * 8, geometry.u64Total512);
    // Sector 1 of the disk is its GPT header, read in 4,096-byte sectors.
    const std::vector<u8> header = ReadSector(pDisk->pVolumeIo, 1);
    EXPECT_EQ(0, memcmp(header.data(), "EFI PART", 8));
}

TEST_F(VolumeManagerTest, ProgressOfTheDiskScan)
{
    struct KRecorder : IProgress_Client
    {
        void SetStage(u16 wStage) override { vecStages.push_back(wStage); }
        void SetMaxValue(i64 s64Max) override { s64MaxValue = s64Max; }
        void SetValue(i64 s64Value) override { vecValues.push_back(s64Value); }
        void Start() override { ++nStarts; }
        void End() override { ++nEnds; }
        std::vector<u16> vecStages;
        i64 s64MaxValue = 0;
        std::vector<i64> vecValues;
        int nStarts = 0, nEnds = 0;
    } recorder;
    UseDiskImages(FixtureFile("vol_mbr", "mbr.img"));
    m_manager.SetProgressClient(&recorder);
    ASSERT_EQ(0, m_manager.ScanVolumes(0));
    m_manager.SetProgressClient(nullptr);
    EXPECT_EQ(std::vector<u16>{PS_SCAN_DEVICES}, recorder.vecStages);
    EXPECT_EQ(96, recorder.s64MaxValue);
    EXPECT_EQ(1, recorder.nStarts);
    EXPECT_EQ(1, recorder.nEnds);
    ASSERT_GE(recorder.vecValues.size(), 32u);
    for (size_t i = 1; i < recorder.vecValues.size(); ++i)
        EXPECT_EQ(recorder.vecValues[i - 1] + 1, recorder.vecValues[i]);
    EXPECT_LE(recorder.vecValues.back(), 96);
}

TEST_F(VolumeManagerTest, LostPartitionsComeAndGo)
{
    Scan(FixtureFile("vol_deleted", "deleted.img"));
    const int nCount = m_manager.GetVolumeCount();
    int nIndex = -2;
    IVolumeIO* pLost = m_manager.AddLostPartition(0, DT_HARDDISK, 51500, 73728, PT_FAT32, &nIndex);
    ASSERT_NE(nullptr, pLost);
    EXPECT_EQ(nCount, nIndex);
    EXPECT_EQ(nCount + 1, m_manager.GetVolumeCount());
    const tagVolumeInfo* pInfo = m_manager.GetVolumeInfo(nIndex);
    EXPECT_EQ(VT_LOST_PARTITION, pInfo->nVolumeType);
    EXPECT_EQ(PT_FAT32, pInfo->nPartitionType);
    EXPECT_EQ(pLost, pInfo->pVolumeIo);
    EXPECT_EQ(nIndex, pLost->GetIndex());
    EXPECT_TRUE(pInfo->strName.empty() && pInfo->strLabel.empty());
    const std::vector<u8> boot = ReadSector(pLost, 0);
    EXPECT_EQ(0, memcmp(&boot[82], "FAT32   ", 8));

    // A device that does not exist gives no entry.
    nIndex = -2;
    EXPECT_EQ(nullptr, m_manager.AddLostPartition(7, DT_HARDDISK, 0, 100, PT_NTFS, &nIndex));
    EXPECT_EQ(-1, nIndex);
    EXPECT_EQ(nCount + 1, m_manager.GetVolumeCount());

    ASSERT_NE(nullptr, m_manager.AddLostPartition(0, DT_HARDDISK, 18532, 32768, PT_NTFS, &nIndex));
    EXPECT_EQ(nCount + 1, nIndex);
    m_manager.RemoveAddedPartitions();
    EXPECT_EQ(nCount, m_manager.GetVolumeCount());
    for (int i = 0; i < nCount; ++i)
        EXPECT_NE(VT_LOST_PARTITION, m_manager.GetVolumeInfo(i)->nVolumeType);
    ExpectReadersConsistent();
}

TEST_F(VolumeManagerTest, RebuildLeavesNoFreedReaderBehind)
{
    Scan(FixtureFile("vol_mbr", "mbr.img"));
    int nIndex = 0;
    ASSERT_NE(nullptr, m_manager.AddLostPartition(0, DT_HARDDISK, 2048, 73728, PT_FAT32, &nIndex));
    const tagVolumeInfo copy = *m_manager.GetVolumeInfo(1);  // shares the reader until the rebuild
    EXPECT_EQ(m_manager.GetVolumeIO(1), copy.pVolumeIo);
    for (int nRound = 0; nRound < 2; ++nRound)
    {
        ASSERT_EQ(0, m_manager.ScanVolumes(0));
        ASSERT_EQ(7, m_manager.GetVolumeCount());
        ExpectReadersConsistent();
    }
    // The CD-only rescan replaces the list as well.
    UseCdImages(FixtureFile("vol_misc", "disc.iso"));
    ASSERT_EQ(0, m_manager.ScanVolumes(1));
    ExpectReadersConsistent();
    m_manager.ClearVolumes();
    EXPECT_EQ(0, m_manager.GetVolumeCount());
}

TEST_F(VolumeManagerTest, CdOnlyRescanListsTheDrives)
{
    const std::string strIso = FixtureFile("vol_misc", "disc.iso");
    UseDiskImages(FixtureFile("vol_mbr", "mbr.img"));
    UseCdImages(strIso);
    ASSERT_EQ(0, m_manager.ScanVolumes(1));
    ASSERT_EQ(1, m_manager.GetVolumeCount());
    const tagVolumeInfo* pCd = m_manager.GetVolumeInfo(0);
    EXPECT_EQ(VT_CDROM_DRIVE, pCd->nVolumeType);
    EXPECT_EQ(DT_CDROM, pCd->vecExtents[0].nDeviceType);
    EXPECT_EQ(0, pCd->vecExtents[0].nDeviceIndex);
    DiskGeometry geometry{};
    ASSERT_EQ(0, pCd->pVolumeIo->GetGeometry(&geometry));
    EXPECT_EQ(2048u, geometry.nBytesPerSector);
    const std::vector<u8> descriptor = ReadSector(pCd->pVolumeIo, 16);
    EXPECT_EQ(0, memcmp(&descriptor[1], "CD001", 5));
    ExpectReadersConsistent();
}

TEST_F(VolumeManagerTest, ReaderKinds)
{
    UseDiskImages(FixtureFile("vol_mbr", "mbr.img"));
    tagVolumeInfo info;
    info.vecExtents.push_back({0, DT_HARDDISK, 0, 2048, 0, 73728});
    info.u64Sectors = 73728;
    const struct
    {
        int nVolumeType;
        bool bReader;
    } cases[] = {
        {VT_BASIC, true},    {VT_LOST_PARTITION, true}, {VT_DELETED_PARTITION, true}, {VT_PHYSICAL_DISK, true},
        {VT_SIMPLE, true},   {VT_STRIPED, true},        {VT_SPANNED, true},           {VT_MIRRORED, true},
        // One member cannot make a RAID-5 volume.
        {VT_RAID5, false},   {VT_UNSUPPORTED, false},   {0, false},
    };
    for (const auto& c : cases)
    {
        info.nVolumeType = c.nVolumeType;
        IVolumeIO* pVolumeIo = m_manager.CreateVolumeIO(&info, 5);
        EXPECT_EQ(c.bReader, pVolumeIo != nullptr) << c.nVolumeType;
        if (pVolumeIo)
        {
            EXPECT_EQ(5, pVolumeIo->GetIndex());
            delete pVolumeIo;
        }
    }
    EXPECT_EQ(nullptr, m_manager.CreateVolumeIO(nullptr, 0));
    info.nVolumeType = VT_BASIC;
    info.vecExtents[0].nDeviceIndex = 9;  // no such disk
    EXPECT_EQ(nullptr, m_manager.CreateVolumeIO(&info, 0));
}

// Counts its destructions, to show who deletes readers.
class KCountedVolumeIO : public IVolumeIO
{
public:
    explicit KCountedVolumeIO(int* pnDeleted) : m_pnDeleted(pnDeleted) {}
    ~KCountedVolumeIO() override { ++*m_pnDeleted; }
    int ReadSectors(u64, void*, u32) override { return ERROR_FUNCTION_FAILED; }
    int GetDeviceType(int*) override { return ERROR_FUNCTION_FAILED; }
    int GetVolumeType(int*) override { return 0; }
    int GetGeometry(DiskGeometry*) override { return ERROR_FUNCTION_FAILED; }
    int GetDescription(std::string*) override { return ERROR_FUNCTION_FAILED; }
    bool IsRemovable() override { return false; }
    int GetIndex() override { return 0; }
    int GetName(std::string*) override { return 0; }
    int Open(const tagVolumeInfo*, int) override { return 1; }

private:
    int* m_pnDeleted;
};

tagVolumeInfo Entry(u64 u64Sectors, int nVolumeType = VT_BASIC)
{
    tagVolumeInfo info;
    info.nVolumeType = nVolumeType;
    info.u64Sectors = u64Sectors;
    return info;
}

// Each reader is deleted exactly once, by the list that owns it; copies of
// entries, in other lists or anywhere, never delete.
TEST(VolumeInfoArray, DeletesEachReaderOnce)
{
    int nDeleted = 0;
    VolumeInfoArray other;
    {
        VolumeInfoArray list;
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(list.Append(Entry(u64(i)), std::make_unique<KCountedVolumeIO>(&nDeleted)));
        ASSERT_TRUE(list.Append(Entry(4)));  // no reader
        EXPECT_EQ(nullptr, list.At(4)->pVolumeIo);

        // Copies point at the reader and own nothing.
        {
            const tagVolumeInfo copy = *list.At(0);
            EXPECT_EQ(list.At(0)->pVolumeIo, copy.pVolumeIo);
            std::vector<tagVolumeInfo> vecCopies(3, copy);
        }
        EXPECT_EQ(0, nDeleted);

        // A copy appended to another list shows no reader there: the other
        // list can never delete what this one owns.
        ASSERT_TRUE(other.Append(*list.At(0)));
        ASSERT_TRUE(other.AppendAll(list));
        ASSERT_EQ(6, other.Size());
        for (int i = 0; i < other.Size(); ++i)
            EXPECT_EQ(nullptr, other.At(i)->pVolumeIo) << i;
        EXPECT_EQ(3u, other.At(4)->u64Sectors);
        other.RemoveAt(0);
        other.Clear();
        EXPECT_EQ(0, nDeleted);

        list.RemoveAt(1);
        EXPECT_EQ(1, nDeleted);
        EXPECT_EQ(2u, list.At(1)->u64Sectors);
        list.RemoveAt(7);
        list.RemoveAt(-1);
        EXPECT_EQ(1, nDeleted);

        // An entry appended again to its own list shows no reader there.
        ASSERT_TRUE(list.Append(*list.At(0)));
        EXPECT_EQ(0u, list.At(list.Size() - 1)->u64Sectors);
        EXPECT_EQ(nullptr, list.At(list.Size() - 1)->pVolumeIo);
        list.RemoveAt(list.Size() - 1);
        // Two entries of the list showing one reader: it goes with the last.
        list.Entries().push_back(*list.At(0));
        list.RemoveAt(list.Size() - 1);
        EXPECT_EQ(1, nDeleted);
        EXPECT_NE(nullptr, list.At(0)->pVolumeIo);

        // A replaced reader is deleted once; a taken one is the caller's.
        ASSERT_TRUE(list.SetReader(0, std::make_unique<KCountedVolumeIO>(&nDeleted)));
        EXPECT_EQ(2, nDeleted);
        EXPECT_FALSE(list.SetReader(9, std::make_unique<KCountedVolumeIO>(&nDeleted)));
        EXPECT_EQ(3, nDeleted);  // refused, so deleted at once
        std::unique_ptr<IVolumeIO> pTaken = list.TakeReader(1);
        ASSERT_NE(nullptr, pTaken);
        EXPECT_EQ(nullptr, list.At(1)->pVolumeIo);
        EXPECT_EQ(nullptr, list.TakeReader(1));
        EXPECT_EQ(nullptr, list.TakeReader(3));  // the entry without a reader
        pTaken.reset();
        EXPECT_EQ(4, nDeleted);

        // Entries 0 and 2 still have readers: Clear deletes both, once.
        list.Clear();
        EXPECT_EQ(6, nDeleted);
        EXPECT_TRUE(list.Empty());
        list.Clear();
        ASSERT_TRUE(list.Append(Entry(9), std::make_unique<KCountedVolumeIO>(&nDeleted)));
    }
    // The destructor deleted the last one.
    EXPECT_EQ(7, nDeleted);
    EXPECT_EQ(nullptr, other.At(0));
}

// The volume list's rebuilds and removals delete the readers it owns once.
TEST_F(VolumeManagerTest, RebuildsDeleteEachReaderOnce)
{
    int nDeleted = 0;
    VolumeInfoArray& list = VolumeInfoArray::Global();
    auto fill = [&]
    {
        ASSERT_TRUE(list.Append(Entry(1, VT_PHYSICAL_DISK), std::make_unique<KCountedVolumeIO>(&nDeleted)));
        ASSERT_TRUE(list.Append(Entry(2, VT_LOST_PARTITION), std::make_unique<KCountedVolumeIO>(&nDeleted)));
        ASSERT_TRUE(list.Append(Entry(3), std::make_unique<KCountedVolumeIO>(&nDeleted)));
        ASSERT_TRUE(list.Append(Entry(4, VT_LOST_PARTITION), std::make_unique<KCountedVolumeIO>(&nDeleted)));
    };
    UseDiskImages(FixtureFile("vol_mbr", "mbr.img"));
    m_manager.ClearVolumes();
    fill();
    const tagVolumeInfo kept = *m_manager.GetVolumeInfo(1);
    m_manager.RemoveAddedPartitions();
    EXPECT_EQ(2, nDeleted);
    EXPECT_EQ(2, m_manager.GetVolumeCount());
    ASSERT_EQ(0, m_manager.ScanVolumes(0));
    EXPECT_EQ(4, nDeleted);
    ExpectReadersConsistent();

    fill();
    ASSERT_EQ(0, m_manager.ScanVolumes(1));
    EXPECT_EQ(8, nDeleted);
    fill();
    m_manager.ClearVolumes();
    EXPECT_EQ(12, nDeleted);
    m_manager.ClearVolumes();
    EXPECT_EQ(12, nDeleted);
    EXPECT_EQ(2u, kept.u64Sectors);  // the copy outlived its reader and deleted nothing
}

TEST(DriveLetters, MatchedByDiskAndStartSector)
{
    auto part = [](int nDisk, u64 u64Start, int nVolumeType = VT_BASIC)
    {
        tagVolumeInfo info;
        info.nVolumeType = nVolumeType;
        info.vecExtents.push_back({0, DT_HARDDISK, nDisk, u64Start, 0, 100});
        return info;
    };
    auto letter = [](char c, int nDisk, u64 u64Start512)
    {
        tagDriveLetter l;
        l.cLetter = c;
        l.nDiskIndex = nDisk;
        l.u64Start512 = u64Start512;
        return l;
    };
    std::vector<tagVolumeInfo> vecEntries = {
        part(0, 0, VT_PHYSICAL_DISK), part(0, 2048), part(0, 75776, VT_DELETED_PARTITION),
        part(1, 256),  // a disk of 4,096-byte sectors: 2,048 in 512-byte units
        part(2, 63),   // two letters on one volume
        part(3, 63),   // a disk whose sector size is not known
    };
    std::vector<tagDriveLetter> vecLetters = {
        letter('C', 0, 2048), letter('D', 0, 75776), letter('E', 1, 2048), letter('F', 2, 63),
        letter('G', 2, 63),   letter('H', -1, 0),    letter('I', 3, 63),   letter('J', 0, 0),
    };
    AssignDriveLetters(vecEntries, {512, 4096, 512, 0}, vecLetters);
    const char* names[] = {"", "C:", "D:", "E:", "", ""};
    for (size_t i = 0; i < vecEntries.size(); ++i)
        EXPECT_EQ(names[i], vecEntries[i].strName) << i;
    const bool assigned[] = {true, true, true, false, false, false, false, false};
    for (size_t i = 0; i < vecLetters.size(); ++i)
        EXPECT_EQ(assigned[i], vecLetters[i].bAssigned) << vecLetters[i].cLetter;
}
}  // namespace
