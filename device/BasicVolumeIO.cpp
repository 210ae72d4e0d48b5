#include "device/BasicVolumeIO.h"

#include "device/CdToc.h"
#include "device/DeviceManager.h"

#include <cstring>

namespace
{
constexpr u32 RAW_BATCH_SECTORS = 16;
constexpr u32 FALLBACK_HEADS = 255;
constexpr u32 FALLBACK_SECTORS_PER_TRACK = 63;
}  // namespace

KBasicVolumeIO::~KBasicVolumeIO()
{
    ReleaseDevice();
}

void KBasicVolumeIO::ReleaseDevice()
{
    // At program end the registry may already have deleted the device.
    if (m_pDevice && KDeviceManager::IsRegistered(m_pDevice))
    {
        m_pDevice->Close();
        KDeviceManager().ReleaseDeviceIO(m_pDevice);
    }
    m_pDevice = nullptr;
}

ICDRomIO* KBasicVolumeIO::CdDevice() const
{
    return dynamic_cast<ICDRomIO*>(m_pDevice);
}

u64 KBasicVolumeIO::StartSector() const
{
    return m_info.vecExtents.empty() ? 0 : m_info.vecExtents.front().u64StartSector;
}

bool KBasicVolumeIO::CopyEntry(const tagVolumeInfo* pInfo, int nIndex)
{
    ReleaseDevice();
    if (!pInfo)
        return false;
    try
    {
        m_info = *pInfo;
    }
    catch (...)
    {
        return false;
    }
    m_nIndex = nIndex;
    return !m_info.vecExtents.empty();
}

int KBasicVolumeIO::Open(const tagVolumeInfo* pInfo, int nIndex)
{
    if (!CopyEntry(pInfo, nIndex))
        return 0;
    KDeviceManager manager;
    IDeviceIO* pDevice = manager.CreateDeviceIO(m_info.nVolumeType == VT_CDROM_DRIVE ? DT_CDROM : DT_HARDDISK);
    if (!pDevice)
        return 0;
    const tagVolumeExtent& extent = m_info.vecExtents.front();
    if (pDevice->Open(extent.nDeviceType, extent.nDeviceIndex) != 0)
    {
        manager.ReleaseDeviceIO(pDevice);
        return 0;
    }
    m_pDevice = pDevice;
    return 1;
}

int KBasicVolumeIO::OpenOnDevice(const tagVolumeInfo* pInfo, int nIndex, IDeviceIO* pDevice)
{
    if (!CopyEntry(pInfo, nIndex) || !pDevice)
    {
        KDeviceManager().ReleaseDeviceIO(pDevice);
        return 0;
    }
    m_pDevice = pDevice;
    return 1;
}

int KBasicVolumeIO::ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors)
{
    if (!m_pDevice)
        return ERROR_FUNCTION_FAILED;
    const u64 u64Start = StartSector();
    if (u64Lba > ~0ull - u64Start)
        return ERROR_END_OF_MEDIA;
    return m_pDevice->ReadSectors(u64Lba + u64Start, pBuffer, nSectors);
}

int KBasicVolumeIO::GetDeviceType(int* pnType)
{
    return m_pDevice ? m_pDevice->GetType(pnType) : ERROR_FUNCTION_FAILED;
}

int KBasicVolumeIO::GetVolumeType(int* pnType)
{
    if (pnType)
        *pnType = m_info.nVolumeType;
    return 0;
}

int KBasicVolumeIO::GetGeometry(DiskGeometry* pGeometry)
{
    if (!m_pDevice)
        return ERROR_FUNCTION_FAILED;
    if (!pGeometry)
        return ERROR_INVALID_PARAMETER;
    const int nStatus = m_pDevice->GetGeometry(pGeometry);
    if (nStatus != 0)
        return nStatus;
    pGeometry->u64TotalSectors = m_info.u64Sectors;
    u64 u64Total512 = 0;
    pGeometry->u64Total512 = __builtin_mul_overflow(m_info.u64Sectors, pGeometry->nBytesPerSector / 512,
                                                    &u64Total512)
                                 ? ~0ull
                                 : u64Total512;
    if (static_cast<u64>(pGeometry->nHeads) * pGeometry->nSectorsPerTrack == 0)
    {
        pGeometry->nSectorsPerTrack = FALLBACK_SECTORS_PER_TRACK;
        pGeometry->nHeads = FALLBACK_HEADS;
    }
    const u64 u64PerCylinder = static_cast<u64>(pGeometry->nHeads) * pGeometry->nSectorsPerTrack;
    pGeometry->nCylinders = static_cast<u32>(pGeometry->u64TotalSectors / u64PerCylinder);
    return 0;
}

int KBasicVolumeIO::GetDescription(std::string* pstrText)
{
    return m_pDevice ? m_pDevice->GetDescription(pstrText) : ERROR_FUNCTION_FAILED;
}

bool KBasicVolumeIO::IsRemovable()
{
    return m_pDevice && m_pDevice->IsRemovableMedia();
}

int KBasicVolumeIO::GetIndex()
{
    return m_nIndex;
}

int KBasicVolumeIO::GetName(std::string* pstrName)
{
    if (pstrName)
    {
        try
        {
            *pstrName = m_info.strName;
        }
        catch (...)
        {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    return 0;
}

int KBasicVolumeIO::ReadRawSectors(u64 u64Lba, void* pBuffer, u32 nSectors)
{
    ICDRomIO* pCd = CdDevice();
    if (!pCd)
        return ERROR_FUNCTION_FAILED;
    const u64 u64Start = StartSector();
    if (nSectors == 0)
        return 0;
    if (!pBuffer || u64Lba > ~0ull - u64Start || nSectors > ~0ull - (u64Lba + u64Start))
        return ERROR_INVALID_PARAMETER;

    u8* pOut = static_cast<u8*>(pBuffer);
    for (u64 nDone = 0; nDone < nSectors; nDone += RAW_BATCH_SECTORS)
    {
        const u64 nLeft = nSectors - nDone;
        const u32 nCount = static_cast<u32>(nLeft < RAW_BATCH_SECTORS ? nLeft : RAW_BATCH_SECTORS);
        u8* pBatch = pOut + static_cast<size_t>(nDone) * CDROM_RAW_SECTOR_BYTES;
        // A scratched spot yields zeros of the right length, not a failed read.
        if (pCd->ReadRawSectors(u64Lba + u64Start + nDone, pBatch, nCount) != 0)
            memset(pBatch, 0, static_cast<size_t>(nCount) * CDROM_RAW_SECTOR_BYTES);
    }
    return 0;
}

int KBasicVolumeIO::GetTrackCount()
{
    ICDRomIO* pCd = CdDevice();
    return pCd ? pCd->GetTrackCount() : 0;
}

bool KBasicVolumeIO::GetTrackInfo(int nTrack, u64* pu64Start, u64* pu64Length, int* pbAudio)
{
    ICDRomIO* pCd = CdDevice();
    return pCd && pCd->GetTrackInfo(nTrack, pu64Start, pu64Length, pbAudio) != 0;
}

int KBasicVolumeIO::GetTotalTrackBytes(u64* pu64Bytes)
{
    ICDRomIO* pCd = CdDevice();
    return pCd ? pCd->GetTotalTrackBytes(pu64Bytes) : 0;
}
