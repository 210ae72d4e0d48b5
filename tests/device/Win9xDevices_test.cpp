// The Windows 9x device objects over the emulated BIOS disk services: the
// geometry rules, floppy addressing, and disk and floppy images read through
// them byte for byte as through the NT device objects, down to the volume
// list.
#include "device/DeviceIO9x.h"
#include "device/DeviceIONT.h"
#include "device/DeviceManager.h"
#include "device/DiskIO9x.h"
#include "device/FloppyIO9x.h"
#include "device/TextUtil.h"
#include "device/VolumeManager.h"
#include "platform/BiosDiskServices.h"
#include "platform/PlatformDevice.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
std::string Win9xDisk(const char* pszName)
{
    return FixtureFile("win9x_disks", pszName);
}

std::string Floppy144()
{
    return FixtureFile("dev_floppy", "floppy.img");
}

void UseFloppyImages(const std::string& strPaths)
{
    setenv("QDR_FLOPPY_IMAGES", strPaths.c_str(), 1);
    PlatRefreshDevices();
}

void UseWin9x(bool bOn)
{
    if (bOn)
        setenv("QDR_WINDOWS_9X", "1", 1);
    else
        unsetenv("QDR_WINDOWS_9X");
}

class Win9xDevices : public ::testing::Test
{
protected:
    void TearDown() override
    {
        KVolumeManager().ClearVolumes();
        UseWin9x(false);
        UseFloppyImages("");
        UseDiskImages("");
    }
};

// Reads u64Count sectors from u64First in chunks of up to 2,048 sectors.
std::vector<u8> ReadRange(IDeviceIO& device, u64 u64First, u64 u64Count)
{
    std::vector<u8> v(u64Count * 512);
    for (u64 n = 0; n < u64Count;)
    {
        const u32 nChunk = static_cast<u32>(std::min<u64>(2048, u64Count - n));
        EXPECT_EQ(0, device.ReadSectors(u64First + n, v.data() + n * 512, nChunk)) << u64First + n;
        n += nChunk;
    }
    return v;
}

struct VolumeRow
{
    i32 nVolumeType, nPartitionType;
    std::string strName, strLabel;
    u64 u64Sectors;
    std::vector<std::vector<u64>> extents;
    bool operator==(const VolumeRow&) const = default;
};

std::vector<VolumeRow> VolumeRows(KVolumeManager& manager)
{
    std::vector<VolumeRow> rows;
    for (const tagVolumeInfo& info : VolumeInfoArray::Global().Entries())
    {
        VolumeRow row{info.nVolumeType, info.nPartitionType, info.strName, info.strLabel, info.u64Sectors, {}};
        for (const tagVolumeExtent& e : info.vecExtents)
            row.extents.push_back({u64(e.nDeviceType), u64(e.nDeviceIndex), e.u64StartSector, e.u64Sectors});
        rows.push_back(row);
    }
    (void)manager;
    return rows;
}
}  // namespace

