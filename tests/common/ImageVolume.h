// A volume over an image held in memory, outside the volume list: sectors of
// a chosen size (a partial last sector is not read), chosen sectors fail to
// read. Needs no test framework, so the fuzz targets use it too.
#pragma once

#include "device/VolumeIO.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

class KImageVolume : public IVolumeIO
{
public:
    explicit KImageVolume(std::vector<u8> vecImage, u32 nBytesPerSector = 512)
        : vecImage(std::move(vecImage)), m_nBytesPerSector(nBytesPerSector)
    {
    }

    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        const u64 u64Count = vecImage.size() / m_nBytesPerSector;
        if (u64Lba > u64Count || nSectors > u64Count - u64Lba)
            return ERROR_END_OF_MEDIA;
        if (!setBadSectors.empty())
            for (u64 s = u64Lba; s < u64Lba + nSectors; ++s)
                if (setBadSectors.count(s))
                    return ERROR_READ_FAULT;
        std::memcpy(pBuffer, vecImage.data() + u64Lba * m_nBytesPerSector, size_t(nSectors) * m_nBytesPerSector);
        return 0;
    }
    int GetDeviceType(int* pnType) override
    {
        *pnType = DT_HARDDISK;
        return 0;
    }
    int GetVolumeType(int* pnType) override
    {
        *pnType = nVolumeType;
        return 0;
    }
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        *pGeometry = DiskGeometry{};
        pGeometry->nBytesPerSector = m_nBytesPerSector;
        pGeometry->u64TotalSectors = vecImage.size() / m_nBytesPerSector;
        return 0;
    }
    int GetDescription(std::string* pstrText) override
    {
        *pstrText = "image";
        return 0;
    }
    bool IsRemovable() override { return false; }
    int GetIndex() override { return -1; }
    int GetName(std::string* pstrName) override
    {
        pstrName->clear();
        return 0;
    }
    int Open(const tagVolumeInfo*, int) override { return 0; }

    std::vector<u8> vecImage;
    std::set<u64> setBadSectors;
    int nVolumeType = VT_BASIC;

private:
    u32 m_nBytesPerSector;
};
