// The NTFS full scan over disks made by sfdisk, mkntfs and libntfs-3g
// (tests/fixtures/ntfs_scan.sh): a partition whose MBR and boot sector are
// zeroed comes back with its start, size and cluster size, records carried
// across buffers of any size, a reformatted volume gives back its old files.
#include "filesystems/ntfs/NtfsFileSystem.h"

#include "device/VolumeManager.h"
#include "filesystems/FileSystemFactories.h"
#include "fsframe/NodeTree.h"
#include "platform/ByteReader.h"
#include "tests/filesystems/ntfs/NtfsTestSupport.h"
#include "tests/fsframe/TreeText.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Feeds the whole volume to the scanner in buffers of nSectors.
void ScanAll(KNtfsFileSystem& fs, KBytesVolume& volume, u32 nSectors, ScannedInfo* pInfo, bool bFinish = true)
{
    ASSERT_EQ(0, fs.ResetScan());
    DiskGeometry geometry{};
    volume.GetGeometry(&geometry);
    std::vector<u8> buffer(static_cast<size_t>(nSectors) * 512);
    for (u64 s = 0; s < geometry.u64TotalSectors; s += nSectors)
    {
        const u32 n = static_cast<u32>(std::min<u64>(nSectors, geometry.u64TotalSectors - s));
        ASSERT_EQ(0, volume.ReadSectors(s, buffer.data(), n));
        ASSERT_EQ(0, fs.ScanSectors(pInfo, s, buffer.data(), static_cast<int>(n)));
    }
    if (bFinish)
    {
        ASSERT_EQ(0, fs.FinishScan());
    }
}

class NtfsScan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strDir = NtfsFixtureDir("ntfs_scan");
        SKIP_WITHOUT_NTFS_TOOLS(m_strDir);
    }
    std::string m_strDir;
};

TEST_F(NtfsScan, LostPartitionComesBackWithItsStartSizeAndClusters)
{
    KBytesVolume disk(ReadFileBytes(m_strDir + "/lost.img"));
    KNtfsFileSystem fs;
    fs.SetVolumeIO(&disk);
    ScannedInfo info{};
    ScanAll(fs, disk, 128, &info);
    EXPECT_GE(info.nNtfsBootRecords, 1u);
    EXPECT_GE(info.nNtfsFileRecords, 80u);
    const std::vector<u8> boot = ReadFileBytes(m_strDir + "/part.boot");
    int nCount = 0;
    ASSERT_EQ(1, fs.GetFoundVolumeCount(&nCount));
    ASSERT_GE(nCount, 1);
    FoundVolumeInfo found{};
    ASSERT_EQ(1, fs.GetFoundVolumeInfo(0, &found));
    EXPECT_EQ(0, fs.GetFoundVolumeInfo(nCount, &found) + fs.GetFoundVolumeInfo(-1, &found));
    ASSERT_EQ(1, fs.GetFoundVolumeInfo(0, &found));
    EXPECT_EQ(2048u, u64(found.u64StartSector));
    EXPECT_EQ(LoadLE64(boot.data() + 0x28), u64(found.u64Sectors));
    EXPECT_EQ(8, u16(found.wSectorsPerCluster));
    EXPECT_EQ(PT_NTFS, static_cast<int>(found.nPartitionType));
    EXPECT_STREQ("LostVol", found.szLabel);
    // Only one volume for the one partition (its $MFT record and its mirror raise none).
    for (int i = 1; i < nCount; ++i)
    {
        ASSERT_EQ(1, fs.GetFoundVolumeInfo(i, &found));
        EXPECT_NE(2048u, u64(found.u64StartSector)) << i;
    }

    ASSERT_EQ(0, fs.LoadRecords(0));
    const auto paths = StorePaths(fs);
    int nChecked = 0;
    for (const FlsEntry& e : ParseFls(m_strDir + "/part.fls"))
    {
        if (!IsUserEntry(e))
            continue;
        ASSERT_EQ(1u, paths.count(e.strPath)) << e.strPath;
        ++nChecked;
    }
    EXPECT_GE(nChecked, 60);
    const std::string strOut = TempDir("ntfs_scan_lost");
    ASSERT_EQ(0, fs.SaveFile(paths.at("projects/b.bin"), strOut + "/b.bin"));
    EXPECT_EQ(ReadFileBytes(m_strDir + "/src/b.bin"), ReadFileBytes(strOut + "/b.bin"));
}

TEST_F(NtfsScan, RecordsStraddlingBuffersAreCarried)
{
    KBytesVolume disk(ReadFileBytes(m_strDir + "/lost.img"));
    std::vector<u64> reference;
    for (u32 nSectors : {128u, 127u, 1u, 3u})
    {
        KNtfsFileSystem fs;
        fs.SetVolumeIO(&disk);
        ScanAll(fs, disk, nSectors, nullptr, false);
        std::vector<u64> sectors;
        for (const NtfsScanEntry& e : fs.GetFileScanEntries())
            sectors.push_back(e.u64Sector);
        sectors.push_back(fs.GetIndexScanEntries().size());
        if (reference.empty())
            reference = sectors;
        EXPECT_EQ(reference, sectors) << nSectors;
    }
    EXPECT_GT(reference.size(), 80u);
}

