/*
 * Answers questions about block devices by resolving links and reading small text files under
 * /sys, and keeps no state between calls. BlockSysfsLookup turns a device number into a
 * BlockSysfsInfo, whose strDiskDir and strDiskName are the arguments the property functions take.
 * BlockSysfsStack starts from a device number as well, but follows it down through everything it
 * is built on. The two name tests judge the text of a kernel name alone and touch no file.
 */
#include "platform/BlockSysfs.h"

#include "platform/PosixFile.h"

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace
{
bool Exists(const std::string& strPath)
{
    struct stat st;
    // Links are followed, and a failure of any kind counts as absence.
    return stat(strPath.c_str(), &st) == 0;
}

// The whole text must be a number: "512" gives 512, while "512 kB", or 512 with a newline still
// behind it, gives 0. A result of 0 therefore means either a real zero or nothing usable.
u64 ReadNumber(const std::string& strPath)
{
    const std::string text = ReadSmallFile(strPath, 64);
    if (text.empty())
        return 0;
    char* end = nullptr;
    const unsigned long long v = strtoull(text.c_str(), &end, 10);
    return (end && *end == '\0') ? v : 0;
}

std::string BaseName(const std::string& strPath)
{
    const size_t slash = strPath.rfind('/');
    return slash == std::string::npos ? strPath : strPath.substr(slash + 1);
}

std::string Trimmed(std::string text)
{
    // Only the end is stripped; sysfs pads short vendor and model names with blanks there.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
        text.pop_back();
    return text;
}

bool StartsWith(const std::string& s, const char* pszPrefix)
{
    // With position 0, rfind can match at the start only, so the rest of the string is not
    // searched.
    return s.rfind(pszPrefix, 0) == 0;
}

// All characters from nFrom on are digits, and there is at least one.
bool DigitsFrom(const std::string& s, size_t nFrom)
{
    if (nFrom >= s.size())
        return false;
    for (size_t i = nFrom; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

bool LettersFrom(const std::string& s, size_t nFrom)
{
    if (nFrom >= s.size())
        return false;
    for (size_t i = nFrom; i < s.size(); ++i)
        if (s[i] < 'a' || s[i] > 'z')
            return false;
    return true;
}
}  // namespace

bool BlockSysfsLookup(dev_t nDevice, BlockSysfsInfo* pInfo)
{
    *pInfo = BlockSysfsInfo();
    // The entry, such as /sys/dev/block/8:1, is a link. It has to be resolved, because only the
    // real path ends in the kernel name and shows the disk as the parent directory.
    const std::string link = "/sys/dev/block/" + std::to_string(major(nDevice)) + ":" + std::to_string(minor(nDevice));
    char resolved[PATH_MAX];
    if (!realpath(link.c_str(), resolved))
        return false;
    const std::string dir = resolved;
    pInfo->strName = BaseName(dir);
    pInfo->u64Size = ReadNumber(dir + "/size");
    pInfo->bPartition = Exists(dir + "/partition");
    if (pInfo->bPartition)
    {
        // A partition's directory lies inside that of its disk: ".../block/sda/sda1" gives
        // ".../block/sda".
        pInfo->strDiskDir = dir.substr(0, dir.rfind('/'));
        pInfo->u64Start = ReadNumber(dir + "/start");
    }
    else
        pInfo->strDiskDir = dir;
    pInfo->strDiskName = BaseName(pInfo->strDiskDir);
    return true;
}

bool BlockSysfsRemovable(const std::string& strDiskDir)
{
    return ReadSmallFile(strDiskDir + "/removable", 16) == "1";
}

u32 BlockSysfsLogicalBlockSize(const std::string& strDiskDir)
{
    return static_cast<u32>(ReadNumber(strDiskDir + "/queue/logical_block_size"));
}

std::string BlockSysfsVendor(const std::string& strDiskDir, const std::string& strDiskName)
{
    if (StartsWith(strDiskName, "nvme"))
        return {};  // the controller has a model only
    const std::string vendor = Trimmed(ReadSmallFile(strDiskDir + "/device/vendor", 256));
    // virtio and PCI devices give a numeric id there, which says nothing.
    return StartsWith(vendor, "0x") ? std::string() : vendor;
}

std::string BlockSysfsProduct(const std::string& strDiskDir, const std::string& strDiskName)
{
    // A loop device is named after its image file, without the directory.
    if (StartsWith(strDiskName, "loop"))
        return BaseName(ReadSmallFile(strDiskDir + "/loop/backing_file", PATH_MAX));
    if (StartsWith(strDiskName, "mmcblk"))
        return Trimmed(ReadSmallFile(strDiskDir + "/device/name", 256));
    return Trimmed(ReadSmallFile(strDiskDir + "/device/model", 256));
}

u32 BlockSysfsBusType(const std::string& strDiskDir, const std::string& strDiskName)
{
    constexpr u32 BUS_SCSI = 1, BUS_USB = 7, BUS_SATA = 11, BUS_SD = 12, BUS_VIRTUAL = 14, BUS_NVME = 17;
    char resolved[PATH_MAX];
    // The bus shows only in the resolved path, not in a link such as /sys/block/sda. If resolving
    // fails, the path is searched as given.
    const std::string path = realpath(strDiskDir.c_str(), resolved) ? resolved : strDiskDir;
    // The first match wins, so the order matters: a card reader on USB is USB even when its disk
    // is named mmcblk0, and sda behind virtio is virtual, not SCSI.
    if (path.find("/usb") != std::string::npos)
        return BUS_USB;
    if (StartsWith(strDiskName, "nvme"))
        return BUS_NVME;
    if (path.find("/virtio") != std::string::npos || path.find("/devices/virtual/") != std::string::npos)
        return BUS_VIRTUAL;
    if (StartsWith(strDiskName, "mmcblk"))
        return BUS_SD;
    if (path.find("/ata") != std::string::npos)
        return BUS_SATA;
    return BUS_SCSI;
}

bool IsListedDiskName(const std::string& strName)
{
    if (StartsWith(strName, "xvd"))
        return LettersFrom(strName, 3);
    // Requiring letters to the end keeps partitions out: "sda" passes, "sda1" fails at the digit.
    if (StartsWith(strName, "sd") || StartsWith(strName, "vd") || StartsWith(strName, "hd"))
        return LettersFrom(strName, 2);
    if (StartsWith(strName, "mmcblk"))
        return DigitsFrom(strName, 6);
    if (StartsWith(strName, "loop"))
        return DigitsFrom(strName, 4);
    if (StartsWith(strName, "nvme"))
    {
        // nvme<controller>n<namespace>; not nvme<c>c<path>n<n>, nor partitions.
        const size_t n = strName.find('n', 4);
        // "nvme0n1" splits at index 5 into "nvme0" and "1", and passes. "nvme0n1p2" fails at the
        // p, and "nvme0c1n1" at the c before the n.
        return n != std::string::npos && DigitsFrom(strName.substr(0, n), 4) && DigitsFrom(strName, n + 1);
    }
    return false;
}

bool IsOpticalDriveName(const std::string& strName)
{
    return StartsWith(strName, "sr") && DigitsFrom(strName, 2);
}

bool BlockSysfsDevNumber(const std::string& strText, dev_t* pnDevice)
{
    const std::string text = Trimmed(strText);
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !DigitsFrom(text, colon + 1))
        return false;
    // The major number must be all digits too, since strtoul would also take a sign or leading
    // blanks. *pnDevice is set only once both halves have passed.
    for (size_t i = 0; i < colon; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    *pnDevice = makedev(static_cast<unsigned>(strtoul(text.c_str(), nullptr, 10)),
                        static_cast<unsigned>(strtoul(text.c_str() + colon + 1, nullptr, 10)));
    return true;
}

namespace
{
// Limits the device list and the backing file list separately; what goes beyond it is dropped
// silently.
constexpr size_t MAX_STACK_DEVICES = 64;
}  // namespace

void BlockSysfsStack(dev_t nDevice, std::vector<dev_t>* pvecDevices, std::vector<std::string>* pvecBackingFiles,
                     const std::string& strSysRoot)
{
    pvecDevices->clear();
    pvecBackingFiles->clear();
    pvecDevices->push_back(nDevice);
    // Dropping known devices also ends the walk when devices refer to each other in a circle.
    auto add = [pvecDevices](dev_t n) {
        for (dev_t known : *pvecDevices)
            if (known == n)
                return;
        if (pvecDevices->size() < MAX_STACK_DEVICES)
            pvecDevices->push_back(n);
    };
    // The list grows while it is walked: each device is visited once.
    for (size_t i = 0; i < pvecDevices->size(); ++i)
    {
        // Taken by value, because add may reallocate the vector during this pass.
        const dev_t n = (*pvecDevices)[i];
        const std::string link =
            strSysRoot + "/dev/block/" + std::to_string(major(n)) + ":" + std::to_string(minor(n));
        char resolved[PATH_MAX];
        // A device without a sysfs entry stays in the list but leads no further.
        if (!realpath(link.c_str(), resolved))
            continue;
        const std::string dir = resolved;
        dev_t nNext = 0;
        if (Exists(dir + "/partition") &&
            BlockSysfsDevNumber(ReadSmallFile(dir.substr(0, dir.rfind('/')) + "/dev", 64), &nNext))
            add(nNext);
        if (DIR* pDir = opendir((dir + "/slaves").c_str()))
        {
            while (const dirent* pEntry = readdir(pDir))
            {
                // Skips "." and "..".
                if (pEntry->d_name[0] == '.')
                    continue;
                if (BlockSysfsDevNumber(ReadSmallFile(dir + "/slaves/" + pEntry->d_name + "/dev", 64), &nNext))
                    add(nNext);
            }
            closedir(pDir);
        }
        std::string strBacking = Trimmed(ReadSmallFile(dir + "/loop/backing_file", PATH_MAX));
        if (!strBacking.empty())
        {
            // The kernel appends this mark to the path of a backing file that has been unlinked;
            // without it the plain path remains.
            static const std::string s_deleted = " (deleted)";
            if (strBacking.size() > s_deleted.size() &&
                strBacking.compare(strBacking.size() - s_deleted.size(), s_deleted.size(), s_deleted) == 0)
                strBacking.resize(strBacking.size() - s_deleted.size());
            if (pvecBackingFiles->size() < MAX_STACK_DEVICES)
                pvecBackingFiles->push_back(strBacking);
            struct stat st;
            // A file that is gone keeps its place among the backing files but adds no device.
            // Otherwise the file system's device joins the list and is walked in turn, down to its
            // own disk.
            if (stat(strBacking.c_str(), &st) == 0)
                add(st.st_dev);
        }
    }
}
