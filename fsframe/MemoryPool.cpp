#include "fsframe/MemoryPool.h"

#include <cstdlib>
#include <new>

KMemoryPool::KMemoryPool(int nElementSize, int nElementsPerBlock)
    : m_nElementSize(nElementSize), m_nElementsPerBlock(nElementsPerBlock)
{
}

KMemoryPool::~KMemoryPool()
{
    FreeAll();
}

size_t KMemoryPool::BlockBytes() const
{
    if (m_nElementSize <= 0 || m_nElementsPerBlock <= 0)
        return 0;
    return static_cast<size_t>(m_nElementSize) * static_cast<size_t>(m_nElementsPerBlock);
}

void* KMemoryPool::Alloc(int nCount)
{
    if (nCount <= 0 || nCount > m_nElementsPerBlock)
        return nullptr;
    if (GetFreeInLastBlock() < nCount && !AddBlock())
        return nullptr;
    u8* p = m_vecBlocks.back() + static_cast<size_t>(m_nUsed) * static_cast<size_t>(m_nElementSize);
    m_nUsed += nCount;
    return p;
}

int KMemoryPool::AddBlock()
{
    const size_t nBytes = BlockBytes();
    if (!nBytes)
        return 0;
    u8* pBlock = static_cast<u8*>(malloc(nBytes));
    if (!pBlock)
        return 0;
    try
    {
        m_vecBlocks.push_back(pBlock);
    }
    catch (const std::bad_alloc&)
    {
        free(pBlock);
        return 0;
    }
    m_nUsed = 0;
    return 1;
}

void KMemoryPool::FreeAll()
{
    for (u8* pBlock : m_vecBlocks)
        free(pBlock);
    m_vecBlocks.clear();
    m_vecBlocks.shrink_to_fit();
    m_nUsed = 0;
}

void KMemoryPool::SetElementSize(int nElementSize)
{
    FreeAll();
    m_nElementSize = nElementSize;
}

void KMemoryPool::SetElementsPerBlock(int nElementsPerBlock)
{
    FreeAll();
    m_nElementsPerBlock = nElementsPerBlock;
}

void KMemoryPool::SetUsed(int nUsed)
{
    if (nUsed < 0)
        nUsed = 0;
    if (nUsed > m_nElementsPerBlock)
        nUsed = m_nElementsPerBlock;
    m_nUsed = nUsed;
}

int KMemoryPool::GetFreeInLastBlock() const
{
    if (m_vecBlocks.empty())
        return 0;
    return m_nElementsPerBlock - m_nUsed;
}

int KMemoryPool::Contains(const void* p) const
{
    if (!p)
        return 0;
    const size_t nBytes = BlockBytes();
    const uintptr_t nAddress = reinterpret_cast<uintptr_t>(p);
    for (const u8* pBlock : m_vecBlocks)
    {
        const uintptr_t nStart = reinterpret_cast<uintptr_t>(pBlock);
        if (nAddress >= nStart && nAddress - nStart < nBytes)
            return 1;
    }
    return 0;
}
