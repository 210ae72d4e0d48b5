// Basic volume readers: partition-relative reads, volume geometry, raw CD
// reads in batches, and readers without a device.
#include "device/BasicVolumeIO.h"
#include "device/DeviceManager.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace
{
// Builds a volume entry with exactly one extent whose length is also the volume's length, so
// volume sector n lies at device sector u64Start + n. The name is fixed to "E:", and the first
// test relies on it when it checks GetName.
tagVolumeInfo Entry(int nVolumeType, int nDeviceType, int nDeviceIndex, u64 u64Start, u64 u64Sectors)
{
    tagVolumeInfo info;
    info.nVolumeType = nVolumeType;
    info.strName = "E:";
    tagVolumeExtent extent;
    extent.nDeviceType = nDeviceType;
    extent.nDeviceIndex = nDeviceIndex;
    extent.u64StartSector = u64Start;
    extent.u64Sectors = u64Sectors;
    info.vecExtents.push_back(extent);
    info.u64Sectors = u64Sectors;
    return info;
}

// A CD drive that fills raw sectors with their LBA's low byte and fails the
// batches that start at given sectors; it records every request.
class KFakeCdDrive : public ICDRomIO
{
public:
    // One raw read as the drive received it, in device sectors. The defaulted comparison lets a
    // whole list of requests be checked with a single EXPECT_EQ.
    struct Request
    {
        u64 u64Lba;
        u32 nSectors;
        bool operator==(const Request&) const = default;
    };

    // Matched against the first sector of a request only. With 121 listed, a batch starting at 121
    // fails, but one starting at 105 that runs up to 120 does not.
    std::vector<u64> vecFailAt;
    // Not owned, and null means that nothing is recorded. The vector must exist for as long as raw
    // reads are made through this drive.
    std::vector<Request>* pRequests = nullptr;
    // Open to change after the reader has been opened on the drive; the geometry test does so and
    // expects the new values to show up in the next GetGeometry call.
    DiskGeometry geometry{0, 0, 0, 2048, 1000, 4000};

    int Open(int, int) override { return 0; }
    int Close() override { return 0; }
    bool IsOpen() override { return true; }
    int GetIndex() override { return 0; }
    int ReadSectors(u64, void*, u32) override { return 0; }
    int GetType(int* pnType) override
    {
        *pnType = DT_CDROM;
        return 0;
    }
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        *pGeometry = geometry;
        return 0;
    }
    int GetDescription(std::string* pstrText) override
    {
        *pstrText = "Fake DVD";
        return 0;
    }
    bool IsRemovableMedia() override { return false; }
    int ReadRawSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        // Recorded before the failure check, so failed batches appear in the list as well.
        if (pRequests)
            pRequests->push_back({u64Lba, nSectors});
        // A failing request returns before the buffer is touched. Zeros found there afterwards
        // must therefore have been written by the reader, not by this drive.
        for (u64 u64Fail : vecFailAt)
            if (u64Fail == u64Lba)
                return 1627;
        u8* p = static_cast<u8*>(pBuffer);
        // Sector i of the request is filled with the low byte of u64Lba + i, so a sector stored at
        // the wrong place in the buffer has the wrong value. The pattern repeats every 256
        // sectors, and sector 0 is filled with zeros.
        for (u32 i = 0; i < nSectors; ++i)
            memset(p + static_cast<size_t>(i) * 2352, static_cast<u8>(u64Lba + i), 2352);
        return 0;
    }
    int GetTrackCount() override { return 3; }
    // Track 0 is data and the later ones are audio, with track n starting at sector 100 * n. The
    // index is not checked against the track count.
    int GetTrackInfo(int nTrack, u64* pu64Start, u64* pu64Length, int* pbAudio) override
    {
        *pu64Start = 100u * nTrack;
        *pu64Length = 100;
        *pbAudio = nTrack > 0;
        return 1;
    }
    int GetTotalTrackBytes(u64* pu64Bytes) override
    {
        *pu64Bytes = 12345;
        return 1;
    }
};

