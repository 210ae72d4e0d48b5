// The UDF structures the reader and the scan parse: file entries with their
// allocation descriptors, dstrings, and the plausibility tests of the scan.
#include "filesystems/udf/UdfFileSystem.h"

#include "device/TimeUtil.h"
#include "device/UdfLayout.h"
#include "filesystems/DiscSupport.h"

namespace
{
// The tag's checksum byte: the sum of its other 15 bytes.
bool TagChecksumMatches(const u8* p)
{
    // The sum wraps modulo 256: bytes that add up to 300 need a stored checksum of 44.
    u8 nSum = 0;
    for (size_t i = 0; i < UDF_TAG_BYTES; ++i)
        if (i != UDF_TAG_CHECKSUM)
            nSum = static_cast<u8>(nSum + p[i]);
    return nSum == p[UDF_TAG_CHECKSUM];
}

// Version 2 or 3, a checksum that matches, and a CRC that has a length.
bool IsPlausibleTag(const KByteReader& r, u16 nId, u32 nMaxCrcLength)
{
    if (!r.Has(0, UDF_TAG_BYTES) || r.U16Or(UDF_TAG_ID) != nId)
        return false;
    const u16 nVersion = r.U16Or(UDF_TAG_VERSION);
    if (nVersion != 2 && nVersion != 3)
        return false;
    // A CRC of 0 with length 0 passes, as a tag written without a CRC. The CRC is not computed
    // over the data here.
    if (r.U16Or(UDF_TAG_CRC) != 0 && r.U16Or(UDF_TAG_CRC_LENGTH) == 0)
        return false;
    // The caller sets the longest CRC range it accepts: 4095 for file entries and identifiers, and
    // 0xFFFF, which admits every 16-bit length, for partition descriptors.
    return r.U16Or(UDF_TAG_CRC_LENGTH) <= nMaxCrcLength && TagChecksumMatches(r.Data());
}

FILETIME TimestampToFileTime(const u8* p)
{
    SYSTEMTIME st{};
    st.wYear = LoadLE16(p + UDF_TS_YEAR);
    st.wMonth = p[UDF_TS_MONTH];
    st.wDay = p[UDF_TS_DAY];
    st.wHour = p[UDF_TS_HOUR];
    st.wMinute = p[UDF_TS_MINUTE];
    st.wSecond = p[UDF_TS_SECOND];
    FILETIME ft{};
    // A date that cannot be converted becomes a zero time, so a bad timestamp does not make the
    // whole file entry unreadable.
    if (!ConvertSystemTimeToFileTime(&st, &ft))
        return FILETIME{};
    return ft;
}
}  // namespace

