// OLE2 compound documents: Word, Excel, PowerPoint, Publisher, Visio and
// Project files are told apart by the stream names in the directory. When
// the FAT sectors lie in the block, the highest sector in use bounds the file.
#include "filetypes/Detect.h"

#include <string>

namespace
{
const u8 s_signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr u32 FREE_SECTOR = 0xFFFFFFFF;
constexpr u32 END_OF_CHAIN = 0xFFFFFFFE;
constexpr u32 MAX_REGULAR_SECTOR = 0xFFFFFFFA;
constexpr size_t HEADER_FAT_SECTORS = 109;  // DIFAT entries in the header
constexpr int MAX_DIRECTORY_SECTORS = 64;
constexpr size_t DIRECTORY_ENTRY_SIZE = 128;

struct tagOleHeader
{
    size_t nSectorSize;
    u32 nFatSectors;
    u32 nDirectoryStart;
};

// Offset of sector nSector in the file.
u64 SectorOffset(const tagOleHeader& h, u32 nSector)
{
    return (static_cast<u64>(nSector) + 1) * h.nSectorSize;
}

// The FAT entry of a sector, or FREE_SECTOR when its FAT sector is not in the data.
u32 FatEntry(const KByteReader& data, const tagOleHeader& h, u32 nSector)
{
    const size_t nPerSector = h.nSectorSize / 4;
    const size_t nFatIndex = nSector / nPerSector;
    if (nFatIndex >= HEADER_FAT_SECTORS || nFatIndex >= h.nFatSectors)
        return FREE_SECTOR;
    const u32 nFatSector = data.U32Or(76 + 4 * nFatIndex, FREE_SECTOR);
    if (nFatSector > MAX_REGULAR_SECTOR)
        return FREE_SECTOR;
    return data.U32Or(SectorOffset(h, nFatSector) + 4 * (nSector % nPerSector), FREE_SECTOR);
}

// The ASCII form of a directory entry name (UTF-16LE, non-ASCII as '?').
std::string EntryName(const KByteReader& entry)
{
    const u16 wBytes = entry.U16Or(64);
    std::string strName;
    for (size_t i = 0; i + 1 < wBytes && i < 64; i += 2)
    {
        const u16 c = entry.U16Or(i);
        if (c == 0)
            break;
        strName += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return strName;
}

RawType TypeOfStream(const std::string& strName)
{
    if (strName == "WordDocument")
        return RT_DOC;
    if (strName == "Workbook" || strName == "Book")
        return RT_XLS;
    if (strName == "PowerPoint Document")
        return RT_PPT;
    if (strName == "VisioDocument")
        return RT_VSD;
    if (strName == "Quill")
        return RT_PUB;
    // Project keeps its data in storages named "   1", "   112", "   114", ...
    if (strName.size() >= 4 && strName.compare(0, 3, "   ") == 0 && strName[3] >= '1' && strName[3] <= '9')
        return RT_MPP;
    return RT_COUNT;
}

// The type from the directory; RT_DOC when the directory is not in the data,
// RT_COUNT when it is there and names no known application.
RawType Ole2Kind(const KByteReader& data, const tagOleHeader& h)
{
    u32 nSector = h.nDirectoryStart;
    bool bReadAny = false;
    for (int i = 0; i < MAX_DIRECTORY_SECTORS && nSector <= MAX_REGULAR_SECTOR; ++i)
    {
        const KByteReader sector = data.Sub(SectorOffset(h, nSector), h.nSectorSize);
        if (sector.Size() != h.nSectorSize)
            break;
        bReadAny = true;
        for (size_t e = 0; e + DIRECTORY_ENTRY_SIZE <= sector.Size(); e += DIRECTORY_ENTRY_SIZE)
        {
            const KByteReader entry = sector.Sub(e, DIRECTORY_ENTRY_SIZE);
            if (entry.U8Or(66) == 0)
                continue;  // unused entry
            const RawType nType = TypeOfStream(EntryName(entry));
            if (nType != RT_COUNT)
                return nType;
        }
        const u32 nNext = FatEntry(data, h, nSector);
        if (nNext == END_OF_CHAIN || nNext == FREE_SECTOR)
            break;
        nSector = nNext;
    }
    return bReadAny ? RT_COUNT : RT_DOC;
}

// The file size from the highest sector the FAT marks used, when every FAT
// sector lies in the data.
u64 Ole2Size(const KByteReader& data, const tagOleHeader& h)
{
    if (h.nFatSectors == 0 || h.nFatSectors > HEADER_FAT_SECTORS)
        return 0;
    const size_t nPerSector = h.nSectorSize / 4;
    u64 u64Highest = 0;
    bool bAny = false;
    for (u32 f = 0; f < h.nFatSectors; ++f)
    {
        const u32 nFatSector = data.U32Or(76 + 4 * f, FREE_SECTOR);
        const KByteReader fat = data.Sub(SectorOffset(h, nFatSector), h.nSectorSize);
        if (nFatSector > MAX_REGULAR_SECTOR || fat.Size() != h.nSectorSize)
            return 0;
        for (size_t i = 0; i < nPerSector; ++i)
            if (fat.U32Or(4 * i) != FREE_SECTOR)
            {
                u64Highest = static_cast<u64>(f) * nPerSector + i;
                bAny = true;
            }
    }
    return bAny ? (u64Highest + 2) * h.nSectorSize : 0;
}
}  // namespace

bool DetectOle2Family(const KByteReader& data, tagDetection* pOut)
{
    if (!data.Equals(0, s_signature, sizeof s_signature))
        return false;
    const u16 wMajor = data.U16Or(26);
    const u16 wShift = data.U16Or(30);
    if (data.U16Or(28) != 0xFFFE || !((wMajor == 3 && wShift == 9) || (wMajor == 4 && wShift == 12)))
        return false;
    const tagOleHeader h{size_t(1) << wShift, data.U32Or(44), data.U32Or(48, END_OF_CHAIN)};
    const RawType nType = Ole2Kind(data, h);
    if (nType == RT_COUNT)
        return false;
    return Found(pOut, nType, Ole2Size(data, h));
}
