// The ISO scan: directory extents are recognised by their first sector
// wherever they lie, and their records rebuilt into folders and files.
#include "filesystems/iso9660/IsoJolietFileSystem.h"

#include "device/IsoLayout.h"
#include "device/VolumeIO.h"
#include "filesystems/DiscSupport.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr u32 MAX_DIRECTORY_SECTORS = 32768;

bool IsPlausibleDate(const u8* pDate)
{
    const IsoRecordDate d = IsoDateAt(pDate);
    return d.nSecond < 60 && d.nMinute < 60 && d.nHour < 24 && d.nDay < 32 && d.nMonth < 13 && d.nZone >= -48 &&
           d.nZone <= 52;
}

// A "." or ".." record: a directory record whose one-byte identifier is nName.
bool IsSpecialRecord(const KByteReader& sector, size_t nOffset, u8 nName)
{
    const u32 nLength = IsoRecordLengthAt(sector, nOffset);
    return nLength >= ISO_DR_MIN_BYTES && sector.U8Or(nOffset + ISO_DR_NAME_LENGTH) == 1 &&
           sector.U8Or(nOffset + ISO_DR_NAME) == nName && (sector.U8Or(nOffset + ISO_DR_FLAGS) & ISO_FLAG_DIRECTORY);
}
}  // namespace

bool KIsoJolietFileSystem::IsDirectoryStart(const u8* pSector, u64 u64Lba, u32* pnLength)
{
    if (u64Lba >> 32)
        return false;
    const KByteReader sector(pSector, ISO_SECTOR_BYTES);
    // A "." record pointing at this very sector, a whole number of sectors
    // long, with a plausible date, and a ".." record right after it: a zeroed
    // sector or stray bytes do not pass.
    if (!IsSpecialRecord(sector, 0, ISO_NAME_SELF))
        return false;
    const u32 nLength = sector.U32Or(ISO_DR_DATA_LENGTH);
    if (sector.U32Or(ISO_DR_EXTENT) != u64Lba || nLength == 0 || nLength % ISO_SECTOR_BYTES != 0 ||
        !IsPlausibleDate(pSector + ISO_DR_DATE))
        return false;
    if (!IsSpecialRecord(sector, sector.U8Or(ISO_DR_LENGTH), ISO_NAME_PARENT))
        return false;
    if (pnLength)
        *pnLength = nLength;
    return true;
}

int KIsoJolietFileSystem::ResetScan()
{
    m_vecFound.clear();
    m_store.Clear();
    m_nFileCounter = 0;
    m_bRawScan = 1;
    return 0;
}

int KIsoJolietFileSystem::ScanSectors(ScannedInfo* pInfo, u64 u64FirstSector, const void* pSectors, int nSectorCount)
{
    if (!pSectors || nSectorCount <= 0 || m_nBytesPerSector < static_cast<int>(ISO_SECTOR_BYTES))
        return 0;
    const u8* pBytes = static_cast<const u8*>(pSectors);
    for (int i = 0; i < nSectorCount; ++i)
    {
        const u8* pSector = pBytes + static_cast<size_t>(i) * m_nBytesPerSector;
        u32 nLength = 0;
        if (!IsDirectoryStart(pSector, u64FirstSector + i, &nLength))
            continue;
        try
        {
            m_vecFound.push_back({static_cast<u32>(u64FirstSector + i), nLength});
        }
        catch (...)
        {
            return 0;
        }
        if (!pInfo)
            continue;
        const KByteReader sector(pSector, ISO_SECTOR_BYTES);
        for (size_t nOffset = 0; nOffset < ISO_SECTOR_BYTES;)
        {
            const u32 nRecord = IsoRecordLengthAt(sector, nOffset);
            if (nRecord == 0)
                break;
            ++pInfo->nIso9660Files;
            nOffset += nRecord;
        }
    }
    return 0;
}

