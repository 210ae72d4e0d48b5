// Windows programs: "MZ" and a PE header; the file ends with the furthest
// section or the certificate table appended after them.
#include "filetypes/Detect.h"

#include <algorithm>

namespace
{
constexpr u32 MAX_PE_OFFSET = 0x10000;
constexpr u16 MAX_SECTIONS = 96;
constexpr u32 SECURITY_DIRECTORY = 4;
}  // namespace

bool DetectExe(const KByteReader& data, tagDetection* pOut)
{
    if (!HasText(data, 0, "MZ"))
        return false;
    const u32 nPe = data.U32Or(0x3C);
    if (nPe < 0x40 || nPe > MAX_PE_OFFSET || !data.Equals(nPe, "PE\0\0", 4))
        return false;
    const u16 wSections = data.U16Or(nPe + 6);
    const u16 wOptional = data.U16Or(nPe + 20);
    const size_t nOptional = nPe + 24;
    const u16 wMagic = data.U16Or(nOptional);
    if (wSections == 0 || wSections > MAX_SECTIONS || (wMagic != 0x10B && wMagic != 0x20B))
        return false;
    const size_t nTable = nOptional + wOptional;
    if (!data.Has(nTable, 40u * wSections))
        return Found(pOut, RT_EXE);
    u64 u64End = nTable + 40ull * wSections;
    for (u16 i = 0; i < wSections; ++i)
    {
        const size_t nSection = nTable + 40u * i;
        const u32 nRawSize = data.U32Or(nSection + 16);
        const u32 nRawOffset = data.U32Or(nSection + 20);
        if (nRawSize)
            u64End = std::max<u64>(u64End, static_cast<u64>(nRawOffset) + nRawSize);
    }
    const size_t nDirectories = nOptional + (wMagic == 0x10B ? 96 : 112);
    const u32 nDirectoryCount = data.U32Or(nDirectories - 4);
    if (nDirectoryCount > SECURITY_DIRECTORY && nDirectories + 8 * (SECURITY_DIRECTORY + 1) <= nTable)
    {
        const u32 nOffset = data.U32Or(nDirectories + 8 * SECURITY_DIRECTORY);
        const u32 nSize = data.U32Or(nDirectories + 8 * SECURITY_DIRECTORY + 4);
        if (nOffset && nSize)
            u64End = std::max<u64>(u64End, static_cast<u64>(nOffset) + nSize);
    }
    return Found(pOut, RT_EXE, u64End);
}
