#include "device/Bitmap.h"

#include <cstring>
#include <new>

KBitmap::~KBitmap()
{
    Free();
}

int KBitmap::Create(u64 nBits)
{
    if (static_cast<i64>(nBits) <= 0)
        return 0;
    Free();
    const u64 u64Words = nBits / 32 + (nBits % 32 ? 1 : 0);
    if (u64Words > static_cast<u64>(KBITMAP_MAX_BYTES) / 4)
        return 0;
    const size_t nBytes = static_cast<size_t>(u64Words * 4);
    m_pBits = new (std::nothrow) u8[nBytes];
    if (!m_pBits)
        return 0;
    memset(m_pBits, 0, nBytes);
    m_nByteLength = static_cast<int>(nBytes);
    m_u64LastIndex = nBits - 1;
    return 1;
}

bool KBitmap::InRange(u64 nIndex) const
{
    return m_pBits && static_cast<i64>(nIndex) >= 0 && nIndex <= m_u64LastIndex;
}

int KBitmap::SetBit(u64 nIndex, int bSet)
{
    if (!InRange(nIndex))
        return 0;
    const u8 mask = static_cast<u8>(1u << (nIndex % 8));
    if (bSet)
        m_pBits[nIndex / 8] |= mask;
    else
        m_pBits[nIndex / 8] &= static_cast<u8>(~mask);
    return 1;
}

int KBitmap::GetBit(u64 nIndex) const
{
    if (!InRange(nIndex))
        return 0;
    return m_pBits[nIndex / 8] & (1u << (nIndex % 8));
}

int KBitmap::Free()
{
    delete[] m_pBits;
    m_pBits = nullptr;
    m_nByteLength = 0;
    m_u64LastIndex = 0;
    return 1;
}

int KBitmap::Fill(int bClear)
{
    if (!m_pBits)
        return 0;
    memset(m_pBits, bClear ? 0x00 : 0xFF, static_cast<size_t>(m_nByteLength));
    return 1;
}

u64 KBitmap::CountClearBits() const
{
    if (!m_pBits)
        return 0;
    u64 u64Clear = m_u64LastIndex + 1;
    const int nWords = m_nByteLength / 4;
    for (int i = 0; i < nWords; ++i)
    {
        u32 nWord;
        memcpy(&nWord, m_pBits + 4 * i, 4);
        const u32 nSet = nWord == 0 ? 0 : nWord == 0xFFFFFFFFu ? 32 : CountBits32(nWord);
        u64Clear = nSet >= u64Clear ? 0 : u64Clear - nSet;
    }
    return u64Clear;
}

u32 CountBits32(u32 n)
{
    n = n - ((n >> 1) & 0x55555555u);
    n = (n & 0x33333333u) + ((n >> 2) & 0x33333333u);
    n = (n + (n >> 4)) & 0x0F0F0F0Fu;
    return (n * 0x01010101u) >> 24;
}
