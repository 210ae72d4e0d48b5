// Hand-made NTFS file records for tests of cases no formatting tool writes:
// names in chosen namespaces, attributes in extension records, flags.
#pragma once

#include "device/NtfsLayout.h"
#include "platform/ByteReader.h"

#include <string>
#include <vector>

class KRecordBuilder
{
public:
    static constexpr size_t RECORD_BYTES = 1024;

    KRecordBuilder(u32 nNumber, u16 wFlags = NTFS_RECORD_IN_USE, u64 u64Base = 0) : m_record(RECORD_BYTES, 0)
    {
        memcpy(m_record.data(), "FILE", 4);
        StoreLE16(&m_record[NTFS_REC_USA_OFFSET], 0x30);
        StoreLE16(&m_record[NTFS_REC_USA_COUNT], 3);
        StoreLE16(&m_record[NTFS_REC_SEQUENCE], 1);
        StoreLE16(&m_record[NTFS_REC_LINK_COUNT], 1);
        StoreLE16(&m_record[NTFS_REC_FIRST_ATTR], 0x38);
        StoreLE16(&m_record[NTFS_REC_FLAGS], wFlags);
        StoreLE32(&m_record[NTFS_REC_BYTES_ALLOCATED], RECORD_BYTES);
        StoreLE64(&m_record[NTFS_REC_BASE_RECORD], u64Base);
        StoreLE32(&m_record[NTFS_REC_NUMBER], nNumber);
        m_nEnd = 0x38;
    }

    KRecordBuilder& Resident(u32 nType, const std::vector<u8>& value, u16 wFlags = 0)
    {
        const size_t nLength = (24 + value.size() + 7) / 8 * 8;
        u8* p = Reserve(nLength);
        StoreLE32(p + NTFS_ATTR_TYPE, nType);
        StoreLE32(p + NTFS_ATTR_LENGTH, static_cast<u32>(nLength));
        StoreLE16(p + NTFS_ATTR_FLAGS, wFlags);
        StoreLE16(p + NTFS_ATTR_ID, m_nId++);
        StoreLE32(p + NTFS_ATTR_VALUE_LENGTH, static_cast<u32>(value.size()));
        StoreLE16(p + NTFS_ATTR_VALUE_OFFSET, 24);
        memcpy(p + 24, value.data(), value.size());
        return *this;
    }

    KRecordBuilder& NonResident(u32 nType, const std::vector<u8>& pairs, u64 u64DataSize, u64 u64FirstVcn = 0,
                                u16 wFlags = 0, u16 nUnit = 0, u64 u64Initialized = ~0ull)
    {
        const size_t nLength = (64 + pairs.size() + 1 + 7) / 8 * 8;
        u8* p = Reserve(nLength);
        StoreLE32(p + NTFS_ATTR_TYPE, nType);
        StoreLE32(p + NTFS_ATTR_LENGTH, static_cast<u32>(nLength));
        p[NTFS_ATTR_NON_RESIDENT] = 1;
        StoreLE16(p + NTFS_ATTR_FLAGS, wFlags);
        StoreLE16(p + NTFS_ATTR_ID, m_nId++);
        StoreLE64(p + NTFS_ATTR_FIRST_VCN, u64FirstVcn);
        StoreLE16(p + NTFS_ATTR_MAPPING_OFFSET, 64);
        StoreLE16(p + NTFS_ATTR_COMPRESSION_UNIT, nUnit);
        StoreLE64(p + NTFS_ATTR_ALLOCATED_SIZE, u64DataSize);
        StoreLE64(p + NTFS_ATTR_DATA_SIZE, u64DataSize);
        StoreLE64(p + NTFS_ATTR_INITIALIZED_SIZE, u64Initialized == ~0ull ? u64DataSize : u64Initialized);
        memcpy(p + 64, pairs.data(), pairs.size());
        return *this;
    }

    // The record with its end marker and update sequence applied, as on disk.
    std::vector<u8> Bytes() const
    {
        std::vector<u8> r = m_record;
        StoreLE32(&r[m_nEnd], NTFS_ATTR_END);
        StoreLE32(&r[NTFS_REC_BYTES_IN_USE], static_cast<u32>(m_nEnd + 8));
        const u16 nUsn = 7;
        StoreLE16(&r[0x30], nUsn);
        for (int i = 0; i < 2; ++i)
        {
            memcpy(&r[0x32 + 2 * i], &r[510 + 512 * i], 2);
            StoreLE16(&r[510 + 512 * i], nUsn);
        }
        return r;
    }

private:
    u8* Reserve(size_t nLength)
    {
        u8* p = &m_record[m_nEnd];
        m_nEnd += nLength;
        return p;
    }

    std::vector<u8> m_record;
    size_t m_nEnd;
    u16 m_nId = 0;
};

// A $FILE_NAME value.
inline std::vector<u8> FileNameValue(const std::u16string& strName, u8 byNamespace, u64 u64Parent = 5,
                                     u32 nFlags = 0x20, u64 u64Size = 0)
{
    std::vector<u8> v(NTFS_FN_NAME + 2 * strName.size(), 0);
    StoreLE64(&v[NTFS_FN_PARENT], u64Parent | (1ull << 48));
    StoreLE64(&v[NTFS_FN_CREATION], 130000000000000000ull);
    StoreLE64(&v[NTFS_FN_MODIFICATION], 130000000000000000ull);
    StoreLE64(&v[NTFS_FN_DATA_SIZE], u64Size);
    StoreLE32(&v[NTFS_FN_ATTRIBUTES], nFlags);
    v[NTFS_FN_NAME_LENGTH] = static_cast<u8>(strName.size());
    v[NTFS_FN_NAMESPACE] = byNamespace;
    for (size_t i = 0; i < strName.size(); ++i)
        StoreLE16(&v[NTFS_FN_NAME + 2 * i], strName[i]);
    return v;
}

// One attribute-list entry of 32 bytes.
inline std::vector<u8> ListEntry(u32 nType, u64 u64Segment, u64 u64StartVcn = 0, u8 nNameLength = 0)
{
    std::vector<u8> v(32, 0);
    StoreLE32(&v[0], nType);
    StoreLE16(&v[4], 32);
    v[6] = nNameLength;
    v[7] = 26;
    StoreLE64(&v[8], u64StartVcn);
    StoreLE64(&v[16], u64Segment | (1ull << 48));
    return v;
}

inline std::vector<u8> Join(std::initializer_list<std::vector<u8>> parts)
{
    std::vector<u8> v;
    for (const auto& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}
