// An in-memory volume for stream and saving tests: sector i holds bytes whose
// values follow from their volume offset, chosen sectors fail to read, and
// every read is counted.
#pragma once

#include "device/VolumeIO.h"

#include <cstring>
#include <set>
#include <vector>

class KMemoryVolume : public IVolumeIO
{
public:
    KMemoryVolume(u32 nBytesPerSector, u64 u64Sectors, int nDeviceType = DT_HARDDISK)
        : m_nBytesPerSector(nBytesPerSector), m_nDeviceType(nDeviceType), m_data(nBytesPerSector * u64Sectors)
    {
        for (size_t i = 0; i < m_data.size(); ++i)
            m_data[i] = ByteAt(i);
    }

    // The byte the volume holds at a volume offset.
    static u8 ByteAt(u64 u64Offset) { return static_cast<u8>((u64Offset * 7 + u64Offset / 251) & 0xFF); }

    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        ++nReads;
        vecReadSizes.push_back(nSectors);
        const u64 u64Count = m_data.size() / m_nBytesPerSector;
        if (u64Lba > u64Count || nSectors > u64Count - u64Lba)
            return ERROR_END_OF_MEDIA;
        for (u64 s = u64Lba; s < u64Lba + nSectors; ++s)
            if (setBadSectors.count(s))
                return ERROR_READ_FAULT;
        std::memcpy(pBuffer, m_data.data() + u64Lba * m_nBytesPerSector, static_cast<size_t>(nSectors) * m_nBytesPerSector);
        u64SectorsServed += nSectors;
        return 0;
    }
    int GetDeviceType(int* pnType) override
    {
        *pnType = m_nDeviceType;
        return nDeviceTypeStatus;
    }
    int GetVolumeType(int* pnType) override
    {
        *pnType = 1;
        return 0;
    }
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        if (nGeometryStatus != 0)
            return nGeometryStatus;
        *pGeometry = DiskGeometry{};
        pGeometry->nBytesPerSector = nReportedBytesPerSector >= 0 ? static_cast<u32>(nReportedBytesPerSector) : m_nBytesPerSector;
        pGeometry->u64TotalSectors = m_data.size() / m_nBytesPerSector;
        return 0;
    }
    int GetDescription(std::string* pstrText) override
    {
        *pstrText = "memory";
        return 0;
    }
    bool IsRemovable() override { return false; }
    int GetIndex() override { return 0; }
    int GetName(std::string* pstrName) override
    {
        *pstrName = "memory";
        return 0;
    }
    int Open(const tagVolumeInfo*, int) override { return 0; }

    // The expected contents of nBytes from volume sector u64Lba on.
    std::vector<u8> Expected(u64 u64Lba, size_t nBytes) const
    {
        std::vector<u8> v(nBytes);
        for (size_t i = 0; i < nBytes; ++i)
            v[i] = ByteAt(u64Lba * m_nBytesPerSector + i);
        return v;
    }

    void ResetCounters()
    {
        nReads = 0;
        u64SectorsServed = 0;
        vecReadSizes.clear();
    }

    std::set<u64> setBadSectors;
    int nGeometryStatus = 0;
    i64 nReportedBytesPerSector = -1;  // reported instead of the real sector size when >= 0
    int nDeviceTypeStatus = 0;
    int nReads = 0;
    u64 u64SectorsServed = 0;
    std::vector<u32> vecReadSizes;

private:
    u32 m_nBytesPerSector;
    int m_nDeviceType;
    std::vector<u8> m_data;
};