TEST_F(NtfsScan, ReformattedVolumeGivesBackItsOldFiles)
{
    KBytesVolume disk(ReadFileBytes(m_strDir + "/reformat.img"));
    KNtfsFileSystem fs;
    fs.SetVolumeIO(&disk);
    ScanAll(fs, disk, 128, nullptr);
    int nCount = 0;
    fs.GetFoundVolumeCount(&nCount);
    ASSERT_GE(nCount, 1);
    // Some found volume lists the old folder of 60 files.
    int nBest = 0;
    for (int i = 0; i < nCount; ++i)
    {
        ASSERT_EQ(0, fs.LoadRecords(i));
        int nOld = 0;
        for (const auto& [strPath, p] : StorePaths(fs))
            nOld += strPath.find("entry_with_a_longer_name_") != std::string::npos;
        nBest = std::max(nBest, nOld);
    }
    EXPECT_EQ(60, nBest);
}

TEST(NtfsScanSectors, BootSectorFarOutGivesAVolumeThere)
{
    std::vector<u8> sector(512, 0);
    memcpy(sector.data() + 3, "NTFS    ", 8);
    StoreLE16(sector.data() + 11, 512);
    sector[13] = 8;
    StoreLE64(sector.data() + 0x28, 1000000);
    StoreLE64(sector.data() + 0x30, 4);
    StoreLE64(sector.data() + 0x38, 8);
    sector[0x40] = 0xF6;
    sector[0x44] = 0x01;
    KBytesVolume volume(std::vector<u8>(512 * 16, 0));
    KNtfsFileSystem fs;
    fs.SetVolumeIO(&volume);
    ASSERT_EQ(0, fs.ResetScan());
    ScannedInfo info{};
    ASSERT_EQ(0, fs.ScanSectors(&info, 5000000000ull, sector.data(), 1));
    EXPECT_EQ(1u, info.nNtfsBootRecords);
    ASSERT_EQ(1u, fs.GetFoundVolumes().size());
    EXPECT_EQ(5000000000ull, u64(fs.GetFoundVolumes()[0].u64StartSector));
    EXPECT_EQ(~0ull, fs.GetFoundVolumes()[0].u64MftSector);
    // Without files it is dropped when the scan finishes.
    ASSERT_EQ(0, fs.FinishScan());
    int nCount = -1;
    fs.GetFoundVolumeCount(&nCount);
    EXPECT_EQ(0, nCount);
    // No volume reader: the scan refuses.
    KNtfsFileSystem none;
    EXPECT_NE(0, none.ResetScan());
    EXPECT_NE(0, none.ScanSectors(&info, 0, sector.data(), 1));
}
}  // namespace

namespace
{
// The way the recovery pages use a reader: the volume list finds the NTFS
// partition of a disk image, the factory table makes its reader, the listing
// holds normal and deleted files, and a deleted file saves as it was.
TEST_F(NtfsScan, PartitionOfTheVolumeListListsAndSavesThroughTheFactory)
{
    UseDiskImages(m_strDir + "/disk.img");
    KVolumeManager volumes;
    ASSERT_EQ(0, volumes.ScanVolumes(0));
    IVolumeIO* pPartition = nullptr;
    for (int i = 0; i < volumes.GetVolumeCount(); ++i)
        if (volumes.GetVolumeInfo(i)->nPartitionType == PT_NTFS && volumes.GetVolumeInfo(i)->nVolumeType != VT_PHYSICAL_DISK)
            pPartition = volumes.GetVolumeIO(i);
    ASSERT_NE(nullptr, pPartition);
    KFileSystemMgr manager(GetFileSystemFactories());
    IFileSystem* pFs = manager.CreateForVolume(pPartition);
    ASSERT_NE(nullptr, pFs);
    pFs->SetVolumeIO(pPartition);
    ASSERT_EQ(0, pFs->LoadRecords(-1));
    KNodeTree tree;
    ASSERT_EQ(0, pFs->BuildTree(&tree));
    const HTreeNode hDeleted = FindNode(tree, "a.bin");
    const HTreeNode hNormal = FindNode(tree, "b.bin");
    ASSERT_NE(NULL_TREE_NODE, hDeleted);
    ASSERT_NE(NULL_TREE_NODE, hNormal);
    const tagFileNodeHeader* pDeleted = tree.GetNode(hDeleted)->pRecord;
    EXPECT_TRUE(pDeleted->bySource & RS_DELETED);
    EXPECT_FALSE(tree.GetNode(hNormal)->pRecord->bySource & RS_DELETED);
    const std::string strOut = TempDir("ntfs_pages_walk");
    ASSERT_EQ(0, pFs->SaveFile(pDeleted, strOut + "/a.bin"));
    EXPECT_EQ(ReadFileBytes(m_strDir + "/src/a.bin"), ReadFileBytes(strOut + "/a.bin"));
    manager.ReleaseAll();
    volumes.ClearVolumes();
}
}  // namespace
