// Disk device objects: the size rule, descriptions, and disk images read as
// physical drives through the device manager.
#include "device/DeviceIONT.h"
#include "device/DeviceManager.h"
#include "platform/PlatformDevice.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace
{
// Folds each byte in by xor and then multiply, so the result depends on the order of the bytes as
// well as on their values. A file that cannot be opened gives the bare starting value, because the
// loop is never entered.
u64 FileHash(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    u64 h = 1469598103934665603ull;
    char buffer[65536];
    // The last read normally falls short of 65,536 bytes and fails, yet gcount() still tells how
    // many bytes arrived. Without the second condition the tail of the file would be left out of
    // the hash.
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0)
    {
        // The cast matters where char is signed: 0x80 would otherwise widen to a value with all
        // upper bits set and change more than the low byte.
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            h = (h ^ static_cast<u8>(buffer[i])) * 1099511628211ull;
    }
    return h;
}

// A device object made by the manager, released at scope end.
struct ScopedDevice
{
    // Creation and release go through two separate temporary managers. This works because the
    // registration is kept outside the manager object, in the global KDeviceIOVector.
    explicit ScopedDevice(int nKind) : p(KDeviceManager().CreateDeviceIO(nKind)) {}
    ~ScopedDevice() { KDeviceManager().ReleaseDeviceIO(p); }
    IDeviceIO* p;
};

// The tests count on an image of 16,777,216 bytes whose last 512 bytes begin with "LAST SECTOR".
std::string DiskImage()
{
    return FixtureFile("dev_disk", "disk.img");
}
}  // namespace

// The product of the geometry is the base size. A reported capacity or length replaces it only if
// it is larger by no more than one cylinder, and the larger of two that qualify is taken.
TEST(DeviceSizeRule, CylinderRoundedUnlessCapacityOrLengthWithinOneCylinder)
{
    struct Case
    {
        u64 c;
        u32 h, s;
        u64 r, l, expected;
    };
    // 1000 x 255 x 63 is 16,065,000 and one cylinder is 16,065 sectors, so values up to 16,081,065
    // qualify. 16,070,000 therefore stands, while 16,100,000 falls back to 16,065,000.
    const std::vector<Case> cases = {
        {1000, 255, 63, 16070000, 0, 16070000},         // capacity within the next cylinder
        {1000, 255, 63, 16100000, 0, 16065000},         // capacity beyond 1,001 cylinders
        {1000, 255, 63, 16070000, 16075000, 16075000},  // both qualify: length wins
        {1000, 255, 63, 16070000, 16068000, 16070000},  // length smaller than capacity
        {1000, 255, 63, 16070000, 16070000, 16070000},  // equal
        {1000, 255, 63, 0, 16081065, 16081065},         // length at the upper bound
        {1000, 255, 63, 0, 16081066, 16065000},         // one past it
        {1000, 255, 63, 16064999, 0, 16065000},         // capacity below the cylinders
        {1000, 255, 63, 0, 0, 16065000},
        {0, 255, 63, 0, 2048, 2048},                    // small image: no whole cylinder
        {0, 0, 0, 0, 0, 0},
        {~0ull, ~0u, ~0u, 5, 5, ~0ull},                 // saturates instead of wrapping
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceTotalSectors(c.c, c.h, c.s, c.r, c.l), c.expected)
            << c.c << " x " << c.h << " x " << c.s << " R " << c.r << " L " << c.l;
}

namespace
{
// A storage device descriptor: Size, vendor and product offsets, bus type,
// and the texts placed where the offsets say.
std::vector<u8> Descriptor(u32 nSize, u32 nVendorOffset, const char* pszVendor, u32 nProductOffset,
                           const char* pszProduct, u32 nBus, size_t nBuffer = 128)
{
    // The zero fill terminates each text that has room after it. A text that reaches the buffer's
    // end has no terminator, which some rows depend on.
    std::vector<u8> d(nBuffer, 0);
    auto put32 = [&](size_t o, u32 v) { memcpy(d.data() + o, &v, 4); };
    put32(0, 1);
    // The size field is only what the descriptor claims and is independent of nBuffer, so a row
    // can claim 100,000 bytes in a 64-byte buffer.
    put32(PLAT_SDD_SIZE, nSize);
    put32(PLAT_SDD_VENDOR_OFFSET, nVendorOffset);
    put32(PLAT_SDD_PRODUCT_OFFSET, nProductOffset);
    put32(PLAT_SDD_BUS_TYPE, nBus);
    // The offset is compared first because nBuffer - nVendorOffset would wrap for a larger offset.
    // The copy is then cut at the buffer: "ABCDEFGH" at 60 in 64 bytes leaves "ABCD".
    if (pszVendor && nVendorOffset < nBuffer)
        memcpy(d.data() + nVendorOffset, pszVendor, std::min(strlen(pszVendor), nBuffer - nVendorOffset));
    if (pszProduct && nProductOffset < nBuffer)
        memcpy(d.data() + nProductOffset, pszProduct, std::min(strlen(pszProduct), nBuffer - nProductOffset));
    return d;
}
}  // namespace

