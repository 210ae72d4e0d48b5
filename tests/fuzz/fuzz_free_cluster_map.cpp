// The free-cluster map loaders over a fuzzed volume: the input's first byte
// picks the file system whose boot-sector texts are written in, the next
// ones the claimed size; the image repeats to fill it. A map that loads
// describes whole clusters and never more bits than the volume needs.
#include "device/FreeClusterMaps.h"
#include "device/VolumeIO.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
class KFuzzVolume : public IVolumeIO
{
public:
    KFuzzVolume(std::vector<u8> image, u64 u64Claimed) : m_image(std::move(image)), m_u64Claimed(u64Claimed) {}
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        if (u64Lba > m_u64Claimed || nSectors > m_u64Claimed - u64Lba)
            return ERROR_END_OF_MEDIA;
        const u64 u64ImageSectors = m_image.size() / 512;
        for (u32 i = 0; i < nSectors; ++i)
            memcpy(static_cast<u8*>(pBuffer) + size_t(i) * 512, m_image.data() + (u64Lba + i) % u64ImageSectors * 512,
                   512);
        return 0;
    }
    int GetDeviceType(int* pnType) override
    {
        *pnType = DT_HARDDISK;
        return 0;
    }
    int GetVolumeType(int* pnType) override
    {
        *pnType = VT_BASIC;
        return 0;
    }
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        *pGeometry = DiskGeometry{static_cast<u32>(m_u64Claimed / 16065), 255, 63, 512, m_u64Claimed, m_u64Claimed};
        return 0;
    }
    int GetDescription(std::string* pstrText) override
    {
        *pstrText = "fuzz volume";
        return 0;
    }
    bool IsRemovable() override { return false; }
    int GetIndex() override { return 0; }
    int GetName(std::string* pstrName) override
    {
        pstrName->clear();
        return 0;
    }
    int Open(const tagVolumeInfo*, int) override { return 0; }

private:
    std::vector<u8> m_image;
    u64 m_u64Claimed;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 4)
        return 0;
    const u8 byKind = pData[0];
    // Up to 2^21 sectors (1 GiB), so that a whole map stays quick to read.
    const u64 u64Claimed = 1 + ((static_cast<u64>(pData[1]) << 16 | static_cast<u64>(pData[2]) << 8 | pData[3]) % (1u << 21));
    std::vector<u8> image(pData + 4, pData + nSize);
    image.resize(std::max<size_t>((image.size() + 511) / 512 * 512, 8 * 512), 0);
    u8* p = image.data();
    p[11] = 0x00;
    p[12] = 0x02;
    switch (byKind % 3)
    {
    case 0: memcpy(p + 3, "NTFS    ", 8); break;
    case 1: memcpy(p + 54, "FAT16   ", 8); break;
    default:
        memcpy(p + 82, "FAT32   ", 8);
        if (byKind & 0x80)
            memcpy(p + 6 * 512, p, 512);  // the backup boot sector
        break;
    }
    KFuzzVolume volume(std::move(image), u64Claimed);
    KBitmap bitmap;
    int nSectorsPerCluster = 0;
    i64 s64Offset = -1;
    if (LoadVolumeUsageBitmap(&volume, bitmap, nSectorsPerCluster, s64Offset))
    {
        if (nSectorsPerCluster < 1 || nSectorsPerCluster > 128 || s64Offset < 0 ||
            static_cast<u64>(s64Offset) > u64Claimed)
            abort();
        // One bit per cluster, and at most one cluster's worth of bits more.
        if (bitmap.GetLastIndex() + 1 > u64Claimed / static_cast<u64>(nSectorsPerCluster) + 512 * 8 * 128)
            abort();
    }
    return 0;
}
