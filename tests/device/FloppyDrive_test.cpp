// Floppy drives: images named in QDR_FLOPPY_IMAGES are the drives A: and B:,
// opened as the floppy class and read to their last sector, directly, through
// a volume reader and through the partition walk.
#include "device/BasicVolumeIO.h"
#include "device/DeviceIONT.h"
#include "device/DeviceManager.h"
#include "device/DiskChecks.h"
#include "device/PartitionTable.h"
#include "device/SectorReader.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
std::string FloppyImage(const char* pszName)
{
    return FixtureFile("dev_floppy", pszName);
}

// Names the floppy images for one test and rebuilds the device table.
class FloppyDrive : public ::testing::Test
{
protected:
    // The variable is set before UseDiskImages runs, because that call rebuilds the device table.
    // In the other order the table would still hold the drives of the previous setting.
    void UseFloppyImages(const std::string& strPaths)
    {
        setenv("QDR_FLOPPY_IMAGES", strPaths.c_str(), 1);
        UseDiskImages("");
    }
    // Drops the variable first and rebuilds afterwards, so that no floppy image of this test stays
    // in the table for the next test in the same process.
    void TearDown() override
    {
        unsetenv("QDR_FLOPPY_IMAGES");
        UseDiskImages("");
    }
};

// A device object made by the manager, released at scope end.
struct ScopedDevice
{
    // The manager is asked for a hard disk object, yet the tests open it as a floppy or a drive
    // letter: the type given to Open decides what the object reads. The instance owns its pointer,
    // so use it in place and do not copy it.
    ScopedDevice() : p(KDeviceManager().CreateDeviceIO(DT_HARDDISK)) {}
    ~ScopedDevice() { KDeviceManager().ReleaseDeviceIO(p); }
    IDeviceIO* p;
};

// Builds a volume entry by hand, without a partition walk: one extent that spans the whole volume,
// so a volume sector and a device sector have the same number. The index picks the drive, 0 for A:
// and 1 for B:.
tagVolumeInfo FloppyEntry(int nIndex, u64 u64Sectors)
{
    tagVolumeInfo info;
    info.nVolumeType = VT_BASIC;
    info.nPartitionType = PT_FAT12;
    tagVolumeExtent extent;
    extent.nDeviceType = DT_FLOPPY;
    extent.nDeviceIndex = nIndex;
    extent.u64Sectors = u64Sectors;
    info.vecExtents.push_back(extent);
    info.u64Sectors = u64Sectors;
    return info;
}
}  // namespace

TEST_F(FloppyDrive, Image144OpensAsDriveAWithItsGeometryAndReadsToTheLastSector)
{
    const std::string strImage = FloppyImage("floppy.img");
    UseFloppyImages(strImage);
    ScopedDevice device;
    ASSERT_NE(device.p, nullptr);
    ASSERT_EQ(device.p->Open(DT_FLOPPY, 0), 0);
    EXPECT_EQ(device.p->GetIndex(), 0);
    int nType = -1;
    EXPECT_EQ(device.p->GetType(&nType), 0);
    EXPECT_EQ(nType, DT_FLOPPY);

    DiskGeometry geometry{};
    ASSERT_EQ(device.p->GetGeometry(&geometry), 0);
    EXPECT_EQ(geometry.nCylinders, 80u);
    EXPECT_EQ(geometry.nHeads, 2u);
    EXPECT_EQ(geometry.nSectorsPerTrack, 18u);
    EXPECT_EQ(geometry.nBytesPerSector, 512u);
    // The total agrees with the geometry here, 80 * 2 * 18 = 2880, and with 512-byte sectors both
    // totals are the same number. The odd image further down is the case where cylinders and total
    // part ways.
    EXPECT_EQ(geometry.u64TotalSectors, 2880u);
    EXPECT_EQ(geometry.u64Total512, 2880u);
    EXPECT_TRUE(device.p->IsRemovableMedia());
    std::string strText;
    EXPECT_EQ(device.p->GetDescription(&strText), 0);
    EXPECT_EQ(strText, "Floppy Disk");

    std::vector<u8> sector(512);
    ASSERT_EQ(device.p->ReadSectors(0, sector.data(), 1), 0);
    EXPECT_EQ(sector, ReadFileBytes(strImage, 0, 512));
    EXPECT_EQ(GetBootSectorType(sector.data()), PT_FAT12);
    // Sectors count from 0, so 2879 is the last of 2880.
    ASSERT_EQ(device.p->ReadSectors(2879, sector.data(), 1), 0);
    EXPECT_EQ(sector, ReadFileBytes(strImage, 2879 * 512, 512));
    EXPECT_EQ(memcmp(sector.data(), "LAST SECTOR OF THE FLOPPY", 25), 0);
    // The first request starts just past the end. The second starts on the last valid sector but
    // would end at 2881, and it fails as a whole with the same status instead of returning the one
    // sector that exists.
    EXPECT_EQ(device.p->ReadSectors(2880, sector.data(), 1), 1100);
    EXPECT_EQ(device.p->ReadSectors(2879, sector.data(), 2), 1100);

    // One request for the whole medium, 2880 * 512 = 1474560 bytes, has to give the same bytes as
    // the file, however the device may split it.
    std::vector<u8> all(2880 * 512);
    ASSERT_EQ(device.p->ReadSectors(0, all.data(), 2880), 0);
    EXPECT_EQ(all, ReadFileBytes(strImage));
}