// The expected text is the trimmed vendor and a space, the trimmed product, then a suffix for the
// bus. An empty vendor drops its space too, but an unreadable product leaves the vendor's space
// behind, as in "ACME ". Only the SCSI suffix differs between disks and CD drives.
TEST(DeviceDescription, VendorProductAndBusFromDescriptor)
{
    struct Case
    {
        std::vector<u8> descriptor;
        bool bCdRom;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {Descriptor(100, 40, "ACME", 60, "Disk 1", PLAT_BUS_SCSI), false, "ACME Disk 1 SCSI Disk Device"},
        {Descriptor(100, 0, nullptr, 60, "Flash", PLAT_BUS_USB), false, "Flash USB Device"},
        {Descriptor(100, 40, "", 60, "Flash", PLAT_BUS_USB), false, "Flash USB Device"},
        {Descriptor(100, 40, " \tACME \t", 60, "\t Disk  One ", PLAT_BUS_FIBRE), false,
         "ACME Disk  One Firbre Device"},
        {Descriptor(100, 40, "ACME", 60, "Array", PLAT_BUS_RAID), false, "ACME Array RAID Device"},
        {Descriptor(100, 40, "ACME", 60, "Disk", PLAT_BUS_SATA), false, "ACME Disk"},
        {Descriptor(100, 40, "ACME", 60, "DVD", PLAT_BUS_SCSI), true, "ACME DVD SCSI Device"},
        {Descriptor(100, 40, "ACME", 60, "DVD", PLAT_BUS_USB), true, "ACME DVD USB Device"},
        {Descriptor(100, 40, "ACME", 60, "DVD", PLAT_BUS_FIBRE), true, "ACME DVD Firbre Device"},
        {Descriptor(100, 40, "ACME", 60, "DVD", PLAT_BUS_RAID), true, "ACME DVD RAID Device"},
        {Descriptor(100, 40, "ACME", 60, "DVD", PLAT_BUS_ATAPI), true, "ACME DVD"},
        // Offsets at or beyond the descriptor's size are not read.
        {Descriptor(60, 40, "ACME", 60, "Disk", PLAT_BUS_UNKNOWN), false, "ACME "},
        {Descriptor(40, 40, "ACME", 60, "Disk", PLAT_BUS_UNKNOWN), false, ""},
        // A text without terminator is read up to the descriptor's end only.
        {Descriptor(64, 40, "ACME", 60, "ABCDEFGH", PLAT_BUS_UNKNOWN), false, "ACME ABCD"},
        // A Size beyond the buffer is bounded by the buffer.
        {Descriptor(100000, 40, "ACME", 60, "ABCDEFGH", PLAT_BUS_UNKNOWN, 64), false, "ACME ABCD"},
        {Descriptor(0xFFFFFFFF, 0xFFFFFFF0, "x", 0xFFFFFFFF, "y", PLAT_BUS_USB), false, " USB Device"},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(DescribeStorageDevice(cases[i].descriptor.data(), cases[i].descriptor.size(), cases[i].bCdRom),
                  cases[i].expected)
            << "case " << i;
    EXPECT_EQ(DescribeStorageDevice(nullptr, 0, false), "");
    // Six bytes cannot hold the fields that Descriptor() fills in, so the answer is empty and not
    // even a bus suffix is given.
    const u8 abyShort[6] = {1, 0, 0, 0, 6, 0};
    EXPECT_EQ(DescribeStorageDevice(abyShort, sizeof(abyShort), false), "");
}

TEST(DeviceIONT, DiskImageOpensAsPhysicalDriveWithItsSize)
{
    struct Case
    {
        std::string strSuffix;
        u32 nBytesPerSector;
        u64 u64Sectors;
    };
    // Both rows describe the same bytes: 32,768 x 512 and 4,096 x 4,096 are each 16,777,216. That
    // is why the count in 512-byte units below is 32,768 for both.
    const std::vector<Case> cases = {{"", 512, 32768}, {"@4096", 4096, 4096}};
    const std::string strImage = DiskImage();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strSuffix);
        // The images must be set before Open, since the index given to Open counts into this list.
        UseDiskImages(strImage + c.strSuffix);
        ScopedDevice device(DT_HARDDISK);
        ASSERT_NE(device.p, nullptr);
        EXPECT_FALSE(device.p->IsOpen());
        EXPECT_EQ(device.p->GetIndex(), -1);
        ASSERT_EQ(device.p->Open(DT_HARDDISK, 0), 0);
        EXPECT_TRUE(device.p->IsOpen());
        EXPECT_EQ(device.p->GetIndex(), 0);
        int nType = -1;
        EXPECT_EQ(device.p->GetType(&nType), 0);
        EXPECT_EQ(nType, DT_HARDDISK);

        DiskGeometry geometry{};
        ASSERT_EQ(device.p->GetGeometry(&geometry), 0);
        EXPECT_EQ(geometry.nBytesPerSector, c.nBytesPerSector);
        EXPECT_EQ(geometry.u64TotalSectors, c.u64Sectors);
        EXPECT_EQ(geometry.u64Total512, 32768u);
        EXPECT_EQ(geometry.nHeads, 255u);
        EXPECT_EQ(geometry.nSectorsPerTrack, 63u);
        // The division rounds down: 32,768 / 16,065 is 2 and 4,096 / 16,065 is 0. The cylinders
        // alone would lose the end of the image, so the total must not be derived from them.
        EXPECT_EQ(geometry.nCylinders, c.u64Sectors / 16065);
        EXPECT_FALSE(device.p->IsRemovableMedia());

        // The 0xCC fill makes bytes that were never written stand out from the zeros an image may
        // hold.
        std::vector<u8> sector(c.nBytesPerSector, 0xCC);
        ASSERT_EQ(device.p->ReadSectors(c.u64Sectors - 1, sector.data(), 1), 0);
        EXPECT_EQ(sector, ReadFileBytes(strImage, (c.u64Sectors - 1) * c.nBytesPerSector, c.nBytesPerSector));
        // With 4,096-byte sectors the marker is not at the start of the sector but at byte 3,584,
        // where its last 512 bytes begin.
        EXPECT_EQ(memcmp(sector.data() + c.nBytesPerSector - 512, "LAST SECTOR", 11), 0);

        // Past the end, straddling the end, and wrapping requests never read.
        struct Refused
        {
            u64 u64Lba;
            u32 nSectors;
        };
        // The last two requests wrap in 64 bits: ~0 + 2 gives 1 and ~0 - 1 + 2 gives 0. A test of
        // start plus count against the total would let both through.
        const std::vector<Refused> refused = {{c.u64Sectors, 1}, {c.u64Sectors - 1, 2}, {0, 0xFFFFFFFF},
                                              {~0ull, 2}, {~0ull - 1, 2}};
        // Two sectors is far less than the 0xFFFFFFFF sectors asked for in one row, so a refusal
        // has to come before any byte is copied.
        std::vector<u8> two(2 * c.nBytesPerSector, 0xCC);
        for (const Refused& r : refused)
        {
            EXPECT_EQ(device.p->ReadSectors(r.u64Lba, two.data(), r.nSectors), 1100) << r.u64Lba;
            EXPECT_EQ(std::count(two.begin(), two.end(), 0xCC), static_cast<long>(two.size()));
        }
        // A request for no sectors succeeds even when it starts right at the end, because it
        // reaches past nothing.
        EXPECT_EQ(device.p->ReadSectors(c.u64Sectors, two.data(), 0), 0);

        std::string strDescription;
        EXPECT_EQ(device.p->GetDescription(&strDescription), 0);
        EXPECT_NE(strDescription.find("disk.img"), std::string::npos) << strDescription;
    }
}

