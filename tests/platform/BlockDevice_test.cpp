// Real block devices: read-only loop devices over test images stand for the
// machine's disks, and one mounted (in this process's own mount namespace)
// stands for a drive letter. Skipped where loop devices cannot be made.
#include "platform/PlatformDevice.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <vector>

namespace
{
// Returns what the command printed, less its trailing newlines. A command that exits with an error
// gives an empty string even if it printed something, so callers read an empty result as failure.
std::string Shell(const std::string& strCommand)
{
    std::string out;
    FILE* p = popen((strCommand + " 2>/dev/null").c_str(), "r");
    if (!p)
        return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p))
        out += buffer;
    // pclose waits for the shell and yields its exit status, so it has to run before the output is
    // accepted.
    if (pclose(p) != 0)
        return "";
    // losetup ends the device path with a newline. Left in, it would break both the comparison
    // with table entries and the later detach command.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// A read-only loop device over an image, detached at the end.
class KLoopDevice
{
public:
    // Attaches the image to the first free loop device and keeps the path that --show prints. On
    // failure the path stays empty, which is what the tests check before they skip.
    KLoopDevice(const std::string& strImage, u32 nSectorSize)
    {
        m_strDevice = Shell("losetup -r -b " + std::to_string(nSectorSize) + " -f --show '" + strImage + "'");
    }
    ~KLoopDevice()
    {
        // With nothing attached there is nothing to detach.
        if (!m_strDevice.empty())
            Shell("losetup -d " + m_strDevice);
    }
    const std::string& Path() const { return m_strDevice; }

private:
    std::string m_strDevice;
};

// A fixed seed gives the same bytes on each run. The multiplication wraps at 32 bits and the top
// byte is taken, since the low bits of such a generator repeat quickly. The first byte comes out
// as 0xE1.
std::vector<u8> Pattern(size_t nBytes)
{
    std::vector<u8> v(nBytes);
    u32 seed = 4242;
    for (u8& b : v)
        b = static_cast<u8>((seed = seed * 1664525 + 1013904223) >> 24);
    return v;
}

// The machine's devices only, as the program sees them.
void UseSystemDevices()
{
    // The environment must change before the refresh. The tests call this only once their loop
    // device or mount exists, so that the new table can list it.
    unsetenv("QDR_NO_SYSTEM_DEVICES");
    unsetenv("QDR_DISK_IMAGES");
    unsetenv("QDR_CD_IMAGES");
    PlatRefreshDevices();
}

// The result doubles as the number in a \\.\PHYSICALDRIVE name; -1 means that no entry has this
// path.
int DiskIndexOf(const std::string& strPath)
{
    for (int i = 0; i < PlatGetDiskCount(); ++i)
    {
        PlatDeviceEntry e;
        if (PlatGetDiskEntry(i, &e) == 0 && e.strPath == strPath)
            return i;
    }
    return -1;
}

// TearDown also runs after a failed assertion or a skip, so system devices are hidden again for
// later tests in the process. By then the test's local loop devices have already been destroyed.
class BlockDevice : public ::testing::Test
{
protected:
    void TearDown() override
    {
        setenv("QDR_NO_SYSTEM_DEVICES", "1", 1);
        PlatRefreshDevices();
    }
};
}  // namespace

TEST_F(BlockDevice, LoopDevicesAreWholeDisks)
{
    const std::string dir = TempDir("plat_loop");
    // The space in the name checks that it survives the shell quoting and comes back whole in the
    // storage descriptor.
    const std::string image = dir + "/loop disk.img";
    const std::vector<u8> bytes = Pattern(8 << 20);
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    KLoopDevice loop512(image, 512), loop4096(image, 4096);
    if (loop512.Path().empty() || loop4096.Path().empty())
        GTEST_SKIP() << "no loop devices here";
    UseSystemDevices();

    // The list holds pointers because an initializer list copies its elements, and a copied
    // KLoopDevice would detach the device when destroyed.
    for (const auto& [pLoop, nSectorSize] : {std::pair{&loop512, 512u}, std::pair{&loop4096, 4096u}})
    {
        SCOPED_TRACE(pLoop->Path());
        const int nIndex = DiskIndexOf(pLoop->Path());
        ASSERT_GE(nIndex, 0);
        PlatDeviceEntry e;
        ASSERT_EQ(PlatGetDiskEntry(nIndex, &e), 0);
        EXPECT_FALSE(e.bImage);
        EXPECT_EQ(e.nBytesPerSector, nSectorSize);

        HPLATDEVICE h = nullptr;
        ASSERT_EQ(PlatOpenDevice(("\\\\.\\PHYSICALDRIVE" + std::to_string(nIndex)).c_str(), &h), 0);
        u64 u64Length = 0;
        EXPECT_EQ(PlatGetLengthInfo(h, &u64Length), 0);
        EXPECT_EQ(u64Length, bytes.size());
        PlatDiskGeometry g{};
        ASSERT_EQ(PlatGetDriveGeometry(h, &g), 0);
        EXPECT_EQ(g.BytesPerSector, nSectorSize);
        // The division drops the remainder: 8 MiB is 16384 sectors of 512 bytes, giving 1, or 2048
        // sectors of 4096 bytes, giving 0.
        EXPECT_EQ(g.Cylinders, bytes.size() / nSectorSize / 16065);
        EXPECT_EQ(g.MediaType, PLAT_MEDIA_FIXED);

        // The request runs 512 bytes past the end of the device, so it must succeed with a short
        // count.
        std::vector<u8> seen(bytes.size() + 512);
        u32 nRead = 0;
        ASSERT_EQ(PlatReadAt(h, 0, seen.data(), static_cast<u32>(seen.size()), &nRead), 0);
        EXPECT_EQ(nRead, bytes.size());
        seen.resize(nRead);
        EXPECT_TRUE(seen == bytes);

        PlatScsiAddress address;
        EXPECT_NE(PlatGetScsiAddress(h, &address), 0);
        std::vector<u8> sdd(1024);
        ASSERT_EQ(PlatQueryStorageProperty(h, sdd.data(), static_cast<u32>(sdd.size())), 0);
        EXPECT_EQ(sdd[12], 0);  // no vendor
        EXPECT_STREQ(reinterpret_cast<const char*>(sdd.data() + sdd[16]), "loop disk.img");
        EXPECT_EQ(sdd[28], PLAT_BUS_VIRTUAL);
        EXPECT_EQ(PlatCloseDevice(h), 0);
    }
}

