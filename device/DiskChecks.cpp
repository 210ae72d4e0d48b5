#include "device/DiskChecks.h"

#include "device/FatLayout.h"
#include "device/NtfsLayout.h"
#include "platform/ByteReader.h"

#include <cstdint>
#include <cstring>

namespace
{
constexpr u32 MAX_USA_COUNT = 16;
constexpr u32 MAX_RECORD_BYTES = 8192;
constexpr u32 MIN_USA_OFFSET = 42;
constexpr u32 MAX_USA_OFFSET = 256;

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
    if (rec.Size() < NTFS_REC_HEADER_BYTES || rec.U32Or(NTFS_REC_SIGNATURE) != NTFS_FILE_SIGNATURE)
        return false;
    RecordHeader h;
    h.nUsaOffset = rec.U16Or(NTFS_REC_USA_OFFSET);
    h.nUsaCount = rec.U16Or(NTFS_REC_USA_COUNT);
    h.nFirstAttr = rec.U16Or(NTFS_REC_FIRST_ATTR);
    h.nBytesInUse = rec.U32Or(NTFS_REC_BYTES_IN_USE);
    h.nBytesAllocated = rec.U32Or(NTFS_REC_BYTES_ALLOCATED);
    if (h.nUsaCount > MAX_USA_COUNT || h.nBytesAllocated > MAX_RECORD_BYTES || h.nBytesInUse > h.nBytesAllocated)
        return false;
    if (static_cast<u16>(h.nUsaCount - 1) != static_cast<u16>(h.nBytesAllocated / NTFS_USA_STRIDE))
        return false;
    if (h.nUsaOffset < MIN_USA_OFFSET || h.nUsaOffset > MAX_USA_OFFSET)
        return false;
    // The array (number and entries) inside the record and the first sector.
    const u32 nUsaEnd = h.nUsaOffset + 2 * h.nUsaCount;
    if (nUsaEnd > h.nBytesAllocated || nUsaEnd > NTFS_USA_CHECK)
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
    if (!value.U8(NTFS_FN_NAME_LENGTH, &nNameLength))
        return false;
    const KByteReader name = value.Sub(NTFS_FN_NAME, 2u * nNameLength);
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
    if (!attr.U8(NTFS_ATTR_NON_RESIDENT, &nNonResident))
        return false;
    if (nNonResident)
    {
        u16 nMappingOffset;
        if (!attr.U16(NTFS_ATTR_MAPPING_OFFSET, &nMappingOffset) || nMappingOffset >= attr.Size())
            return false;
        if (nAttrEnd > nBytesInUse)
            return false;
        return nType != NTFS_ATTR_DATA || CheckRunList(attr, nMappingOffset);
    }
    u32 nValueLength;
    u16 nValueOffset;
    if (!attr.U32(NTFS_ATTR_VALUE_LENGTH, &nValueLength) || !attr.U16(NTFS_ATTR_VALUE_OFFSET, &nValueOffset))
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
    if (!pSector || nBytes < FAT_BOOT_BYTES)
        return PT_UNKNOWN;
    // A full scan asks this of every sector: three bytes turn away nearly
    // all that are no boot sector before any text is compared.
    if (pSector[FAT16_BS_TYPE] != 'F' && pSector[FAT32_BS_TYPE] != 'F' && pSector[NTFS_BOOT_OEM_ID] != 'N')
        return PT_UNKNOWN;
    const KByteReader boot(pSector, FAT_BOOT_BYTES);
    if (boot.Equals(FAT16_BS_TYPE, "FAT12   ", 8))
        return PT_FAT12;
    if (boot.Equals(FAT16_BS_TYPE, "FAT16   ", 8))
        return PT_FAT16;
    if (boot.Equals(FAT32_BS_TYPE, "FAT32   ", 8))
        return PT_FAT32;
    if (boot.Equals(NTFS_BOOT_OEM_ID, "NTFS    ", 8))
        return PT_NTFS;
    return PT_UNKNOWN;
}

