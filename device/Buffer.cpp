/*
 * Owns one block of bytes at a time and picks both the form of allocation and the matching release
 * from the size alone.
 */
#include "device/Buffer.h"

#include <cstddef>
#include <new>

namespace
{
// The alignment follows from the size alone, so Free knows how to release.
bool IsPageAligned(int nSize)
{
    return nSize >= KBUFFER_PAGE_BYTES;
}

constexpr std::align_val_t PAGE_ALIGNMENT{static_cast<size_t>(KBUFFER_PAGE_BYTES)};
}  // namespace

KBuffer::~KBuffer()
{
    Free();
}

u8* KBuffer::Alloc(int nSize)
{
    // Comes before the size check, so a refused size also leaves the buffer empty.
    Free();
    if (nSize <= 0 || nSize > KBUFFER_MAX_SIZE)
        return nullptr;
    const size_t nBytes = static_cast<size_t>(nSize);
    m_pData = static_cast<u8*>(IsPageAligned(nSize) ? ::operator new[](nBytes, PAGE_ALIGNMENT, std::nothrow)
                                                    : ::operator new[](nBytes, std::nothrow));
    if (m_pData)
        m_nSize = nSize;
    return m_pData;
}

void KBuffer::Free()
{
    // Aligned memory must go back through the aligned delete: 4,096 bytes do, 4,095 do not. An
    // empty buffer deletes null, which does nothing.
    if (IsPageAligned(m_nSize))
        ::operator delete[](m_pData, PAGE_ALIGNMENT);
    else
        ::operator delete[](m_pData);
    m_pData = nullptr;
    m_nSize = 0;
}

u8* KBuffer::GetData() const
{
    return m_pData;
}

u8* KBuffer::At(int nPos) const
{
    return m_pData + nPos;
}

void KBuffer::SetByte(int nPos, u8 byValue)
{
    if (nPos >= 0 && nPos < m_nSize)
        m_pData[nPos] = byValue;
}

int KBuffer::GetSize() const
{
    return m_nSize;
}
