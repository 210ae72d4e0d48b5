#include "filesystems/fat/FatTable.h"

#include "device/FatLayout.h"
#include "device/VolumeIO.h"
#include "device/VolumeInfo.h"
#include "platform/ByteReader.h"

#include <algorithm>
#include <new>

namespace
{
// Sectors per volume read while loading a copy (1 MiB of 512-byte sectors).
constexpr u32 LOAD_CHUNK_SECTORS = 2048;
}  // namespace

u64 KFatTable::BytesForEntries(u32 nFatType, u32 nFatEntries)
{
    switch (nFatType)
    {
    case PT_FAT12: return (static_cast<u64>(nFatEntries) * 3 + 1) / 2;
    case PT_FAT16: return static_cast<u64>(nFatEntries) * 2;
    case PT_FAT32: return static_cast<u64>(nFatEntries) * 4;
    default: return 0;
    }
}

void KFatTable::Free()
{
    std::vector<u8>().swap(m_vecBytes);
    m_nFatType = FAT_NO_TYPE;
    m_nFatEntries = 0;
}

void KFatTable::Assign(u32 nFatType, u32 nFatEntries, std::vector<u8>&& vecBytes)
{
    m_vecBytes = std::move(vecBytes);
    m_nFatType = nFatType;
    m_nFatEntries = nFatEntries;
}

bool KFatTable::ReadCopy(IVolumeIO* pVolume, i64 s64First, u32 nSectors, u32 nBytesPerSector)
{
    try
    {
        m_vecBytes.assign(static_cast<size_t>(nSectors) * nBytesPerSector, 0);
    }
    catch (const std::bad_alloc&)
    {
        m_vecBytes.clear();
        return false;
    }
    for (u32 nDone = 0; nDone < nSectors;)
    {
        const u32 n = std::min(LOAD_CHUNK_SECTORS, nSectors - nDone);
        if (pVolume->ReadSectors(static_cast<u64>(s64First) + nDone, m_vecBytes.data() + size_t(nDone) * nBytesPerSector,
                                 n) != 0)
            return false;
        nDone += n;
    }
    return true;
}

bool KFatTable::Load(IVolumeIO* pVolume, const FatVolumeParams& params, u32 nBytesPerSector, u64 u64VolumeSectors)
{
    Free();
    if (!pVolume || nBytesPerSector == 0 || !IsFatType(params.nFatType) || params.nFatEntries < 3)
        return false;
    // Only the sectors that hold the entries the volume can use are read.
    const u64 u64Needed = BytesForEntries(params.nFatType, params.nFatEntries);
    const u64 u64Sectors = std::min<u64>(params.nSectorsPerFat, (u64Needed + nBytesPerSector - 1) / nBytesPerSector);
    for (const i64 s64First : {params.s64Fat1Sector, params.s64Fat2Sector})
    {
        if (params.nSectorsPerFat == 0 || s64First <= 0 || static_cast<u64>(s64First) >= u64VolumeSectors ||
            static_cast<u64>(s64First) + params.nSectorsPerFat >= u64VolumeSectors)
            continue;
        m_nFatType = params.nFatType;
        m_nFatEntries = params.nFatEntries;
        if (ReadCopy(pVolume, s64First, static_cast<u32>(u64Sectors), nBytesPerSector) && CheckEntries() &&
            CheckChains())
            return true;
        Free();
    }
    return false;
}

u32 KFatTable::GetEntry(u32 n) const
{
    if (n >= m_nFatEntries)
        return 0;
    const size_t nSize = m_vecBytes.size();
    switch (m_nFatType)
    {
    case PT_FAT12:
    {
        const size_t nOffset = static_cast<size_t>(n) + n / 2;
        if (nOffset + 2 > nSize)
            return 0;
        const u32 v = LoadLE16(m_vecBytes.data() + nOffset);
        return (n & 1) ? v >> 4 : v & 0xFFF;
    }
    case PT_FAT16:
    {
        const size_t nOffset = static_cast<size_t>(n) * 2;
        return nOffset + 2 > nSize ? 0 : LoadLE16(m_vecBytes.data() + nOffset);
    }
    case PT_FAT32:
    {
        const size_t nOffset = static_cast<size_t>(n) * 4;
        return nOffset + 4 > nSize ? 0 : LoadLE32(m_vecBytes.data() + nOffset) & FAT32_ENTRY_MASK;
    }
    default: return 0;
    }
}

bool KFatTable::IsChainEnd(u32 nValue) const
{
    return nValue < FAT_FIRST_CLUSTER || nValue >= m_nFatEntries;
}

bool KFatTable::CheckMediaMarks() const
{
    const KByteReader fat(m_vecBytes.data(), m_vecBytes.size());
    const auto ff = [&](size_t nOffset) { return fat.U8Or(nOffset) == 0xFF; };
    if (!IsFatMediaByte(fat.U8Or(0)))
        return false;
    switch (m_nFatType)
    {
    case PT_FAT12: return (fat.U8Or(1) & 0x0F) == 0x0F;
    case PT_FAT16: return ff(1) && ff(2);
    case PT_FAT32:
    {
        const u8 nHigh = fat.U8Or(3);
        return ff(1) && ff(2) && (nHigh == 0x0F || nHigh == 0xFF) && ff(4) && ff(5) && ff(6);
    }
    default: return false;
    }
}

bool KFatTable::CheckEntries() const
{
    if (!IsLoaded() || !CheckMediaMarks())
        return false;
    const u32 nBad = FatBadClusterMark(m_nFatType);
    for (u32 c = FAT_FIRST_CLUSTER; c < m_nFatEntries; ++c)
    {
        const u32 e = GetEntry(c);
        if (e == 1 || e == c || (e >= m_nFatEntries && e < nBad))
            return false;
    }
    return true;
}

bool KFatTable::CheckChains() const
{
    if (!IsLoaded() || m_nFatEntries <= FAT_FIRST_CLUSTER)
        return false;
    std::vector<bool> vecReached;
    try
    {
        vecReached.assign(m_nFatEntries, false);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // Every link, once: a cluster reached from two clusters is a cross-link.
    u64 u64Links = 0;
    for (u32 c = FAT_FIRST_CLUSTER; c < m_nFatEntries; ++c)
    {
        const u32 e = GetEntry(c);
        if (IsChainEnd(e))
            continue;
        if (vecReached[e])
            return false;
        vecReached[e] = true;
        ++u64Links;
    }
    // With no cross-link the chains are disjoint: walking each from its head
    // crosses every link at most once. Links that no head reaches form loops.
    u64 u64Walked = 0;
    for (u32 c = FAT_FIRST_CLUSTER; c < m_nFatEntries; ++c)
    {
        if (vecReached[c])
            continue;
        for (u32 e = GetEntry(c); !IsChainEnd(e) && u64Walked < u64Links; e = GetEntry(e))
            ++u64Walked;
    }
    return u64Walked == u64Links;
}

u32 KFatTable::CountUsedClusters() const
{
    if (!IsLoaded())
        return 0;
    const u32 nBad = FatBadClusterMark(m_nFatType);
    u32 nUsed = 0;
    for (u32 c = FAT_FIRST_CLUSTER; c < m_nFatEntries; ++c)
    {
        const u32 e = GetEntry(c);
        if (e != 0 && e != nBad)
            ++nUsed;
    }
    return nUsed;
}
