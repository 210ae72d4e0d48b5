// The partitions of the machine's disks as Linux sees them, for the target
// chooser of the boot environment: from /sys/block and /proc/self/mountinfo.
#pragma once

#include "platform/PlatformTypes.h"

#include <string>
#include <sys/types.h>
#include <vector>

struct PlatLinuxPartition
{
    std::string strDevice;      // /dev node, such as /dev/sda1
    std::string strSysDir;      // its sysfs directory, holding "size"
    std::string strDiskName;    // the disk it lies on: sda, loop3
    std::string strMountPoint;  // where it is mounted now; empty when it is not
    int nDisk = 0;              // disk number from 1, in the order of the device table
    int nPartition = 0;         // partition number on that disk, from 1
    bool bNtfs = false;         // an NTFS boot sector, or mounted as NTFS
};

// Every partition of the whole disks the device table would list (sd*, vd*,
// nvme*, mmcblk*, loop* with a backing file, ...), by disk and partition
// number. With a non-empty vecOnlyDisks only the disks of those kernel names
// are looked at (their numbers stay those of the whole list).
std::vector<PlatLinuxPartition> PlatListLinuxPartitions(const std::vector<std::string>& vecOnlyDisks = {});

// Where a block device is mounted first in /proc/self/mountinfo, with its
// file-system type; false when it is not mounted.
bool PlatMountPointOf(const std::string& strDevice, std::string* pstrMountPoint, std::string* pstrFsType = nullptr);

// Whether a block device (a partition or a whole disk) lies on the same disk
// as one of the sources: block devices (their whole disk) or image files (the
// loop devices backed by them).
bool PlatIsOnSourceDisk(const std::string& strDevice, const std::vector<std::string>& vecSources);
