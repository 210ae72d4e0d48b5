// Read-only access to the devices the program recovers from.
//
// Device paths use the Windows names the rest of the engine speaks:
//   "\\.\PHYSICALDRIVEn"  n-th disk: the images of QDR_DISK_IMAGES, then the
//                         machine's whole-disk block devices (sorted by name)
//   "\\.\CDROMn"          n-th optical drive: the images of QDR_CD_IMAGES
//                         (.iso, .cue with its .bin files), then /dev/sr*
//   "\\.\A:", "\\.\B:"    floppy drives: the images of QDR_FLOPPY_IMAGES, then
//                         /dev/fd0 and /dev/fd1, two in all
//   "\\.\X:"              drive letter X: the machine's mounted block-device
//                         file systems, in mount order, from C:
// QDR_NO_SYSTEM_DEVICES=1 leaves the machine's own devices, floppy drives and
// drive letters out. The layer has no call that writes to a device.
#pragma once

#include "PlatformTypes.h"

#include <string>
#include <vector>

typedef struct PlatDevice* HPLATDEVICE;

// Drive-geometry record (the fields of the Windows DISK_GEOMETRY).
struct PlatDiskGeometry
{
    u64 Cylinders;
    u32 MediaType;          // PLAT_MEDIA_REMOVABLE or PLAT_MEDIA_FIXED
    u32 TracksPerCylinder;
    u32 SectorsPerTrack;
    u32 BytesPerSector;
};

constexpr u32 PLAT_MEDIA_REMOVABLE = 11;
constexpr u32 PLAT_MEDIA_FIXED = 12;

// SCSI address of a device (the Windows SCSI_ADDRESS record).
struct PlatScsiAddress
{
    u32 Length;
    u8 PortNumber;
    u8 PathId;
    u8 TargetId;
    u8 Lun;
};

// Bus types of the storage descriptor.
constexpr u32 PLAT_BUS_UNKNOWN = 0;
constexpr u32 PLAT_BUS_SCSI = 1;
constexpr u32 PLAT_BUS_ATAPI = 2;
constexpr u32 PLAT_BUS_ATA = 3;
constexpr u32 PLAT_BUS_FIBRE = 6;
constexpr u32 PLAT_BUS_USB = 7;
constexpr u32 PLAT_BUS_RAID = 8;
constexpr u32 PLAT_BUS_SATA = 11;
constexpr u32 PLAT_BUS_SD = 12;
constexpr u32 PLAT_BUS_MMC = 13;
constexpr u32 PLAT_BUS_VIRTUAL = 14;
constexpr u32 PLAT_BUS_NVME = 17;

// Storage device descriptor layout (byte offsets, little-endian u32 fields),
// as PlatQueryStorageProperty fills it: Size at 4, VendorIdOffset at 12,
// ProductIdOffset at 16, BusType at 28; the texts are zero-terminated and
// follow the fixed part.
constexpr u32 PLAT_SDD_SIZE = 4;
constexpr u32 PLAT_SDD_VENDOR_OFFSET = 12;
constexpr u32 PLAT_SDD_PRODUCT_OFFSET = 16;
constexpr u32 PLAT_SDD_BUS_TYPE = 28;

// Drive types of PlatGetDriveType.
constexpr int PLAT_DRIVE_UNKNOWN = 0;
constexpr int PLAT_DRIVE_NO_ROOT_DIR = 1;
constexpr int PLAT_DRIVE_REMOVABLE = 2;
constexpr int PLAT_DRIVE_FIXED = 3;
constexpr int PLAT_DRIVE_CDROM = 5;

// Opens a device read-only. 0 and a handle, or a status (the device does not
// exist or cannot be read) and a null handle.
int PlatOpenDevice(const char* pszPath, HPLATDEVICE* phDevice);
int PlatCloseDevice(HPLATDEVICE hDevice);

// Reads nBytes at byte u64Offset (pread, so threads never share a position).
// Like ReadFile: 0 with *pnRead < nBytes at the end of the device; a status
// when the read itself fails.
int PlatReadAt(HPLATDEVICE hDevice, u64 u64Offset, void* pBuffer, u32 nBytes, u32* pnRead);