TEST(Win9xGeometry, ExtendedParametersRules)
{
    struct Case
    {
        const char* pszWhat;
        u32 c, h, s;
        bool bExtended;
        u64 u64ExtendedTotal;
        int nStatus;
        u64 u64Total;
        u32 nCylinders;
        bool bRemovableAfter;  // the flag given as true
    };
    const std::vector<Case> cases = {
        {"small disk, extended total above the product", 20, 255, 63, true, 321400, 0, 321300, 20, true},
        {"small disk, extended total equal to the product", 20, 255, 63, true, 321300, 0, 321300, 20, true},
        {"small disk, extended total below the product", 20, 255, 63, true, 300000, 0, 300000, 18, true},
        {"product just under 0x200000", 130, 255, 63, true, 2200000, 0, 2088450, 130, true},
        {"product at 0x200000 or above", 261, 255, 63, true, 4196352, 0, 4196352, 261, true},
        {"capped legacy cylinders, large disk", 1024, 255, 63, true, 976773168, 0, 976773168, 60801, true},
        {"extended total past 32 bits keeps its low half", 1024, 255, 63, true, (u64(1) << 32) + 16065, 0, 16065, 1,
         true},
        {"no extended parameters", 20, 255, 63, false, 321400, 0, 0, 0, false},
        {"floppy-like legacy geometry without extensions", 80, 2, 18, false, 0, 0, 0, 0, false},
        {"zero heads", 20, 0, 63, true, 321400, ERROR_FUNCTION_FAILED, 0, 0, true},
        {"zero sectors per track", 20, 255, 0, true, 321400, ERROR_FUNCTION_FAILED, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        tagDriveParameters params{};
        params.u64Sectors = c.u64ExtendedTotal;
        params.wBytesPerSector = 4096;
        bool bRemovable = true;
        ASSERT_EQ(c.nStatus, Disk9xGeometry(c.c, c.h, c.s, c.bExtended, &params, &bRemovable));
        EXPECT_EQ(c.bRemovableAfter, bRemovable);
        if (c.nStatus != 0)
            continue;
        EXPECT_EQ(c.u64Total, params.u64Sectors);
        EXPECT_EQ(c.nCylinders, params.dwCylinders);
        EXPECT_EQ(c.h, params.dwHeads);
        EXPECT_EQ(c.s, params.dwSectorsPerTrack);
        EXPECT_EQ(512, params.wBytesPerSector);
    }
}

TEST(Win9xFloppy, SectorNumbersToCylinderHeadSector)
{
    struct Case
    {
        u32 nLba, nCylinder, nHead, nSector;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 1}, {17, 0, 0, 18}, {18, 0, 1, 1}, {19, 0, 1, 2}, {36, 1, 0, 1}, {2879, 79, 1, 18},
    };
    for (const Case& c : cases)
    {
        const FloppyChs chs = FloppyLbaToChs(c.nLba, 2, 18);
        EXPECT_EQ(c.nCylinder, chs.nCylinder) << c.nLba;
        EXPECT_EQ(c.nHead, chs.nHead) << c.nLba;
        EXPECT_EQ(c.nSector, chs.nSector) << c.nLba;
    }
}

