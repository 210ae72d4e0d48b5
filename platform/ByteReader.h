// Checked little- and big-endian field reads over a byte buffer. Every read
// says whether the field lay inside the buffer; a field that does not is never
// touched, so parsers of on-disk structures cannot read past what they hold.
#pragma once

#include "platform/PlatformTypes.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <span>

// The unchecked loads below copy bytes straight into integers.
static_assert(std::endian::native == std::endian::little, "the engine runs on little-endian machines only");

class KByteReader
{
public:
    KByteReader() = default;
    KByteReader(const void* pData, size_t nSize) : m_span(static_cast<const u8*>(pData), pData ? nSize : 0) {}
    explicit KByteReader(std::span<const u8> span) : m_span(span) {}

    size_t Size() const { return m_span.size(); }
    const u8* Data() const { return m_span.data(); }

    // True when nLength bytes at nOffset lie inside the buffer (no overflow).
    bool Has(size_t nOffset, size_t nLength) const
    {
        return nOffset <= m_span.size() && nLength <= m_span.size() - nOffset;
    }

    bool U8(size_t nOffset, u8* pOut) const { return Get<u8, false>(nOffset, pOut); }
    bool U16(size_t nOffset, u16* pOut) const { return Get<u16, false>(nOffset, pOut); }
    bool U32(size_t nOffset, u32* pOut) const { return Get<u32, false>(nOffset, pOut); }
    bool U64(size_t nOffset, u64* pOut) const { return Get<u64, false>(nOffset, pOut); }
    bool U16BE(size_t nOffset, u16* pOut) const { return Get<u16, true>(nOffset, pOut); }
    bool U32BE(size_t nOffset, u32* pOut) const { return Get<u32, true>(nOffset, pOut); }
    bool U64BE(size_t nOffset, u64* pOut) const { return Get<u64, true>(nOffset, pOut); }

    // The field or a default when it lies outside the buffer.
    u8 U8Or(size_t nOffset, u8 nDefault = 0) const { return Or<u8, false>(nOffset, nDefault); }
    u16 U16Or(size_t nOffset, u16 nDefault = 0) const { return Or<u16, false>(nOffset, nDefault); }
    u32 U32Or(size_t nOffset, u32 nDefault = 0) const { return Or<u32, false>(nOffset, nDefault); }
    u64 U64Or(size_t nOffset, u64 nDefault = 0) const { return Or<u64, false>(nOffset, nDefault); }
    u16 U16BEOr(size_t nOffset, u16 nDefault = 0) const { return Or<u16, true>(nOffset, nDefault); }
    u32 U32BEOr(size_t nOffset, u32 nDefault = 0) const { return Or<u32, true>(nOffset, nDefault); }
    u64 U64BEOr(size_t nOffset, u64 nDefault = 0) const { return Or<u64, true>(nOffset, nDefault); }

    // Copies nLength bytes at nOffset; false (and nothing copied) when outside.
    bool Bytes(size_t nOffset, void* pOut, size_t nLength) const
    {
        if (!Has(nOffset, nLength))
            return false;
        if (nLength)
            memcpy(pOut, m_span.data() + nOffset, nLength);
        return true;
    }

    // True when the bytes at nOffset equal the nLength bytes of pExpected.
    bool Equals(size_t nOffset, const void* pExpected, size_t nLength) const
    {
        return Has(nOffset, nLength) && memcmp(m_span.data() + nOffset, pExpected, nLength) == 0;
    }

    // The sub-buffer of nLength bytes at nOffset; empty when outside.
    KByteReader Sub(size_t nOffset, size_t nLength) const
    {
        return Has(nOffset, nLength) ? KByteReader(m_span.subspan(nOffset, nLength)) : KByteReader();
    }

private:
    template <typename T, bool bBigEndian>
    bool Get(size_t nOffset, T* pOut) const
    {
        if (!Has(nOffset, sizeof(T)))
            return false;
        T v = 0;
        const u8* p = m_span.data() + nOffset;
        for (size_t i = 0; i < sizeof(T); ++i)
        {
            const size_t shift = bBigEndian ? (sizeof(T) - 1 - i) * 8 : i * 8;
            v = static_cast<T>(v | (static_cast<T>(p[i]) << shift));
        }
        *pOut = v;
        return true;
    }

    template <typename T, bool bBigEndian>
    T Or(size_t nOffset, T nDefault) const
    {
        T v;
        return Get<T, bBigEndian>(nOffset, &v) ? v : nDefault;
    }

    std::span<const u8> m_span;
};

// Unchecked reads and writes of a field the caller has already bounded.
inline u16 LoadLE16(const void* p) { u16 v; memcpy(&v, p, 2); return v; }
inline u32 LoadLE32(const void* p) { u32 v; memcpy(&v, p, 4); return v; }
inline u64 LoadLE64(const void* p) { u64 v; memcpy(&v, p, 8); return v; }
inline u16 LoadBE16(const void* p) { return __builtin_bswap16(LoadLE16(p)); }
inline u32 LoadBE32(const void* p) { return __builtin_bswap32(LoadLE32(p)); }
inline u64 LoadBE64(const void* p) { return __builtin_bswap64(LoadLE64(p)); }
inline u32 LoadBE24(const void* p)
{
    const u8* b = static_cast<const u8*>(p);
    return (u32(b[0]) << 16) | (u32(b[1]) << 8) | b[2];
}
inline void StoreLE16(void* p, u16 v) { memcpy(p, &v, 2); }
inline void StoreLE32(void* p, u32 v) { memcpy(p, &v, 4); }
inline void StoreLE64(void* p, u64 v) { memcpy(p, &v, 8); }
inline void StoreBE16(void* p, u16 v) { v = __builtin_bswap16(v); memcpy(p, &v, 2); }
inline void StoreBE32(void* p, u32 v) { v = __builtin_bswap32(v); memcpy(p, &v, 4); }
inline void StoreBE64(void* p, u64 v) { v = __builtin_bswap64(v); memcpy(p, &v, 8); }
