// Archives: Cabinet and 7-Zip name their size in the header; RAR, gzip,
// bzip2 and xz do not.
#include "filetypes/Detect.h"

#include "platform/Crc32.h"

bool DetectCab(const KByteReader& data, tagDetection* pOut)
{
    if (!HasText(data, 0, "MSCF") || data.U32Or(4, 1) != 0 || data.U32Or(12, 1) != 0 || data.U32Or(20, 1) != 0)
        return false;
    const u32 nSize = data.U32Or(8);
    const u32 nFilesOffset = data.U32Or(16);
    if (data.U8Or(25) != 1 || data.U8Or(24) != 3 || nSize < 44 || nFilesOffset < 36 || nFilesOffset >= nSize)
        return false;
    return Found(pOut, RT_CAB, nSize);
}

bool DetectRar(const KByteReader& data, tagDetection* pOut)
{
    if (data.Equals(0, "Rar!\x1a\x07\x00", 7) || data.Equals(0, "Rar!\x1a\x07\x01\x00", 8))
        return Found(pOut, RT_RAR);
    return false;
}

// 7-Zip: signature, version, then the offset and size of the header that
// closes the archive, counted from the end of the 32-byte start header.
bool DetectSevenZip(const KByteReader& data, tagDetection* pOut)
{
    if (!data.Equals(0, "7z\xBC\xAF\x27\x1C", 6) || data.U8Or(6, 1) != 0)
        return false;
    u64 u64Offset = 0, u64Length = 0;
    if (!data.U64(12, &u64Offset) || !data.U64(20, &u64Length))
        return false;
    if (u64Length == 0 || u64Offset > UINT64_MAX / 2 || u64Length > UINT64_MAX / 4)
        return Found(pOut, RT_7Z);
    return Found(pOut, RT_7Z, 32 + u64Offset + u64Length);
}

bool DetectGzip(const KByteReader& data, tagDetection* pOut)
{
    if (!data.Equals(0, "\x1f\x8b\x08", 3) || (data.U8Or(3, 0xFF) & 0xE0) != 0)
        return false;
    const u8 byOs = data.U8Or(9, 0xFE);
    if (byOs > 13 && byOs != 255)
        return false;
    return Found(pOut, RT_GZ);
}

bool DetectBzip2(const KByteReader& data, tagDetection* pOut)
{
    const u8 byLevel = data.U8Or(3);
    if (!HasText(data, 0, "BZh") || byLevel < '1' || byLevel > '9')
        return false;
    if (!data.Equals(4, "\x31\x41\x59\x26\x53\x59", 6) && !data.Equals(4, "\x17\x72\x45\x38\x50\x90", 6))
        return false;
    return Found(pOut, RT_BZ2);
}

// xz: the stream footer repeats the header's flags, carries a CRC of them and
// ends with "YZ"; streams are whole multiples of four bytes.
bool DetectXz(const KByteReader& data, tagDetection* pOut)
{
    if (!data.Equals(0, "\xFD" "7zXZ\0", 6) || data.U8Or(6, 1) != 0 || data.U8Or(7, 0xFF) > 0x0F)
        return false;
    for (size_t nPos = 12 + 10;;)
    {
        nPos = FindBytes(data, nPos, data.Size(), "YZ", 2);
        if (nPos == SIZE_MAX)
            return Found(pOut, RT_XZ);
        const size_t nFooter = nPos - 10;
        if ((nPos + 2) % 4 == 0 && data.Equals(nFooter + 8, data.Data() + 6, 2) &&
            Crc32(data.Data() + nFooter + 4, 6) == data.U32Or(nFooter))
            return Found(pOut, RT_XZ, nPos + 2);
        ++nPos;
    }
}