// A reader over a fake drive registered with the device manager.
KFakeCdDrive* OpenOnFake(KBasicVolumeIO* pVolume, const tagVolumeInfo& info)
{
    KFakeCdDrive* pDrive = new KFakeCdDrive;
    // The manager is a temporary that is gone after this statement, while the drive stays in use.
    // No test deletes the drive itself.
    if (!KDeviceManager().AdoptDeviceIO(pDrive))
        return nullptr;
    // Returns the drive so that a test can still adjust it behind the opened reader. Callers must
    // check for null, which means that registering or opening failed.
    return pVolume->OpenOnDevice(&info, 7, pDrive) ? pDrive : nullptr;
}
}  // namespace

TEST(BasicVolumeIO, PartitionSectorsAreOffsetByTheExtentStart)
{
    const std::string strImage = FixtureFile("dev_disk", "disk.img");
    UseDiskImages(strImage);
    const tagVolumeInfo info = Entry(VT_BASIC, DT_HARDDISK, 0, 2048, 30720);
    // The registry is global, so the checks compare with the count found here instead of assuming
    // that it starts at zero.
    const size_t nBefore = KDeviceIOVector::Global().Size();
    {
        // The inner scope ends the reader's life without an explicit close: opening must add one
        // device to the registry, and destruction must take it out again.
        KBasicVolumeIO scoped;
        ASSERT_EQ(scoped.Open(&info, 3), 1);
        EXPECT_EQ(KDeviceIOVector::Global().Size(), nBefore + 1);
    }
    EXPECT_EQ(KDeviceIOVector::Global().Size(), nBefore);

    KBasicVolumeIO volume;
    ASSERT_EQ(volume.Open(&info, 3), 1);
    EXPECT_EQ(volume.GetIndex(), 3);

    std::vector<u8> sector(512);
    ASSERT_EQ(volume.ReadSectors(0, sector.data(), 1), 0);
    // Volume sector 0 is device sector 2048, which is byte 1,048,576 of the image.
    EXPECT_EQ(sector, ReadFileBytes(strImage, 2048 * 512, 512));
    EXPECT_EQ(sector[510], 0x55);
    EXPECT_EQ(sector[511], 0xAA);
    // A partition table sector also ends in 55 AA, so the signature alone would not prove that the
    // offset was applied. The file system name at byte 54 belongs to a FAT16 boot sector.
    EXPECT_EQ(memcmp(sector.data() + 54, "FAT16", 5), 0);
    ASSERT_EQ(volume.ReadSectors(100, sector.data(), 1), 0);
    EXPECT_EQ(sector, ReadFileBytes(strImage, 2148 * 512, 512));

    // The device's end bounds the read, not the volume's length.
    EXPECT_EQ(volume.ReadSectors(30719, sector.data(), 1), 0);
    // Volume sector 30719 is device sector 32767, the last one in the image; 30720 maps to 32768,
    // just past it.
    EXPECT_EQ(volume.ReadSectors(30720, sector.data(), 1), 1100);
    // Adding the extent start to this sector wraps around 64 bits to 1947, which is a real sector
    // of the disk. The read must fail and not return that sector's data.
    EXPECT_EQ(volume.ReadSectors(~0ull - 100, sector.data(), 1), 1100);

    int nType = 0;
    EXPECT_EQ(volume.GetDeviceType(&nType), 0);
    EXPECT_EQ(nType, DT_HARDDISK);
    EXPECT_EQ(volume.GetVolumeType(&nType), 0);
    EXPECT_EQ(nType, VT_BASIC);
    std::string strName;
    EXPECT_EQ(volume.GetName(&strName), 0);
    EXPECT_EQ(strName, "E:");
    EXPECT_FALSE(volume.IsRemovable());
    // A disk is no CD drive: no raw sectors, no tracks.
    std::vector<u8> raw(2352);
    EXPECT_EQ(volume.ReadRawSectors(0, raw.data(), 1), 1627);
    EXPECT_EQ(volume.GetTrackCount(), 0);

    DiskGeometry geometry{};
    ASSERT_EQ(volume.GetGeometry(&geometry), 0);
    // The totals are those of the volume, not of the whole disk with its 32768 sectors. Both are
    // equal because the disk's sectors are 512 bytes long.
    EXPECT_EQ(geometry.u64TotalSectors, 30720u);
    EXPECT_EQ(geometry.u64Total512, 30720u);
    EXPECT_EQ(geometry.nHeads, 255u);
    EXPECT_EQ(geometry.nSectorsPerTrack, 63u);
    // A cylinder is 255 * 63 = 16065 sectors, and the division rounds down: 30720 sectors give 1
    // cylinder.
    EXPECT_EQ(geometry.nCylinders, 30720u / 16065);
}

