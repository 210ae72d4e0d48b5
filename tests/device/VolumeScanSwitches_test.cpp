// The volume list's two process-wide scan switches: what they change in a
// scan, and that the GUI thread may set them while a scan reads them (run
// under ThreadSanitizer, a plain int there is reported as a data race).
#include "device/VolumeManager.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
class VolumeScanSwitches : public ::testing::Test
{
protected:
    void TearDown() override
    {
        KVolumeManager::SetScanDynamicDisks(1);
        KVolumeManager::SetReadPartitionTables(1);
        KVolumeManager().ClearVolumes();
        UseDiskImages("");
    }
};
}  // namespace

TEST_F(VolumeScanSwitches, BothOnFromStartAndReadBack)
{
    EXPECT_EQ(KVolumeManager::GetScanDynamicDisks(), 1);
    EXPECT_EQ(KVolumeManager::GetReadPartitionTables(), 1);
    KVolumeManager::SetScanDynamicDisks(0);
    KVolumeManager::SetReadPartitionTables(0);
    EXPECT_EQ(KVolumeManager::GetScanDynamicDisks(), 0);
    EXPECT_EQ(KVolumeManager::GetReadPartitionTables(), 0);
}

TEST_F(VolumeScanSwitches, PartitionTablesAreReadOnlyWhenOn)
{
    UseDiskImages(FixtureFile("dev_disk", "disk.img"));
    KVolumeManager manager;
    ASSERT_EQ(manager.ScanVolumes(0), 0);
    EXPECT_EQ(manager.GetVolumeCount(), 2);  // the disk and its FAT16 partition

    KVolumeManager::SetReadPartitionTables(0);
    ASSERT_EQ(manager.ScanVolumes(0), 0);
    ASSERT_EQ(manager.GetVolumeCount(), 1);
    EXPECT_EQ(manager.GetVolumeInfo(0)->nVolumeType, VT_PHYSICAL_DISK);
}

TEST_F(VolumeScanSwitches, SetWhileAScanReadsThem)
{
    UseDiskImages(FixtureFile("dev_disk", "disk.img"));
    std::atomic<bool> bDone{false};
    std::thread scanner([&] {
        KVolumeManager manager;
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(manager.ScanVolumes(0), 0);
        bDone = true;
    });
    for (int n = 0; !bDone; ++n)
    {
        KVolumeManager::SetScanDynamicDisks(n & 1);
        KVolumeManager::SetReadPartitionTables((n >> 1) & 1);
        std::this_thread::yield();
    }
    scanner.join();
}
