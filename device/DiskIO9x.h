// A hard disk on the Windows 9x family, read through the disk driver's BIOS
// disk services (INT 13h), in 512-byte sectors.
#pragma once

#include "device/DeviceIO.h"
#include "platform/BiosDiskServices.h"

#include <string>

// The stored geometry of a disk from its legacy parameters (INT 13h 0x08:
// cylinders, heads, sectors per track) and, when bExtended, the extended
// parameters in *pParams (0x48). On return *pParams holds the geometry in
// use: the legacy heads and sectors per track, 512-byte sectors, and
//  - with the extended parameters in use, a legacy product C x H x S below
//    0x200000 and an extended total above it: the product as the total;
//  - otherwise the extended total's low 32 bits (0 without extended
//    parameters, which also clears *pbRemovable);
// the cylinders being that total / (H x S). 1627 when H or S is 0.
int Disk9xGeometry(u32 nCylinders, u32 nHeads, u32 nSectorsPerTrack, bool bExtended, tagDriveParameters* pParams,
                   bool* pbRemovable);

class KDiskIO9x : public IDeviceIO
{
public:
    KDiskIO9x();
    ~KDiskIO9x() override;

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
    int ReadDriveData();
    // Driver request 4 (INT 13h): false when the request fails or sets carry.
    bool Int13(PlatRegisters* pRegs);
    // Driver request 5 (INT 13h with a data buffer), the same way.
    bool Int13Buffer(PlatRegisters* pRegs, void* pBuffer, u32 nBytes);

    u32 m_nBiosDrive = 0x7F;  // 0x80 + disk index
    int m_nDeviceIndex = -1;
    int m_nDeviceType = -1;
    std::string m_strDescription;
    bool m_bRemovable = false;
    tagDriveParameters m_params{};
    u8 m_identify[IDENTIFY_BLOCK_BYTES] = {};
};