int NtfsApplyFixups(u8* pRecord, int nBytes)
{
    if (!pRecord || nBytes < static_cast<int>(NTFS_REC_USA_COUNT + 2))
        return 0;
    const KByteReader rec(pRecord, static_cast<size_t>(nBytes));
    const u32 nUsaOffset = rec.U16Or(NTFS_REC_USA_OFFSET);
    const u32 nUsaCount = rec.U16Or(NTFS_REC_USA_COUNT);
    if (nUsaCount == 0)
        return 0;
    const u64 nSectors = nUsaCount - 1;
    if (static_cast<u64>(nBytes) < nSectors * NTFS_USA_STRIDE)
        return 0;
    const u64 nUsaEnd = static_cast<u64>(nUsaOffset) + 2 * nUsaCount;
    if (nUsaEnd > NTFS_USA_CHECK || nUsaEnd > static_cast<u64>(nBytes))
        return 0;
    for (u64 i = 0; i < nSectors; ++i)
        memcpy(pRecord + NTFS_USA_CHECK + NTFS_USA_STRIDE * i, pRecord + nUsaOffset + 2 + 2 * i, 2);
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
    for (u32 i = 0; i + 1 < h.nUsaCount && i < nBytes / NTFS_USA_STRIDE; ++i)
    {
        if (rec.U16Or(NTFS_USA_CHECK + NTFS_USA_STRIDE * i, static_cast<u16>(~nUsn)) != nUsn)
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
        if (!rec.U32(nOffset + NTFS_ATTR_TYPE, &nType))
            return 0;
        if (nType == NTFS_ATTR_END)
            break;
        u32 nLength;
        if (!rec.U32(nOffset + NTFS_ATTR_LENGTH, &nLength))
            return 0;
        const u64 nEnd = static_cast<u64>(nOffset) + nLength;
        if (nLength < NTFS_ATTR_COMMON_HEADER || nEnd > nLimit)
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
    if (!rec.U32(NTFS_REC_BYTES_ALLOCATED, &nAllocated) || !rec.U16(NTFS_REC_FIRST_ATTR, &nFirstAttr))
        return nullptr;
    const u64 nLimit = nAllocated < static_cast<u32>(nRecordBytes) ? nAllocated : static_cast<u32>(nRecordBytes);
    u64 nOffset = nFirstAttr;
    int nFound = 0;
    while (nOffset < nLimit)
    {
        u32 nThisType, nLength;
        if (!rec.U32(nOffset + NTFS_ATTR_TYPE, &nThisType) || nThisType == NTFS_ATTR_END)
            break;
        if (!rec.U32(nOffset + NTFS_ATTR_LENGTH, &nLength) || nLength < NTFS_ATTR_COMMON_HEADER || nOffset + nLength > nLimit)
            break;
        if (nThisType == nType && nFound++ == nNth)
        {
            const u8* pAttr = pRecord + nOffset;
            if (rec.U8Or(nOffset + NTFS_ATTR_NON_RESIDENT))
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
    if (!rec.U32(nOffset + NTFS_ATTR_LENGTH, &nLength) || nLength == 0 || nOffset + nLength > static_cast<u64>(nRecordBytes))
        return 0;
    const KByteReader attr = rec.Sub(nOffset, nLength);
    if (attr.Size() < NTFS_ATTR_RESIDENT_HEADER)
        return 0;
    const u32 nValueLength = attr.U32Or(NTFS_ATTR_VALUE_LENGTH);
    const u32 nValueOffset = attr.U16Or(NTFS_ATTR_VALUE_OFFSET);
    if (nValueOffset == 0 || nValueLength == 0)
        return 0;
    if (static_cast<u64>(nValueOffset) + nValueLength > nLength)
        return 0;
    const u32 nNameLength = attr.U8Or(NTFS_ATTR_NAME_LENGTH);
    const u32 nNameOffset = attr.U16Or(NTFS_ATTR_NAME_OFFSET);
    if (nNameLength && static_cast<u64>(nNameOffset) + 2ull * nNameLength > nLength)
        return 0;
    return 1;
}

int IsValidFatShortName(const u8* pEntry)
{
    if (!pEntry)
        return 0;
    for (size_t i = 0; i < FAT_DIR_NAME_BYTES; ++i)
    {
        const u8 c = pEntry[i];
        // A first byte 0x05 stands for a name that begins with 0xE5.
        if (i == 0 && c == FAT_DIR_KANJI_E5)
            continue;
        if (c <= 0x19 || c == 0xFF || IsForbiddenNameChar(c))
            return 0;
    }
    return 1;
}

int IsValidFatDirEntry(const u8* pEntry, u32 nClusterCount)
{
    if (!pEntry)
        return 0;
    const KByteReader entry(pEntry, FAT_DIR_ENTRY_BYTES);
    bool bAllSame = true;
    for (size_t i = 1; i < FAT_DIR_ENTRY_BYTES && bAllSame; ++i)
        bAllSame = pEntry[i] == pEntry[0];
    if (bAllSame)
        return 0;

    const u8 nAttr = entry.U8Or(FAT_DIR_ATTR);
    if (nAttr == FAT_ATTR_LFN)
    {
        if (entry.U16Or(FAT_DIR_CLUSTER_LOW) != 0)
            return 0;
        const u8 nSequence = pEntry[0];
        const u8 nNumber = nSequence & static_cast<u8>(~0x40);
        return nSequence == FAT_DIR_DELETED || (nNumber >= 1 && nNumber <= 22) ? 1 : 0;
    }

    // Data clusters of a volume with n clusters are numbered 2 to n + 1.
    const u32 nCluster = FatEntryFirstCluster(pEntry);
    if (nClusterCount && nCluster > static_cast<u64>(nClusterCount) + 1)
        return 0;
    if (nCluster < 2 && entry.U32Or(FAT_DIR_SIZE) != 0)
        return 0;
    if (!IsValidFatShortName(pEntry))
        return 0;
    if (nAttr & FAT_ATTR_RESERVED6)
        return 0;
    if (!(nAttr & FAT_ATTR_VOLUME) && entry.U16Or(FAT_DIR_WTIME) == 0 && entry.U16Or(FAT_DIR_WDATE) == 0 &&
        entry.U16Or(FAT_DIR_CDATE) == 0 && entry.U16Or(FAT_DIR_CTIME) == 0)
        return 0;
    return 1;
}
