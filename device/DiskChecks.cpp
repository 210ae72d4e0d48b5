#include "device/DiskChecks.h"

#include "platform/ByteReader.h"

#include <cstdint>
#include <cstring>

namespace
{
// Boot sector: file-system type texts.
constexpr size_t BOOT_SECTOR_BYTES = 512;
constexpr size_t BOOT_FAT16_TYPE = 54;  // 8 bytes, FAT12/FAT16 "FATxx   "
constexpr size_t BOOT_FAT32_TYPE = 82;  // 8 bytes, "FAT32   "
constexpr size_t BOOT_OEM_ID = 3;       // 8 bytes, "NTFS    "

// NTFS file record header.
constexpr u32 FILE_SIGNATURE = 0x454C4946;  // "FILE"
constexpr size_t REC_SIGNATURE = 0;         // u32
constexpr size_t REC_USA_OFFSET = 4;        // u16 update sequence offset
constexpr size_t REC_USA_COUNT = 6;         // u16 update sequence count
constexpr size_t REC_FIRST_ATTR = 20;       // u16 offset of the first attribute
constexpr size_t REC_BYTES_IN_USE = 24;     // u32
constexpr size_t REC_BYTES_ALLOCATED = 28;  // u32, the record size
constexpr size_t REC_HEADER_BYTES = 32;
constexpr u32 MAX_USA_COUNT = 16;
constexpr u32 MAX_RECORD_BYTES = 8192;
constexpr u32 MIN_USA_OFFSET = 42;
constexpr u32 MAX_USA_OFFSET = 256;
constexpr size_t SECTOR = 512;
constexpr size_t SECTOR_CHECK = 510;  // the last two bytes of a sector

// NTFS attribute header.
constexpr size_t ATTR_TYPE = 0;               // u32
constexpr size_t ATTR_LENGTH = 4;             // u32
constexpr size_t ATTR_NON_RESIDENT = 8;       // u8
constexpr size_t ATTR_NAME_LENGTH = 9;        // u8, characters
constexpr size_t ATTR_NAME_OFFSET = 10;       // u16
constexpr size_t ATTR_VALUE_LENGTH = 16;      // u32, resident
constexpr size_t ATTR_VALUE_OFFSET = 20;      // u16, resident
constexpr size_t ATTR_MAPPING_OFFSET = 32;    // u16, non-resident
constexpr size_t ATTR_COMMON_HEADER = 16;     // type to attribute id
constexpr size_t ATTR_RESIDENT_HEADER = 24;   // through the value offset
// $FILE_NAME value.
constexpr size_t FN_NAME_LENGTH = 64;  // u8, characters
constexpr size_t FN_NAME = 66;         // UTF-16

// FAT directory entry.
constexpr size_t FAT_ENTRY_BYTES = 32;
constexpr size_t FAT_NAME_BYTES = 11;
constexpr size_t DIR_ATTR = 11;
constexpr size_t DIR_CTIME = 14;
constexpr size_t DIR_CDATE = 16;
constexpr size_t DIR_CLUSTER_HIGH = 20;
constexpr size_t DIR_WTIME = 22;
constexpr size_t DIR_WDATE = 24;
constexpr size_t DIR_CLUSTER_LOW = 26;
constexpr size_t DIR_SIZE = 28;
constexpr u8 FAT_ATTR_LFN = 0x0F;
constexpr u8 FAT_ATTR_VOLUME = 0x08;
constexpr u8 FAT_ATTR_RESERVED6 = 0x40;
constexpr u8 FAT_DELETED = 0xE5;

bool IsForbiddenNameChar(u32 c)
{
    return c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' ||
           c == '|';
}

// The header fields of a file record and their step-2 checks.
struct RecordHeader
{
    u32 nUsaOffset;
    u32 nUsaCount;
    u32 nFirstAttr;
    u32 nBytesInUse;
    u32 nBytesAllocated;
};

bool ReadRecordHeader(const KByteReader& rec, RecordHeader* pHeader)
{
    if (rec.Size() < REC_HEADER_BYTES || rec.U32Or(REC_SIGNATURE) != FILE_SIGNATURE)
        return false;
    RecordHeader h;
    h.nUsaOffset = rec.U16Or(REC_USA_OFFSET);
    h.nUsaCount = rec.U16Or(REC_USA_COUNT);
    h.nFirstAttr = rec.U16Or(REC_FIRST_ATTR);
    h.nBytesInUse = rec.U32Or(REC_BYTES_IN_USE);
    h.nBytesAllocated = rec.U32Or(REC_BYTES_ALLOCATED);
    if (h.nUsaCount > MAX_USA_COUNT || h.nBytesAllocated > MAX_RECORD_BYTES || h.nBytesInUse > h.nBytesAllocated)
        return false;
    if (static_cast<u16>(h.nUsaCount - 1) != static_cast<u16>(h.nBytesAllocated / SECTOR))
        return false;
    if (h.nUsaOffset < MIN_USA_OFFSET || h.nUsaOffset > MAX_USA_OFFSET)
        return false;
    // The array (number and entries) inside the record and the first sector.
    const u32 nUsaEnd = h.nUsaOffset + 2 * h.nUsaCount;
    if (nUsaEnd > h.nBytesAllocated || nUsaEnd > SECTOR_CHECK)
        return false;
    *pHeader = h;
    return true;
}

// The mapping pairs of a non-resident $DATA: field sizes at most 4 bytes and
// the runs inside the attribute.
bool CheckRunList(const KByteReader& attr, u32 nMappingOffset)
{
    const u64 nLimit = attr.Size() - nMappingOffset;  // caller: nMappingOffset < size
    u64 nTotal = 0;
    for (;;)
    {
        const u8 nHeader = attr.U8Or(nMappingOffset + nTotal);
        if (nHeader == 0)
            return true;
        const u32 nOffsetSize = nHeader >> 4;
        const u32 nLengthSize = nHeader & 0x0F;
        if (nHeader >= 0x80 || nOffsetSize > 4 || nLengthSize > 4)
            return false;
        nTotal += 1 + nOffsetSize + nLengthSize;
        if (nTotal >= nLimit)
            return false;
    }
}

bool CheckFileNameValue(const KByteReader& value)
{
    u8 nNameLength;
    if (!value.U8(FN_NAME_LENGTH, &nNameLength))
        return false;
    const KByteReader name = value.Sub(FN_NAME, 2u * nNameLength);
    if (name.Size() != 2u * nNameLength)
        return false;
    for (u32 i = 0; i < nNameLength; ++i)
    {
        const u16 c = name.U16Or(2 * i);
        if (c == 0)
            break;
        if (IsForbiddenNameChar(c))
            return false;
    }
    return true;
}

// One attribute of the full check, lying at [0, attr.Size()) of the record.
bool CheckAttribute(const KByteReader& attr, u32 nType, u64 nAttrEnd, u32 nBytesInUse)
{
    u8 nNonResident;
    if (!attr.U8(ATTR_NON_RESIDENT, &nNonResident))
        return false;
    if (nNonResident)
    {
        u16 nMappingOffset;
        if (!attr.U16(ATTR_MAPPING_OFFSET, &nMappingOffset) || nMappingOffset >= attr.Size())
            return false;
        if (nAttrEnd > nBytesInUse)
            return false;
        return nType != NTFS_ATTR_DATA || CheckRunList(attr, nMappingOffset);
    }
    u32 nValueLength;
    u16 nValueOffset;
    if (!attr.U32(ATTR_VALUE_LENGTH, &nValueLength) || !attr.U16(ATTR_VALUE_OFFSET, &nValueOffset))
        return false;
    if (static_cast<u64>(nValueOffset) + nValueLength > attr.Size())
        return false;
    if (nType == NTFS_ATTR_FILE_NAME)
        return CheckFileNameValue(attr.Sub(nValueOffset, nValueLength));
    return true;
}
}  // namespace

