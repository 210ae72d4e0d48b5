#include "device/Buffer.h"

#include <cstddef>
#include <new>

KBuffer::~KBuffer()
{
    Free();
}

u8* KBuffer::Alloc(int nSize)
{
    Free();
    if (nSize <= 0 || nSize > KBUFFER_MAX_SIZE)
        return nullptr;
    m_pData = new (std::nothrow) u8[static_cast<size_t>(nSize)];
    if (m_pData)
        m_nSize = nSize;
    return m_pData;
}

void KBuffer::Free()
{
    delete[] m_pData;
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
