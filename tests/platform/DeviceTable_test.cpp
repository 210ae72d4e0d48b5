// The device table's pieces: image specs, kernel names, mountinfo lines, and
// drive letters with and without the machine's own devices.
#include "platform/BlockSysfs.h"
#include "platform/DeviceTable.h"
#include "platform/PlatformDevice.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace
{
// A sparse file of the given size (the table needs size, not content).
std::string SparseFile(const std::string& strDir, const std::string& strName, u64 u64Size)
{
    const std::string path = strDir + "/" + strName;
    // O_TRUNC empties a file left under the same name before ftruncate sets the length; the bytes
    // then read as zeros without being written. The checks are EXPECT because a fatal ASSERT
    // returns without a value and cannot be used in a function that returns a string.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(u64Size)), 0);
    close(fd);
    return path;
}

void UseFloppyImages(const std::string& strPaths)
{
    // Overwrites an earlier list (last argument 1), which lets one test switch lists repeatedly.
    // The floppy list is in place before UseDiskImages runs, and the disk list is emptied: the
    // floppy test expects a disk count of 0.
    setenv("QDR_FLOPPY_IMAGES", strPaths.c_str(), 1);
    UseDiskImages("");
}

bool IsBlockNode(const char* pszPath)
{
    struct stat st;
    return stat(pszPath, &st) == 0 && S_ISBLK(st.st_mode);
}
}  // namespace

