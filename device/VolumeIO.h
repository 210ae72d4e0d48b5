// A volume that reads volume-relative sectors: sector 0 of a partition is the
// partition's first sector on its disk.
#pragma once

#include "device/DeviceIO.h"
#include "device/VolumeInfo.h"

class IVolumeIO
{
public:
    virtual ~IVolumeIO() {}
    virtual int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) = 0;
    virtual int GetDeviceType(int* pnType) = 0;
    virtual int GetVolumeType(int* pnType) = 0;
    virtual int GetGeometry(DiskGeometry* pGeometry) = 0;
    virtual int GetDescription(std::string* pstrText) = 0;
    virtual bool IsRemovable() = 0;
    virtual int GetIndex() = 0;
    virtual int GetName(std::string* pstrName) = 0;
    virtual int Open(const tagVolumeInfo* pInfo, int nIndex) = 0;
};

// A volume on a CD/DVD drive: the track and raw-sector operations of the drive.
class ICDRomVolumeIO : public IVolumeIO
{
public:
    virtual int ReadRawSectors(u64 u64Lba, void* pBuffer, u32 nSectors) = 0;
    virtual int GetTrackCount() = 0;
    virtual bool GetTrackInfo(int nTrack, u64* pu64Start, u64* pu64Length, int* pbAudio) = 0;
    virtual int GetTotalTrackBytes(u64* pu64Bytes) = 0;
};
