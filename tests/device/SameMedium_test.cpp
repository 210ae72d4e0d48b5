// Whether a save target lies on the medium being recovered: the device stack
// read from a sysfs tree (partitions, device-mapper members, loop devices and
// their backing files), the answer for image files, and folders made inside
// held directories without following links.
#include "device/SameMedium.h"
#include "device/DeviceIO.h"
#include "fsframe/OutputFile.h"
#include "platform/BlockSysfs.h"
#include "platform/PlatformDevice.h"
#include "platform/PlatformFile.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// Makes the missing parent folders, so the tree below can be written in any order. An existing
// file is overwritten, and the stream is closed at the end of the statement, so the text can be
// read right after.
void WriteText(const fs::path& path, const std::string& strText)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << strText;
}

// A sysfs tree: sda with partition sda1 (8:0, 8:1), dm-0 (253:0) over sda1,
// loop0 (7:0) backed by a file, and sdb (8:16) alone.
std::string MakeSysfs(const std::string& strRoot, const std::string& strBacking)
{
    const fs::path root = strRoot;
    const fs::path devices = root / "devices";
    WriteText(devices / "sda/dev", "8:0\n");
    WriteText(devices / "sda/sda1/dev", "8:1\n");
    WriteText(devices / "sda/sda1/partition", "1\n");
    WriteText(devices / "dm-0/dev", "253:0\n");
    fs::create_directories(devices / "dm-0/slaves");
    // The member is a link to the partition's folder inside sda, so following it leads from the
    // mapper to the partition and on to the disk above it.
    fs::create_directory_symlink(devices / "sda/sda1", devices / "dm-0/slaves/sda1");
    WriteText(devices / "loop0/dev", "7:0\n");
    // The kernel adds " (deleted)" to this path once the backing file has been unlinked. The test
    // expects the plain path back, so the suffix has to be removed.
    WriteText(devices / "loop0/loop/backing_file", strBacking + " (deleted)\n");
    WriteText(devices / "sdb/dev", "8:16\n");
    fs::create_directories(root / "dev/block");
    const std::pair<const char*, const char*> links[] = {
        {"8:0", "sda"}, {"8:1", "sda/sda1"}, {"253:0", "dm-0"}, {"7:0", "loop0"}, {"8:16", "sdb"}};
    // dev/block maps a device number to its folder, which is where a lookup that starts from a
    // dev_t enters the tree.
    for (const auto& [pszNumber, pszDir] : links)
        fs::create_directory_symlink(devices / pszDir, root / "dev/block" / pszNumber);
    return strRoot;
}

bool Contains(const std::vector<dev_t>& v, dev_t n)
{
    return std::find(v.begin(), v.end(), n) != v.end();
}
}  // namespace

