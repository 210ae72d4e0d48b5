// FAT directory-entry and short-name checks over every 32-byte entry of the
// input, and the boot-sector type of every 512-byte window; each check reads
// a copy of exactly its structure's size.
#include "device/DiskChecks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > 65536)
        return 0;
    u32 nClusterCount = 0;
    if (nSize >= 4)
        memcpy(&nClusterCount, pData, 4);
    for (size_t i = 0; i + 32 <= nSize; i += 32)
    {
        std::unique_ptr<u8[]> entry(new u8[32]);
        memcpy(entry.get(), pData + i, 32);
        const int bValid = IsValidFatDirEntry(entry.get(), nClusterCount);
        const int bZero = IsValidFatDirEntry(entry.get(), 0);
        if (bValid && !bZero)
            __builtin_trap();  // a known cluster count only adds a check
        std::unique_ptr<u8[]> name(new u8[11]);
        memcpy(name.get(), pData + i, 11);
        IsValidFatShortName(name.get());
    }
    for (size_t i = 0; i + 512 <= nSize; i += 512)
    {
        std::unique_ptr<u8[]> sector(new u8[512]);
        memcpy(sector.get(), pData + i, 512);
        const int nType = GetBootSectorType(sector.get());
        if (nType != PT_UNKNOWN && nType != PT_FAT12 && nType != PT_FAT16 && nType != PT_FAT32 && nType != PT_NTFS)
            __builtin_trap();
    }
    if (nSize < 512)
    {
        std::unique_ptr<u8[]> part(new u8[nSize ? nSize : 1]);
        if (nSize)
            memcpy(part.get(), pData, nSize);
        if (GetBootSectorType(part.get(), nSize) != PT_UNKNOWN)
            __builtin_trap();
    }
    return 0;
}
