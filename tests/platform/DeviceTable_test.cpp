// The device table's pieces: image specs, kernel names, mountinfo lines, and
// drive letters with and without the machine's own devices.
#include "platform/BlockSysfs.h"
#include "platform/DeviceTable.h"
#include "platform/PlatformDevice.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

TEST(DeviceTable, DiskImageSpecs)
{
    const struct
    {
        const char* pszSpec;
        bool bOk;
        const char* pszPath;
        u32 nBytesPerSector;
    } cases[] = {
        {"/a/disk.img", true, "/a/disk.img", 512},
        {"/a/disk.img@512", true, "/a/disk.img", 512},
        {"/a/disk.img@1024", true, "/a/disk.img", 1024},
        {"/a/disk.img@2048", true, "/a/disk.img", 2048},
        {"/a/disk.img@4096", true, "/a/disk.img", 4096},
        {"rel.img@4096", true, "rel.img", 4096},
        {"/a@b/disk.img", true, "/a@b/disk.img", 512},   // an @ in a directory name
        {"/a/disk@home.img", true, "/a/disk@home.img", 512},
        {"/a/disk.img@", true, "/a/disk.img@", 512},     // no number: part of the name
        {"/a/disk.img@256", false, "", 0},
        {"/a/disk.img@1000", false, "", 0},
        {"/a/disk.img@8192", false, "", 0},
        {"/a/disk.img@04096", false, "", 0},
        {"/a/disk.img@99999999999999999999", false, "", 0},
        {"@4096", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszSpec);
        std::string path;
        u32 n = 0;
        EXPECT_EQ(ParseDiskImageSpec(c.pszSpec, &path, &n), c.bOk);
        if (c.bOk)
        {
            EXPECT_EQ(path, c.pszPath);
            EXPECT_EQ(n, c.nBytesPerSector);
        }
    }
}

TEST(DeviceTable, KernelNamesOfListedDevices)
{
    const struct
    {
        const char* pszName;
        bool bDisk;
        bool bOptical;
    } cases[] = {
        {"sda", true, false},      {"sdaa", true, false},     {"sda1", false, false},   {"vdb", true, false},
        {"vda2", false, false},    {"xvda", true, false},     {"hdc", true, false},     {"nvme0n1", true, false},
        {"nvme12n3", true, false}, {"nvme0n1p1", false, false}, {"nvme0c0n1", false, false}, {"nvme0", false, false},
        {"mmcblk0", true, false},  {"mmcblk0p1", false, false}, {"mmcblk0boot0", false, false},
        {"mmcblk0rpmb", false, false}, {"loop0", true, false}, {"loop12", true, false}, {"loop0p1", false, false},
        {"sr0", false, true},      {"sr12", false, true},     {"sr", false, false},     {"zram0", false, false},
        {"dm-0", false, false},    {"md0", false, false},     {"sd", false, false},     {"ram0", false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(IsListedDiskName(c.pszName), c.bDisk) << c.pszName;
        EXPECT_EQ(IsOpticalDriveName(c.pszName), c.bOptical) << c.pszName;
    }
}

TEST(DeviceTable, NamesSortAsTheKernelNumbersThem)
{
    std::vector<std::string> names = {"sdaa", "sdb", "sda", "sdz", "nvme10n1", "nvme2n1", "nvme2n10", "nvme2n2",
                                      "loop10", "loop2", "sr1", "sr0"};
    std::sort(names.begin(), names.end(), DeviceNameLess);
    const std::vector<std::string> sorted = {"loop2", "loop10", "nvme2n1", "nvme2n2", "nvme2n10", "nvme10n1",
                                             "sda", "sdb", "sdz", "sdaa", "sr0", "sr1"};
    EXPECT_EQ(names, sorted);
    EXPECT_FALSE(DeviceNameLess("sda", "sda"));
}

TEST(DeviceTable, MountInfoLines)
{
    const std::string text =
        "26 32 0:24 / /proc rw,relatime - proc proc rw\n"
        "32 2 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
        "40 32 8:1 / /media/my\\040stick rw master:2 propagate_from:3 - vfat /dev/sdb1 rw,fmask=0022\n"
        "41 32 8:1 /sub /mnt/bind rw - vfat /dev/sdb1 rw\n"
        "bad line without separator\n"
        "1 2 3 4 5 6 -\n"
        "50 32 0:50 / /tmp\\011tab rw - tmpfs tmp\\134fs rw";
    const std::vector<MountInfoLine> lines = ParseMountInfo(text);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].strMountPoint, "/proc");
    EXPECT_EQ(lines[0].strFsType, "proc");
    EXPECT_EQ(lines[1].strMountPoint, "/");
    EXPECT_EQ(lines[1].strFsType, "ext4");
    EXPECT_EQ(lines[1].strSource, "/dev/vda");
    EXPECT_EQ(lines[2].strMountPoint, "/media/my stick");
    EXPECT_EQ(lines[2].strFsType, "vfat");
    EXPECT_EQ(lines[2].strSource, "/dev/sdb1");
    EXPECT_EQ(lines[3].strMountPoint, "/mnt/bind");
    EXPECT_EQ(lines[4].strMountPoint, "/tmp\ttab");
    EXPECT_EQ(lines[4].strSource, "tmp\\fs");
}

