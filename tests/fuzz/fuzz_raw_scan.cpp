// The signature-search file system over an arbitrary volume: the input is
// the volume (512-byte sectors), scanned in buffers whose size the first
// byte picks, then finished, its tree built and its state saved and loaded.
#include "filesystems/raw/RawFileSystem.h"

#include "device/VolumeIO.h"
#include "fsframe/NodeTree.h"
#include "fsframe/StorageManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr u32 BPS = 512;

class KBytesVolume : public IVolumeIO
{
public:
    KBytesVolume(const u8* pData, size_t nSize) : m_vecData(pData, pData + nSize / BPS * BPS) {}
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        const u64 u64Count = m_vecData.size() / BPS;
        if (u64Lba > u64Count || nSectors > u64Count - u64Lba)
            return ERROR_END_OF_MEDIA;
        memcpy(pBuffer, m_vecData.data() + u64Lba * BPS, static_cast<size_t>(nSectors) * BPS);
        return 0;
    }
    int GetDeviceType(int* pnType) override
    {
        *pnType = DT_HARDDISK;
        return 0;
    }
    int GetVolumeType(int* pnType) override
    {
        *pnType = 1;
        return 0;
    }
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        *pGeometry = DiskGeometry{};
        pGeometry->nBytesPerSector = BPS;
        pGeometry->u64TotalSectors = m_vecData.size() / BPS;
        return 0;
    }
    int GetDescription(std::string* pstrText) override
    {
        *pstrText = "fuzz";
        return 0;
    }
    bool IsRemovable() override { return false; }
    int GetIndex() override { return 0; }
    int GetName(std::string* pstrName) override
    {
        *pstrName = "fuzz";
        return 0;
    }
    int Open(const tagVolumeInfo*, int) override { return 0; }

    std::vector<u8> m_vecData;
};

class KBytesStorage : public IStorageManager
{
public:
    int Read(void* pBuffer, int nCount, int* pnDone) override
    {
        const size_t n = std::min(vecData.size() - nPos, static_cast<size_t>(nCount < 0 ? 0 : nCount));
        if (n)
            memcpy(pBuffer, vecData.data() + nPos, n);
        nPos += n;
        *pnDone = static_cast<int>(n);
        return 1;
    }
    int Write(const void* pData, int nCount, int* pnDone) override
    {
        vecData.insert(vecData.end(), static_cast<const u8*>(pData), static_cast<const u8*>(pData) + nCount);
        *pnDone = nCount;
        return 1;
    }
    std::vector<u8> vecData;
    size_t nPos = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1 || nSize > (1 << 20))
        return 0;
    const u32 nPerBuffer = 1 + (pData[0] & 31);
    KBytesVolume volume(pData + 1, nSize - 1);
    KRawFileSystem rawFs;
    rawFs.SetVolumeIO(&volume);
    if (rawFs.ResetScan() != 0)
        __builtin_trap();
    const u64 u64Sectors = volume.m_vecData.size() / BPS;
    std::vector<u8> vecBuffer(static_cast<size_t>(nPerBuffer) * BPS);
    ScannedInfo info{};
    for (u64 s = 0; s < u64Sectors; s += nPerBuffer)
    {
        const u32 n = static_cast<u32>(std::min<u64>(nPerBuffer, u64Sectors - s));
        volume.ReadSectors(s, vecBuffer.data(), n);
        rawFs.ScanSectors(&info, s, vecBuffer.data(), static_cast<int>(n));
    }
    rawFs.FinishScan();
    KNodeTree tree;
    rawFs.BuildTree(&tree);
    KBytesStorage storage;
    rawFs.SaveState(&storage);
    KRawFileSystem loaded;
    if (!loaded.LoadState(&storage))
        __builtin_trap();
    return 0;
}