TEST(BasicVolumeIO, GeometryFallsBackTo255HeadsOf63Sectors)
{
    struct Case
    {
        u32 nHeads, nSectorsPerTrack;
        u64 u64Sectors;
        u32 nExpectHeads, nExpectSectors, nExpectCylinders;
    };
    // If either value is zero, both are replaced: 0 heads with 32 sectors gives 255 and 63, not
    // 255 and 32. The third case is one sector short of a full cylinder and so has none; the last
    // keeps the drive's own values and gets 100000 / 2048 = 48 cylinders.
    const std::vector<Case> cases = {
        {0, 0, 100000, 255, 63, 100000 / 16065},
        {0, 32, 100000, 255, 63, 100000 / 16065},
        {16, 0, 16064, 255, 63, 0},
        {64, 32, 100000, 64, 32, 100000 / 2048},
    };
    for (const Case& c : cases)
    {
        KBasicVolumeIO volume;
        KFakeCdDrive* pDrive = OpenOnFake(&volume, Entry(VT_CDROM_DRIVE, DT_CDROM, 0, 0, c.u64Sectors));
        ASSERT_NE(pDrive, nullptr);
        // Set after opening, so the reader has to ask the drive when GetGeometry is called.
        pDrive->geometry.nHeads = c.nHeads;
        pDrive->geometry.nSectorsPerTrack = c.nSectorsPerTrack;
        DiskGeometry geometry{};
        ASSERT_EQ(volume.GetGeometry(&geometry), 0);
        EXPECT_EQ(geometry.nHeads, c.nExpectHeads);
        EXPECT_EQ(geometry.nSectorsPerTrack, c.nExpectSectors);
        EXPECT_EQ(geometry.nCylinders, c.nExpectCylinders);
        // The sector count comes from the volume entry; the drive's own geometry describes a
        // different size.
        EXPECT_EQ(geometry.u64TotalSectors, c.u64Sectors);
        // Each 2048-byte sector counts as four of 512 bytes, so 100000 sectors become 400000.
        EXPECT_EQ(geometry.u64Total512, c.u64Sectors * 4);
        EXPECT_EQ(geometry.nBytesPerSector, 2048u);
    }
}