int GetBootSectorType(const u8* pSector, size_t nBytes)
{
    if (!pSector || nBytes < BOOT_SECTOR_BYTES)
        return PT_UNKNOWN;
    const KByteReader boot(pSector, BOOT_SECTOR_BYTES);
    if (boot.Equals(BOOT_FAT16_TYPE, "FAT12   ", 8))
        return PT_FAT12;
    if (boot.Equals(BOOT_FAT16_TYPE, "FAT16   ", 8))
        return PT_FAT16;
    if (boot.Equals(BOOT_FAT32_TYPE, "FAT32   ", 8))
        return PT_FAT32;
    if (boot.Equals(BOOT_OEM_ID, "NTFS    ", 8))
        return PT_NTFS;
    return PT_UNKNOWN;
}

int NtfsApplyFixups(u8* pRecord, int nBytes)
{
    if (!pRecord || nBytes < static_cast<int>(REC_USA_COUNT + 2))
        return 0;
    const KByteReader rec(pRecord, static_cast<size_t>(nBytes));
    const u32 nUsaOffset = rec.U16Or(REC_USA_OFFSET);
    const u32 nUsaCount = rec.U16Or(REC_USA_COUNT);
    if (nUsaCount == 0)
        return 0;
    const u64 nSectors = nUsaCount - 1;
    if (static_cast<u64>(nBytes) < nSectors * SECTOR)
        return 0;
    const u64 nUsaEnd = static_cast<u64>(nUsaOffset) + 2 * nUsaCount;
    if (nUsaEnd > SECTOR_CHECK || nUsaEnd > static_cast<u64>(nBytes))
        return 0;
    for (u64 i = 0; i < nSectors; ++i)
        memcpy(pRecord + SECTOR_CHECK + SECTOR * i, pRecord + nUsaOffset + 2 + 2 * i, 2);
    return 1;
}

