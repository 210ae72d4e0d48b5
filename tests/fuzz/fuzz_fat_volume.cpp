// The FAT reader over a fuzzed volume in memory (see FatFuzzImage.h): boot
// parameters, FAT checks, the directory walk and long names, the tree, every
// file's stream, and the result-file state written and read back.
#include "filesystems/fat/FatFileSystem.h"
#include "fsframe/NodeTree.h"
#include "tests/fsframe/MemoryStorage.h"
#include "tests/fuzz/FatFuzzImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    KImageVolume volume(FuzzFatImage(pData, nSize));
    KFatFileSystem fat;
    fat.SetVolumeIO(&volume);
    const int nStatus = fat.LoadRecords(-1);
    if (nStatus != 0 && nStatus != ERROR_INVALID_PARAMETER && nStatus != ERROR_NOT_ENOUGH_MEMORY)
        abort();
    KNodeTree tree;
    if (fat.GetFileNode()->GetCount() > 0)
        fat.BuildTree(&tree);
    KFileNode* pStore = fat.GetFileNode();
    std::vector<u8> vecBuffer(4096);
    for (int i = 0; i < pStore->GetCount() && i < 64; ++i)
    {
        IOutStream* pStream = fat.OpenStream(pStore->GetRecord(i));
        if (!pStream)
            continue;
        u64 u64Done = 0;
        for (int n = 0; n < 16; ++n)
            if (pStream->Read(vecBuffer.data(), vecBuffer.size(), &u64Done) != STREAM_DONE || u64Done == 0)
                break;
        delete pStream;
    }
    KMemoryStorage storage;
    if (fat.SaveState(&storage))
    {
        KMemoryStorage reader(storage.Data());
        KFatFileSystem loaded;
        if (!loaded.LoadState(&reader) || loaded.GetFileNode()->GetCount() != pStore->GetCount())
            abort();
    }
    return 0;
}
