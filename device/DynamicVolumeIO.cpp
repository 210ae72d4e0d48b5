#include "device/DynamicVolumeIO.h"

#include "device/DeviceIONT.h"
#include "device/DeviceManager.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr u32 MEMBER_SECTOR_BYTES = 512;
constexpr u32 VOLUME_HEADS = 255;
constexpr u32 VOLUME_SECTORS_PER_TRACK = 63;

// out ^= in over nBytes, a word at a time.
void XorInto(u8* pOut, const u8* pIn, size_t nBytes)
{
    size_t i = 0;
    for (; i + 8 <= nBytes; i += 8)
    {
        u64 a, b;
        memcpy(&a, pOut + i, 8);
        memcpy(&b, pIn + i, 8);
        a ^= b;
        memcpy(pOut + i, &a, 8);
    }
    for (; i < nBytes; ++i)
        pOut[i] ^= pIn[i];
}

// Whether u64Count sectors from u64Sector lie in the extent, their disk
// sector numbers not wrapping.
bool InExtent(const tagVolumeExtent& extent, u64 u64Sector, u64 u64Count)
{
    return u64Sector <= extent.u64Sectors && u64Count <= extent.u64Sectors - u64Sector &&
           u64Sector <= ~0ull - extent.u64StartSector;
}
}  // namespace

// ---- shared ----

KSpannedVolumeIO::~KSpannedVolumeIO()
{
    ReleaseDevices();
}

void KSpannedVolumeIO::ReleaseDevices()
{
    KDeviceManager manager;
    // At program end the registry may already have deleted the devices.
    for (IDeviceIO* pDevice : m_vecDevices)
        if (pDevice && KDeviceManager::IsRegistered(pDevice))
        {
            pDevice->Close();
            manager.ReleaseDeviceIO(pDevice);
        }
    m_vecDevices.clear();
}

int KSpannedVolumeIO::Open(const tagVolumeInfo* pInfo, int nIndex)
{
    ReleaseDevices();
    if (!pInfo)
        return 0;
    try
    {
        m_info = *pInfo;
        m_info.pVolumeIo = nullptr;
        m_vecDevices.reserve(m_info.vecExtents.size());
    }
    catch (...)
    {
        return 0;
    }
    m_nIndex = nIndex;
    KDeviceManager manager;
    for (const tagVolumeExtent& extent : m_info.vecExtents)
    {
        IDeviceIO* pDevice = manager.CreateDeviceIO(DT_HARDDISK);
        if (!pDevice)
        {
            ReleaseDevices();
            return 0;
        }
        m_vecDevices.push_back(pDevice);
        // The open result is not examined: a member that did not open fails
        // its reads, and that status reaches the caller.
        if (extent.nDeviceIndex >= 0)
            (void)pDevice->Open(extent.nDeviceType, extent.nDeviceIndex);
    }
    return 1;
}

bool KSpannedVolumeIO::InVolume(u64 u64Lba, u32 nSectors) const
{
    return u64Lba <= m_info.u64Sectors && nSectors <= m_info.u64Sectors - u64Lba;
}

int KSpannedVolumeIO::ReadMember(size_t nMember, u64 u64Sector, void* pBuffer, u32 nSectors)
{
    if (nMember >= m_vecDevices.size() || nMember >= m_info.vecExtents.size() || !m_vecDevices[nMember])
        return ERROR_FUNCTION_FAILED;
    const tagVolumeExtent& extent = m_info.vecExtents[nMember];
    if (!InExtent(extent, u64Sector, nSectors))
        return ERROR_FUNCTION_FAILED;
    return m_vecDevices[nMember]->ReadSectors(extent.u64StartSector + u64Sector, pBuffer, nSectors);
}

size_t KSpannedVolumeIO::AnsweringMembers()
{
    size_t nCount = 0;
    for (IDeviceIO* pDevice : m_vecDevices)
    {
        DiskGeometry geometry{};
        if (pDevice && pDevice->IsOpen() && pDevice->GetGeometry(&geometry) == 0)
            ++nCount;
    }
    return nCount;
}

