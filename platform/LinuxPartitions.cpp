/*
 * Lists partitions by walking /sys/block and relates block devices to their mount points and whole
 * disks. sysfs gives names and device numbers, stat confirms that a /dev node really is that
 * device, and mountinfo gives the mounts. Devices are matched by number, as one device can have
 * several paths. Nothing is cached here, so each call sees the devices and mounts of that moment.
 */
#include "platform/LinuxPartitions.h"

#include "platform/BlockSysfs.h"
#include "platform/DeviceTable.h"
#include "platform/PosixFile.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The OEM name of an NTFS boot sector, at byte 3.
constexpr char NTFS_OEM_NAME[] = "NTFS    ";
constexpr size_t NTFS_OEM_OFFSET = 3;

// Leaves out names that begin with a dot, among them "." and "..". The order is that of readdir,
// so a caller that needs one must sort.
std::vector<std::string> DirectoryNames(const std::string& strDir)
{
    std::vector<std::string> names;
    DIR* pDir = opendir(strDir.c_str());
    if (!pDir)
        return names;
    while (const dirent* pEntry = readdir(pDir))
        if (pEntry->d_name[0] != '.')
            names.emplace_back(pEntry->d_name);
    closedir(pDir);
    return names;
}

// sysfs ends its values with a line feed, which would otherwise become part of the backing file's
// path. Only the end is trimmed.
std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Follows the same rule as KeepDisk in the device table. Change both together, or the two lists
// will hold different disks.
bool WholeDiskListed(const std::string& strName)
{
    if (!IsListedDiskName(strName))
        return false;
    return strName.rfind("loop", 0) != 0 || !ReadSmallFile("/sys/block/" + strName + "/loop/backing_file").empty();
}

// The device number in a sysfs "dev" file ("8:1").
bool SysfsDevice(const std::string& strSysDir, dev_t* pnDevice)
{
    return BlockSysfsDevNumber(ReadSmallFile(strSysDir + "/dev", 64), pnDevice);
}

