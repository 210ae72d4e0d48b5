// The full scan of the NTFS reader.
#include "filesystems/ntfs/NtfsFileSystem.h"

#include "device/DiskChecks.h"
#include "device/VolumeIO.h"
#include "platform/Saturating.h"

#include <cstring>

int KNtfsFileSystem::ResetScan()
{
    if (!m_pVolume || m_nBytesPerSector == 0)
        return ERROR_CURRENT_DIRECTORY;
    m_vecFoundVolumes.clear();
    m_vecFileEntries.clear();
    m_vecIndexEntries.clear();
    m_vecCarry.clear();
    m_nCarryFilled = 0;
    return 0;
}

int KNtfsFileSystem::ScanSectors(ScannedInfo*, u64, const void*, int)
{
    return 0;
}

int KNtfsFileSystem::FinishScan()
{
    return 0;
}

int KNtfsFileSystem::GetFoundVolumeCount(int* pnCount)
{
    if (!pnCount)
        return 0;
    *pnCount = static_cast<int>(m_vecFoundVolumes.size());
    return 1;
}

int KNtfsFileSystem::GetFoundVolumeInfo(int nIndex, FoundVolumeInfo* pInfo)
{
    if (!pInfo || nIndex < 0 || static_cast<size_t>(nIndex) >= m_vecFoundVolumes.size())
        return 0;
    memcpy(pInfo, static_cast<const FoundVolumeInfo*>(&m_vecFoundVolumes[static_cast<size_t>(nIndex)]),
           sizeof(FoundVolumeInfo));
    return 1;
}