int KSpannedVolumeIO::ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors)
{
    if (!pBuffer && nSectors)
        return ERROR_INVALID_PARAMETER;
    if (!InVolume(u64Lba, nSectors))
        return ERROR_FUNCTION_FAILED;
    u8* pOut = static_cast<u8*>(pBuffer);
    u64 u64Left = nSectors;
    while (u64Left > 0)
    {
        // The first extent whose last sector is not below the one asked for.
        size_t nMember = m_info.vecExtents.size();
        for (size_t i = 0; i < m_info.vecExtents.size(); ++i)
        {
            const tagVolumeExtent& e = m_info.vecExtents[i];
            if (e.u64Sectors > 0 && e.u64VolumeOffset <= ~0ull - (e.u64Sectors - 1) &&
                e.u64VolumeOffset + e.u64Sectors - 1 >= u64Lba)
            {
                nMember = i;
                break;
            }
        }
        if (nMember == m_info.vecExtents.size() || m_info.vecExtents[nMember].u64VolumeOffset > u64Lba)
            return ERROR_FUNCTION_FAILED;
        const tagVolumeExtent& extent = m_info.vecExtents[nMember];
        const u64 u64InExtent = u64Lba - extent.u64VolumeOffset;
        const u32 nCount = static_cast<u32>(std::min(u64Left, extent.u64Sectors - u64InExtent));
        const int nStatus = ReadMember(nMember, u64InExtent, pOut, nCount);
        if (nStatus != 0)
            return nStatus;
        u64Lba += nCount;
        u64Left -= nCount;
        pOut += static_cast<size_t>(nCount) * MEMBER_SECTOR_BYTES;
    }
    return 0;
}

int KSpannedVolumeIO::GetDeviceType(int* pnType)
{
    if (m_vecDevices.empty())
        return ERROR_FUNCTION_FAILED;
    if (pnType)
        *pnType = DT_HARDDISK;
    return 0;
}

int KSpannedVolumeIO::GetVolumeType(int* pnType)
{
    if (m_vecDevices.empty())
        return ERROR_FUNCTION_FAILED;
    if (pnType)
        *pnType = m_info.nVolumeType;
    return 0;
}

int KSpannedVolumeIO::GetGeometry(DiskGeometry* pGeometry)
{
    if (m_vecDevices.empty())
        return ERROR_FUNCTION_FAILED;
    if (!pGeometry)
        return ERROR_INVALID_PARAMETER;
    pGeometry->nBytesPerSector = MEMBER_SECTOR_BYTES;
    pGeometry->nSectorsPerTrack = VOLUME_SECTORS_PER_TRACK;
    pGeometry->nHeads = VOLUME_HEADS;
    pGeometry->u64TotalSectors = m_info.u64Sectors;
    pGeometry->u64Total512 = m_info.u64Sectors;
    pGeometry->nCylinders = static_cast<u32>(m_info.u64Sectors / (u64(VOLUME_HEADS) * VOLUME_SECTORS_PER_TRACK));
    return 0;
}

int KSpannedVolumeIO::GetDescription(std::string* pstrText)
{
    if (!pstrText)
        return ERROR_INVALID_PARAMETER;
    try
    {
        pstrText->clear();
        for (IDeviceIO* pDevice : m_vecDevices)
        {
            std::string strMember;
            if (pDevice && pDevice->GetDescription(&strMember) == 0)
                *pstrText += strMember + ";";
        }
    }
    catch (...)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

bool KSpannedVolumeIO::IsRemovable()
{
    return false;
}

int KSpannedVolumeIO::GetIndex()
{
    return m_nIndex;
}

int KSpannedVolumeIO::GetName(std::string* pstrName)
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

// ---- striped ----

int KStripeVolumeIO::ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors)
{
    const u64 n = m_vecDevices.size();
    const u64 s = m_info.nStripeSize > 0 ? static_cast<u64>(m_info.nStripeSize) : 0;
    if (!pBuffer && nSectors)
        return ERROR_INVALID_PARAMETER;
    if (n == 0 || s == 0 || !InVolume(u64Lba, nSectors))
        return ERROR_FUNCTION_FAILED;
    u8* pOut = static_cast<u8*>(pBuffer);
    int nScattered = 0;
    if (nSectors >= 2 * n * s && ReadScattered(u64Lba, pOut, nSectors, &nScattered))
        return nScattered;
    u64 u64Left = nSectors;
    while (u64Left > 0)
    {
        const u64 u = u64Lba / s, o = u64Lba % s;
        const u32 nCount = static_cast<u32>(std::min(s - o, u64Left));
        const int nStatus = ReadMember(static_cast<size_t>(u % n), (u / n) * s + o, pOut, nCount);
        if (nStatus != 0)
            return nStatus;
        u64Lba += nCount;
        u64Left -= nCount;
        pOut += static_cast<size_t>(nCount) * MEMBER_SECTOR_BYTES;
    }
    return 0;
}