// unshare gives the process its own mount table, and the recursive private remount keeps the new
// mount from spreading back to the machine's.
TEST_F(BlockDevice, AMountedFileSystemIsADriveLetter)
{
    const std::string dir = TempDir("plat_letter");
    const std::string image = dir + "/fs.img";
    const std::string mountPoint = dir + "/mnt";
    // "ok" is printed only if each command before it succeeded.
    if (Shell("truncate -s 16M '" + image + "' && mkfs.ext4 -q -F -L PLATLTR '" + image + "' && mkdir '" +
            mountPoint + "' && echo ok") != "ok")
        GTEST_SKIP() << "no mkfs.ext4 here";
    KLoopDevice loop(image, 512);
    if (loop.Path().empty())
        GTEST_SKIP() << "no loop devices here";
    // The mount lives in this process's own namespace and goes with it.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(loop.Path().c_str(), mountPoint.c_str(), "ext4", MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "cannot mount here: " << strerror(errno);
    UseSystemDevices();

    char cLetter = 0;
    PlatDriveLetterInfo info;
    // After the break, info still holds the matching drive's entry, which the checks below rely
    // on.
    for (char c = 'C'; c <= 'Z'; ++c)
        if (PlatGetDriveLetterInfo(c, &info) == 0 && info.strSource == loop.Path())
        {
            cLetter = c;
            break;
        }
    ASSERT_NE(cLetter, 0);
    const std::string root = std::string(1, cLetter) + ":\\";
    // Bit 0 stands for A, so C is bit 2.
    EXPECT_TRUE((PlatGetLogicalDrives() >> (cLetter - 'A')) & 1);
    EXPECT_EQ(PlatGetDriveType(root.c_str()), PLAT_DRIVE_FIXED);
    EXPECT_EQ(info.strMountPoint, mountPoint);
    EXPECT_EQ(info.strFsType, "ext4");
    EXPECT_EQ(info.nDiskIndex, DiskIndexOf(loop.Path()));
    EXPECT_EQ(info.u64StartSector, 0u);  // the whole device
    EXPECT_EQ(info.u64Sectors, (16u << 20) / 512);

    HPLATDEVICE h = nullptr;
    // The volume name has no trailing backslash, unlike the root path used for the drive type and
    // free space.
    ASSERT_EQ(PlatOpenDevice(("\\\\.\\" + std::string(1, cLetter) + ":").c_str(), &h), 0);
    u64 u64Length = 0;
    EXPECT_EQ(PlatGetLengthInfo(h, &u64Length), 0);
    EXPECT_EQ(u64Length, 16u << 20);
    std::vector<u8> first(4096);
    u32 nRead = 0;
    ASSERT_EQ(PlatReadAt(h, 0, first.data(), static_cast<u32>(first.size()), &nRead), 0);
    EXPECT_EQ(nRead, first.size());
    EXPECT_TRUE(first == ReadFileBytes(image, 0, first.size()));
    EXPECT_EQ(PlatCloseDevice(h), 0);

    u64 u64Free = 0, u64Total = 0;
    ASSERT_EQ(PlatGetDiskFreeSpace(root.c_str(), &u64Free, &u64Total), 0);
    struct statvfs sv;
    ASSERT_EQ(statvfs(mountPoint.c_str(), &sv), 0);
    // statvfs counts f_blocks in units of f_frsize, not f_bsize.
    EXPECT_EQ(u64Total, static_cast<u64>(sv.f_blocks) * sv.f_frsize);
    EXPECT_LE(u64Free, u64Total);
    // Unmounting comes before the loop device's destructor detaches it at the end of the test.
    EXPECT_EQ(umount(mountPoint.c_str()), 0);
}
