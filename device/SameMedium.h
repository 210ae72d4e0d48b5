// Whether a directory lies on a volume's own medium, so that saving into it
// could overwrite what is being recovered.
#pragma once

#include "device/VolumeInfo.h"

#include <string>

// The device path of one extent's device ("\\.\PHYSICALDRIVEn", "\\.\CDROMn",
// "\\.\X:"); empty for an unknown device type or index.
std::string ExtentDevicePath(const tagVolumeExtent& extent);

// True when strPath lies on a device any extent of the volume is read from
// (see PlatIsPathOnDevice). A device that cannot be opened or a path that
// cannot be examined answers false.
bool IsPathOnVolumeMedium(const tagVolumeInfo& info, const std::string& strPath);
