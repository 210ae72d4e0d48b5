// A FAT reader's result-file state from fuzzed bytes: every count and length
// is checked against what the stream holds; a state that loads is then used
// over a small FAT12 volume: each found volume loaded, records streamed.
#include "filesystems/fat/FatFileSystem.h"
#include "fsframe/NodeTree.h"
#include "tests/fsframe/MemoryStorage.h"
#include "tests/fuzz/FatFuzzImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    KMemoryStorage storage(std::vector<u8>(pData, pData + nSize));
    KFatFileSystem fat;
    if (!fat.LoadState(&storage))
    {
        if (!fat.GetFoundVolumes().empty() || fat.GetFileNode()->GetCount() != 0)
            abort();
        return 0;
    }
    KImageVolume volume(FuzzBaseFat12Image());
    fat.SetVolumeIO(&volume);
    KFileNode* pStore = fat.GetFileNode();
    std::vector<u8> vecBuffer(4096);
    for (int i = 0; i < pStore->GetCount() && i < 32; ++i)
    {
        IOutStream* pStream = fat.OpenStream(pStore->GetRecord(i));
        if (!pStream)
            continue;
        u64 u64Done = 0;
        pStream->Read(vecBuffer.data(), vecBuffer.size(), &u64Done);
        delete pStream;
    }
    if (pStore->GetCount() > 0)
    {
        KNodeTree tree;
        fat.BuildTree(&tree);
    }
    for (int i = 0; i < static_cast<int>(fat.GetFoundVolumes().size()) && i < 4; ++i)
        fat.LoadRecords(i);
    return 0;
}