TEST(SameMedium, DeviceStackFollowsPartitionsMembersAndLoops)
{
    const std::string strDir = TempDir("same_medium_sysfs");
    const std::string strBacking = strDir + "/backing.img";
    WriteText(strBacking, "x");
    const std::string strRoot = MakeSysfs(strDir + "/sys", strBacking);
    struct stat stBacking{};
    ASSERT_EQ(stat(strBacking.c_str(), &stBacking), 0);

    // vecIn must be in the stack and vecOut must not be; other devices are allowed, so the mapper
    // row need not name the mapper itself. The row for 99:9, which the tree lacks, shows that a
    // device is reported even when nothing is known about it.
    struct Case
    {
        const char* pszName;
        dev_t nDevice;
        std::vector<dev_t> vecIn;
        std::vector<dev_t> vecOut;
        bool bBacking;
    } cases[] = {
        {"partition reaches its disk", makedev(8, 1), {makedev(8, 1), makedev(8, 0)}, {makedev(8, 16)}, false},
        {"mapper reaches member and disk", makedev(253, 0), {makedev(8, 1), makedev(8, 0)}, {makedev(8, 16)}, false},
        {"whole disk is itself only", makedev(8, 16), {makedev(8, 16)}, {makedev(8, 0)}, false},
        {"loop reaches its file's device", makedev(7, 0), {makedev(7, 0), stBacking.st_dev}, {makedev(8, 0)}, true},
        {"unknown device", makedev(99, 9), {makedev(99, 9)}, {makedev(8, 0)}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        std::vector<dev_t> vecDevices;
        std::vector<std::string> vecFiles;
        BlockSysfsStack(c.nDevice, &vecDevices, &vecFiles, strRoot);
        for (dev_t n : c.vecIn)
        {
            EXPECT_TRUE(Contains(vecDevices, n));
        }
        for (dev_t n : c.vecOut)
        {
            EXPECT_FALSE(Contains(vecDevices, n));
        }
        // A backing file is expected for the loop device only; the other rows must leave the list
        // empty.
        EXPECT_EQ(vecFiles.size(), c.bBacking ? 1u : 0u);
        if (c.bBacking && !vecFiles.empty())
        {
            EXPECT_EQ(vecFiles[0], strBacking);
        }
    }
}

TEST(SameMedium, ImageIsNotTheFileSystemThatHoldsIt)
{
    const std::string strDir = TempDir("same_medium_image");
    const std::string strImage = strDir + "/disk.img";
    WriteText(strImage, std::string(1 << 16, '\0'));
    UseDiskImages(strImage);
    HPLATDEVICE hDevice = nullptr;
    ASSERT_EQ(PlatOpenDevice("\\\\.\\PHYSICALDRIVE0", &hDevice), 0);
    // Set to 1 beforehand, so the 0 checked below must have been written by the call.
    int bOn = 1;
    // Saving beside the image leaves the image as it is.
    EXPECT_EQ(PlatIsPathOnDevice(hDevice, strDir.c_str(), &bOn), 0);
    EXPECT_EQ(bOn, 0);
    // A path that does not exist is an error, not a "no", so a caller has to look at the result
    // before using bOn.
    EXPECT_NE(PlatIsPathOnDevice(hDevice, (strDir + "/missing").c_str(), &bOn), 0);
    PlatCloseDevice(hDevice);

    tagVolumeInfo info;
    tagVolumeExtent extent;
    extent.nDeviceType = DT_HARDDISK;
    extent.nDeviceIndex = 0;
    info.vecExtents.push_back(extent);
    // The same question asked through a volume's extents, which name the device by type and index
    // in place of a handle.
    EXPECT_FALSE(IsPathOnVolumeMedium(info, strDir));
    EXPECT_EQ(ExtentDevicePath(extent), "\\\\.\\PHYSICALDRIVE0");
    // Logical drives count from A: as 0, so 4 is E: and 25 would be Z:. Index 26 has no letter and
    // gives an empty path.
    extent.nDeviceType = DT_LOGICAL_DRIVE;
    extent.nDeviceIndex = 4;
    EXPECT_EQ(ExtentDevicePath(extent), "\\\\.\\E:");
    extent.nDeviceIndex = 26;
    EXPECT_EQ(ExtentDevicePath(extent), "");
}

// As root with loop devices: an image attached to a loop device and mounted
// is the medium, so a directory in that mount is refused.
TEST(SameMedium, MountedImageIsTheMedium)
{
    if (geteuid() != 0 || system("command -v losetup >/dev/null && command -v mkfs.fat >/dev/null") != 0)
        GTEST_SKIP() << "needs root, losetup and mkfs.fat";
    const std::string strDir = TempDir("same_medium_loop");
    const std::string strImage = strDir + "/fat.img";
    const std::string strMount = strDir + "/mnt";
    fs::create_directories(strMount);
    if (system(("truncate -s 8M " + strImage + " && mkfs.fat " + strImage + " >/dev/null").c_str()) != 0)
        GTEST_SKIP() << "mkfs.fat failed";
    if (system(("mount -o loop " + strImage + " " + strMount + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "loop mounts are not allowed here";
    fs::create_directories(strMount + "/out");
    UseDiskImages(strImage);
    HPLATDEVICE hDevice = nullptr;
    // Both flags start at the opposite of what is expected, so a device that does not open, or a
    // call that writes nothing, fails the test.
    int bOn = 0;
    int bOnBeside = 1;
    if (PlatOpenDevice("\\\\.\\PHYSICALDRIVE0", &hDevice) == 0)
    {
        PlatIsPathOnDevice(hDevice, (strMount + "/out").c_str(), &bOn);
        PlatIsPathOnDevice(hDevice, strDir.c_str(), &bOnBeside);
        PlatCloseDevice(hDevice);
    }
    // Unmounted before the results are checked. An ASSERT between mount and umount would leave the
    // test early and the image mounted, hence the plain if above.
    system(("umount " + strMount).c_str());
    EXPECT_EQ(bOn, 1);
    EXPECT_EQ(bOnBeside, 0);
}

TEST(SameMedium, FoldersAreMadeInsideHeldDirectories)
{
    const std::string strDir = TempDir("output_directory");
    KOutputDirectory root;
    ASSERT_EQ(root.Open(strDir), 0);
    // The length is given so that the zero byte stays in the string; cut at that byte, the path
    // would be "a" and a different folder could be opened.
    EXPECT_EQ(root.Open(std::string("a\0b", 3)), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(root.Open(strDir), 0);
    KOutputDirectory child;
    // The slash becomes an underscore, giving the single name ".._up", so a name taken from a
    // recovered volume cannot lead out of the folder.
    ASSERT_EQ(root.CreateFolder("../up", &child), 0);
    EXPECT_TRUE(fs::is_directory(strDir + "/.._up"));
    // An existing folder is refused and not reused. The failed call also leaves child closed,
    // although it was open from the call before.
    EXPECT_EQ(root.CreateFolder("../up", &child), ERROR_FILE_EXISTS);
    EXPECT_FALSE(child.IsOpen());
    // A link at the name is never entered.
    ASSERT_EQ(symlink("/tmp", (strDir + "/planted").c_str()), 0);
    EXPECT_EQ(root.CreateFolder("planted", &child), ERROR_FILE_EXISTS);
    ASSERT_EQ(root.CreateFolder("kept", &child), 0);
    // The held folder is still the one written to after its name moved.
    fs::rename(strDir + "/kept", strDir + "/moved");
    // The old name now leads nowhere, so creating the file by that name would fail. It succeeds
    // because the path comes from the held directory.
    ASSERT_EQ(symlink("/nonexistent", (strDir + "/kept").c_str()), 0);
    int nError = -1;
    const i64 hFile = CreateOutputFile(child.FilePath("f.txt"), &nError);
    ASSERT_NE(hFile, INVALID_OUTPUT_FILE) << nError;
    CloseOutputFile(hFile);
    EXPECT_TRUE(fs::exists(strDir + "/moved/f.txt"));
    // The part after the folder's own path is compared, since that prefix depends on how the held
    // directory is addressed.
    EXPECT_EQ(child.FilePath("a/b").substr(child.GetPath().size()), "/a_b");

    int nFd = -1;
    // An invalid directory handle is refused before anything is created, and asking for its path
    // gives an empty string.
    EXPECT_EQ(PlatCreateDirectoryAt(-1, "x", &nFd), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(PlatOpenDirectoryPath(-1), "");
}
