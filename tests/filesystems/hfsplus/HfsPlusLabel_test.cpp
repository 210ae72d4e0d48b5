// HFS+ volume names for the volume list and the quick scan, and the HFS+
// entry of the factory table.
#include "filesystems/hfsplus/HfsPlusLabel.h"

#include "device/PartitionQuickScanner.h"
#include "device/VolumeManager.h"
#include "filesystems/FileSystemFactories.h"
#include "fsframe/FileSystemMgr.h"
#include "tests/filesystems/hfsplus/HfsTestSupport.h"

#include <gtest/gtest.h>

TEST(HfsPlusLabel, VolumeLabelOfAVolumeInsideADisk)
{
    // The factory table installs the HFS+ label reader in the volume list.
    ASSERT_FALSE(GetFileSystemFactories().empty());
    const std::string strDir = FixtureDir("hfs_images");
    const u64 u64Start = ReadNumber(strDir + "/tree.start");
    KBytesVolume disk(LoadImage(strDir + "/tree.iso"), 0, 0, VT_PHYSICAL_DISK);
    std::string strLabel;
    // The reader is called on the whole disk, so it gets the partition's start sector; the second
    // call below goes through the reader that the factory table installed.
    EXPECT_EQ(ReadHfsPlusLabelAt(&disk, u64Start, strLabel), 1);
    EXPECT_EQ(strLabel, "Fixture Volume");
    EXPECT_EQ(ReadVolumeLabel(&disk, strLabel, u64Start), 1);
    EXPECT_EQ(strLabel, "Fixture Volume");
    // One sector off there is no volume header. The name from the call before must be cleared, not
    // left standing.
    EXPECT_EQ(ReadHfsPlusLabelAt(&disk, u64Start + 1, strLabel), 0);
    EXPECT_EQ(strLabel, "");
    EXPECT_EQ(ReadHfsPlusLabelAt(nullptr, 0, strLabel), 0);
    // The header lies two sectors in; added to the largest sector number that would wrap round to
    // sector 1.
    EXPECT_EQ(ReadHfsPlusLabelAt(&disk, ~0ULL, strLabel), 0);
}

TEST(HfsPlusLabel, QuickScanNamesTheVolume)
{
    // The label checked at the end depends on this call, which installs the label reader.
    ASSERT_FALSE(GetFileSystemFactories().empty());
    UseDiskImages(FixtureFile("hfs_images", "qscan.img"));
    KVolumeManager volumes;
    ASSERT_EQ(volumes.ScanVolumes(0), 0);
    KPartitionQuickScanner scanner(&volumes);
    scanner.SetVolumeIO(volumes.GetVolumeIO(0));
    scanner.Scan();
    ASSERT_EQ(scanner.GetCount(), 1);
    const tagVolumeInfo& info = scanner.GetAt(0);
    EXPECT_EQ(info.nPartitionType, PT_HFSPLUS);
    ASSERT_FALSE(info.vecExtents.empty());
    EXPECT_EQ(info.vecExtents[0].u64StartSector, 16065u);
    EXPECT_EQ(info.strLabel, "Fixture Volume");
}

TEST(HfsPlusLabel, FactoryMakesTheReader)
{
    KFileSystemMgr manager(GetFileSystemFactories());
    IFileSystem* pFs = manager.Create(FS_HFSPLUS);
    ASSERT_NE(pFs, nullptr);
    // A non-null pointer alone would pass for a wrong reader, so the concrete type is checked.
    EXPECT_NE(dynamic_cast<KHFSPlusFileSystem*>(pFs), nullptr);
    EXPECT_EQ(manager.Release(pFs), 1);
}
