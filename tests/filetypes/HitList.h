// The hit list a file type fills, as the file-type tests and fuzz target
// read it: every hit kept in order.
#pragma once

#include "filetypes/RawFileType.h"

#include <cstddef>
#include <vector>

class KHits : public IRawFileArray
{
public:
    void Clear() override { vecHits.clear(); }
    void Add(const tagRawFileHit* pHit) override { vecHits.push_back(*pHit); }
    int GetCount() override { return static_cast<int>(vecHits.size()); }
    int GetAt(int nIndex, tagRawFileHit* pHit) override
    {
        if (nIndex < 0 || nIndex >= GetCount())
            return 0;
        *pHit = vecHits[static_cast<size_t>(nIndex)];
        return 1;
    }
    std::vector<tagRawFileHit> vecHits;
};