TEST_F(FloppyDrive, TwoImagesAreAAndBAndAThirdIsLeftOut)
{
    const std::string strFloppy = FloppyImage("floppy.img");
    const std::string strOdd = FloppyImage("odd.img");
    // The list holds a missing file, the odd image, an empty name, the floppy and the odd image
    // again. The missing and the empty entry take up no letter, so the odd image becomes index 0
    // and the floppy index 1. The fifth entry would be index 2, which does not exist.
    UseFloppyImages("/nonexistent/missing.img:" + strOdd + "::" + strFloppy + ":" + strOdd);
    struct Case
    {
        int nIndex;
        int nStatus;
        std::string strImage;  // whose first sector the drive holds
    };
    // The two images differ in their first sector, so the comparison below also shows that the
    // letters are not swapped. Index -1 must be refused like one that is too large.
    const Case cases[] = {{0, 0, strOdd}, {1, 0, strFloppy}, {2, 87, ""}, {-1, 87, ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nIndex);
        // A new object for each case, so that IsOpen after a refused Open cannot reflect an
        // earlier successful one.
        ScopedDevice device;
        ASSERT_EQ(device.p->Open(DT_FLOPPY, c.nIndex), c.nStatus);
        if (c.nStatus != 0)
        {
            EXPECT_FALSE(device.p->IsOpen());
            continue;
        }
        std::vector<u8> sector(512);
        ASSERT_EQ(device.p->ReadSectors(0, sector.data(), 1), 0);
        EXPECT_EQ(sector, ReadFileBytes(c.strImage, 0, 512));
    }

    // One image: there is no B:.
    UseFloppyImages(strFloppy);
    ScopedDevice device;
    EXPECT_EQ(device.p->Open(DT_FLOPPY, 1), 87);
    EXPECT_FALSE(device.p->IsOpen());
    // Without images and without the machine's drives there is no A: either.
    UseFloppyImages("");
    EXPECT_EQ(device.p->Open(DT_FLOPPY, 0), 87);
}

TEST_F(FloppyDrive, VolumeReaderOfAFloppyEntryReadsItsLastSector)
{
    const std::string strImage = FloppyImage("floppy.img");
    UseFloppyImages(strImage);
    const tagVolumeInfo info = FloppyEntry(0, 2880);
    KBasicVolumeIO reader;
    // The volume reader's Open returns 1 for success and 0 for failure, while the device's Open
    // returns 0 for success.
    ASSERT_EQ(reader.Open(&info, 3), 1);
    int nType = -1;
    EXPECT_EQ(reader.GetDeviceType(&nType), 0);
    EXPECT_EQ(nType, DT_FLOPPY);
    DiskGeometry geometry{};
    ASSERT_EQ(reader.GetGeometry(&geometry), 0);
    EXPECT_EQ(geometry.u64TotalSectors, 2880u);
    EXPECT_EQ(geometry.nCylinders, 80u);
    EXPECT_TRUE(reader.IsRemovable());
    std::vector<u8> sector(512);
    ASSERT_EQ(reader.ReadSectors(2879, sector.data(), 1), 0);
    EXPECT_EQ(sector, ReadFileBytes(strImage, 2879 * 512, 512));
    // The volume ends where the device ends, and the reader gives the same status here as the
    // device does.
    EXPECT_EQ(reader.ReadSectors(2880, sector.data(), 1), 1100);

    // A floppy entry on a drive that is not there gives no reader.
    const tagVolumeInfo missing = FloppyEntry(1, 2880);
    KBasicVolumeIO none;
    EXPECT_EQ(none.Open(&missing, 4), 0);
    // Reading through a reader that failed to open gives a status of its own, different from the
    // 1100 for a sector past the end.
    EXPECT_EQ(none.ReadSectors(0, sector.data(), 1), 1627);
}

