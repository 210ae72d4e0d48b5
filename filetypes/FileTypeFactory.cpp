// The type objects and their factory: every object reports the hits of its
// own type from the shared examination of the block.
#include "filetypes/BlockScan.h"
#include "filetypes/RawFileType.h"

#include <cstring>
#include <new>

namespace
{
int CopyText(const char* pszText, char* pszBuffer, int nSize)
{
    if (!pszBuffer || nSize <= 0)
        return 0;
    const size_t nLength = strlen(pszText);
    if (nLength >= static_cast<size_t>(nSize))
    {
        pszBuffer[0] = 0;
        return 0;
    }
    memcpy(pszBuffer, pszText, nLength + 1);
    return 1;
}

class KRawFileTypeObject final : public IRawFileType
{
public:
    explicit KRawFileTypeObject(RawType nType) : m_info(FileTypeInfo(nType)) {}

    int IsUsable() override { return 1; }
    int GetDescription(char* pszBuffer, int nSize) override { return CopyText(m_info.pszDescription, pszBuffer, nSize); }
    int GetExtension(char* pszBuffer, int nSize) override { return CopyText(m_info.pszExtension, pszBuffer, nSize); }

    int BeginScan() override
    {
        NewScanGeneration();
        return 0;
    }
    int EndScan() override { return 0; }

    int Scan(const tagRawScanBlock* pBlock, IRawFileArray* pHits) override
    {
        if (!pBlock || !pHits || !pBlock->pSectors || pBlock->nSectors <= 0 || pBlock->nBytesPerSector == 0)
            return ERROR_INVALID_PARAMETER;
        for (const tagBlockHit& hit : ScanBlock(*pBlock, &m_u64SeenBlock))
        {
            if (hit.nType != m_info.nType)
                continue;
            const tagRawFileHit out{hit.u64FirstSector, hit.u64Size};
            pHits->Add(&out);
        }
        return 0;
    }

    int ReportsSize() override { return m_info.bReportsSize ? 1 : 0; }
    int GetCategory() override { return m_info.nCategory; }
    void Release() override { delete this; }
    int GetTypeCode() override { return m_info.nType; }

    int Query(int nWhat, void* pOut, int nSize) override
    {
        if (nWhat != RAW_QUERY_SIZE_LIMITS || !pOut || nSize < static_cast<int>(sizeof(tagRawSizeLimits)))
            return ERROR_INVALID_PARAMETER;
        const tagRawSizeLimits limits{m_info.u64Smallest, m_info.u64Largest};
        memcpy(pOut, &limits, sizeof limits);
        return 0;
    }

private:
    const tagFileTypeInfo& m_info;
    u64 m_u64SeenBlock = 0;  // the block result this type had last
};

class KRawFileTypeFactory final : public IRawFileTypeFactory
{
public:
    int GetCount() override { return RT_COUNT; }
    IRawFileType* GetType(int nIndex) override
    {
        if (nIndex < 0 || nIndex >= RT_COUNT)
            return nullptr;
        return new (std::nothrow) KRawFileTypeObject(static_cast<RawType>(nIndex));
    }
};
}  // namespace

IRawFileTypeFactory* GetRawFileTypeFactory()
{
    // Trivially destructible, so it outlives every static that releases types.
    static KRawFileTypeFactory s_factory;
    return &s_factory;
}
