// The sector source that the partition walks and the boot-sector tests read
// from: a disk device, a volume reader, or a buffer in memory (tests, fuzzing).
#pragma once

#include "device/DeviceIO.h"
#include "device/VolumeIO.h"

#include <cstddef>
#include <cstring>

// A sector size the walks and probes can work with: a power of two from 512
// to 65,536 bytes.
inline bool IsUsableSectorSize(u32 n)
{
    return n >= 512 && n <= 65536 && (n & (n - 1)) == 0;
}

class ISectorReader
{
public:
    virtual ~ISectorReader() {}
    // Reads nSectors sectors of the source's sector size at u64Lba: a status,
    // 0 for success; a read past the end fails without touching the buffer.
    virtual int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) = 0;
    // Bytes of one sector; 0 when the source cannot tell (nothing is read).
    virtual u32 GetBytesPerSector() = 0;
};

class KDeviceSectorReader : public ISectorReader
{
public:
    explicit KDeviceSectorReader(IDeviceIO* pDevice) : m_pDevice(pDevice)
    {
        DiskGeometry geometry{};
        if (m_pDevice && m_pDevice->GetGeometry(&geometry) == 0)
            m_nBytesPerSector = geometry.nBytesPerSector;
    }
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        return m_pDevice && m_nBytesPerSector ? m_pDevice->ReadSectors(u64Lba, pBuffer, nSectors)
                                              : ERROR_FUNCTION_FAILED;
    }
    u32 GetBytesPerSector() override { return m_nBytesPerSector; }

private:
    IDeviceIO* m_pDevice;
    u32 m_nBytesPerSector = 0;
};

class KVolumeSectorReader : public ISectorReader
{
public:
    explicit KVolumeSectorReader(IVolumeIO* pVolumeIo) : m_pVolumeIo(pVolumeIo)
    {
        DiskGeometry geometry{};
        if (m_pVolumeIo && m_pVolumeIo->GetGeometry(&geometry) == 0)
            m_nBytesPerSector = geometry.nBytesPerSector;
    }
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        return m_pVolumeIo && m_nBytesPerSector ? m_pVolumeIo->ReadSectors(u64Lba, pBuffer, nSectors)
                                                : ERROR_FUNCTION_FAILED;
    }
    u32 GetBytesPerSector() override { return m_nBytesPerSector; }

private:
    IVolumeIO* m_pVolumeIo;
    u32 m_nBytesPerSector = 0;
};

// A disk image held in memory; a trailing partial sector is not readable.
class KMemorySectorReader : public ISectorReader
{
public:
    KMemorySectorReader(const void* pData, size_t nBytes, u32 nBytesPerSector)
        : m_pData(static_cast<const u8*>(pData)), m_nBytes(pData ? nBytes : 0), m_nBytesPerSector(nBytesPerSector)
    {
    }
    u64 TotalSectors() const { return m_nBytesPerSector ? m_nBytes / m_nBytesPerSector : 0; }
    u32 GetBytesPerSector() override { return m_nBytesPerSector; }
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        const u64 u64Total = TotalSectors();
        if (u64Lba > u64Total || nSectors > u64Total - u64Lba)
            return ERROR_END_OF_MEDIA;
        if (nSectors)
            memcpy(pBuffer, m_pData + u64Lba * m_nBytesPerSector, static_cast<size_t>(nSectors) * m_nBytesPerSector);
        return 0;
    }

private:
    const u8* m_pData;
    size_t m_nBytes;
    u32 m_nBytesPerSector;
};
