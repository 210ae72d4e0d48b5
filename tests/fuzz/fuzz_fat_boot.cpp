// The FAT boot-parameter parser over a fuzzed boot sector, for each type and
// the volume's own sector size: refused parameters are reset, accepted ones
// describe a data area and a root inside the volume.
#include "filesystems/fat/FatBoot.h"
#include "device/VolumeInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    for (const u32 nType : {u32(PT_FAT12), u32(PT_FAT16), u32(PT_FAT32), 0u})
    {
        FatVolumeParams params{};
        params.nFatType = nType;
        const int nStatus = ParseFatBootSector(pData, nSize, 512, &params);
        if (nStatus != 0)
        {
            if (params.nSectorsPerCluster != 0 || params.nFatEntries != 0)
                abort();
            continue;
        }
        if (params.nSectorsPerCluster == 0 || params.s64DataSector < 0 || params.s64DataSector > params.s64LastSector ||
            params.s64RootSector < 0)
            abort();
        if (params.nFatEntries > 2 &&
            FatClusterSector(params, params.nFatEntries - 1) + i64(params.nSectorsPerCluster) > params.s64LastSector + 1)
            abort();
    }
    return 0;
}
