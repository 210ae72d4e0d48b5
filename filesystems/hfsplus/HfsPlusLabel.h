// The HFS+ volume name of the volume that starts at sector u64Start of a
// volume reader: 1 and strLabel, or 0 and an empty strLabel.
#pragma once

#include "platform/PlatformTypes.h"

#include <string>

class IVolumeIO;

int ReadHfsPlusLabelAt(IVolumeIO* pVolume, u64 u64Start, std::string& strLabel);
