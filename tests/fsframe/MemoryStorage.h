// A result stream over a byte vector for tests: reads hand out what it holds,
// writes fail once a byte limit is reached.
#pragma once

#include "fsframe/StorageManager.h"

#include <algorithm>
#include <cstring>
#include <vector>

class KMemoryStorage : public IStorageManager
{
public:
    KMemoryStorage() = default;
    explicit KMemoryStorage(std::vector<u8> vecData) : m_vecData(std::move(vecData)) {}

    int Read(void* pBuffer, int nCount, int* pnDone) override
    {
        // Cannot wrap: the position moves only over bytes that were there, and writes only append.
        const size_t nLeft = m_vecData.size() - m_nPos;
        const size_t nChunk = std::min(nLeft, static_cast<size_t>(nCount < 0 ? 0 : nCount));
        if (nChunk)
            memcpy(pBuffer, m_vecData.data() + m_nPos, nChunk);
        m_nPos += nChunk;
        *pnDone = static_cast<int>(nChunk);
        // Reaching the end is no failure: the call succeeds with fewer bytes, or 0, in *pnDone.
        return nCount >= 0;
    }

    int Write(const void* pData, int nCount, int* pnDone) override
    {
        // The inner min keeps the difference at 0 when the limit is below the bytes already held.
        const size_t nRoom = m_nWriteLimit - std::min(m_nWriteLimit, m_vecData.size());
        const size_t nChunk = std::min(nRoom, static_cast<size_t>(nCount < 0 ? 0 : nCount));
        const u8* p = static_cast<const u8*>(pData);
        m_vecData.insert(m_vecData.end(), p, p + nChunk);
        *pnDone = static_cast<int>(nChunk);
        // With a limit of 10 and 8 bytes held, a write of 5 stores 2 and returns 0. A negative
        // count stores nothing and fails too.
        return nChunk == static_cast<size_t>(nCount);
    }

    const std::vector<u8>& Data() const { return m_vecData; }
    void SetWriteLimit(size_t nLimit) { m_nWriteLimit = nLimit; }

private:
    std::vector<u8> m_vecData;
    size_t m_nPos = 0;
    size_t m_nWriteLimit = static_cast<size_t>(-1);
};
