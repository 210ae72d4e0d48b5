// The signature-search file system over an arbitrary volume: the input is
// the volume (512-byte sectors), scanned in buffers whose size the first
// byte picks, then finished, its tree built and its state saved and loaded.
#include "filesystems/raw/RawFileSystem.h"

#include "fsframe/NodeTree.h"
#include "tests/common/ImageVolume.h"
#include "tests/fsframe/MemoryStorage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr u32 BPS = 512;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1 || nSize > (1 << 20))
        return 0;
    const u32 nPerBuffer = 1 + (pData[0] & 31);
    KImageVolume volume(std::vector<u8>(pData + 1, pData + 1 + (nSize - 1) / BPS * BPS));
    KRawFileSystem rawFs;
    rawFs.SetVolumeIO(&volume);
    if (rawFs.ResetScan() != 0)
        __builtin_trap();
    const u64 u64Sectors = volume.vecImage.size() / BPS;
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
    KMemoryStorage storage;
    rawFs.SaveState(&storage);
    KRawFileSystem loaded;
    if (!loaded.LoadState(&storage))
        __builtin_trap();
    return 0;
}
