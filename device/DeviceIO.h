// Sector-addressed devices: physical disks, floppies, drive letters and
// CD/DVD drives, read by absolute sector.
#pragma once

#include "platform/PlatformTypes.h"

#include <string>

enum DeviceType
{
    DT_FLOPPY = 0,
    DT_HARDDISK = 3,
    DT_CDROM = 4,
    DT_LOGICAL_DRIVE = 5,
};

struct DiskGeometry
{
    u32 nCylinders;
    u32 nHeads;             // tracks per cylinder
    u32 nSectorsPerTrack;
    u32 nBytesPerSector;    // 512 on disks, 2048 on CD/DVD
    u64 u64TotalSectors;
    u64 u64Total512;        // the same size in 512-byte units
};

class IDeviceIO
{
public:
    virtual ~IDeviceIO() {}
    virtual int Open(int nDeviceType, int nDeviceIndex) = 0;
    virtual int Close() = 0;
    virtual bool IsOpen() = 0;
    virtual int GetIndex() = 0;
    virtual int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) = 0;
    virtual int GetType(int* pnType) = 0;
    virtual int GetGeometry(DiskGeometry* pGeometry) = 0;
    virtual int GetDescription(std::string* pstrText) = 0;
    virtual bool IsRemovableMedia() = 0;
};

// A CD/DVD drive: raw 2,352-byte sectors and the tracks of the disc.
class ICDRomIO : public IDeviceIO
{
public:
    virtual int ReadRawSectors(u64 u64Lba, void* pBuffer, u32 nSectors) = 0;
    virtual int GetTrackCount() = 0;
    virtual int GetTrackInfo(int nTrack, u64* pu64Start, u64* pu64Length, int* pbAudio) = 0;
    virtual int GetTotalTrackBytes(u64* pu64Bytes) = 0;
};
