// The hit list the file types fill during a RAW scan.
#pragma once

#include "filetypes/RawFileType.h"

#include <cstddef>
#include <new>
#include <vector>

class KRawFileArray : public IRawFileArray
{
public:
    virtual ~KRawFileArray() {}

    void Clear() override { m_vecHits.clear(); }
    // A hit that finds no memory is dropped.
    void Add(const tagRawFileHit* pHit) override
    {
        if (!pHit)
            return;
        try
        {
            m_vecHits.push_back(*pHit);
        }
        catch (const std::bad_alloc&)
        {
        }
    }
    int GetCount() override { return static_cast<int>(m_vecHits.size()); }
    int GetAt(int nIndex, tagRawFileHit* pHit) override
    {
        if (!pHit || nIndex < 0 || nIndex >= GetCount())
            return 0;
        *pHit = m_vecHits[static_cast<size_t>(nIndex)];
        return 1;
    }

private:
    std::vector<tagRawFileHit> m_vecHits;
};