TEST(BasicVolumeIO, RawReadsGoInBatchesOf16AndFailedBatchesBecomeZeros)
{
    struct Case
    {
        u32 nSectors;
        std::vector<u64> vecFailAt;      // device sectors whose batch fails
        // In device sectors and in order. A failed batch is neither repeated nor split, and the
        // batches after it are still requested.
        std::vector<KFakeCdDrive::Request> vecExpected;
    };
    // The entry starts at device sector 100; the reads start at volume sector 5.
    const std::vector<Case> cases = {
        {40, {121}, {{105, 16}, {121, 16}, {137, 8}}},
        {40, {105, 121, 137}, {{105, 16}, {121, 16}, {137, 8}}},
        {16, {}, {{105, 16}}},
        {17, {}, {{105, 16}, {121, 1}}},
        {0, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nSectors);
        KBasicVolumeIO volume;
        KFakeCdDrive* pDrive = OpenOnFake(&volume, Entry(VT_CDROM_DRIVE, DT_CDROM, 0, 100, 1000));
        ASSERT_NE(pDrive, nullptr);
        std::vector<KFakeCdDrive::Request> vecRequests;
        pDrive->pRequests = &vecRequests;
        pDrive->vecFailAt = c.vecFailAt;

        // The extra byte at the end is a guard against writing too far, and it also gives the case
        // of zero sectors a buffer that is not empty.
        std::vector<u8> buffer(static_cast<size_t>(c.nSectors) * 2352 + 1, 0xEE);
        // The call reports success even when every batch fails, as in the second case. A caller
        // can't tell lost sectors from sectors that really hold zeros.
        ASSERT_EQ(volume.ReadRawSectors(5, buffer.data(), c.nSectors), 0);
        EXPECT_EQ(vecRequests, c.vecExpected);
        for (u32 i = 0; i < c.nSectors; ++i)
        {
            const u64 u64Lba = 105 + i;
            // Integer division rounds down to the start of the batch: sector index 20 gives 16, so
            // its batch starts at device sector 121.
            const u64 u64Batch = 105 + i / 16 * 16;
            bool bFailed = false;
            for (u64 f : c.vecFailAt)
                bFailed |= f == u64Batch;
            // The sectors read are 105 to 144, so no good sector has the value 0 or the fill value
            // 0xEE, and the three outcomes can't be confused.
            const u8 nExpected = bFailed ? 0 : static_cast<u8>(u64Lba);
            const size_t nAt = static_cast<size_t>(i) * 2352;
            ASSERT_EQ(std::count(buffer.begin() + nAt, buffer.begin() + nAt + 2352, nExpected), 2352) << i;
        }
        EXPECT_EQ(buffer.back(), 0xEE);
    }

    // In bytes: the second of three batches failing zeroes bytes 37,632 to 75,263.
    KBasicVolumeIO volume;
    KFakeCdDrive* pDrive = OpenOnFake(&volume, Entry(VT_CDROM_DRIVE, DT_CDROM, 0, 0, 1000));
    ASSERT_NE(pDrive, nullptr);
    pDrive->vecFailAt = {16};
    std::vector<u8> buffer(94080, 0xEE);
    ASSERT_EQ(volume.ReadRawSectors(0, buffer.data(), 40), 0);
    // Sector 15 is filled with 15 and sector 32 with 32, so the bytes on both sides of the failed
    // batch must not be zero. Sector 0 would be no use here because its own fill value is 0.
    EXPECT_NE(buffer[37631], 0);
    EXPECT_EQ(std::count(buffer.begin() + 37632, buffer.begin() + 75264, 0), 75264 - 37632);
    EXPECT_NE(buffer[75264], 0);
}

TEST(BasicVolumeIO, TrackQueriesAreForwardedToTheDrive)
{
    KBasicVolumeIO volume;
    ASSERT_NE(OpenOnFake(&volume, Entry(VT_CDROM_DRIVE, DT_CDROM, 0, 0, 1000)), nullptr);
    EXPECT_EQ(volume.GetTrackCount(), 3);
    u64 u64Start = 0, u64Length = 0;
    int bAudio = 0;
    // The index reaches the drive unchanged: track 2 starts at 100 * 2 = 200.
    EXPECT_TRUE(volume.GetTrackInfo(2, &u64Start, &u64Length, &bAudio));
    EXPECT_EQ(u64Start, 200u);
    EXPECT_EQ(u64Length, 100u);
    EXPECT_EQ(bAudio, 1);
    u64 u64Bytes = 0;
    EXPECT_EQ(volume.GetTotalTrackBytes(&u64Bytes), 1);
    EXPECT_EQ(u64Bytes, 12345u);
    std::string strText;
    EXPECT_EQ(volume.GetDescription(&strText), 0);
    EXPECT_EQ(strText, "Fake DVD");
}

