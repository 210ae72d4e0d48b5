// A volume in one piece on one device: a basic partition, a partition found
// by a scan, a whole disk, a drive letter or a CD/DVD drive.
#pragma once

#include "device/VolumeIO.h"

class KBasicVolumeIO : public ICDRomVolumeIO
{
public:
    KBasicVolumeIO() = default;
    ~KBasicVolumeIO() override;
    KBasicVolumeIO(const KBasicVolumeIO&) = delete;
    KBasicVolumeIO& operator=(const KBasicVolumeIO&) = delete;

    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override;
    int GetDeviceType(int* pnType) override;
    int GetVolumeType(int* pnType) override;
    int GetGeometry(DiskGeometry* pGeometry) override;
    int GetDescription(std::string* pstrText) override;
    bool IsRemovable() override;
    int GetIndex() override;
    int GetName(std::string* pstrName) override;
    // Creates and opens the device of the entry's first extent: 1, or 0 when
    // the entry has no extent or its device cannot be made or opened.
    int Open(const tagVolumeInfo* pInfo, int nIndex) override;

    // Raw 2,352-byte sectors in batches of 16; a batch the drive cannot read
    // becomes zeros and the result stays 0.
    int ReadRawSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override;
    int GetTrackCount() override;
    bool GetTrackInfo(int nTrack, u64* pu64Start, u64* pu64Length, int* pbAudio) override;
    int GetTotalTrackBytes(u64* pu64Bytes) override;

    // As Open, over a device that is already open and registered with
    // KDeviceManager; the reader takes it over (and releases it on failure).
    int OpenOnDevice(const tagVolumeInfo* pInfo, int nIndex, IDeviceIO* pDevice);

private:
    bool CopyEntry(const tagVolumeInfo* pInfo, int nIndex);
    void ReleaseDevice();
    ICDRomIO* CdDevice() const;
    u64 StartSector() const;

    IDeviceIO* m_pDevice = nullptr;
    tagVolumeInfo m_info;
    int m_nIndex = 0;
};
