// Loads arbitrary bytes as the stored state of every record store, from
// memory; what loads is saved, and the saved state loads back to the same
// records.
#include "fsframe/FileNodes.h"
#include "tests/fsframe/MemoryStorage.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Takes one store type through load, save and reload, then compares the two stores record by
// record. A refused load must leave zero records, so the record loop does nothing and the function
// returns before saving.
template <typename TStore>
void LoadAndSave(const std::vector<u8>& vecInput)
{
    KMemoryStorage in(vecInput);
    TStore store;
    const int bLoaded = store.LoadState(&in);
    if (!bLoaded && store.GetCount() != 0)
        abort();  // a refused state leaves the store empty
    for (int i = 0; i < store.GetCount(); ++i)
    {
        const tagFileNodeHeader* p = store.GetRecord(i);
        if (!store.OwnsRecord(p) || !p->pszName)
            abort();
    }
    if (!bLoaded)
        return;
    KMemoryStorage saved;
    if (!store.SaveState(&saved))
        abort();
    KMemoryStorage again(saved.Data());
    TStore reloaded;
    // Equal counts come first because the loop below uses one index for both stores.
    if (!reloaded.LoadState(&again) || reloaded.GetCount() != store.GetCount())
        abort();
    for (int i = 0; i < store.GetCount(); ++i)
    {
        // Headers are compared in their stored form: the in-memory header holds the pszName
        // pointer, which can differ between two stores with equal names. The names are therefore
        // compared as text.
        u8 abyFirst[STORED_FILE_NODE_HEADER_SIZE], abySecond[STORED_FILE_NODE_HEADER_SIZE];
        StoreFileNodeHeader(store.GetRecord(i), abyFirst);
        StoreFileNodeHeader(reloaded.GetRecord(i), abySecond);
        if (strcmp(store.GetRecord(i)->pszName, reloaded.GetRecord(i)->pszName) != 0 ||
            memcmp(abyFirst, abySecond, sizeof abyFirst) != 0 ||
            memcmp(store.GetTail(i), reloaded.GetTail(i), static_cast<size_t>(store.GetTailSize())) != 0)
            abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    // Each store type reads the same bytes through its own KMemoryStorage, so no load depends on
    // how far an earlier one read.
    const std::vector<u8> vecInput(pData, pData + nSize);
    LoadAndSave<KFatFileNode>(vecInput);
    LoadAndSave<KNtfsFileNode>(vecInput);
    LoadAndSave<KHfsPlusFileNode>(vecInput);
    LoadAndSave<KCDRomFileNode>(vecInput);
    LoadAndSave<KIsoJolietFileNode>(vecInput);
    LoadAndSave<KUdfFileNode>(vecInput);
    LoadAndSave<KRawFileNode>(vecInput);
    return 0;
}
