// The volume labels of FAT and NTFS volumes, read through a volume reader.
// Both need 512-byte sectors; the output is assigned only on
// success (1).
#pragma once

#include "device/VolumeIO.h"
#include "platform/PlatformTypes.h"

#include <string>
#include <vector>

// The first volume-label entry of the listed root-directory sectors, in
// order: its 11 name bytes from code page 437, blanks trimmed. 0 when the
// geometry cannot be read, a sector lies outside the volume or cannot be
// read, the directory ends (byte 0 = 0) or no label is found.
int ReadFatVolumeLabel(IVolumeIO* pVolumeIo, const std::vector<i64>& vecSectors, std::string& strOut);
// The $VOLUME_NAME of MFT record 3 ($Volume, sectors s64MftStart + 6 and 7),
// in UTF-8. 0 when the record cannot be read or fails the record check, or it
// has no resident $VOLUME_NAME with a value.
int ReadNtfsVolumeLabel(IVolumeIO* pVolumeIo, i64 s64MftStart, std::string& strOut);
