// The device object of physical disks, floppies and drive letters on this
// system, read through the platform's read-only device calls.
#pragma once

#include "device/DeviceIO.h"
#include "platform/PlatformDevice.h"

#include <cstddef>
#include <string>

// The size rule of a device: the cylinder-rounded C x H x S, unless READ
// CAPACITY (R, 0 when unknown) or the byte length in device sectors (L) lies
// within one cylinder above it; L wins over R when both qualify and L is not
// smaller. Products saturate instead of wrapping. KDeviceIONT takes L for
// every class (disks, drive letters, floppies) and R for disks only.
u64 DeviceTotalSectors(u64 u64Cylinders, u32 nHeads, u32 nSectorsPerTrack, u64 u64Capacity, u64 u64Length);

// The description from a storage device descriptor of nSize bytes: vendor,
// product and bus text, each joined by one blank. Vendor and product are read
// only inside the descriptor (its Size field, bounded by nSize). bCdRom picks
// the untranslated bus texts of optical drives.
std::string DescribeStorageDevice(const u8* pDescriptor, size_t nSize, bool bCdRom);

// Buffer size of the storage property query.
constexpr u32 STORAGE_DESCRIPTOR_BUFFER = 10240;

// The description of an open device: GetLastError-style status, 8 when the
// query buffer cannot be had.
int QueryDeviceDescription(HPLATDEVICE hDevice, bool bCdRom, std::string* pstrText);

class KDeviceIONT : public IDeviceIO
{
public:
    KDeviceIONT();
    ~KDeviceIONT() override;

    int Open(int nDeviceType, int nDeviceIndex) override;
    int Close() override;
    bool IsOpen() override;
    int GetIndex() override;
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override;
    int GetType(int* pnType) override;
    int GetGeometry(DiskGeometry* pGeometry) override;
    int GetDescription(std::string* pstrText) override;
    bool IsRemovableMedia() override;

    // Reads consecutive sectors from u64Lba into the slices in turn (each a
    // whole number of sectors) with one platform call: the statuses of
    // ReadSectors.
    int ReadSectorsScattered(u64 u64Lba, const PlatReadSlice* pSlices, int nSlices);

private:
    int ReadGeometry();
    void ResetGeometry();

    HPLATDEVICE m_hDevice = nullptr;
    int m_nDeviceIndex = -1;
    int m_nDeviceType = -1;
    DiskGeometry m_geometry;
};
