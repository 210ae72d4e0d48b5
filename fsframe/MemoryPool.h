// An arena of fixed-size elements handed out from large blocks. Elements never
// move and are freed only all at once, so adding a record costs a pointer bump
// and clearing millions of records costs a few frees.
#pragma once

#include "platform/PlatformTypes.h"

#include <cstddef>
#include <vector>

class KMemoryPool
{
public:
    // No block is allocated until the first Alloc or AddBlock.
    KMemoryPool(int nElementSize, int nElementsPerBlock);
    virtual ~KMemoryPool();

    KMemoryPool(const KMemoryPool&) = delete;
    KMemoryPool& operator=(const KMemoryPool&) = delete;

    // nCount consecutive elements from the last block; a new block is added
    // first when the last one has fewer left. Null when nCount is not between 1
    // and the elements per block, or when a block cannot be allocated.
    void* Alloc(int nCount);
    // Allocates one more block and makes it the last (used = 0); 0 on failure.
    int AddBlock();
    // Frees every block; used = 0.
    void FreeAll();

    // Changing a setting frees every block.
    void SetElementSize(int nElementSize);
    void SetElementsPerBlock(int nElementsPerBlock);
    int GetElementSize() const { return m_nElementSize; }
    int GetElementsPerBlock() const { return m_nElementsPerBlock; }
    // Elements handed out from the last block.
    int GetUsed() const { return m_nUsed; }
    // Clamped to 0 .. elements per block, so later requests stay inside the block.
    void SetUsed(int nUsed);
    // 0 when there is no block.
    int GetFreeInLastBlock() const;
    const std::vector<u8*>& GetBlocks() const { return m_vecBlocks; }
    // 1 when p lies inside one of the blocks, else 0 (also for null).
    int Contains(const void* p) const;

private:
    size_t BlockBytes() const;

    int m_nElementSize;
    int m_nElementsPerBlock;
    int m_nUsed = 0;
    std::vector<u8*> m_vecBlocks;
};
