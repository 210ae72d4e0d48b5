// The FAT full scan over a fuzzed volume in memory (see FatFuzzImage.h):
// boot-sector candidates, directory starts and sectors, the finishing pass
// on a partition and on a whole disk, the records of every found volume and
// their streams, and the state of the scan written and read back.
#include "filesystems/fat/FatFileSystem.h"
#include "fsframe/NodeTree.h"
#include "tests/fsframe/MemoryStorage.h"
#include "tests/fuzz/FatFuzzImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
void ReadSome(KFatFileSystem& fat)
{
    KFileNode* pStore = fat.GetFileNode();
    std::vector<u8> vecBuffer(4096);
    for (int i = 0; i < pStore->GetCount() && i < 32; ++i)
    {
        IOutStream* pStream = fat.OpenStream(pStore->GetRecord(i));
        if (!pStream)
            continue;
        u64 u64Done = 0;
        for (int n = 0; n < 4; ++n)
            if (pStream->Read(vecBuffer.data(), vecBuffer.size(), &u64Done) != STREAM_DONE || u64Done == 0)
                break;
        delete pStream;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    const u8 byFlags = pData[0];
    const std::vector<u8> vecImage = FuzzFatImage(pData + 1, nSize - 1);
    KImageVolume volume(vecImage);
    volume.nVolumeType = byFlags & 1 ? VT_PHYSICAL_DISK : VT_BASIC;
    KFatFileSystem fat;
    fat.SetVolumeIO(&volume);
    if (fat.ResetScan() != 0)
        abort();
    ScannedInfo info{};
    const size_t nSectors = vecImage.size() / 512;
    const size_t nChunk = 1 + (byFlags >> 1) % 64;
    for (size_t s = 0; s < nSectors; s += nChunk)
        fat.ScanSectors(&info, s, vecImage.data() + s * 512, static_cast<int>(std::min(nChunk, nSectors - s)));
    fat.FinishScan();
    int nCount = 0;
    fat.GetFoundVolumeCount(&nCount);
    for (int i = 0; i < nCount && i < 8; ++i)
    {
        FoundVolumeInfo found{};
        if (!fat.GetFoundVolumeInfo(i, &found) || found.wRecordSize != FAT_VOLUME_RECORD_SIZE)
            abort();
        if (fat.LoadRecords(i) != 0)
            continue;
        KNodeTree tree;
        fat.BuildTree(&tree);
        ReadSome(fat);
    }
    KMemoryStorage storage;
    if (fat.SaveState(&storage))
    {
        KMemoryStorage reader(storage.Data());
        KFatFileSystem loaded;
        if (!loaded.LoadState(&reader) || loaded.GetFoundVolumes().size() != fat.GetFoundVolumes().size())
            abort();
    }
    return 0;
}
