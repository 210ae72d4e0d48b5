// File types and a factory made up by tests: each type reports the hits it
// is given (those whose sector lies in the block) and counts the calls made
// on it.
#pragma once

#include "filesystems/raw/RawScanMgr.h"

#include <cstring>
#include <string>
#include <vector>

class KFakeRawType : public IRawFileType
{
public:
    // Without explicit limits a type accepts sizes from 0 up to the largest 64-bit value.
    KFakeRawType(std::string strExtension, std::string strDescription, u64 u64Smallest = 0, u64 u64Largest = ~0ULL)
        : strExtension(std::move(strExtension)), strDescription(std::move(strDescription)),
          limits{u64Smallest, u64Largest}
    {
    }
    virtual ~KFakeRawType() = default;

    int IsUsable() override { return bUsable; }
    int GetDescription(char* pszBuffer, int nSize) override { return Copy(strDescription, pszBuffer, nSize); }
    int GetExtension(char* pszBuffer, int nSize) override { return Copy(strExtension, pszBuffer, nSize); }
    int BeginScan() override { return ++nBegin; }
    int EndScan() override { return ++nEnd; }
    int Scan(const tagRawScanBlock* pBlock, IRawFileArray* pHits) override
    {
        ++nScan;
        // The block is half-open: with 256-sector buffers, a hit at sector 256 is left out of the
        // first block and reported by the second, so consecutive blocks report it once.
        for (const tagRawFileHit& hit : vecHits)
            if (hit.u64FirstSector >= pBlock->u64FirstSector &&
                hit.u64FirstSector < pBlock->u64FirstSector + static_cast<u64>(pBlock->nSectors))
                pHits->Add(&hit);
        return 0;
    }
    int ReportsSize() override { return 0; }
    int GetCategory() override { return RTC_OTHER; }
    // Counts the call and frees nothing, because the tests own the types, mostly as locals or
    // members.
    void Release() override { ++nReleased; }
    int GetTypeCode() override { return 0; }
    int Query(int nWhat, void* pOut, int nSize) override
    {
        // The buffer must have room for both 64-bit limits, 16 bytes. On refusal pOut stays
        // untouched and the result is nonzero.
        if (!bQueryWorks || nWhat != RAW_QUERY_SIZE_LIMITS || nSize < 16)
            return 87;
        memcpy(pOut, &limits, sizeof limits);
        return 0;
    }

    std::string strExtension;
    std::string strDescription;
    tagRawSizeLimits limits;
    int bUsable = 1;
    bool bQueryWorks = true;
    std::vector<tagRawFileHit> vecHits;
    int nBegin = 0, nEnd = 0, nScan = 0, nReleased = 0;

private:
    static int Copy(const std::string& str, char* pszBuffer, int nSize)
    {
        // The terminator needs room too: "jpg" fits in 4 bytes, while a size of 3 returns 0 and
        // writes nothing.
        if (static_cast<int>(str.size()) >= nSize)
            return 0;
        memcpy(pszBuffer, str.c_str(), str.size() + 1);
        return 1;
    }
};

class KFakeRawFactory : public IRawFileTypeFactory
{
public:
    virtual ~KFakeRawFactory() = default;
    int GetCount() override { return static_cast<int>(vecTypes.size()); }
    IRawFileType* GetType(int nIndex) override
    {
        return nIndex >= 0 && nIndex < GetCount() ? vecTypes[static_cast<size_t>(nIndex)] : nullptr;
    }
    // The position here is the type index that the tests use with the registry. The pointers are
    // not owned, so the types must stay alive while the registry is on this factory.
    std::vector<KFakeRawType*> vecTypes;
};

// Puts the registry on a factory for one test and back on the library's after it.
class KRegistryOn
{
public:
    explicit KRegistryOn(IRawFileTypeFactory* pFactory) { KRawScanMgr::ReloadTypes(pFactory); }
    ~KRegistryOn() { KRawScanMgr::ReloadTypes(nullptr); }
};
