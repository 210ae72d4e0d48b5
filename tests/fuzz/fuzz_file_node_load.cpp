// Loads arbitrary bytes as the stored state of every record store, through the
// file stream, and saves what loaded.
#include "fsframe/FileNodes.h"
#include "fsframe/StorageManager.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
// Takes and drops whatever is written.
class KNullSink : public IStorageManager
{
public:
    int Read(void*, int, int* pnDone) override
    {
        *pnDone = 0;
        return 0;
    }
    int Write(const void*, int nCount, int* pnDone) override
    {
        *pnDone = nCount;
        return 1;
    }
};

const std::string& InputPath()
{
    static const std::string s_strPath = [] {
        char szTemplate[] = "/tmp/fuzz_file_node_XXXXXX";
        const int fd = mkstemp(szTemplate);
        if (fd >= 0)
            close(fd);
        return std::string(szTemplate);
    }();
    return s_strPath;
}

template <typename TStore>
void LoadAndSave(const std::string& strPath)
{
    KStorageManager reader;
    if (!reader.Open(strPath, 0))
        abort();
    TStore store;
    const int bLoaded = store.LoadState(&reader);
    if (!bLoaded && store.GetCount() != 0)
        abort();  // a refused state leaves the store empty
    for (int i = 0; i < store.GetCount(); ++i)
    {
        const tagFileNodeHeader* p = store.GetRecord(i);
        if (!store.OwnsRecord(p) || !p->pszName)
            abort();
    }
    KNullSink sink;
    if (bLoaded && !store.SaveState(&sink))
        abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string& strPath = InputPath();
    FILE* pFile = fopen(strPath.c_str(), "wb");
    if (!pFile)
        return 0;
    const bool bWritten = fwrite(pData, 1, nSize, pFile) == nSize;
    fclose(pFile);
    if (!bWritten)
        return 0;
    LoadAndSave<KFatFileNode>(strPath);
    LoadAndSave<KNtfsFileNode>(strPath);
    LoadAndSave<KHfsPlusFileNode>(strPath);
    LoadAndSave<KCDRomFileNode>(strPath);
    LoadAndSave<KIsoJolietFileNode>(strPath);
    LoadAndSave<KUdfFileNode>(strPath);
    LoadAndSave<KRawFileNode>(strPath);
    return 0;
}