TEST(DeviceIONT, WholeImageInOneRequestMatchesTheFile)
{
    const std::string strImage = DiskImage();
    UseDiskImages(strImage);
    ScopedDevice device(DT_HARDDISK);
    ASSERT_EQ(device.p->Open(DT_HARDDISK, 0), 0);
    // All 16,777,216 bytes are asked for at once. If the read is split up inside, a gap or a
    // repeat at a seam shows in the comparison.
    std::vector<u8> all(32768 * 512);
    ASSERT_EQ(device.p->ReadSectors(0, all.data(), 32768), 0);
    EXPECT_EQ(all, ReadFileBytes(strImage, 0, all.size()));
}

TEST(DeviceIONT, FullPassLeavesImageBytesAndTimeUnchanged)
{
    const std::string strImage = DiskImage();
    // Modification time and size are compared but not the access time, which reading alone may
    // change.
    struct stat before{};
    ASSERT_EQ(stat(strImage.c_str(), &before), 0);
    const u64 u64Hash = FileHash(strImage);

    UseDiskImages(strImage);
    ScopedDevice device(DT_HARDDISK);
    ASSERT_EQ(device.p->Open(DT_HARDDISK, 0), 0);
    DiskGeometry geometry{};
    ASSERT_EQ(device.p->GetGeometry(&geometry), 0);
    std::vector<u8> chunk(2048 * 512);
    // 32,768 is a multiple of 2,048, so the pass takes 16 full chunks. With a remainder the last
    // request would straddle the end and be refused.
    for (u64 lba = 0; lba < geometry.u64TotalSectors; lba += 2048)
        ASSERT_EQ(device.p->ReadSectors(lba, chunk.data(), 2048), 0);
    // The device is closed before the second stat, so a write made during closing would be noticed
    // as well.
    ASSERT_EQ(device.p->Close(), 0);

    struct stat after{};
    ASSERT_EQ(stat(strImage.c_str(), &after), 0);
    EXPECT_EQ(FileHash(strImage), u64Hash);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_size, before.st_size);
}