bool KStripeVolumeIO::ReadScattered(u64 u64Lba, u8* pOut, u64 u64Count, int* pnStatus)
{
    const size_t n = m_vecDevices.size();
    const u64 s = static_cast<u64>(m_info.nStripeSize);
    for (IDeviceIO* pDevice : m_vecDevices)
        if (!dynamic_cast<KDeviceIONT*>(pDevice))
            return false;
    std::vector<u64> vecFirst(n, 0), vecSectors(n, 0);
    try
    {
        m_vecSlices.resize(n);
        for (std::vector<PlatReadSlice>& vec : m_vecSlices)
            vec.clear();
        for (u64 u64Left = u64Count; u64Left > 0;)
        {
            const u64 u = u64Lba / s, o = u64Lba % s;
            const u32 nCount = static_cast<u32>(std::min(s - o, u64Left));
            const size_t m = static_cast<size_t>(u % n);
            if (m_vecSlices[m].empty())
                vecFirst[m] = (u / n) * s + o;
            m_vecSlices[m].push_back({pOut, nCount * MEMBER_SECTOR_BYTES});
            vecSectors[m] += nCount;
            u64Lba += nCount;
            u64Left -= nCount;
            pOut += static_cast<size_t>(nCount) * MEMBER_SECTOR_BYTES;
        }
    }
    catch (...)
    {
        return false;
    }
    // Members in order, so the first failing one gives the status as the
    // unit-by-unit reading would for its first unit.
    *pnStatus = 0;
    for (size_t m = 0; m < n && *pnStatus == 0; ++m)
    {
        const tagVolumeExtent& extent = m_info.vecExtents[m];
        if (vecSectors[m] == 0)
            continue;
        if (!InExtent(extent, vecFirst[m], vecSectors[m]))
        {
            *pnStatus = ERROR_FUNCTION_FAILED;
            break;
        }
        *pnStatus = static_cast<KDeviceIONT*>(m_vecDevices[m])
                        ->ReadSectorsScattered(extent.u64StartSector + vecFirst[m], m_vecSlices[m].data(),
                                               static_cast<int>(m_vecSlices[m].size()));
    }
    return true;
}

// ---- mirrored ----

int KMirrorVolumeIO::Open(const tagVolumeInfo* pInfo, int nIndex)
{
    if (!KSpannedVolumeIO::Open(pInfo, nIndex) || m_vecDevices.size() != m_info.vecExtents.size())
        return 0;
    return AnsweringMembers() >= 1 ? 1 : 0;
}

int KMirrorVolumeIO::ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors)
{
    if (!pBuffer && nSectors)
        return ERROR_INVALID_PARAMETER;
    if (!InVolume(u64Lba, nSectors))
        return ERROR_FUNCTION_FAILED;
    int nStatus = ERROR_FUNCTION_FAILED;
    for (size_t i = 0; i < m_vecDevices.size(); ++i)
    {
        nStatus = ReadMember(i, u64Lba, pBuffer, nSectors);
        if (nStatus == 0)
            return 0;
    }
    return nStatus;
}

// ---- RAID-5 ----

int KRaid5VolumeIO::Open(const tagVolumeInfo* pInfo, int nIndex)
{
    if (!KSpannedVolumeIO::Open(pInfo, nIndex))
        return 0;
    const size_t nAnswering = AnsweringMembers();
    return nAnswering >= 2 && nAnswering + 1 >= m_vecDevices.size() ? 1 : 0;
}

int KRaid5VolumeIO::ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors)
{
    const u64 n = m_vecDevices.size();
    const u64 s = m_info.nStripeSize > 0 ? static_cast<u64>(m_info.nStripeSize) : 0;
    if (!pBuffer && nSectors)
        return ERROR_INVALID_PARAMETER;
    if (n < 2 || s == 0 || !InVolume(u64Lba, nSectors))
        return ERROR_FUNCTION_FAILED;
    std::vector<u8> vecWork;
    u8* pOut = static_cast<u8*>(pBuffer);
    u64 u64Left = nSectors;
    while (u64Left > 0)
    {
        const u64 L = u64Lba / s, o = u64Lba % s;
        const u64 r = L / (n - 1);
        const size_t p = static_cast<size_t>(n - 1 - r % n);
        const size_t d = static_cast<size_t>(L % n);
        const u64 u64Member = r * s + o;
        const u32 nCount = static_cast<u32>(std::min(s - o, u64Left));
        if (ReadMember(d, u64Member, pOut, nCount) != 0)
        {
            // Rebuilt: the parity, combined with every other member's data.
            // No piece is longer than the request, whatever stripe size the
            // database gives.
            if (vecWork.empty())
            {
                try
                {
                    vecWork.resize(static_cast<size_t>(std::min<u64>(s, nSectors)) * MEMBER_SECTOR_BYTES);
                }
                catch (...)
                {
                    return ERROR_NOT_ENOUGH_MEMORY;
                }
            }
            int nStatus = ReadMember(p, u64Member, pOut, nCount);
            if (nStatus != 0)
                return nStatus;
            const size_t nBytes = static_cast<size_t>(nCount) * MEMBER_SECTOR_BYTES;
            for (size_t k = 0; k < n; ++k)
            {
                if (k == p || k == d)
                    continue;
                nStatus = ReadMember(k, u64Member, vecWork.data(), nCount);
                if (nStatus != 0)
                    return nStatus;
                XorInto(pOut, vecWork.data(), nBytes);
            }
        }
        u64Lba += nCount;
        u64Left -= nCount;
        pOut += static_cast<size_t>(nCount) * MEMBER_SECTOR_BYTES;
    }
    return 0;
}
