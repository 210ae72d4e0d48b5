// Display names of file-system (PartitionType) and volume (VolumeType) codes,
// in UTF-8; the words are translated in the context
// "DiskTypeNames". Both always assign strOut.
#pragma once

#include <string>

void GetFsTypeName(int nPartitionType, std::string& strOut);
void GetVolumeTypeName(int nVolumeType, std::string& strOut);
