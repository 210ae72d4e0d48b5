// The device object of the Windows 9x family: a floppy or a hard disk object,
// made when the device is opened, behind one interface.
#pragma once

#include "device/DeviceIO.h"

#include <memory>
#include <string>

class KDeviceIO9x : public IDeviceIO
{
public:
    KDeviceIO9x() = default;
    ~KDeviceIO9x() override;

    // DT_FLOPPY opens a floppy drive, DT_HARDDISK a disk; any other type
    // gives 8 and leaves no device open.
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
    std::unique_ptr<IDeviceIO> m_pInner;
};
