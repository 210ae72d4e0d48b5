#include "device/SameMedium.h"

#include "device/DeviceIO.h"
#include "platform/PlatformDevice.h"

std::string ExtentDevicePath(const tagVolumeExtent& extent)
{
    if (extent.nDeviceIndex < 0)
        return std::string();
    switch (extent.nDeviceType)
    {
    case DT_HARDDISK:
        return "\\\\.\\PHYSICALDRIVE" + std::to_string(extent.nDeviceIndex);
    case DT_CDROM:
        return "\\\\.\\CDROM" + std::to_string(extent.nDeviceIndex);
    case DT_FLOPPY:
    case DT_LOGICAL_DRIVE:
        if (extent.nDeviceIndex > 25)
            return std::string();
        return std::string("\\\\.\\") + static_cast<char>('A' + extent.nDeviceIndex) + ":";
    default:
        return std::string();
    }
}

bool IsPathOnVolumeMedium(const tagVolumeInfo& info, const std::string& strPath)
{
    for (const tagVolumeExtent& extent : info.vecExtents)
    {
        const std::string strDevice = ExtentDevicePath(extent);
        HPLATDEVICE hDevice = nullptr;
        if (strDevice.empty() || PlatOpenDevice(strDevice.c_str(), &hDevice) != 0)
            continue;
        int bOn = 0;
        const int nStatus = PlatIsPathOnDevice(hDevice, strPath.c_str(), &bOn);
        PlatCloseDevice(hDevice);
        if (nStatus == 0 && bOn)
            return true;
    }
    return false;
}