bool HasNtfsBootSector(const std::string& strDevice)
{
    const int fd = open(strDevice.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char sector[512];
    const ssize_t n = pread(fd, sector, sizeof sector, 0);
    close(fd);
    // A short read counts as no NTFS, like a device that cannot be opened. The constant's
    // terminating zero is left out, so the comparison covers bytes 3 to 10.
    return n == static_cast<ssize_t>(sizeof sector) &&
           memcmp(sector + NTFS_OEM_OFFSET, NTFS_OEM_NAME, sizeof NTFS_OEM_NAME - 1) == 0;
}

// The whole disk a block device lies on, as a kernel name.
bool DiskNameOf(const std::string& strDevice, std::string* pstrDisk)
{
    struct stat st;
    if (stat(strDevice.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    // A partition and its whole disk lead to the same name, which is what PlatIsOnSourceDisk
    // relies on.
    BlockSysfsInfo info;
    if (!BlockSysfsLookup(st.st_rdev, &info))
        return false;
    *pstrDisk = info.strDiskName;
    return true;
}

bool MountOf(const std::vector<MountInfoLine>& mounts, dev_t nDevice, std::string* pstrMountPoint,
             std::string* pstrFsType)
{
    for (const MountInfoLine& m : mounts)
    {
        struct stat st;
        // Each source is looked up with stat, so a mount made through a symbolic link is found
        // too. The first match wins; without one the outputs stay as they were.
        if (stat(m.strSource.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == nDevice)
        {
            *pstrMountPoint = m.strMountPoint;
            if (pstrFsType)
                *pstrFsType = m.strFsType;
            return true;
        }
    }
    return false;
}

std::vector<MountInfoLine> CurrentMounts()
{
    return ParseMountInfo(ReadSmallFile("/proc/self/mountinfo", 1 << 20));
}

std::string RealPath(const std::string& strPath)
{
    char resolved[PATH_MAX];
    // A path that cannot be resolved is compared as it stands.
    return realpath(strPath.c_str(), resolved) ? std::string(resolved) : strPath;
}
}  // namespace

std::vector<PlatLinuxPartition> PlatListLinuxPartitions(const std::vector<std::string>& vecOnlyDisks)
{
    std::vector<PlatLinuxPartition> partitions;
    std::vector<std::string> disks = DirectoryNames("/sys/block");
    disks.erase(std::remove_if(disks.begin(), disks.end(), [](const std::string& s) { return !WholeDiskListed(s); }),
                disks.end());
    std::sort(disks.begin(), disks.end(), DeviceNameLess);
    const std::vector<MountInfoLine> mounts = CurrentMounts();

    for (size_t nDisk = 0; nDisk < disks.size(); ++nDisk)
    {
        const std::string& strDisk = disks[nDisk];
        // Skipping here instead of shortening the list keeps nDisk unchanged: with sda and sdb
        // present, asking for sdb alone still gives disk number 2.
        if (!vecOnlyDisks.empty() &&
            std::find(vecOnlyDisks.begin(), vecOnlyDisks.end(), strDisk) == vecOnlyDisks.end())
            continue;
        const std::string strDiskDir = "/sys/block/" + strDisk;
        std::vector<PlatLinuxPartition> onDisk;
        for (const std::string& strName : DirectoryNames(strDiskDir))
        {
            const std::string strSysDir = strDiskDir + "/" + strName;
            // Only a partition's directory holds a file named "partition". Others, such as queue,
            // give an empty text, which atoi turns into 0.
            const int nPartition = atoi(Trimmed(ReadSmallFile(strSysDir + "/partition", 64)).c_str());
            dev_t nDevice = 0;
            if (nPartition <= 0 || !SysfsDevice(strSysDir, &nDevice))
                continue;
            PlatLinuxPartition p;
            p.strDevice = "/dev/" + strName;
            p.strSysDir = strSysDir;
            p.strDiskName = strDisk;
            p.nDisk = static_cast<int>(nDisk) + 1;
            p.nPartition = nPartition;
            struct stat st;
            // The node must exist and carry the number sysfs gives; a node left over from another
            // device is rejected.
            if (stat(p.strDevice.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != nDevice)
                continue;
            std::string strFsType;
            // The result is not needed: for an unmounted partition both texts simply stay empty.
            MountOf(mounts, nDevice, &p.strMountPoint, &strFsType);
            // The mounted type still identifies NTFS when the boot sector cannot be read, for
            // example for want of permission.
            p.bNtfs = HasNtfsBootSector(p.strDevice) || strFsType == "ntfs" || strFsType == "ntfs3";
            onDisk.push_back(std::move(p));
        }
        // Sorted by number, as text would put sda10 before sda2.
        std::sort(onDisk.begin(), onDisk.end(),
                  [](const PlatLinuxPartition& a, const PlatLinuxPartition& b) { return a.nPartition < b.nPartition; });
        partitions.insert(partitions.end(), onDisk.begin(), onDisk.end());
    }
    return partitions;
}

bool PlatMountPointOf(const std::string& strDevice, std::string* pstrMountPoint, std::string* pstrFsType)
{
    struct stat st;
    // The mount point is required, while pstrFsType may be null.
    if (!pstrMountPoint || stat(strDevice.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    return MountOf(CurrentMounts(), st.st_rdev, pstrMountPoint, pstrFsType);
}

bool PlatIsOnSourceDisk(const std::string& strDevice, const std::vector<std::string>& vecSources)
{
    std::string strDisk;
    // False therefore also covers a device whose disk cannot be determined.
    if (!DiskNameOf(strDevice, &strDisk))
        return false;
    for (const std::string& strSource : vecSources)
    {
        struct stat st;
        // A source that does not exist is passed over and the others are still checked.
        if (stat(strSource.c_str(), &st) != 0)
            continue;
        std::string strSourceDisk;
        if (S_ISBLK(st.st_mode) && DiskNameOf(strSource, &strSourceDisk) && strSourceDisk == strDisk)
            return true;
        // An image file: the loop device over it is the source disk.
        if (S_ISREG(st.st_mode) && strDisk.rfind("loop", 0) == 0 &&
            RealPath(Trimmed(ReadSmallFile("/sys/block/" + strDisk + "/loop/backing_file", PATH_MAX))) ==
                RealPath(strSource))
            return true;
    }
    return false;
}