int CheckNtfsFileRecord(u8* pRecord, u32 nBytes, int bHeaderOnly)
{
    if (!pRecord)
        return 0;
    const KByteReader rec(pRecord, nBytes);
    RecordHeader h;
    if (!ReadRecordHeader(rec, &h))
        return 0;

    // Every sector tail (of the record and of what was read) holds the number.
    const u16 nUsn = rec.U16Or(h.nUsaOffset);
    for (u32 i = 0; i + 1 < h.nUsaCount && i < nBytes / SECTOR; ++i)
    {
        if (rec.U16Or(SECTOR_CHECK + SECTOR * i, static_cast<u16>(~nUsn)) != nUsn)
            return 0;
    }
    if (nBytes < h.nBytesAllocated)
        return 0;
    if (bHeaderOnly)
        return 1;

    if (!NtfsApplyFixups(pRecord, static_cast<int>(nBytes)))
        return 0;
    const u32 nLimit = h.nBytesAllocated;  // nBytes >= bytes allocated
    u32 nOffset = h.nFirstAttr;
    while (nOffset < nLimit)
    {
        u32 nType;
        if (!rec.U32(nOffset + ATTR_TYPE, &nType))
            return 0;
        if (nType == NTFS_ATTR_END)
            break;
        u32 nLength;
        if (!rec.U32(nOffset + ATTR_LENGTH, &nLength))
            return 0;
        const u64 nEnd = static_cast<u64>(nOffset) + nLength;
        if (nLength < ATTR_COMMON_HEADER || nEnd > nLimit)
            return 0;
        if (!CheckAttribute(rec.Sub(nOffset, nLength), nType, nEnd, h.nBytesInUse))
            return 0;
        nOffset = static_cast<u32>(nEnd);
    }
    return 1;
}

const u8* FindNtfsAttribute(const u8* pRecord, u32 nType, int nNth, int nRecordBytes)
{
    if (!pRecord || nRecordBytes <= 0 || nNth < 0)
        return nullptr;
    const KByteReader rec(pRecord, static_cast<size_t>(nRecordBytes));
    u32 nAllocated;
    u16 nFirstAttr;
    if (!rec.U32(REC_BYTES_ALLOCATED, &nAllocated) || !rec.U16(REC_FIRST_ATTR, &nFirstAttr))
        return nullptr;
    const u64 nLimit = nAllocated < static_cast<u32>(nRecordBytes) ? nAllocated : static_cast<u32>(nRecordBytes);
    u64 nOffset = nFirstAttr;
    int nFound = 0;
    while (nOffset < nLimit)
    {
        u32 nThisType, nLength;
        if (!rec.U32(nOffset + ATTR_TYPE, &nThisType) || nThisType == NTFS_ATTR_END)
            break;
        if (!rec.U32(nOffset + ATTR_LENGTH, &nLength) || nLength < ATTR_COMMON_HEADER || nOffset + nLength > nLimit)
            break;
        if (nThisType == nType && nFound++ == nNth)
        {
            const u8* pAttr = pRecord + nOffset;
            if (rec.U8Or(nOffset + ATTR_NON_RESIDENT))
                return pAttr;
            return CheckNtfsAttributeBounds(pRecord, static_cast<int>(nLimit), pAttr) ? pAttr : nullptr;
        }
        nOffset += nLength;
    }
    return nullptr;
}