TEST(DeviceTable, NoDriveLettersWithoutSystemDevices)
{
    UseDiskImages("");
    EXPECT_EQ(PlatGetLogicalDrives(), 0u);
    for (const char* pszRoot : {"C:\\", "c:", "Z:/", "A:\\", "", "C", "C:\\x", "1:\\"})
        EXPECT_EQ(PlatGetDriveType(pszRoot), PLAT_DRIVE_NO_ROOT_DIR) << pszRoot;
    EXPECT_EQ(PlatGetDriveType(nullptr), PLAT_DRIVE_NO_ROOT_DIR);
    PlatDriveLetterInfo info;
    EXPECT_NE(PlatGetDriveLetterInfo('C', &info), 0);
    EXPECT_EQ(info.nDiskIndex, -1);
    HPLATDEVICE h = nullptr;
    EXPECT_NE(PlatOpenDevice("\\\\.\\C:", &h), 0);
    EXPECT_EQ(h, nullptr);
    u64 u64Free = 0, u64Total = 0;
    EXPECT_NE(PlatGetDiskFreeSpace("C:\\", &u64Free, &u64Total), 0);
}

TEST(DeviceTable, FreeSpaceOfADirectory)
{
    const std::string dir = TempDir("plat_free");
    u64 u64Free = 0, u64Total = 0;
    ASSERT_EQ(PlatGetDiskFreeSpace(dir.c_str(), &u64Free, &u64Total), 0);
    EXPECT_GT(u64Total, 0u);
    EXPECT_LE(u64Free, u64Total);
    EXPECT_EQ(PlatGetDiskFreeSpace(dir.c_str(), nullptr, &u64Total), 0);
    EXPECT_EQ(PlatGetDiskFreeSpace(dir.c_str(), &u64Free, nullptr), 0);
    EXPECT_NE(PlatGetDiskFreeSpace((dir + "/missing").c_str(), &u64Free, &u64Total), 0);
    EXPECT_NE(PlatGetDiskFreeSpace(nullptr, &u64Free, &u64Total), 0);
}

// The machine's own devices, whatever this machine has: every entry must be
// consistent with the rest of the layer.
TEST(DeviceTable, SystemDevicesAreConsistent)
{
    unsetenv("QDR_NO_SYSTEM_DEVICES");
    unsetenv("QDR_DISK_IMAGES");
    unsetenv("QDR_CD_IMAGES");
    PlatRefreshDevices();

    for (int i = 0; i < PlatGetDiskCount(); ++i)
    {
        PlatDeviceEntry e;
        ASSERT_EQ(PlatGetDiskEntry(i, &e), 0);
        SCOPED_TRACE(e.strPath);
        EXPECT_EQ(e.strPath.rfind("/dev/", 0), 0u);
        EXPECT_FALSE(e.bImage);
        EXPECT_GE(e.nBytesPerSector, 512u);
        EXPECT_EQ(e.nBytesPerSector & (e.nBytesPerSector - 1), 0u);
        HPLATDEVICE h = nullptr;
        if (PlatOpenDevice(("\\\\.\\PHYSICALDRIVE" + std::to_string(i)).c_str(), &h) != 0)
            continue;  // a node that this container may not open
        PlatDiskGeometry g{};
        EXPECT_EQ(PlatGetDriveGeometry(h, &g), 0);
        EXPECT_EQ(g.BytesPerSector, e.nBytesPerSector);
        PlatScsiAddress address;
        EXPECT_NE(PlatGetScsiAddress(h, &address), 0);  // block devices take no SCSI commands
        std::vector<u8> sdd(1024);
        EXPECT_EQ(PlatQueryStorageProperty(h, sdd.data(), static_cast<u32>(sdd.size())), 0);
        const u32 nBus = sdd[28];
        EXPECT_TRUE(nBus == 1 || nBus == 7 || nBus == 11 || nBus == 12 || nBus == 14 || nBus == 17) << nBus;
        PlatCloseDevice(h);
    }

    const u32 nMask = PlatGetLogicalDrives();
    EXPECT_EQ(nMask & 3u, 0u);  // no A: or B:
    int nLetters = 0;
    for (char c = 'C'; c <= 'Z'; ++c)
    {
        const bool bPresent = (nMask >> (c - 'A')) & 1;
        const std::string root = std::string(1, c) + ":\\";
        if (!bPresent)
        {
            EXPECT_EQ(PlatGetDriveType(root.c_str()), PLAT_DRIVE_NO_ROOT_DIR);
            continue;
        }
        ++nLetters;
        EXPECT_EQ(c, 'C' + nLetters - 1) << "letters are given in order from C:";
        SCOPED_TRACE(root);
        const int nType = PlatGetDriveType(root.c_str());
        EXPECT_TRUE(nType == PLAT_DRIVE_FIXED || nType == PLAT_DRIVE_REMOVABLE || nType == PLAT_DRIVE_CDROM);
        PlatDriveLetterInfo info;
        ASSERT_EQ(PlatGetDriveLetterInfo(c, &info), 0);
        EXPECT_EQ(info.cLetter, c);
        EXPECT_EQ(info.strSource.rfind("/dev/", 0), 0u);
        EXPECT_FALSE(info.strMountPoint.empty());
        EXPECT_FALSE(info.strFsType.empty());
        EXPECT_LT(info.nDiskIndex, PlatGetDiskCount());
        u64 u64Free = 0, u64Total = 0;
        EXPECT_EQ(PlatGetDiskFreeSpace(root.c_str(), &u64Free, &u64Total), 0);
        HPLATDEVICE h = nullptr;
        if (PlatOpenDevice(("\\\\.\\" + std::string(1, c) + ":").c_str(), &h) == 0)
        {
            u64 u64Bytes = 0;
            EXPECT_EQ(PlatGetLengthInfo(h, &u64Bytes), 0);
            if (info.u64Sectors)
            {
                EXPECT_EQ(u64Bytes, info.u64Sectors * 512);
            }
            PlatCloseDevice(h);
        }
    }
    setenv("QDR_NO_SYSTEM_DEVICES", "1", 1);
    PlatRefreshDevices();
}
