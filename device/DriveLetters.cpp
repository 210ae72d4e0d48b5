#include "device/DriveLetters.h"

#include "device/DeviceIO.h"

void AssignDriveLetters(std::vector<tagVolumeInfo>& vecEntries, const std::vector<u32>& vecDiskSectorBytes,
                        std::vector<tagDriveLetter>& vecLetters)
{
    for (tagVolumeInfo& info : vecEntries)
    {
        if (info.nVolumeType == VT_PHYSICAL_DISK || info.vecExtents.size() != 1 || !info.strName.empty())
            continue;
        const tagVolumeExtent& extent = info.vecExtents.front();
        if (extent.nDeviceType != DT_HARDDISK || extent.nDeviceIndex < 0 ||
            static_cast<size_t>(extent.nDeviceIndex) >= vecDiskSectorBytes.size())
            continue;
        const u64 u64Scale = vecDiskSectorBytes[static_cast<size_t>(extent.nDeviceIndex)] / 512;
        u64 u64Start512 = 0;
        if (u64Scale == 0 || __builtin_mul_overflow(extent.u64StartSector, u64Scale, &u64Start512))
            continue;
        tagDriveLetter* pMatch = nullptr;
        int nMatches = 0;
        for (tagDriveLetter& letter : vecLetters)
        {
            if (!letter.bAssigned && letter.nDiskIndex == extent.nDeviceIndex && letter.u64Start512 == u64Start512)
            {
                pMatch = &letter;
                ++nMatches;
            }
        }
        // Two letters on one volume: neither is assigned.
        if (nMatches == 1)
        {
            info.strName = std::string(1, pMatch->cLetter) + ":";
            pMatch->bAssigned = true;
        }
    }
}