TEST(DeviceIONT, OpenRefusesBadClassesAndIndices)
{
    UseDiskImages(DiskImage());
    struct Case
    {
        int nType;
        int nIndex;
    };
    // The rows sit just outside the ranges: letters are counted from A as 0, which makes 25 the
    // last one and 26 the first refused. The last three rows use types that Open does not take,
    // with an index that is otherwise fine.
    const std::vector<Case> cases = {{DT_FLOPPY, 2}, {DT_FLOPPY, -1}, {DT_LOGICAL_DRIVE, 26},
                                     {DT_LOGICAL_DRIVE, -1}, {1, 0}, {-1, 0}, {99, 0}};
    for (const Case& c : cases)
    {
        KDeviceIONT device;
        EXPECT_EQ(device.Open(c.nType, c.nIndex), 87) << c.nType << " " << c.nIndex;
        EXPECT_FALSE(device.IsOpen());
        EXPECT_EQ(device.GetIndex(), -1);
    }
}

TEST(DeviceIONT, MissingDeviceFailsAndStaysClosed)
{
    struct Case
    {
        std::string strImages;
        int nIndex;
    };
    // One configured image means that index 0 is the only disk, so 1 is missing. These rows ask
    // for any nonzero code, unlike the exact 87 for bad arguments.
    const std::vector<Case> cases = {{"/nonexistent/dir/missing.img", 0}, {DiskImage(), 1}, {DiskImage(), -1}};
    for (const Case& c : cases)
    {
        UseDiskImages(c.strImages);
        KDeviceIONT device;
        EXPECT_NE(device.Open(DT_HARDDISK, c.nIndex), 0) << c.strImages << " " << c.nIndex;
        EXPECT_FALSE(device.IsOpen());
        EXPECT_EQ(device.GetIndex(), -1);
        // Starting from 0 proves that the -1 was written by GetType and was not left over.
        int nType = 0;
        device.GetType(&nType);
        EXPECT_EQ(nType, -1);
    }
}

TEST(DeviceIONT, ClosedDeviceAnswersNotAvailable)
{
    UseDiskImages(DiskImage());
    KDeviceIONT device;
    u8 sector[512];
    std::string strText;
    DiskGeometry geometry{};
    EXPECT_EQ(device.ReadSectors(0, sector, 1), 4319);
    EXPECT_EQ(device.GetDescription(&strText), 4319);
    EXPECT_EQ(device.GetGeometry(&geometry), 4319);
    // The structure was zeroed before, so the all-ones size comes from the failed call. A caller
    // that ignores the error sees this value and not zero.
    EXPECT_EQ(geometry.u64Total512, ~0ull);
    EXPECT_FALSE(device.IsRemovableMedia());

    // Open, reopen (closes first), close: the object is closed again.
    ASSERT_EQ(device.Open(DT_HARDDISK, 0), 0);
    ASSERT_EQ(device.Open(DT_HARDDISK, 0), 0);
    EXPECT_EQ(device.Close(), 0);
    // Closing a closed device also succeeds, so callers may close without asking first.
    EXPECT_EQ(device.Close(), 0);
    EXPECT_EQ(device.ReadSectors(0, sector, 1), 4319);
    EXPECT_EQ(device.GetIndex(), -1);
}

