// Every type of the file-type library over arbitrary bytes: the input,
// copied to a buffer of exactly its size and cut to whole sectors, is one
// scan block (the first byte picks the sector size). Hits must lie in the
// block, in sector order, with sizes within the type's limits.
#include "filetypes/RawFileType.h"
#include "tests/filetypes/HitList.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Every type object of the library, released at exit.
struct tagTypes
{
    std::vector<IRawFileType*> vecTypes;
    tagTypes()
    {
        IRawFileTypeFactory* pFactory = GetRawFileTypeFactory();
        for (int i = 0; i < pFactory->GetCount(); ++i)
            if (IRawFileType* pType = pFactory->GetType(i))
                vecTypes.push_back(pType);
    }
    ~tagTypes()
    {
        for (IRawFileType* pType : vecTypes)
            pType->Release();
    }
};

std::vector<IRawFileType*>& Types()
{
    static tagTypes s_types;
    return s_types.vecTypes;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1 || nSize > (1 << 20))
        return 0;
    static const u32 s_sizes[] = {512, 2048, 64, 4096};
    const u32 nBps = s_sizes[pData[0] & 3];
    const size_t nSectors = (nSize - 1) / nBps;
    if (nSectors == 0)
        return 0;
    std::unique_ptr<u8[]> copy(new u8[nSectors * nBps]);
    memcpy(copy.get(), pData + 1, nSectors * nBps);
    const u64 u64First = pData[0] >> 2;
    const tagRawScanBlock block{u64First, copy.get(), static_cast<i32>(nSectors), nBps};
    for (IRawFileType* pType : Types())
        pType->BeginScan();
    for (IRawFileType* pType : Types())
    {
        KHits hits;
        pType->Scan(&block, &hits);
        tagRawSizeLimits limits{};
        if (pType->Query(RAW_QUERY_SIZE_LIMITS, &limits, sizeof limits) != 0)
            __builtin_trap();
        u64 u64Last = 0;
        for (const tagRawFileHit& hit : hits.vecHits)
        {
            if (hit.u64FirstSector < u64First || hit.u64FirstSector >= u64First + nSectors ||
                hit.u64FirstSector < u64Last || hit.u64Size > limits.u64Largest)
                __builtin_trap();
            u64Last = hit.u64FirstSector;
        }
    }
    for (IRawFileType* pType : Types())
        pType->EndScan();
    return 0;
}