u8* FindNtfsAttribute(u8* pRecord, u32 nType, int nNth, int nRecordBytes)
{
    return const_cast<u8*>(FindNtfsAttribute(static_cast<const u8*>(pRecord), nType, nNth, nRecordBytes));
}

int CheckNtfsAttributeBounds(const u8* pRecord, int nRecordBytes, const u8* pAttribute)
{
    if (!pRecord || !pAttribute || nRecordBytes <= 0)
        return 0;
    const uintptr_t nRecord = reinterpret_cast<uintptr_t>(pRecord);
    const uintptr_t nAttr = reinterpret_cast<uintptr_t>(pAttribute);
    // After the record's first byte and before its last one.
    if (nAttr <= nRecord || nAttr - nRecord >= static_cast<uintptr_t>(nRecordBytes) - 1)
        return 0;
    const u64 nOffset = nAttr - nRecord;
    const KByteReader rec(pRecord, static_cast<size_t>(nRecordBytes));
    u32 nLength;
    if (!rec.U32(nOffset + ATTR_LENGTH, &nLength) || nLength == 0 || nOffset + nLength > static_cast<u64>(nRecordBytes))
        return 0;
    const KByteReader attr = rec.Sub(nOffset, nLength);
    if (attr.Size() < ATTR_RESIDENT_HEADER)
        return 0;
    const u32 nValueLength = attr.U32Or(ATTR_VALUE_LENGTH);
    const u32 nValueOffset = attr.U16Or(ATTR_VALUE_OFFSET);
    if (nValueOffset == 0 || nValueLength == 0)
        return 0;
    if (static_cast<u64>(nValueOffset) + nValueLength > nLength)
        return 0;
    const u32 nNameLength = attr.U8Or(ATTR_NAME_LENGTH);
    const u32 nNameOffset = attr.U16Or(ATTR_NAME_OFFSET);
    if (nNameLength && static_cast<u64>(nNameOffset) + 2ull * nNameLength > nLength)
        return 0;
    return 1;
}

int IsValidFatShortName(const u8* pEntry)
{
    if (!pEntry)
        return 0;
    for (size_t i = 0; i < FAT_NAME_BYTES; ++i)
    {
        const u8 c = pEntry[i];
        if (c <= 0x19 || c == 0xFF || IsForbiddenNameChar(c))
            return 0;
    }
    return 1;
}

int IsValidFatDirEntry(const u8* pEntry, u32 nClusterCount)
{
    if (!pEntry)
        return 0;
    const KByteReader entry(pEntry, FAT_ENTRY_BYTES);
    bool bAllSame = true;
    for (size_t i = 1; i < FAT_ENTRY_BYTES && bAllSame; ++i)
        bAllSame = pEntry[i] == pEntry[0];
    if (bAllSame)
        return 0;

    const u8 nAttr = entry.U8Or(DIR_ATTR);
    if (nAttr == FAT_ATTR_LFN)
    {
        if (entry.U16Or(DIR_CLUSTER_LOW) != 0)
            return 0;
        const u8 nSequence = pEntry[0];
        const u8 nNumber = nSequence & static_cast<u8>(~0x40);
        return nSequence == FAT_DELETED || (nNumber >= 1 && nNumber <= 22) ? 1 : 0;
    }

    const u32 nCluster = (static_cast<u32>(entry.U16Or(DIR_CLUSTER_HIGH)) << 16) | entry.U16Or(DIR_CLUSTER_LOW);
    if (nClusterCount && nCluster >= nClusterCount)
        return 0;
    if (nCluster < 2 && entry.U32Or(DIR_SIZE) != 0)
        return 0;
    if (!IsValidFatShortName(pEntry))
        return 0;
    if (nAttr & FAT_ATTR_RESERVED6)
        return 0;
    if (!(nAttr & FAT_ATTR_VOLUME) && entry.U16Or(DIR_WTIME) == 0 && entry.U16Or(DIR_WDATE) == 0 &&
        entry.U16Or(DIR_CDATE) == 0 && entry.U16Or(DIR_CTIME) == 0)
        return 0;
    return 1;
}
