// The volume-label readers over a fuzzed volume in memory: the label of the
// boot sector at a start the input picks (FAT12/16/32 and NTFS), the FAT
// reader over a list of root sectors and the NTFS reader at an MFT start, both
// of which may be negative or near the largest value. A label that reads is
// whole UTF-8 of bounded length; a label that does not leaves the output as
// it was (the top-level reader empties it).
//
// Input: [flags][MFT start][4 root sectors][shape] then the image. Flags:
// bit 0 the volume claims 2^32 sectors and repeats the image over them (so
// structures far into the volume are fuzzed too), bit 1 its sectors are 4,096
// bytes (which the readers refuse), bit 2 the MFT start lies near the largest
// value, bit 3 four root sectors instead of one, bits 4-7 the boot sector's
// position. Shape: bit 0 gives the $Volume record of the MFT start (in the
// image, which the volume repeats) a sound header and update sequence, bit 1
// also makes its first attribute a resident $VOLUME_NAME of a length from the
// input, so that fuzzing reaches the label itself; the other bytes stay the
// input's.
#include "device/VolumeLabels.h"
#include "device/VolumeManager.h"
#include "platform/ByteReader.h"
#include "platform/PlatformText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr u32 SECTOR = 512;
constexpr size_t HEADER_BYTES = 7;
constexpr size_t MAX_FAT_LABEL_BYTES = 11 * 3;  // 11 code-page characters
constexpr size_t MAX_NTFS_LABEL_BYTES = 511;    // the reader's buffer less its terminator

// Sector s of the volume is sector s modulo the image's sectors (the last one
// padded with zeros), in sectors of nSectorBytes.
class KFuzzVolume : public IVolumeIO
{
public:
    KFuzzVolume(std::vector<u8> image, u64 u64Claimed, u32 nSectorBytes)
        : m_nSectorBytes(nSectorBytes), m_image(std::move(image)), m_u64Claimed(u64Claimed)
    {
    }

    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        if (m_image.empty() || u64Lba > m_u64Claimed || nSectors > m_u64Claimed - u64Lba)
            return ERROR_END_OF_MEDIA;
        u8* pOut = static_cast<u8*>(pBuffer);
        const u64 u64ImageSectors = m_image.size() / m_nSectorBytes;
        for (u32 i = 0; i < nSectors; ++i)
            memcpy(pOut + size_t(i) * m_nSectorBytes, m_image.data() + (u64Lba + i) % u64ImageSectors * m_nSectorBytes,
                   m_nSectorBytes);
        return 0;
    }
    int GetDeviceType(int* pnType) override
    {
        *pnType = DT_HARDDISK;
        return 0;
    }
    int GetVolumeType(int* pnType) override
    {
        *pnType = VT_BASIC;
        return 0;
    }
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        *pGeometry = DiskGeometry{static_cast<u32>(m_u64Claimed / 16065), 255, 63, m_nSectorBytes, m_u64Claimed,
                                  m_u64Claimed * (m_nSectorBytes / 512)};
        return 0;
    }
    int GetDescription(std::string* pstrText) override
    {
        *pstrText = "fuzz volume";
        return 0;
    }
    bool IsRemovable() override { return false; }
    int GetIndex() override { return 0; }
    int GetName(std::string* pstrName) override
    {
        pstrName->clear();
        return 0;
    }
    int Open(const tagVolumeInfo*, int) override { return 0; }

private:
    u32 m_nSectorBytes;
    std::vector<u8> m_image;
    u64 m_u64Claimed;
};