// One piece of a scattered read.
struct PlatReadSlice
{
    void* pBuffer;
    u32 nBytes;
};
// Reads the consecutive bytes from u64Offset into the slices in turn (preadv,
// so one call fills many buffers): like PlatReadAt, 0 with *pu64Read short
// only at the end of the device, or a status.
int PlatReadAtScattered(HPLATDEVICE hDevice, u64 u64Offset, const PlatReadSlice* pSlices, int nSlices,
                        u64* pu64Read);

// Length of the device in bytes.
int PlatGetLengthInfo(HPLATDEVICE hDevice, u64* pu64Bytes);

// Geometry as Windows reports it for fixed disks: 255 heads, 63 sectors per
// track, cylinders = sectors / 16065; optical drives report 64 heads and 32
// sectors per track of 2,048 bytes; a floppy of a standard format reports
// that format's geometry (80 x 2 x 18 for 1.44 MB), as removable media.
int PlatGetDriveGeometry(HPLATDEVICE hDevice, PlatDiskGeometry* pGeometry);

// SCSI address; fails for devices that take no SCSI commands (disk images,
// block devices without SG_IO).
int PlatGetScsiAddress(HPLATDEVICE hDevice, PlatScsiAddress* pAddress);

// Sends one SCSI command whose data travel from the device (SG_IO on real
// drives, answered from the image for disc images). Returns 0 when the command
// was delivered; the device's answer is in the sense bytes (all zero: good;
// otherwise fixed-format sense, clipped to nSenseLength). pSense may be null
// when nSenseLength is 0; a command that then fails returns
// ERROR_FUNCTION_FAILED, since no sense byte can say so. At most nDataLength
// bytes of pData are written. Only commands that read reach a real drive;
// any other is answered with ILLEGAL REQUEST, as a drive answers a command it
// does not know.
int PlatScsiPassThrough(HPLATDEVICE hDevice, const u8* pCdb, u32 nCdbLength, void* pData, u32 nDataLength,
                        u8* pSense, u32 nSenseLength, u32 nTimeoutSeconds);

// Fills pBuffer with a storage device descriptor (layout above); fails when
// nBufferSize is below 36 bytes.
int PlatQueryStorageProperty(HPLATDEVICE hDevice, u8* pBuffer, u32 nBufferSize);

// Drive letters present, bit n for letter 'A' + n (bits 0 and 1: floppies).
u32 PlatGetLogicalDrives();
// Type of the drive at a root path ("C:\").
int PlatGetDriveType(const char* pszRootPath);

// What lies behind a drive letter.
struct PlatDriveLetterInfo
{
    char cLetter = 0;
    std::string strSource;      // block device path, such as /dev/sda1
    std::string strMountPoint;  // where it is mounted
    std::string strFsType;      // vfat, ntfs, ...
    int nDiskIndex = -1;        // PHYSICALDRIVE index of the disk it lies on, -1 when unknown
    u64 u64StartSector = 0;     // first sector on that disk, in 512-byte units
    u64 u64Sectors = 0;         // size in 512-byte units
};
int PlatGetDriveLetterInfo(char cLetter, PlatDriveLetterInfo* pInfo);

// Free and total bytes of the file system holding pszPath (statvfs).
int PlatGetDiskFreeSpace(const char* pszPath, u64* pu64FreeBytes, u64* pu64TotalBytes);

// Whether the file system holding pszPath lies on the medium hDevice reads:
// on that block device or (for a whole disk) one of its partitions, through
// device-mapper, md and loop devices, or on a loop device whose backing file
// is the image hDevice reads. 0 and *pbOnDevice, or the status of stat.
int PlatIsPathOnDevice(HPLATDEVICE hDevice, const char* pszPath, int* pbOnDevice);

// One entry of the device table, for listing and descriptions.
struct PlatDeviceEntry
{
    std::string strPath;        // image file or /dev node
    bool bImage = false;        // true for a disk or disc image
    u32 nBytesPerSector = 512;  // logical sector size
};

// Number of disks and optical drives in the table; the table is built on the
// first call and again after PlatRefreshDevices.
int PlatGetDiskCount();
int PlatGetCdRomCount();
int PlatGetDiskEntry(int nIndex, PlatDeviceEntry* pEntry);
int PlatGetCdRomEntry(int nIndex, PlatDeviceEntry* pEntry);
void PlatRefreshDevices();

// Maps an errno value to the Win32 status numbers of the engine.
int PlatErrnoToStatus(int nErrno);