TEST_F(FloppyDrive, PartitionWalkListsTheWholeFloppyNamedByItsLetter)
{
    // The floppy is listed second on purpose: it must come out as "B:", which a walk that ignored
    // the device index would get wrong.
    UseFloppyImages(FloppyImage("odd.img") + ":" + FloppyImage("floppy.img"));
    ScopedDevice device;
    ASSERT_EQ(device.p->Open(DT_FLOPPY, 1), 0);
    DiskGeometry geometry{};
    ASSERT_EQ(device.p->GetGeometry(&geometry), 0);
    // The reader works on the device's pointer, so the device is declared first and outlives it.
    KDeviceSectorReader reader(device.p);
    tagDiskLayout disk;
    disk.nDeviceType = DT_FLOPPY;
    disk.nDeviceIndex = 1;
    disk.u64TotalSectors = geometry.u64TotalSectors;
    std::vector<tagVolumeInfo> vecEntries;
    ASSERT_EQ(ReadDiskPartitions(reader, disk, vecEntries), 0);
    ASSERT_EQ(vecEntries.size(), 1u);
    EXPECT_EQ(vecEntries[0].strName, "B:");
    EXPECT_EQ(vecEntries[0].nPartitionType, PT_FAT12);
    EXPECT_EQ(vecEntries[0].u64Sectors, 2880u);
    ASSERT_EQ(vecEntries[0].vecExtents.size(), 1u);
    EXPECT_EQ(vecEntries[0].vecExtents[0].nDeviceType, DT_FLOPPY);
    EXPECT_EQ(vecEntries[0].vecExtents[0].u64StartSector, 0u);
}

// A device whose size is not a whole number of cylinders: its last sectors
// are read as a drive letter and as a floppy alike (the letter class over an
// image: "\\.\A:" opened as drive letter A:).
TEST_F(FloppyDrive, SizeIsTheByteLengthNotWholeCylinders)
{
    const std::string strImage = FloppyImage("odd.img");
    UseFloppyImages(strImage);
    for (int nType : {static_cast<int>(DT_FLOPPY), static_cast<int>(DT_LOGICAL_DRIVE)})
    {
        SCOPED_TRACE(nType);
        ScopedDevice device;
        ASSERT_EQ(device.p->Open(nType, 0), 0);
        DiskGeometry geometry{};
        ASSERT_EQ(device.p->GetGeometry(&geometry), 0);
        // With one cylinder reported and 20000 sectors in total, a limit worked out from whole
        // cylinders would cut off the end of the device. The reads of 19999 and 20000 below pin
        // the limit to the exact sector.
        EXPECT_EQ(geometry.u64TotalSectors, 20000u);
        EXPECT_EQ(geometry.u64Total512, 20000u);
        EXPECT_EQ(geometry.nCylinders, 1u);
        std::vector<u8> sector(512);
        ASSERT_EQ(device.p->ReadSectors(19999, sector.data(), 1), 0);
        EXPECT_EQ(memcmp(sector.data(), "LAST SECTOR OF THE ODD FLOPPY", 29), 0);
        EXPECT_EQ(device.p->ReadSectors(20000, sector.data(), 1), 1100);

        // And through a volume reader of the whole device.
        tagVolumeInfo info = FloppyEntry(0, geometry.u64TotalSectors);
        // FloppyEntry fills in the floppy type; the second pass needs the drive letter type here,
        // or it would repeat the first.
        info.vecExtents[0].nDeviceType = nType;
        KBasicVolumeIO reader;
        ASSERT_EQ(reader.Open(&info, 0), 1);
        // The buffer still holds the last sector from the direct read. Clearing it makes sure the
        // comparison below sees what the volume reader delivered.
        std::fill(sector.begin(), sector.end(), 0);
        ASSERT_EQ(reader.ReadSectors(19999, sector.data(), 1), 0);
        EXPECT_EQ(sector, ReadFileBytes(strImage, 19999 * 512, 512));
    }
}
