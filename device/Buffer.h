// An owned byte buffer. Data is null exactly when the size is 0.
#pragma once

#include "platform/PlatformTypes.h"

// The largest buffer Alloc hands out; anything above is refused like a failed
// allocation, so a size a disk field controls can never ask for gigabytes.
constexpr int KBUFFER_MAX_SIZE = 0x40000000;  // 1 GiB
// Buffers of this size or more start on a page boundary: the kernel copies
// page-cache data into a page-aligned buffer about twice as fast as into one
// that starts 16 bytes past a boundary, as plain new gives for large sizes.
constexpr int KBUFFER_PAGE_BYTES = 4096;

class KBuffer
{
public:
    KBuffer() = default;
    virtual ~KBuffer();
    KBuffer(const KBuffer&) = delete;
    KBuffer& operator=(const KBuffer&) = delete;

    // Frees the present bytes and allocates nSize uninitialised bytes, page-
    // aligned from KBUFFER_PAGE_BYTES on. Null (and an empty buffer) on
    // allocation failure or for a size below 1 or above KBUFFER_MAX_SIZE;
    // never throws.
    virtual u8* Alloc(int nSize);
    virtual void Free();
    virtual u8* GetData() const;
    // data + nPos without a range check; callers keep to GetSize().
    virtual u8* At(int nPos) const;
    // Stores byValue only when 0 <= nPos < size.
    virtual void SetByte(int nPos, u8 byValue);
    virtual int GetSize() const;

private:
    u8* m_pData = nullptr;
    int m_nSize = 0;
};