void KIsoJolietFileSystem::FinishExtent(const tagFoundExtent& extent)
{
    const u64 u64End = m_u64TrackEnd ? m_u64TrackEnd : static_cast<u64>(extent.nSector) + 1;
    if (extent.nSector >= u64End)
        return;
    const u32 nSectors = static_cast<u32>(std::min<u64>(
        {std::max<u32>(1, (extent.nLength + ISO_SECTOR_BYTES - 1) / ISO_SECTOR_BYTES), u64End - extent.nSector,
         MAX_DIRECTORY_SECTORS}));
    if (!ReadExtent(extent.nSector, nSectors))
        return;
    for (u32 s = 0; s < nSectors; ++s)
    {
        const KByteReader sector(m_buffer.data() + static_cast<size_t>(s) * ISO_SECTOR_BYTES, ISO_SECTOR_BYTES);
        u32 nIndex = 0;
        for (size_t nOffset = 0; nOffset < ISO_SECTOR_BYTES; ++nIndex)
        {
            const u32 nRecord = IsoRecordLengthAt(sector, nOffset);
            if (nRecord == 0)
                break;
            const u8* p = sector.Data() + nOffset;
            nOffset += nRecord;
            // The "." and ".." records of the first sector name the directory
            // and its parent; roots are made once every extent is known.
            if (s == 0 && nIndex < 2)
                continue;
            const u8 nNameLength = p[ISO_DR_NAME_LENGTH];
            const bool bUcs2 = nNameLength % 2 == 0 && nNameLength > 0 && p[ISO_DR_NAME] == 0;
            const std::string strName = RecordName(p + ISO_DR_NAME, nNameLength, bUcs2);
            if (strName.empty())
                continue;
            tagIsoJolietFileNode* pEntry = m_store.AddRecordWithName(strName.c_str());
            if (!pEntry)
                continue;
            const u32 nExtent = LoadLE32(p + ISO_DR_EXTENT);
            pEntry->wFlags = 0x97;
            pEntry->bySource = RS_NORMAL;
            pEntry->wAttributes = (p[ISO_DR_FLAGS] & ISO_FLAG_DIRECTORY) ? FA_FOLDER : 0;
            pEntry->u64Size = LoadLE32(p + ISO_DR_DATA_LENGTH);
            pEntry->ftModification = RecordDateToFileTime(p + ISO_DR_DATE);
            pEntry->u64FirstSector = nExtent;
            pEntry->nExtentSector = nExtent;
            pEntry->nId = nExtent;
            pEntry->nParentId = extent.nSector;
        }
    }
}

int KIsoJolietFileSystem::FinishScan()
{
    m_store.Clear();
    AddBaseRecords();
    SetRootRecordName(m_store.GetRecord(0), "ISO9660 & Joliet");
    m_u64TrackEnd = VolumeSectorCount(m_pVolume);
    if (!m_pVolume)
    {
        m_vecFound.clear();
        return 0;
    }
    const int nBase = m_store.GetCount();
    std::unordered_set<u32> named;
    u32 nRoots = 0;
    SetMaxValue(static_cast<i64>(m_vecFound.size()));
    Start();
    for (size_t i = 0; i < m_vecFound.size(); ++i)
    {
        SetValue(static_cast<i64>(i));
        if (IsCanceled())
            break;
        FinishExtent(m_vecFound[i]);
    }
    End();
    // The folders that some directory names as its entry.
    try
    {
        for (int n = nBase; n < m_store.GetCount(); ++n)
        {
            const tagIsoJolietFileNode* pEntry = m_store.GetRecord(n);
            if (pEntry && (pEntry->wAttributes & FA_FOLDER))
                named.insert(static_cast<u32>(pEntry->nId));
        }
    }
    catch (...)
    {
    }
    // A directory whose ".." points at itself is a root unless another
    // directory lists it: Joliet trees written by some tools point every ".."
    // at its own directory.
    std::vector<u8> first(ISO_SECTOR_BYTES);
    for (const tagFoundExtent& extent : m_vecFound)
    {
        if (named.count(extent.nSector) || ReadDiscSectors(extent.nSector, first.data(), 1) != 0)
            continue;
        const KByteReader sector(first.data(), first.size());
        const size_t nParent = sector.U8Or(ISO_DR_LENGTH);
        if (!IsSpecialRecord(sector, nParent, ISO_NAME_PARENT) ||
            sector.U32Or(nParent + ISO_DR_EXTENT) != sector.U32Or(ISO_DR_EXTENT))
            continue;
        const std::string strName = "$Root" + std::to_string(++nRoots);
        tagIsoJolietFileNode* pRoot = m_store.AddRecordWithName(strName.c_str());
        if (!pRoot)
            continue;
        const u8* p = first.data() + nParent;
        pRoot->wFlags = 0x97;
        pRoot->bySource = RS_NORMAL;
        pRoot->wAttributes = FA_FOLDER;
        pRoot->u64Size = LoadLE32(p + ISO_DR_DATA_LENGTH);
        pRoot->ftModification = RecordDateToFileTime(p + ISO_DR_DATE);
        pRoot->u64FirstSector = extent.nSector;
        pRoot->nExtentSector = extent.nSector;
        pRoot->nId = extent.nSector;
        pRoot->nParentId = 0;
    }
    m_vecFound.clear();
    std::vector<u8>().swap(m_buffer);
    return 0;
}