// Checks the tag and all lengths before it touches pInfo. A later failure, from an unknown
// allocation type or lack of memory, returns false with pInfo partly filled, so callers must not
// use it then.
bool KUdfFileSystem::ParseFileEntry(const u8* pEntry, size_t nBytes, u32 nPartitionStart, tagUdfEntryInfo* pInfo)
{
    const KByteReader r(pEntry, nBytes);
    const u16 nTag = r.U16Or(UDF_TAG_ID);
    if (nTag != UDF_TAG_FILE_ENTRY && nTag != UDF_TAG_EXTENDED_FILE_ENTRY)
        return false;
    const bool bExtended = nTag == UDF_TAG_EXTENDED_FILE_ENTRY;
    // The extended entry places its attributes, lengths and times at other offsets; the
    // information length and the ICB flags are read at the same place in both kinds.
    const size_t nEaBase = bExtended ? UDF_EFE_EA : UDF_FE_EA;
    u32 nEaLength = 0, nAdLength = 0;
    u64 u64Size = 0;
    u16 nFlags = 0;
    const size_t nTimeOffset = bExtended ? UDF_EFE_MODIFICATION_TIME : UDF_FE_MODIFICATION_TIME;
    if (!r.U32(bExtended ? UDF_EFE_EA_LENGTH : UDF_FE_EA_LENGTH, &nEaLength) ||
        !r.U32(bExtended ? UDF_EFE_AD_LENGTH : UDF_FE_AD_LENGTH, &nAdLength) ||
        !r.U64(UDF_FE_INFO_LENGTH, &u64Size) || !r.U16(UDF_FE_ICB_FLAGS, &nFlags) ||
        !r.Has(nTimeOffset, UDF_TS_BYTES))
        return false;
    // L_EA and L_AD must leave the descriptors inside the entry's bytes.
    const u64 u64AdStart = static_cast<u64>(nEaBase) + nEaLength;
    // The start is summed in 64 bits so that a huge L_EA cannot wrap. The subtraction is valid
    // only because the first test has passed: with descriptors starting at 2,000 of 2,048 bytes,
    // L_AD may be at most 48.
    if (u64AdStart > nBytes || nAdLength > nBytes - u64AdStart)
        return false;
    const size_t nAdStart = static_cast<size_t>(u64AdStart);

    pInfo->u64Size = u64Size;
    pInfo->ftModification = TimestampToFileTime(pEntry + nTimeOffset);
    pInfo->nFileType = r.U8Or(UDF_FE_FILE_TYPE);
    pInfo->bInline = false;
    pInfo->nInlineOffset = 0;
    pInfo->nInlineLength = 0;
    pInfo->runs.clear();

    const u16 nType = nFlags & 7;
    // The block number follows the 4-byte length word in short and long descriptors; only the
    // extended form moves it.
    size_t nStep = 0, nBlockAt = 4;
    switch (nType)
    {
    case UDF_AD_SHORT:
        nStep = UDF_SHORT_AD_BYTES;
        break;
    case UDF_AD_LONG:
        nStep = UDF_LONG_AD_BYTES;
        break;
    case UDF_AD_EXTENDED:
        nStep = UDF_EXTENDED_AD_BYTES;
        nBlockAt = UDF_EXTENDED_AD_BLOCK;
        break;
    case UDF_AD_INLINE:
        // The embedded data is the allocation descriptors' bytes, whatever
        // the information length claims.
        pInfo->bInline = true;
        // The range was checked against nBytes above, so a reader of the embedded data needs no
        // further test against the entry's size. The runs stay empty.
        pInfo->nInlineOffset = static_cast<u32>(nAdStart);
        pInfo->nInlineLength = nAdLength;
        return true;
    default:
        return false;
    }
    try
    {
        // Only whole descriptors are read: with a step of 8, 20 bytes give two and the last 4 are
        // ignored.
        for (size_t nOffset = nAdStart; nOffset + nStep <= nAdStart + nAdLength; nOffset += nStep)
        {
            // One word holds both values: the extent type in the top two bits, the length in bytes
            // below them.
            const u32 nRaw = LoadLE32(pEntry + nOffset);
            const u32 nLength = nRaw & UDF_EXTENT_LENGTH_MASK;
            const u32 nExtentType = nRaw >> 30;
            // A zero length ends the list. A continuation extent ends it too, since it points at
            // more descriptors and not at file data.
            if (nLength == 0 || nExtentType == UDF_EXTENT_CONTINUATION)
                break;
            // Rounded up to whole blocks: with 2,048-byte blocks, 5,000 bytes take 3.
            const u32 nSectors = (nLength + UDF_BLOCK_BYTES - 1) / UDF_BLOCK_BYTES;
            // Allocated-but-unrecorded extents and holes read as zeros.
            const u64 u64Start = nExtentType == UDF_EXTENT_RECORDED
                                     ? static_cast<u64>(nPartitionStart) + LoadLE32(pEntry + nOffset + nBlockAt)
                                     : STREAM_HOLE;
            // A hole keeps its sector count, so the runs after it stay at their right offsets in
            // the file.
            pInfo->runs.push_back({u64Start, nSectors});
        }
    }
    catch (...)
    {
        return false;
    }
    return true;
}

