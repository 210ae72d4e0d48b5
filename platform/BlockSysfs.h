// What sysfs tells about a block device: whether it is a partition, where it
// starts, its disk, whether that is removable, its vendor, model and bus.
#pragma once

#include "platform/PlatformTypes.h"

#include <string>
#include <sys/types.h>
#include <vector>

struct BlockSysfsInfo
{
    std::string strName;      // kernel name: sda1, nvme0n1p2, sr0
    std::string strDiskName;  // the whole disk it lies on: sda, nvme0n1, sr0
    std::string strDiskDir;   // sysfs directory of that disk (resolved)
    bool bPartition = false;
    u64 u64Start = 0;         // first sector on the disk, 512-byte units
    u64 u64Size = 0;          // size, 512-byte units
};

// Looks a block device up by its device number; false when sysfs has no entry.
bool BlockSysfsLookup(dev_t nDevice, BlockSysfsInfo* pInfo);

// Properties of a whole disk, from its sysfs directory.
bool BlockSysfsRemovable(const std::string& strDiskDir);
u32 BlockSysfsLogicalBlockSize(const std::string& strDiskDir);  // 0 when unknown
std::string BlockSysfsVendor(const std::string& strDiskDir, const std::string& strDiskName);
std::string BlockSysfsProduct(const std::string& strDiskDir, const std::string& strDiskName);
// Bus type of the storage descriptor: USB when a usb node lies on the
// device's path, NVMe, virtual (virtio, loop, device mapper), SD for MMC
// cards, SATA for ata, SCSI otherwise.
u32 BlockSysfsBusType(const std::string& strDiskDir, const std::string& strDiskName);

// Whether a /sys/block name is a whole disk the device table lists: sd*,
// vd*, xvd*, hd*, nvme<c>n<n>, mmcblk<n>, loop<n> (the caller checks the
// backing file); partitions, boot and rpmb areas and controller paths are not.
bool IsListedDiskName(const std::string& strName);
bool IsOpticalDriveName(const std::string& strName);  // sr<n>

// The device number in the text of a sysfs "dev" file ("8:1\n").
bool BlockSysfsDevNumber(const std::string& strText, dev_t* pnDevice);

// What a block device is built on, from sysfs under strSysRoot: the device
// itself, the disk of a partition, the members ("slaves") of a device-mapper
// or md device, and for a loop device its backing file (into
// *pvecBackingFiles) and the device of the file system holding that file.
// Every device reached once, at most 64 in all.
void BlockSysfsStack(dev_t nDevice, std::vector<dev_t>* pvecDevices, std::vector<std::string>* pvecBackingFiles,
                     const std::string& strSysRoot = "/sys");