TEST(DeviceManager, CreatesRegistersAndReleasesOnce)
{
    KDeviceManager manager;
    // The registry is shared by the whole process, so sizes are compared with the count at the
    // start and not with zero.
    const size_t nBefore = KDeviceIOVector::Global().Size();
    IDeviceIO* pDisk = manager.CreateDeviceIO(DT_HARDDISK);
    IDeviceIO* pCd = manager.CreateDeviceIO(DT_CDROM);
    ASSERT_NE(pDisk, nullptr);
    ASSERT_NE(pCd, nullptr);
    EXPECT_NE(dynamic_cast<KDeviceIONT*>(pDisk), nullptr);
    EXPECT_NE(dynamic_cast<ICDRomIO*>(pCd), nullptr);
    EXPECT_EQ(KDeviceIOVector::Global().Size(), nBefore + 2);
    EXPECT_TRUE(KDeviceManager::IsRegistered(pDisk));

    // Floppies and drive letters are kinds that KDeviceIONT::Open knows, but the manager makes no
    // object for them.
    for (int nKind : {static_cast<int>(DT_FLOPPY), static_cast<int>(DT_LOGICAL_DRIVE), -1, 1, 2, 6})
        EXPECT_EQ(manager.CreateDeviceIO(nKind), nullptr) << nKind;

    EXPECT_EQ(manager.ReleaseDeviceIO(pDisk), 1);
    // After the first release the pointer dangles. It may still be passed in because it only has
    // to be looked up in the registry, and the answer 0 means nothing was released.
    EXPECT_EQ(manager.ReleaseDeviceIO(pDisk), 0);
    EXPECT_EQ(manager.ReleaseDeviceIO(nullptr), 0);
    KDeviceIONT unregistered;
    // This object lives on the stack, so the manager must not delete what it has not registered.
    EXPECT_EQ(manager.ReleaseDeviceIO(&unregistered), 0);
    EXPECT_EQ(manager.ReleaseDeviceIO(pCd), 1);
    EXPECT_EQ(KDeviceIOVector::Global().Size(), nBefore);
}

// Whatever letters this machine has: each reads up to its last sector, so
// the end of a volume (NTFS keeps its backup boot sector there) is never cut
// to a whole cylinder. Letters this process may not open are passed over.
TEST(DeviceIONT, EveryDriveLetterOfThisMachineReadsToItsLastSector)
{
    // Both variables are removed before the refresh, so that the device list is built again with
    // the machine's own drives in it.
    unsetenv("QDR_NO_SYSTEM_DEVICES");
    unsetenv("QDR_DISK_IMAGES");
    PlatRefreshDevices();
    const u32 nMask = PlatGetLogicalDrives();
    for (char c = 'C'; c <= 'Z'; ++c)
    {
        if (!(nMask & (1u << (c - 'A'))))
            continue;
        SCOPED_TRACE(std::string(1, c) + ":");
        KDeviceIONT device;
        // The index of a letter is its distance from A, so C is opened as 2.
        if (device.Open(DT_LOGICAL_DRIVE, c - 'A') != 0)
            continue;
        DiskGeometry geometry{};
        ASSERT_EQ(device.GetGeometry(&geometry), 0);
        PlatDriveLetterInfo info;
        ASSERT_EQ(PlatGetDriveLetterInfo(c, &info), 0);
        // This also protects the division below, where a sector size under 512 would give a
        // divisor of 0.
        ASSERT_GE(geometry.nBytesPerSector, 512u);
        if (info.u64Sectors)
        {
            // The volume's size is rounded down to whole device sectors. With 4,096-byte sectors
            // the ratio is 8, so 1,003 units of 512 bytes become 1,000.
            EXPECT_EQ(geometry.u64Total512, info.u64Sectors / (geometry.nBytesPerSector / 512) *
                                                (geometry.nBytesPerSector / 512));
        }
        // With no sectors, the last sector number computed below would wrap to the largest 64-bit
        // value.
        if (geometry.u64TotalSectors == 0)
            continue;
        std::vector<u8> sector(geometry.nBytesPerSector);
        EXPECT_EQ(device.ReadSectors(geometry.u64TotalSectors - 1, sector.data(), 1), 0);
        EXPECT_EQ(device.ReadSectors(geometry.u64TotalSectors, sector.data(), 1), 1100);
    }
    // Hides the machine's devices again and refreshes the list, so that later tests do not meet
    // real drives.
    setenv("QDR_NO_SYSTEM_DEVICES", "1", 1);
    PlatRefreshDevices();
}
