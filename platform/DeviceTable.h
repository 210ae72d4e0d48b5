// The table behind the Windows device names: disks, optical drives, floppy
// drives and drive letters, built from the environment, /sys/block, /dev/fd0,
// /dev/fd1 and /proc/self/mountinfo.
#pragma once

#include "platform/CdDisc.h"
#include "platform/PlatformTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct PlatTableEntry
{
    std::string strPath;                  // image file or /dev node
    bool bImage = false;
    u32 nBytesPerSector = 512;            // logical sector size (2,048 for optical drives)
    std::string strSysName;               // kernel name of a block device (sda, sr0)
    std::shared_ptr<const CdDisc> pDisc;  // the layout of a disc image
};

struct PlatMount
{
    char cLetter = 0;
    std::string strSource;      // the /dev block device
    std::string strMountPoint;
    std::string strFsType;
    dev_t nDevice = 0;          // its device number
};

struct PlatDeviceTable
{
    std::vector<PlatTableEntry> disks;
    std::vector<PlatTableEntry> cdroms;
    std::vector<PlatTableEntry> floppies;  // A: and B:
    std::vector<PlatMount> letters;        // C: onwards, in mount order
};

// Floppy drives have the letters A: and B:, so there are at most two.
constexpr size_t PLAT_MAX_FLOPPIES = 2;

// The current table: built on first use and after PlatTableRefresh, under a
// mutex; the snapshot stays valid while the caller holds it.
std::shared_ptr<const PlatDeviceTable> PlatTable();
void PlatTableRefresh();

// The non-empty entries of a ':'-separated list (QDR_DISK_IMAGES,
// QDR_CD_IMAGES, QDR_FLOPPY_IMAGES), in order.
std::vector<std::string> SplitPathList(std::string_view text);

// One entry of QDR_DISK_IMAGES or QDR_FLOPPY_IMAGES: a path, optionally
// ending in @N with N a power of two from 512 to 4096. False when the suffix
// names another size.
bool ParseDiskImageSpec(std::string_view spec, std::string* pstrPath, u32* pnBytesPerSector);

// One line of /proc/self/mountinfo, the fields the drive letters need.
struct MountInfoLine
{
    std::string strMountPoint;
    std::string strFsType;
    std::string strSource;
};
std::vector<MountInfoLine> ParseMountInfo(std::string_view text);

// The drive letters of mountinfo lines: letters from C: to Z:, in line order,
// for sources under /dev/ that fnBlockDevice finds to be block devices (it
// gives the device number); a device mounted twice keeps its first letter.
std::vector<PlatMount> AssignMountLetters(const std::vector<MountInfoLine>& lines,
                                          const std::function<bool(const std::string&, dev_t*)>& fnBlockDevice);

// Orders kernel names by family (hd, loop, mmcblk, nvme, sd, sr, vd, xvd),
// then as the kernel numbers them: runs of digits by value, runs of letters
// shorter first (sdz before sdaa, loop2 before loop10).
bool DeviceNameLess(const std::string& a, const std::string& b);
