// A floppy drive on the Windows 9x family, read sector by sector through the
// system device's INT 13h service.
#pragma once

#include "device/DeviceIO.h"
#include "platform/BiosDiskServices.h"

#include <string>

// The cylinder, head and sector (from 1) of a sector number on a drive of
// nHeads heads and nSectorsPerTrack sectors per track (both above 0).
struct FloppyChs
{
    u32 nCylinder;
    u32 nHead;
    u32 nSector;
};
FloppyChs FloppyLbaToChs(u32 nLba, u32 nHeads, u32 nSectorsPerTrack);

class KFloppyIO9x : public IDeviceIO
{
public:
    KFloppyIO9x();
    ~KFloppyIO9x() override;

    int Open(int nDeviceType, int nDeviceIndex) override;
    int Close() override;
    bool IsOpen() override;
    int GetIndex() override;
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override;
    int GetType(int* pnType) override;
    int GetGeometry(DiskGeometry* pGeometry) override;
    int GetDescription(std::string* pstrText) override;
    bool IsRemovableMedia() override;

private:
    HPLATSERVICE m_hVwin32 = nullptr;
    int m_nDriveIndex = -1;
    DiskGeometry m_geometry{};
};
