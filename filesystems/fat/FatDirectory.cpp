/*
 * Judges whether 32 bytes can be a FAT directory entry and builds the names of those that are. The
 * checks keep no state, while KFatLongName collects slots in disk order through AddSlot until
 * TakeName joins them for the short entry that follows. TakeName leaves the slots in place, so the
 * caller drops them before the next name. The last first byte is remembered as well, because a
 * change between live and deleted slots marks a new run.
 */
#include "filesystems/fat/FatDirectory.h"

#include "device/DiskChecks.h"
#include "platform/ByteReader.h"
#include "platform/PlatformText.h"

#include <cstring>

namespace
{
// The longest long name the format allows, in UTF-16 units.
constexpr int MAX_LONG_NAME_UNITS = 255;
// Byte offsets of the 13 units of a slot.
constexpr size_t SLOT_UNIT_OFFSETS[FAT_LFN_UNITS_PER_SLOT] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Unpacks the FAT stamp: day in bits 0 to 4 and month in bits 5 to 8 of the date, minute in bits 5
// to 10 and hour from bit 11 of the time. The day needs no upper bound, as five bits end at 31. A
// time of 0xC000 gives hour 24 and is refused.
bool IsRealDateTime(u16 wDate, u16 wTime)
{
    const u32 nMonth = (wDate >> 5) & 0x0F;
    const u32 nDay = wDate & 0x1F;
    const u32 nHour = wTime >> 11;
    const u32 nMinute = (wTime >> 5) & 0x3F;
    return nMonth >= 1 && nMonth <= 12 && nDay >= 1 && nHour < 24 && nMinute < 60;
}
}  // namespace

bool IsValidShortName(const u8* pEntry)
{
    if (!IsValidFatShortName(pEntry))
        return false;
    bool bBlank = false;
    for (size_t i = 0; i < 8; ++i)
    {
        if (pEntry[i] == ' ')
            bBlank = true;
        else if (bBlank)
            return false;
    }
    return true;
}

bool IsValidLongName(const std::string& strName)
{
    return !strName.empty() && strName.find_first_of("?*|\\/:<>\"") == std::string::npos;
}

bool IsValidDirEntry(const u8* pEntry, const tagFatEntryLimits& limits)
{
    const u8 nAttr = pEntry[FAT_DIR_ATTR];
    // Slots skip the cluster bound because name units lie where a short entry has the high half of
    // its cluster number.
    if (nAttr != FAT_ATTR_LFN)
    {
        // The cluster bound first: it costs two loads and turns away nearly
        // every sector of other data a full scan tries as directory entries.
        const u32 nCluster = FatEntryFirstCluster(pEntry);
        if (limits.nFatEntries != 0 && nCluster >= limits.nFatEntries)
            return false;
        // Without a known FAT size the sector count serves as the bound, since a volume cannot
        // have more clusters than sectors.
        if (limits.nFatEntries == 0 && nCluster >= limits.u64VolumeSectors)
            return false;
    }
    if (!IsValidFatDirEntry(pEntry, 0))
        return false;
    if (nAttr == FAT_ATTR_LFN)
        return true;
    if (!IsValidShortName(pEntry))
        return false;
    // A volume label has no file size to test. In a full scan both sector limits are 0, so their
    // equality switches this check off.
    if (!(nAttr & FAT_ATTR_VOLUME) && limits.s64LastSector != limits.s64DataSector && limits.nBytesPerSector != 0)
    {
        // No file is larger than the data area.
        const u64 u64Sectors = LoadLE32(pEntry + FAT_DIR_SIZE) / limits.nBytesPerSector;
        if (static_cast<i64>(u64Sectors) >= limits.s64LastSector - limits.s64DataSector + 1)
            return false;
    }
    return true;
}

bool IsValidDirEntryTimes(const u8* pEntry, bool bRejectEmpty)
{
    const u8 nAttr = pEntry[FAT_DIR_ATTR];
    if (nAttr == FAT_ATTR_LFN)
        return true;
    if (bRejectEmpty && !(nAttr & FAT_ATTR_DIRECTORY) && LoadLE32(pEntry + FAT_DIR_SIZE) == 0 &&
        FatEntryFirstCluster(pEntry) == 0)
        return false;
    // The creation stamp is tested when both its halves are nonzero. The write stamp below has no
    // such exception: a zero date has month 0 and fails.
    const u16 wCDate = LoadLE16(pEntry + FAT_DIR_CDATE);
    const u16 wCTime = LoadLE16(pEntry + FAT_DIR_CTIME);
    if (wCDate != 0 && wCTime != 0 && !IsRealDateTime(wCDate, wCTime))
        return false;
    if (!IsRealDateTime(LoadLE16(pEntry + FAT_DIR_WDATE), LoadLE16(pEntry + FAT_DIR_WTIME)))
        return false;
    return !(nAttr & FAT_ATTR_RESERVED6);
}

