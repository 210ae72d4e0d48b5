// Checked access to the attributes of a file record that the record check
// (CheckNtfsFileRecord) and the attribute search (FindNtfsAttribute) have
// placed inside the record: values, run lists, names and attribute-list
// entries, each bounded by the attribute or list it lies in.
#pragma once

#include "device/NtfsLayout.h"
#include "platform/ByteReader.h"

// Attribute-list entry fields.
constexpr size_t NTFS_AL_TYPE = 0;          // u32
constexpr size_t NTFS_AL_LENGTH = 4;        // u16, the whole entry
constexpr size_t NTFS_AL_NAME_LENGTH = 6;   // u8
constexpr size_t NTFS_AL_START_VCN = 8;     // u64
constexpr size_t NTFS_AL_REFERENCE = 16;    // u64 file reference of the segment
constexpr size_t NTFS_AL_HEADER = 26;

// File-name flags of $FILE_NAME + 0x38 that the reader maps to attributes.
constexpr u32 NTFS_FN_FLAG_DIRECTORY = 0x10000000;
constexpr u32 NTFS_FN_FLAG_ENCRYPTED = 0x4000;
constexpr u32 NTFS_FN_FLAG_COMPRESSED = 0x800;

// The attribute at pAttr, whose u32 length FindNtfsAttribute has bounded.
inline KByteReader NtfsAttribute(const u8* pAttr)
{
    return pAttr ? KByteReader(pAttr, LoadLE32(pAttr + NTFS_ATTR_LENGTH)) : KByteReader();
}

inline bool NtfsIsNonResident(const u8* pAttr)
{
    return NtfsAttribute(pAttr).U8Or(NTFS_ATTR_NON_RESIDENT) != 0;
}

inline u8 NtfsAttributeNameLength(const u8* pAttr)
{
    return NtfsAttribute(pAttr).U8Or(NTFS_ATTR_NAME_LENGTH);
}

// The value of a resident attribute; false when not resident, no value or outside.
inline bool NtfsResidentValue(const u8* pAttr, const u8** ppValue, u32* pnLength)
{
    const KByteReader attr = NtfsAttribute(pAttr);
    if (!attr.Size() || attr.U8Or(NTFS_ATTR_NON_RESIDENT))
        return false;
    u32 nLength;
    u16 nOffset;
    if (!attr.U32(NTFS_ATTR_VALUE_LENGTH, &nLength) || !attr.U16(NTFS_ATTR_VALUE_OFFSET, &nOffset) || nOffset == 0 ||
        !attr.Has(nOffset, nLength))
        return false;
    *ppValue = attr.Data() + nOffset;
    *pnLength = nLength;
    return true;
}

// The mapping pairs of a non-resident attribute, from their offset to the
// attribute's end; false when resident or the offset lies outside.
inline bool NtfsMappingPairs(const u8* pAttr, const u8** ppPairs, int* pnBytes)
{
    const KByteReader attr = NtfsAttribute(pAttr);
    if (!attr.Size() || !attr.U8Or(NTFS_ATTR_NON_RESIDENT))
        return false;
    u16 nOffset;
    if (!attr.U16(NTFS_ATTR_MAPPING_OFFSET, &nOffset) || nOffset == 0 || nOffset >= attr.Size())
        return false;
    *ppPairs = attr.Data() + nOffset;
    *pnBytes = static_cast<int>(attr.Size() - nOffset);
    return true;
}

// A $FILE_NAME value whose name lies inside it.
inline bool NtfsFileNameFits(const u8* pValue, u32 nLength)
{
    const KByteReader value(pValue, nLength);
    u8 nChars;
    return value.U8(NTFS_FN_NAME_LENGTH, &nChars) && value.Has(NTFS_FN_NAME, 2u * nChars);
}
