// Drive letters of the machine's mounted file systems, and their matching to
// the partitions of the volume list by disk and start sector.
#pragma once

#include "device/VolumeInfo.h"

#include <string>
#include <vector>

// One present drive letter and where its volume lies.
struct tagDriveLetter
{
    char cLetter = 0;
    int nDiskIndex = -1;      // PHYSICALDRIVE index of its disk, -1 when unknown
    u64 u64Start512 = 0;      // first sector on that disk, in 512-byte units
    std::string strSource;    // device it is mounted from
    bool bAssigned = false;   // named an entry of the list
};

// Names each entry that is not a whole disk with the letter whose volume
// starts where the entry's one extent starts on the same disk
// (vecDiskSectorBytes: sector size of each disk index, 0 when unknown). An
// entry that two letters match gets neither; assigned letters are marked.
void AssignDriveLetters(std::vector<tagVolumeInfo>& vecEntries, const std::vector<u32>& vecDiskSectorBytes,
                        std::vector<tagDriveLetter>& vecLetters);
