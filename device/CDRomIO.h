// The device object of a CD/DVD drive: every read is a SCSI multimedia
// command through the platform's pass-through call.
#pragma once

#include "device/CdToc.h"
#include "device/DeviceIO.h"
#include "platform/PlatformDevice.h"

class KCDRomIO : public ICDRomIO
{
public:
    KCDRomIO();
    ~KCDRomIO() override;

    int Open(int nDeviceType, int nDeviceIndex) override;
    int Close() override;
    bool IsOpen() override;
    int GetIndex() override;
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override;
    int GetType(int* pnType) override;
    int GetGeometry(DiskGeometry* pGeometry) override;
    int GetDescription(std::string* pstrText) override;
    bool IsRemovableMedia() override;

    int ReadRawSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override;
    int GetTrackCount() override;
    int GetTrackInfo(int nTrack, u64* pu64Start, u64* pu64Length, int* pbAudio) override;
    int GetTotalTrackBytes(u64* pu64Bytes) override;

    // The table of contents as READ TOC gave it (zeroed when it failed).
    const u8* GetToc() const { return m_abyToc; }

private:
    int ReadSizeAndContents();
    // Asks the drive for a track's size unless it is known.
    void FetchTrackSize(int nTrack);
    void FetchTrackSizes();
    tagCdContents Contents() const;
    int SendCommand(const u8* pCdb, u32 nCdbLength, void* pData, u32 nDataLength);
    int ReadBlocks(u8 nOpcode, u64 u64Lba, void* pBuffer, u32 nSectors, u32 nSectorBytes, u32 nBatch);
    void ResetGeometry();

    HPLATDEVICE m_hDevice = nullptr;
    int m_nDeviceIndex = -1;
    int m_nDeviceType = -1;
    DiskGeometry m_geometry;
    u64 m_u64ReportedSectors = 0;  // the size READ CAPACITY and the device gave, before the tracks extend it
    PlatScsiAddress m_address;
    u8 m_abyToc[CD_TOC_BYTES];
    u32 m_anTrackSize[CD_MAX_TRACKS];
};