TEST(BasicVolumeIO, ReaderWithoutDeviceFails)
{
    UseDiskImages(FixtureFile("dev_disk", "disk.img"));
    const size_t nBefore = KDeviceIOVector::Global().Size();
    struct Case
    {
        tagVolumeInfo info;
        bool bOpenCalled;
    };
    // Its list of extents stays empty, so there is no device for Open to choose.
    tagVolumeInfo noExtent;
    noExtent.nVolumeType = VT_BASIC;
    const std::vector<Case> cases = {
        {Entry(VT_BASIC, DT_HARDDISK, 5, 0, 100), true},       // no such disk
        {Entry(VT_BASIC, DT_LOGICAL_DRIVE, 26, 0, 100), true},  // bad drive letter
        {Entry(VT_CDROM_DRIVE, DT_CDROM, 9, 0, 100), true},     // no such drive
        {Entry(VT_CDROM_DRIVE, DT_HARDDISK, 0, 0, 100), true},  // CD object, wrong class
        {noExtent, true},
        {Entry(VT_BASIC, DT_HARDDISK, 0, 0, 100), false},       // never opened
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        KBasicVolumeIO volume;
        if (cases[i].bOpenCalled)
        {
            // Open returns 1 for success and 0 for failure, the reverse of the read and query
            // calls, where 0 is success.
            EXPECT_EQ(volume.Open(&cases[i].info, 1), 0);
        }
        // A failed Open must not leave a half-opened device in the registry.
        EXPECT_EQ(KDeviceIOVector::Global().Size(), nBefore);
        u8 sector[2352];
        int nType = 0;
        std::string strText;
        DiskGeometry geometry{};
        u64 u64Value = 0;
        int bAudio = 0;
        EXPECT_EQ(volume.ReadSectors(0, sector, 1), 1627);
        EXPECT_EQ(volume.ReadRawSectors(0, sector, 1), 1627);
        EXPECT_EQ(volume.GetDeviceType(&nType), 1627);
        EXPECT_EQ(volume.GetDescription(&strText), 1627);
        EXPECT_EQ(volume.GetGeometry(&geometry), 1627);
        EXPECT_FALSE(volume.IsRemovable());
        // The track calls have no error code to give; without a device they return 0 or false.
        EXPECT_EQ(volume.GetTrackCount(), 0);
        EXPECT_FALSE(volume.GetTrackInfo(0, &u64Value, &u64Value, &bAudio));
        EXPECT_EQ(volume.GetTotalTrackBytes(&u64Value), 0);
    }
    KBasicVolumeIO volume;
    EXPECT_EQ(volume.Open(nullptr, 0), 0);
}

TEST(BasicVolumeIO, CdDriveEntryReadsTracksAndRawSectors)
{
    const std::string strAudio = FixtureFile("dev_cd", "audio.bin");
    UseCdImages(FixtureFile("dev_cd", "disc.cue"));
    // 421 sectors are the whole disc: 196 of data, then 75 and 150 of audio. The extent starts at
    // 0, so track starts can be used directly as volume sectors.
    const tagVolumeInfo info = Entry(VT_CDROM_DRIVE, DT_CDROM, 0, 0, 421);
    KBasicVolumeIO volume;
    ASSERT_EQ(volume.Open(&info, 0), 1);
    int nType = 0;
    EXPECT_EQ(volume.GetDeviceType(&nType), 0);
    EXPECT_EQ(nType, DT_CDROM);
    EXPECT_EQ(volume.GetTrackCount(), 3);
    u64 u64Start = 0, u64Length = 0;
    int bAudio = 0;
    ASSERT_TRUE(volume.GetTrackInfo(1, &u64Start, &u64Length, &bAudio));
    EXPECT_EQ(bAudio, 1);

    std::vector<u8> raw(40 * 2352);
    // Forty sectors need more than one batch of 16, so the comparison also shows that the batches
    // are joined without gaps.
    ASSERT_EQ(volume.ReadRawSectors(u64Start, raw.data(), 40), 0);
    EXPECT_EQ(raw, ReadFileBytes(strAudio, 0, raw.size()));
    std::vector<u8> sector(2048);
    ASSERT_EQ(volume.ReadSectors(16, sector.data(), 1), 0);
    // The literal is split because all of "CD001" are hex digits and would otherwise be taken into
    // the \x escape.
    EXPECT_EQ(memcmp(sector.data(), "\x01" "CD001", 6), 0);
}