TEST(DeviceTable, DiskImageSpecs)
{
    // The rows pin where a spec is cut: a number after the last @ is a sector size, anything else
    // after an @ belongs to the name. A number that is not an accepted size refuses the whole spec
    // instead of becoming part of the name: 256 and 1000, 04096 with its leading zero, and one too
    // long for 64 bits. A size with no path before it is refused too.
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
    // Rows with two false columns are names to leave out: partitions such as sda1 and nvme0n1p1,
    // the boot and rpmb areas of an mmcblk device, a bare prefix without letter or number, and
    // kinds such as zram, dm and md.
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

TEST(DeviceTable, DevNumbersOfSysfsDevFiles)
{
    // Both numbers must be present and decimal; blanks and a newline may follow, as in the 7:12
    // row.
    const struct
    {
        const char* pszText;
        bool bParsed;
        unsigned nMajor;
        unsigned nMinor;
    } cases[] = {
        {"8:1\n", true, 8, 1}, {"259:0", true, 259, 0}, {"7:12 \n", true, 7, 12}, {"", false, 0, 0},
        {":1", false, 0, 0},    {"8:", false, 0, 0},     {"8:x", false, 0, 0},     {"a:1", false, 0, 0},
        {"8", false, 0, 0},
    };
    for (const auto& c : cases)
    {
        dev_t nDevice = 0;
        ASSERT_EQ(BlockSysfsDevNumber(c.pszText, &nDevice), c.bParsed) << c.pszText;
        if (c.bParsed)
        {
            EXPECT_EQ(major(nDevice), c.nMajor) << c.pszText;
            EXPECT_EQ(minor(nDevice), c.nMinor) << c.pszText;
        }
    }
}

TEST(DeviceTable, NamesSortAsTheKernelNumbersThem)
{
    // The order differs from plain text in two ways: digit runs compare as numbers, so nvme2n10
    // comes before nvme10n1, and among sd names the shorter one comes first, so sdz comes before
    // sdaa.
    std::vector<std::string> names = {"sdaa", "sdb", "sda", "sdz", "nvme10n1", "nvme2n1", "nvme2n10", "nvme2n2",
                                      "loop10", "loop2", "sr1", "sr0"};
    std::sort(names.begin(), names.end(), DeviceNameLess);
    const std::vector<std::string> sorted = {"loop2", "loop10", "nvme2n1", "nvme2n2", "nvme2n10", "nvme10n1",
                                             "sda", "sdb", "sdz", "sdaa", "sr0", "sr1"};
    EXPECT_EQ(names, sorted);
    // std::sort needs a strict order: a name must not be less than itself.
    EXPECT_FALSE(DeviceNameLess("sda", "sda"));
}

TEST(DeviceTable, MountInfoLines)
{
    // The optional fields before the lone - vary in number (none, shared:1, or master:2 with
    // propagate_from:3), so type and source have to be found from that separator. Special
    // characters inside a field come as octal escapes: \040 is a blank, \011 a tab and \134 a
    // backslash. The last line has no newline and must still be read.
    const std::string text =
        "26 32 0:24 / /proc rw,relatime - proc proc rw\n"
        "32 2 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
        "40 32 8:1 / /media/my\\040stick rw master:2 propagate_from:3 - vfat /dev/sdb1 rw,fmask=0022\n"
        "41 32 8:1 /sub /mnt/bind rw - vfat /dev/sdb1 rw\n"
        "bad line without separator\n"
        "1 2 3 4 5 6 -\n"
        "50 32 0:50 / /tmp\\011tab rw - tmpfs tmp\\134fs rw";
    const std::vector<MountInfoLine> lines = ParseMountInfo(text);
    // Seven lines go in: the one without a separator and the one with nothing after it are
    // dropped, not returned half filled.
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

TEST(DeviceTable, ImageListsSplitAtColons)
{
    // Empty pieces vanish wherever they stand, while blanks and an @ size suffix stay in the piece
    // untouched.
    const struct
    {
        const char* pszText;
        std::vector<std::string> paths;
    } cases[] = {
        {"", {}},
        {":", {}},
        {"::", {}},
        {"/a.img", {"/a.img"}},
        {"/a.img:/b.img@4096", {"/a.img", "/b.img@4096"}},
        {":/a.img::/b.img:", {"/a.img", "/b.img"}},
        {"rel dir/a b.img", {"rel dir/a b.img"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitPathList(c.pszText), c.paths) << c.pszText;
}

// The mounts that get letters: block devices under /dev/, each once, from
// C: to Z: at most.
TEST(DeviceTable, MountLettersFromC)
{
    std::vector<MountInfoLine> lines = {
        {"/proc", "proc", "proc"},
        {"/", "ext4", "/dev/vda"},
        {"/media/stick", "vfat", "/dev/sdb1"},
        {"/mnt/bind", "vfat", "/dev/sdb1"},     // the same device again
        {"/mnt/gone", "vfat", "/dev/missing"},  // not a block device
        {"/mnt/other", "ntfs", "/dev/sdc1"},
    };
    // Replaces a look at real nodes: the hash gives equal paths equal device numbers, so both
    // /dev/sdb1 lines name one device, and false says that the path is no block device.
    auto fnDevice = [](const std::string& strPath, dev_t* pnDevice) {
        if (strPath == "/dev/missing")
            return false;
        *pnDevice = static_cast<dev_t>(std::hash<std::string>()(strPath));
        return true;
    };
    std::vector<PlatMount> letters = AssignMountLetters(lines, fnDevice);
    // Six lines leave three letters. A line passed over uses up no letter, so /dev/sdc1 gets E:
    // right after D:. For the repeated device the first mount point is the one kept.
    ASSERT_EQ(letters.size(), 3u);
    EXPECT_EQ(letters[0].cLetter, 'C');
    EXPECT_EQ(letters[0].strSource, "/dev/vda");
    EXPECT_EQ(letters[1].cLetter, 'D');
    EXPECT_EQ(letters[1].strMountPoint, "/media/stick");
    EXPECT_EQ(letters[1].strFsType, "vfat");
    EXPECT_EQ(letters[2].cLetter, 'E');
    EXPECT_EQ(letters[2].strSource, "/dev/sdc1");

    lines.clear();
    for (int i = 0; i < 40; ++i)
        lines.push_back({"/m" + std::to_string(i), "vfat", "/dev/sd" + std::to_string(i)});
    letters = AssignMountLetters(lines, fnDevice);
    // C to Z are 24 letters: mounts 0 to 23 get one in order, and the other 16 get none.
    ASSERT_EQ(letters.size(), 24u);
    EXPECT_EQ(letters.back().cLetter, 'Z');
    EXPECT_EQ(letters.back().strSource, "/dev/sd23");
}

TEST(DeviceTable, FloppyImagesAreDrivesAAndB)
{
    const std::string dir = TempDir("plat_floppy");
    const std::string strA = SparseFile(dir, "a.img", 1474560);
    const std::string strB = SparseFile(dir, "b.img", 737280);
    const std::string strC = SparseFile(dir, "c.img", 1474560);
    // Four entries for two drives: the missing file is skipped without leaving a hole, so b.img
    // becomes B:, and c.img finds no drive left.
    UseFloppyImages(strA + ":" + dir + "/missing.img:" + strB + ":" + strC);
    EXPECT_EQ(PlatGetDiskCount(), 0);
    EXPECT_EQ(PlatGetLogicalDrives(), 3u);
    // A root may be written in either case and with a backslash, a slash or nothing after the
    // colon; with a path behind it, it is no longer a root.
    const struct
    {
        const char* pszRoot;
        int nType;
    } roots[] = {{"A:\\", PLAT_DRIVE_REMOVABLE}, {"b:", PLAT_DRIVE_REMOVABLE}, {"B:/", PLAT_DRIVE_REMOVABLE},
                 {"C:\\", PLAT_DRIVE_NO_ROOT_DIR}, {"A:\\x", PLAT_DRIVE_NO_ROOT_DIR}};
    for (const auto& r : roots)
        EXPECT_EQ(PlatGetDriveType(r.pszRoot), r.nType) << r.pszRoot;

    // Expected values follow from the file lengths: 1474560 / 512 = 2880 = 80 * 2 * 18, and 737280
    // / 512 = 1440 = 80 * 2 * 9. The lower-case b checks that the letter is accepted in either
    // case.
    const struct
    {
        char cLetter;
        std::string strPath;
        u64 u64Sectors;
        u32 nHeads, nSectorsPerTrack;
        u64 u64Cylinders;
    } drives[] = {{'A', strA, 2880, 2, 18, 80}, {'b', strB, 1440, 2, 9, 80}};
    for (const auto& d : drives)
    {
        SCOPED_TRACE(d.cLetter);
        PlatDriveLetterInfo info;
        ASSERT_EQ(PlatGetDriveLetterInfo(d.cLetter, &info), 0);
        EXPECT_EQ(info.cLetter, toupper(d.cLetter));
        EXPECT_EQ(info.strSource, d.strPath);
        // A floppy image belongs to no entry of the disk list, hence -1 and not an index.
        EXPECT_EQ(info.nDiskIndex, -1);
        EXPECT_EQ(info.u64Sectors, d.u64Sectors);
        EXPECT_TRUE(info.strMountPoint.empty());

        HPLATDEVICE h = nullptr;
        ASSERT_EQ(PlatOpenDevice((std::string("\\\\.\\") + d.cLetter + ":").c_str(), &h), 0);
        PlatDiskGeometry g{};
        ASSERT_EQ(PlatGetDriveGeometry(h, &g), 0);
        EXPECT_EQ(g.MediaType, PLAT_MEDIA_REMOVABLE);
        EXPECT_EQ(g.Cylinders, d.u64Cylinders);
        EXPECT_EQ(g.TracksPerCylinder, d.nHeads);
        EXPECT_EQ(g.SectorsPerTrack, d.nSectorsPerTrack);
        EXPECT_EQ(g.BytesPerSector, 512u);
        u64 u64Bytes = 0;
        EXPECT_EQ(PlatGetLengthInfo(h, &u64Bytes), 0);
        EXPECT_EQ(u64Bytes, d.u64Sectors * 512);
        PlatScsiAddress address;
        EXPECT_NE(PlatGetScsiAddress(h, &address), 0);
        std::vector<u8> sdd(1024);
        ASSERT_EQ(PlatQueryStorageProperty(h, sdd.data(), static_cast<u32>(sdd.size())), 0);
        EXPECT_EQ(sdd[10], 1);  // removable
        PlatCloseDevice(h);
        u64 u64Free = 0, u64Total = 0;
        EXPECT_EQ(PlatGetDiskFreeSpace((std::string(1, d.cLetter) + ":\\").c_str(), &u64Free, &u64Total),
                  ERROR_INVALID_DRIVE);  // an image is never mounted
    }

    // One image: A: only. A size of no floppy format, or another sector
    // size, keeps the disk geometry.
    const std::string strOdd = SparseFile(dir, "odd.img", 20000 * 512);
    // The second spec has the length of a.img, but 1474560 / 1024 = 1440 sectors, the same count
    // as b.img has. The sector count alone must therefore not select a floppy geometry.
    for (const std::string& strSpec : {strOdd, strA + "@1024"})
    {
        SCOPED_TRACE(strSpec);
        UseFloppyImages(strSpec);
        EXPECT_EQ(PlatGetLogicalDrives(), 1u);
        EXPECT_EQ(PlatGetDriveType("B:\\"), PLAT_DRIVE_NO_ROOT_DIR);
        HPLATDEVICE h = nullptr;
        EXPECT_NE(PlatOpenDevice("\\\\.\\B:", &h), 0);
        ASSERT_EQ(PlatOpenDevice("\\\\.\\A:", &h), 0);
        PlatDiskGeometry g{};
        ASSERT_EQ(PlatGetDriveGeometry(h, &g), 0);
        EXPECT_EQ(g.MediaType, PLAT_MEDIA_REMOVABLE);
        EXPECT_EQ(g.TracksPerCylinder, 255u);
        EXPECT_EQ(g.SectorsPerTrack, 63u);
        PlatCloseDevice(h);
    }
    // Empties the list before the variable is removed, so that later tests do not see these images
    // as drives.
    UseFloppyImages("");
    unsetenv("QDR_FLOPPY_IMAGES");
}

TEST(DeviceTable, NoDriveLettersWithoutSystemDevices)
{
    UseDiskImages("");
    // Nor floppy drives: /dev/fd0 and /dev/fd1 are the machine's own.
    EXPECT_EQ(PlatGetLogicalDrives(), 0u);
    for (const char* pszRoot : {"C:\\", "c:", "Z:/", "A:\\", "", "C", "C:\\x", "1:\\"})
        EXPECT_EQ(PlatGetDriveType(pszRoot), PLAT_DRIVE_NO_ROOT_DIR) << pszRoot;
    EXPECT_EQ(PlatGetDriveType(nullptr), PLAT_DRIVE_NO_ROOT_DIR);
    PlatDriveLetterInfo info;
    EXPECT_NE(PlatGetDriveLetterInfo('C', &info), 0);
    // Holds after a failed call too, so the index cannot be mistaken for that of a listed disk.
    EXPECT_EQ(info.nDiskIndex, -1);
    EXPECT_NE(PlatGetDriveLetterInfo('A', &info), 0);
    HPLATDEVICE h = nullptr;
    EXPECT_NE(PlatOpenDevice("\\\\.\\C:", &h), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_NE(PlatOpenDevice("\\\\.\\A:", &h), 0);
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
    // Either output may be null when the caller does not want it, but the path may not.
    EXPECT_EQ(PlatGetDiskFreeSpace(dir.c_str(), nullptr, &u64Total), 0);
    EXPECT_EQ(PlatGetDiskFreeSpace(dir.c_str(), &u64Free, nullptr), 0);
    EXPECT_NE(PlatGetDiskFreeSpace((dir + "/missing").c_str(), &u64Free, &u64Total), 0);
    EXPECT_NE(PlatGetDiskFreeSpace(nullptr, &u64Free, &u64Total), 0);
}

// The machine's own devices, whatever this machine has: every entry must be
// consistent with the rest of the layer.
TEST(DeviceTable, SystemDevicesAreConsistent)
{
    // All four variables go before PlatRefreshDevices, so that the table is rebuilt from the
    // machine alone.
    unsetenv("QDR_NO_SYSTEM_DEVICES");
    unsetenv("QDR_DISK_IMAGES");
    unsetenv("QDR_CD_IMAGES");
    unsetenv("QDR_FLOPPY_IMAGES");
    PlatRefreshDevices();

    for (int i = 0; i < PlatGetDiskCount(); ++i)
    {
        PlatDeviceEntry e;
        ASSERT_EQ(PlatGetDiskEntry(i, &e), 0);
        SCOPED_TRACE(e.strPath);
        // rfind with position 0 tests only the start of the string, so this means that the path
        // begins with /dev/.
        EXPECT_EQ(e.strPath.rfind("/dev/", 0), 0u);
        EXPECT_FALSE(e.bImage);
        EXPECT_GE(e.nBytesPerSector, 512u);
        // Holds only for powers of two, 0 being ruled out above: 4096 & 4095 is 0, while 1000 &
        // 999 is 992.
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

    // A: and B: are the machine's floppy drives, in order, where present.
    const u32 nMask = PlatGetLogicalDrives();
    std::vector<std::string> floppies;
    // The order of the nodes gives the letters: with only /dev/fd1 present, that drive is A:.
    for (const char* pszNode : {"/dev/fd0", "/dev/fd1"})
        if (IsBlockNode(pszNode))
            floppies.push_back(pszNode);
    // The two low bits must match the count: no drive gives 0, one gives 1, two give 3.
    EXPECT_EQ(nMask & 3u, (1u << floppies.size()) - 1);
    for (size_t i = 0; i < floppies.size(); ++i)
    {
        const std::string root = std::string(1, static_cast<char>('A' + i)) + ":\\";
        EXPECT_EQ(PlatGetDriveType(root.c_str()), PLAT_DRIVE_REMOVABLE);
        PlatDriveLetterInfo info;
        ASSERT_EQ(PlatGetDriveLetterInfo(root[0], &info), 0);
        EXPECT_EQ(info.strSource, floppies[i]);
    }
    int nLetters = 0;
    for (char c = 'C'; c <= 'Z'; ++c)
    {
        // Bit 0 stands for A:, so C: is bit 2 and Z: bit 25.
        const bool bPresent = (nMask >> (c - 'A')) & 1;
        const std::string root = std::string(1, c) + ":\\";
        if (!bPresent)
        {
            EXPECT_EQ(PlatGetDriveType(root.c_str()), PLAT_DRIVE_NO_ROOT_DIR);
            continue;
        }
        ++nLetters;
        // nLetters already counts this letter, so the first must be C:. With C and E present but
        // not D, E would be second, where D is expected.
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
        // Only the upper bound is checked, because -1 is the index of a letter that belongs to no
        // listed disk.
        EXPECT_LT(info.nDiskIndex, PlatGetDiskCount());
        u64 u64Free = 0, u64Total = 0;
        EXPECT_EQ(PlatGetDiskFreeSpace(root.c_str(), &u64Free, &u64Total), 0);
        HPLATDEVICE h = nullptr;
        // Opening the node may be refused for lack of rights, so a failure skips the size check
        // and does not fail the test.
        if (PlatOpenDevice(("\\\\.\\" + std::string(1, c) + ":").c_str(), &h) == 0)
        {
            u64 u64Bytes = 0;
            EXPECT_EQ(PlatGetLengthInfo(h, &u64Bytes), 0);
            // u64Sectors counts units of 512 bytes whatever the sector size of the device; 0 gives
            // nothing to compare with.
            if (info.u64Sectors)
            {
                EXPECT_EQ(u64Bytes, info.u64Sectors * 512);
            }
            PlatCloseDevice(h);
        }
    }
    // Hides the machine's devices again and rebuilds the table, so that tests run afterwards do
    // not meet real disks.
    setenv("QDR_NO_SYSTEM_DEVICES", "1", 1);
    PlatRefreshDevices();
}