TEST_F(Win9xDevices, OpenRefusalsAndAnswersWithoutADevice)
{
    UseDiskImages(Win9xDisk("small.img"));
    struct Case
    {
        const char* pszWhat;
        int nKind;  // 0 proxy, 1 disk, 2 floppy
        int nType, nIndex, nStatus;
    };
    const std::vector<Case> cases = {
        {"proxy with a CD/DVD drive", 0, DT_CDROM, 0, ERROR_NOT_ENOUGH_MEMORY},
        {"proxy with a drive letter", 0, DT_LOGICAL_DRIVE, 2, ERROR_NOT_ENOUGH_MEMORY},
        {"disk with a drive letter", 1, DT_LOGICAL_DRIVE, 2, ERROR_INVALID_PARAMETER},
        {"disk with a floppy", 1, DT_FLOPPY, 0, ERROR_INVALID_PARAMETER},
        {"disk that does not exist", 1, DT_HARDDISK, 1, ERROR_FUNCTION_FAILED},
        {"floppy with a disk type", 2, DT_HARDDISK, 0, ERROR_INVALID_PARAMETER},
        {"floppy drive 2", 2, DT_FLOPPY, 2, ERROR_INVALID_PARAMETER},
        {"floppy drive without a floppy", 2, DT_FLOPPY, 0, ERROR_FUNCTION_FAILED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        std::unique_ptr<IDeviceIO> p;
        if (c.nKind == 0)
            p = std::make_unique<KDeviceIO9x>();
        else if (c.nKind == 1)
            p = std::make_unique<KDiskIO9x>();
        else
            p = std::make_unique<KFloppyIO9x>();
        EXPECT_EQ(c.nStatus, p->Open(c.nType, c.nIndex));
        EXPECT_FALSE(p->IsOpen());
        u8 sector[512];
        EXPECT_EQ(ERROR_FUNCTION_FAILED, p->ReadSectors(0, sector, 1));
    }

    // The proxy without an inner object.
    KDeviceIO9x proxy;
    ASSERT_EQ(ERROR_NOT_ENOUGH_MEMORY, proxy.Open(DT_CDROM, 0));
    int nType = 0;
    DiskGeometry geometry{};
    std::string strText;
    EXPECT_EQ(ERROR_FUNCTION_FAILED, proxy.GetType(&nType));
    EXPECT_EQ(ERROR_FUNCTION_FAILED, proxy.GetGeometry(&geometry));
    EXPECT_EQ(ERROR_FUNCTION_FAILED, proxy.GetDescription(&strText));
    EXPECT_EQ(0, proxy.GetIndex());
    EXPECT_FALSE(proxy.IsRemovableMedia());
    EXPECT_EQ(0, proxy.Close());
}

TEST_F(Win9xDevices, FloppyImageReadsAsThroughTheNtDevice)
{
    UseFloppyImages(Floppy144());
    KDeviceIO9x floppy;
    ASSERT_EQ(0, floppy.Open(DT_FLOPPY, 0));
    EXPECT_TRUE(floppy.IsOpen());
    EXPECT_EQ(0, floppy.GetIndex());
    DiskGeometry g{};
    ASSERT_EQ(0, floppy.GetGeometry(&g));
    EXPECT_EQ(80u, g.nCylinders);
    EXPECT_EQ(2u, g.nHeads);
    EXPECT_EQ(18u, g.nSectorsPerTrack);
    EXPECT_EQ(512u, g.nBytesPerSector);
    EXPECT_EQ(2880u, g.u64TotalSectors);
    EXPECT_EQ(2880u, g.u64Total512);
    int nType = -1;
    ASSERT_EQ(0, floppy.GetType(&nType));
    EXPECT_EQ(DT_FLOPPY, nType);
    std::string strText;
    ASSERT_EQ(0, floppy.GetDescription(&strText));
    EXPECT_EQ("Floppy Disk", strText);
    EXPECT_TRUE(floppy.IsRemovableMedia());

    KDeviceIONT nt;
    ASSERT_EQ(0, nt.Open(DT_FLOPPY, 0));
    const std::vector<u8> bytes = ReadRange(floppy, 0, 2880);
    EXPECT_TRUE(bytes == ReadRange(nt, 0, 2880));
    EXPECT_TRUE(bytes == ReadFileBytes(Floppy144()));
    // Sector 19 (cylinder 0, head 1, sector 2) on its own.
    std::vector<u8> sector(512);
    ASSERT_EQ(0, floppy.ReadSectors(19, sector.data(), 1));
    EXPECT_TRUE(sector == ReadFileBytes(Floppy144(), 19 * 512, 512));

    // A sector past the end reads as zeros.
    std::vector<u8> past(1024, 0xEE);
    EXPECT_EQ(0, floppy.ReadSectors(2879, past.data(), 2));
    EXPECT_TRUE(std::vector<u8>(past.begin(), past.begin() + 512) == ReadFileBytes(Floppy144(), 2879 * 512, 512));
    EXPECT_TRUE(std::vector<u8>(past.begin() + 512, past.end()) == std::vector<u8>(512, 0));
    EXPECT_EQ(0, floppy.Close());
    EXPECT_FALSE(floppy.IsOpen());
}

TEST_F(Win9xDevices, DiskImagesReadAsThroughTheNtDevice)
{
    UseDiskImages(Win9xDisk("small.img") + ":" + Win9xDisk("large.img"));
    struct Case
    {
        int nIndex;
        const char* pszDescription;
        u64 u64Total;
        std::vector<std::pair<u64, u64>> ranges;  // first sector, count
    };
    const std::vector<Case> cases = {
        {0, "small.img", 321300, {{0, 321300}}},
        {1, "large.img", 4196352, {{0, 4096}, {4100000, 16384}, {4196352 - 100, 100}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszDescription);
        KDeviceIO9x disk;
        ASSERT_EQ(0, disk.Open(DT_HARDDISK, c.nIndex));
        KDeviceIONT nt;
        ASSERT_EQ(0, nt.Open(DT_HARDDISK, c.nIndex));
        EXPECT_EQ(c.nIndex, disk.GetIndex());
        DiskGeometry g9x{}, gnt{};
        ASSERT_EQ(0, disk.GetGeometry(&g9x));
        ASSERT_EQ(0, nt.GetGeometry(&gnt));
        EXPECT_EQ(c.u64Total, g9x.u64TotalSectors);
        EXPECT_EQ(gnt.u64TotalSectors, g9x.u64TotalSectors);
        EXPECT_EQ(gnt.nCylinders, g9x.nCylinders);
        EXPECT_EQ(255u, g9x.nHeads);
        EXPECT_EQ(63u, g9x.nSectorsPerTrack);
        EXPECT_EQ(512u, g9x.nBytesPerSector);
        std::string strText;
        ASSERT_EQ(0, disk.GetDescription(&strText));
        EXPECT_EQ(c.pszDescription, strText);
        EXPECT_FALSE(disk.IsRemovableMedia());
        for (const auto& [u64First, u64Count] : c.ranges)
            EXPECT_TRUE(ReadRange(disk, u64First, u64Count) == ReadRange(nt, u64First, u64Count)) << u64First;
        u8 sector[512];
        EXPECT_EQ(ERROR_FUNCTION_FAILED, disk.ReadSectors(c.u64Total, sector, 1));
        EXPECT_EQ(ERROR_FUNCTION_FAILED, disk.ReadSectors(u64(1) << 32, sector, 1));
    }
}

TEST_F(Win9xDevices, OsClassChoosesTheDeviceObjects)
{
    EXPECT_EQ(OS_CLASS_NT5, GetOsClass());
    UseWin9x(true);
    EXPECT_EQ(OS_CLASS_WIN9X, GetOsClass());
    KDeviceManager manager;
    IDeviceIO* pDisk = manager.CreateDeviceIO(DT_HARDDISK);
    EXPECT_NE(nullptr, dynamic_cast<KDeviceIO9x*>(pDisk));
    EXPECT_EQ(1, manager.ReleaseDeviceIO(pDisk));
    EXPECT_EQ(nullptr, manager.CreateDeviceIO(DT_CDROM));
    UseWin9x(false);
    EXPECT_EQ(OS_CLASS_NT5, GetOsClass());

    PlatOsVersionInfo info{};
    info.dwOSVersionInfoSize = 148;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, PlatGetVersionEx(&info));
}

TEST_F(Win9xDevices, VolumeListEqualsTheNtOne)
{
    std::vector<VolumeRow> rows[2];
    KVolumeManager manager;
    for (int i = 0; i < 2; ++i)
    {
        UseWin9x(i == 1);
        UseDiskImages(Win9xDisk("small.img") + ":" + Win9xDisk("large.img"));
        ASSERT_EQ(0, manager.ScanVolumes(0));
        rows[i] = VolumeRows(manager);
        for (int n = 0; n < manager.GetVolumeCount(); ++n)
        {
            IVolumeIO* pVolumeIo = manager.GetVolumeIO(n);
            ASSERT_NE(nullptr, pVolumeIo);
            u8 sector[512];
            EXPECT_EQ(0, pVolumeIo->ReadSectors(0, sector, 1)) << n;
        }
    }
    ASSERT_EQ(7u, rows[0].size());  // two disks, four partitions and the large disk's one
    EXPECT_TRUE(rows[0] == rows[1]);
    std::vector<std::string> labels;
    for (const VolumeRow& row : rows[1])
        labels.push_back(row.strLabel);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "NINEFAT12"), 1);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "NINELARGE"), 1);
}

TEST(BiosDiskServices, RefusesUnknownServicesAndRequests)
{
    HPLATSERVICE h = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, PlatCreateService("\\\\.\\OTHER.VXD", 0, 0, 0, 0, &h));
    EXPECT_EQ(nullptr, h);
    ASSERT_EQ(0, PlatCreateService("\\\\.\\VWIN32", 0, 0, 0, PLAT_FILE_FLAG_DELETE_ON_CLOSE, &h));
    PlatRegisters regs{};
    u32 nReturned = 0;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, PlatServiceControl(h, 1, &regs, sizeof regs, &regs, sizeof regs, &nReturned));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, PlatServiceControl(h, VWIN32_DIOC_DOS_INT13, &regs, 28, &regs, 28, &nReturned));
    // A write (AH = 0x03) is a function the services do not know.
    regs.reg_EAX = 0x0301;
    EXPECT_EQ(0, PlatServiceControl(h, VWIN32_DIOC_DOS_INT13, &regs, sizeof regs, &regs, sizeof regs, &nReturned));
    EXPECT_TRUE(regs.reg_Flags & PLAT_CARRY_FLAG);
    EXPECT_EQ(0, PlatCloseService(h));
}
