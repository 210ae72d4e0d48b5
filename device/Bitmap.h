// A bit set indexed by 64-bit numbers. Bit n is bit (n mod 8) of
// byte (n div 8); the bits are held in whole 32-bit words.
#pragma once

#include "platform/PlatformTypes.h"

// The largest bit set Create allocates (in bytes); more is refused.
constexpr int KBITMAP_MAX_BYTES = 0x40000000;  // 1 GiB, 2^33 bits

class KBitmap
{
public:
    KBitmap() = default;
    virtual ~KBitmap();
    KBitmap(const KBitmap&) = delete;
    KBitmap& operator=(const KBitmap&) = delete;

    // 0 (previous bits kept) when nBits is 0 or negative as a signed number.
    // Otherwise frees the present bits and allocates ceil(nBits / 32) zeroed
    // words: 1, or 0 with no bits when the allocation fails or would exceed
    // KBITMAP_MAX_BYTES. Never throws.
    int Create(u64 nBits);
    // 0 for an index that is negative (signed) or above the last index.
    int SetBit(u64 nIndex, int bSet);
    // 0 out of range; otherwise the masked byte (nonzero when set).
    int GetBit(u64 nIndex) const;
    int Free();
    u64 GetLastIndex() const { return m_u64LastIndex; }
    int GetByteLength() const { return m_nByteLength; }
    u8* GetData() const { return m_pBits; }
    // Every allocated byte to 0x00 (bClear nonzero) or 0xFF; 0 without bits.
    int Fill(int bClear);
    // Bit count minus the set bits of every allocated word (bits past the last
    // index included); never below 0. 0 without bits.
    u64 CountClearBits() const;

private:
    bool InRange(u64 nIndex) const;

    u8* m_pBits = nullptr;
    int m_nByteLength = 0;
    u64 m_u64LastIndex = 0;
};

// Number of set bits (parallel bit count).
u32 CountBits32(u32 nValue);