// A $Volume record at byte nAt of the image: "FILE", 1,024 bytes in use and
// allocated, the update sequence at 48 (its entries the sector tails, the
// tails its number), the first attribute at 56.
void ShapeVolumeRecord(std::vector<u8>& image, size_t nAt, bool bVolumeName)
{
    constexpr size_t RECORD = 1024, FIRST_ATTR = 56;
    if (nAt > image.size() || image.size() - nAt < RECORD)
        return;
    u8* r = image.data() + nAt;
    StoreLE32(r, 0x454C4946);
    StoreLE16(r + 4, 48);
    StoreLE16(r + 6, 3);
    StoreLE16(r + 20, FIRST_ATTR);
    StoreLE32(r + 24, RECORD);
    StoreLE32(r + 28, RECORD);
    memcpy(r + 50, r + 510, 2);
    memcpy(r + 52, r + 1022, 2);
    memcpy(r + 510, r + 48, 2);
    memcpy(r + 1022, r + 48, 2);
    if (!bVolumeName)
        return;
    u8* a = r + FIRST_ATTR;
    // Up to the whole record, so that long labels are clipped.
    const u32 nValue = LoadLE16(a + 16) % (RECORD - FIRST_ATTR - 24 - 8 + 1);
    const u32 nLength = (24 + nValue + 7) / 8 * 8;
    StoreLE32(a, 0x60);
    StoreLE32(a + 4, nLength);
    a[8] = 0;  // resident
    a[9] = 0;  // no name
    StoreLE32(a + 16, nValue);
    StoreLE16(a + 20, 24);
    StoreLE32(a + nLength, 0xFFFFFFFF);
}

// Whole UTF-8: every character decodes, none is cut off.
bool IsWholeUtf8(const std::string& str)
{
    for (size_t i = 0; i < str.size();)
    {
        size_t nTaken = 0;
        const char32_t c = PlatDecodeUtf8(str.data() + i, str.size() - i, &nTaken);
        if (c == 0xFFFD && nTaken == 1)
            return false;
        i += nTaken;
    }
    return true;
}

void CheckLabel(int nResult, const std::string& strLabel, size_t nMaxBytes, const std::string& strUnread)
{
    if (nResult != 0 && nResult != 1)
        __builtin_trap();
    if (nResult == 0 && strLabel != strUnread)
        __builtin_trap();
    if (nResult == 1 && (strLabel.size() > nMaxBytes || !IsWholeUtf8(strLabel)))
        __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < HEADER_BYTES)
        return 0;
    const u8 nFlags = pData[0];
    const u32 nSectorBytes = (nFlags & 2) ? 4096 : SECTOR;
    const size_t nImage = nSize - HEADER_BYTES;
    std::vector<u8> image((nImage + nSectorBytes - 1) / nSectorBytes * nSectorBytes);
    if (nImage)
        memcpy(image.data(), pData + HEADER_BYTES, nImage);
    const i64 s64Byte = static_cast<int8_t>(pData[1]);
    const i64 s64Mft = (nFlags & 4) ? std::numeric_limits<i64>::max() - (s64Byte & 0x7F) : s64Byte;
    const u8 nShape = pData[6];
    const u64 u64ImageSectors = image.size() / nSectorBytes;
    if ((nShape & 1) && s64Mft >= 0 && u64ImageSectors > 0)
        ShapeVolumeRecord(image, static_cast<size_t>((static_cast<u64>(s64Mft) + 6) % u64ImageSectors) * nSectorBytes,
                          nShape & 2);
    const u64 u64Claimed = (nFlags & 1) ? (1ull << 32) : u64ImageSectors;
    KFuzzVolume volume(std::move(image), u64Claimed, nSectorBytes);

    const std::string strUnread = "(unread)";
    std::string strLabel = strUnread;
    const int nTop = ReadVolumeLabel(&volume, strLabel, nFlags >> 4);
    CheckLabel(nTop, strLabel, MAX_NTFS_LABEL_BYTES, "");

    strLabel = strUnread;
    CheckLabel(ReadNtfsVolumeLabel(&volume, s64Mft, strLabel), strLabel, MAX_NTFS_LABEL_BYTES, strUnread);

    std::vector<i64> vecRoot;
    for (size_t i = 0; i < ((nFlags & 8) ? 4u : 1u); ++i)
        vecRoot.push_back(static_cast<int8_t>(pData[2 + i]));
    strLabel = strUnread;
    CheckLabel(ReadFatVolumeLabel(&volume, vecRoot, strLabel), strLabel, MAX_FAT_LABEL_BYTES, strUnread);
    return 0;
}