// nLength counts the bytes after the compression id, so pBytes must have nLength + 1 readable
// bytes.
std::string KUdfFileSystem::DecodeDString(const u8* pBytes, size_t nLength)
{
    if (!pBytes)
        return std::string();
    std::string strOut;
    if (pBytes[0] == UDF_CS0_16BIT)
        strOut = DecodeUcs2BigEndian(pBytes + 1, nLength, 511);
    else
    {
        // 8-bit characters are the first 256 code points: Latin-1 to UTF-8.
        for (size_t i = 0; i < nLength && strOut.size() < 254; ++i)
        {
            const u8 c = pBytes[1 + i];
            if (c < 0x80)
                strOut.push_back(static_cast<char>(c));
            else
            {
                // Two UTF-8 bytes carry the upper two and the lower six bits: 0xE9 becomes 0xC3
                // 0xA9.
                strOut.push_back(static_cast<char>(0xC0 | (c >> 6)));
                strOut.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
    }
    // Cuts the text at its first zero character, which would otherwise stay inside the string with
    // whatever follows it.
    return std::string(strOut.c_str());
}

bool KUdfFileSystem::ReadFid(const KByteReader& r, size_t nOffset, tagUdfFid* pFid)
{
    const u8 nNameLength = r.U8Or(nOffset + UDF_FID_NAME_LENGTH);
    // The name follows the implementation use field, whose length varies from one identifier to
    // the next.
    const size_t nName = nOffset + UDF_FID_IMPL_USE + r.U16Or(nOffset + UDF_FID_IMPL_USE_LENGTH);
    // The identifier must lie inside the directory's data.
    if (!r.Has(nName, nNameLength))
        return false;
    pFid->nTotal = UdfFidTotalLength(r, nOffset);
    pFid->nCharacteristics = r.U8Or(nOffset + UDF_FID_CHARACTERISTICS);
    pFid->nIcbBlock = r.U32Or(nOffset + UDF_FID_ICB_BLOCK);
    pFid->strName.clear();
    if ((pFid->nCharacteristics & UDF_FID_PARENT) || nNameLength == 0)
        return true;
    // The length is at least 1 here, so taking off the compression id byte cannot wrap below zero.
    pFid->strName = DecodeDString(r.Data() + nName, nNameLength - 1u);
    // A name that decodes to nothing gets a placeholder, which keeps an empty strName for parent
    // and nameless entries alone.
    if (pFid->strName.empty())
        pFid->strName.push_back('_');
    return true;
}

// A coarse filter for the scan: a zeroed timestamp fails on its day and month, while hour 24 and
// minute 60 pass. The year, the seconds and the length of the month are not looked at.
bool KUdfFileSystem::IsValidTimestamp(const u8* p)
{
    const u8 nMonth = p[UDF_TS_MONTH], nDay = p[UDF_TS_DAY];
    return nDay >= 1 && nDay <= 31 && nMonth >= 1 && nMonth <= 12 && p[UDF_TS_HOUR] < 25 && p[UDF_TS_MINUTE] <= 60;
}

bool KUdfFileSystem::IsValidFileEntry(const u8* pSector, size_t nBytes)
{
    const KByteReader r(pSector, nBytes);
    const u16 nTag = r.U16Or(UDF_TAG_ID);
    if (nTag != UDF_TAG_FILE_ENTRY && nTag != UDF_TAG_EXTENDED_FILE_ENTRY)
        return false;
    if (!IsPlausibleTag(r, nTag, 4095))
        return false;
    const bool bExtended = nTag == UDF_TAG_EXTENDED_FILE_ENTRY;
    const size_t nTimes[3] = {bExtended ? UDF_EFE_ACCESS_TIME : UDF_FE_ACCESS_TIME,
                              bExtended ? UDF_EFE_MODIFICATION_TIME : UDF_FE_MODIFICATION_TIME,
                              bExtended ? UDF_EFE_ATTRIBUTE_TIME : UDF_FE_ATTRIBUTE_TIME};
    // All three times must be plausible, which makes a chance match of the tag in unrelated data
    // much less likely.
    for (size_t nTime : nTimes)
        if (!r.Has(nTime, UDF_TS_BYTES) || !IsValidTimestamp(pSector + nTime))
            return false;
    const u64 u64Recorded = r.U64Or(bExtended ? UDF_EFE_BLOCKS_RECORDED : UDF_FE_BLOCKS_RECORDED);
    const u64 u64Size = r.U64Or(UDF_FE_INFO_LENGTH);
    // A count of 0 is accepted as it stands; any other must equal the size in blocks, rounded up,
    // so 5,000 bytes need 3. Dividing first keeps a huge size from wrapping, as adding to it
    // could.
    if (u64Recorded != 0 && u64Recorded != u64Size / UDF_BLOCK_BYTES + (u64Size % UDF_BLOCK_BYTES ? 1 : 0))
        return false;
    return true;
}

bool KUdfFileSystem::IsValidFid(const u8* pBytes, size_t nBytes)
{
    const KByteReader r(pBytes, nBytes);
    // The shortest possible identifier must fit before its tag is judged; whether the name fits is
    // left to ReadFid.
    return r.Has(0, UDF_FID_MIN_BYTES) && IsPlausibleTag(r, UDF_TAG_FILE_ID, 4095);
}

bool KUdfFileSystem::IsValidPartitionDescriptor(const u8* pSector, size_t nBytes)
{
    const KByteReader r(pSector, nBytes);
    // The 4 is the width of the partition length field, so that field can be read from any
    // descriptor that passes.
    return r.Has(0, UDF_PD_LENGTH + 4) && IsPlausibleTag(r, UDF_TAG_PARTITION, 0xFFFF);
}