std::string MakeShortName(const u8* pEntry)
{
    // Room for 8 + 1 + 3 characters. No terminator is stored, as the length is passed on.
    char name[12];
    int n = 0;
    for (int i = 0; i < 8 && pEntry[i] != ' '; ++i)
        name[n++] = static_cast<char>(pEntry[i]);
    // Both tests look at the raw entry byte, not at name[0], so a 0xE5 put in for 0x05 is not
    // mistaken for a deletion mark.
    if (n > 0 && pEntry[0] == FAT_DIR_DELETED)
        name[0] = '_';
    else if (n > 0 && pEntry[0] == FAT_DIR_KANJI_E5)
        name[0] = static_cast<char>(FAT_DIR_DELETED);
    if (pEntry[8] != ' ')
    {
        name[n++] = '.';
        for (int i = 8; i < 11 && pEntry[i] != ' '; ++i)
            name[n++] = static_cast<char>(pEntry[i]);
    }
    return PlatOemToUtf8(name, n);
}

void KFatLongName::Clear()
{
    m_nSlots = 0;
    m_byLastFirst = 0;
    m_bOverflow = false;
}

void KFatLongName::DropSlots()
{
    // Unlike Clear, this keeps m_byLastFirst, which AddSlot needs to compare with the next slot.
    m_nSlots = 0;
    m_bOverflow = false;
}

void KFatLongName::AddSlot(const u8* pSlot)
{
    const u8 byFirst = pSlot[FAT_LFN_ORDINAL];
    // Ordinals run downwards on disk: a live name of three slots reads 0x43, 0x02, 0x01, where the
    // 0x40 bit opens the run. Deletion overwrites this byte with 0xE5, so deleted slots carry no
    // such start.
    const bool bDeleted = byFirst == FAT_DIR_DELETED;
    // A deleted slot after a live one (or the other way round) and a live
    // slot that carries the last-slot flag begin a new name.
    if (bDeleted != (m_byLastFirst == FAT_DIR_DELETED) || (!bDeleted && (byFirst & FAT_LFN_LAST)))
        DropSlots();
    // Restarting at index 0 keeps the write inside the arrays. The overflow flag stays set until
    // the slots are dropped, so the few slots held after the restart are not taken for a name.
    if (m_nSlots == MAX_SLOTS)
    {
        m_bOverflow = true;
        m_nSlots = 0;
    }
    u16* pUnits = m_units + m_nSlots * SLOT_UNITS;
    for (int i = 0; i < SLOT_UNITS; ++i)
        pUnits[i] = LoadLE16(pSlot + SLOT_UNIT_OFFSETS[i]);
    m_checksums[m_nSlots] = pSlot[FAT_LFN_CHECKSUM];
    ++m_nSlots;
    m_byLastFirst = byFirst;
}

std::string KFatLongName::TakeName(const u8* pShort) const
{
    if (m_nSlots == 0 || m_bOverflow)
        return std::string();
    // A deleted entry has lost its first name byte, so its checksum cannot be recomputed and is
    // not compared.
    if (pShort[0] != FAT_DIR_DELETED)
    {
        const u8 bySum = FatShortNameChecksum(pShort);
        for (int i = 0; i < m_nSlots; ++i)
            if (m_checksums[i] != bySum)
                return std::string();
    }
    // The slot met last holds the start of the name.
    u16 units[MAX_SLOTS * SLOT_UNITS];
    int nUnits = 0;
    for (int s = m_nSlots - 1; s >= 0; --s)
        for (int i = 0; i < SLOT_UNITS; ++i)
            units[nUnits++] = m_units[s * SLOT_UNITS + i];
    int nLength = 0;
    // A name that fills its slots exactly has no zero unit, hence the bound. Twenty slots give 260
    // units, so the length still has to be checked against 255.
    while (nLength < nUnits && units[nLength] != 0)
        ++nLength;
    if (nLength > MAX_LONG_NAME_UNITS)
        return std::string();
    // Three bytes per unit are enough: a surrogate pair takes four bytes for two units.
    char szName[MAX_LONG_NAME_UNITS * 3 + 1];
    const int nBytes = PlatUtf16ToUtf8(szName, sizeof(szName) - 1, units, nLength * 2);
    std::string strName(szName, static_cast<size_t>(nBytes));
    return IsValidLongName(strName) ? strName : std::string();
}

void KFatLongName::StoreSlots(u8* pOut) const
{
    memset(pOut, 0, STORED_SLOT_BYTES);
    // The full buffer is 520 bytes, so the last 4 units of a twentieth slot are left out.
    memcpy(pOut, m_units, STORED_SLOT_BYTES);
}

void KFatLongName::LoadState(u8 byLastFirst, const u8* pSlots, u32 nSlots)
{
    // Also resets the overflow flag. The stored 512 bytes are 256 units, or 19 whole slots of 13,
    // so a larger count is cut to 19 below.
    Clear();
    memcpy(m_units, pSlots, STORED_SLOT_BYTES);
    m_byLastFirst = byLastFirst;
    // Only the stored units are known; the checksums are not kept.
    m_nSlots = static_cast<int>(nSlots > STORED_SLOT_BYTES / 2 / SLOT_UNITS ? STORED_SLOT_BYTES / 2 / SLOT_UNITS : nSlots);
}
