// The signature scan: type folders at the reset, hits of every enabled type
// in each buffer, and the sizes of files whose type cannot tell them.
#include "filesystems/raw/RawFileSystem.h"

#include "device/VolumeIO.h"
#include "platform/Saturating.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{
// The first type folder follows the root and "Lost Files".
constexpr int FIRST_TYPE_FOLDER_RECORD = 2;
constexpr u16 FOLDER_FLAGS_FIXED = 0x85;
constexpr u16 RECORD_FLAGS = 0x87;

// The distance in bytes between two sectors, signed and saturated.
i64 SignedDistance(u64 u64To, u64 u64From, u32 nSectorSize)
{
    // The smaller sector is subtracted from the larger so that the unsigned difference cannot
    // wrap, and the sign is applied after clamping. To sector 100 from sector 108 with 512 bytes
    // is -4096.
    const bool bNegative = u64To < u64From;
    const u64 u64Bytes = SatMul(bNegative ? u64From - u64To : u64To - u64From, nSectorSize);
    const i64 s64Bytes = u64Bytes > static_cast<u64>(INT64_MAX) ? INT64_MAX : static_cast<i64>(u64Bytes);
    return bNegative ? -s64Bytes : s64Bytes;
}
}  // namespace

bool KRawFileSystem::GetLimits(int nTypeIndex, i64* ps64Smallest, i64* ps64Largest) const
{
    const tagRawFileType* pEntry = m_scanMgr.GetTypeEntry(nTypeIndex);
    if (!pEntry || !pEntry->pType)
        return false;
    // Both limits are clamped to INT64_MAX below, so an "unlimited" 64-bit value cannot turn
    // negative in the signed comparisons of the callers.
    tagRawSizeLimits limits{0, 0};
    if (pEntry->pType->Query(RAW_QUERY_SIZE_LIMITS, &limits, static_cast<int>(sizeof limits)) != 0)
        return false;
    *ps64Smallest = limits.u64Smallest > static_cast<u64>(INT64_MAX) ? INT64_MAX : static_cast<i64>(limits.u64Smallest);
    *ps64Largest = limits.u64Largest > static_cast<u64>(INT64_MAX) ? INT64_MAX : static_cast<i64>(limits.u64Largest);
    return true;
}

// Prepares a scan and must precede ScanSectors. Records are created in a fixed order: root (0),
// lost files (1), then one folder per registered type at 2 + index, which FinishScan relies on
// when it renames them. Returns 1 when memory runs out on the way.
int KRawFileSystem::ResetScan()
{
    if (!m_pVolume)
        return ERROR_CURRENT_DIRECTORY;
    const int nTypes = m_scanMgr.ResetFoundCounts();
    // Each registered type with an implementation is told, enabled or not, and FinishScan calls
    // EndScan on the same basis.
    for (int i = 0; i < nTypes; ++i)
    {
        tagRawFileType type;
        if (m_scanMgr.GetType(i, type) && type.pType)
            type.pType->BeginScan();
    }

    m_store.Clear();
    m_vecPending.clear();
    DiskGeometry geometry{};
    const bool bGeometry = m_pVolume->GetGeometry(&geometry) == 0;
    ResetHead(bGeometry ? geometry.u64TotalSectors : 0);
    // When the geometry is unavailable or reports 0, the sector size set through SetOption is
    // used.
    m_nScanSectorSize = bGeometry && geometry.nBytesPerSector ? geometry.nBytesPerSector : m_nBytesPerSector;
    m_bScanned = 0;
    // Sized by the number of registered types, not of enabled ones, because hits carry registry
    // indexes.
    m_vecRunningCounts.assign(static_cast<size_t>(nTypes), 0);
    m_vecFolderRecords.assign(static_cast<size_t>(nTypes), -1);
    m_vecScanTypes.clear();
    try
    {
        for (int i = 0; i < nTypes; ++i)
            if (const tagRawFileType* pType = m_scanMgr.GetTypeEntry(i); pType && pType->bEnabled && pType->pType)
                m_vecScanTypes.push_back(tagScanType{i, pType->pType});
    }
    catch (const std::bad_alloc&)
    {
        m_vecScanTypes.clear();
        return 1;
    }

    const QByteArray root = QCoreApplication::translate("KRawFileSystem", "RAW Files").toUtf8();
    const QByteArray lost = QCoreApplication::translate("KRawFileSystem", "Lost Files").toUtf8();
    // The entries refer to the two byte arrays above, which must outlive this table.
    const struct
    {
        const QByteArray& name;
        u8 bySource;
        u32 nId;
    } fixed[] = {{root, RS_RAW, 0}, {lost, RS_LOST, 1}};
    for (const auto& f : fixed)
    {
        tagRawFileNode* pRecord = m_store.AddRecordWithName(f.name.constData());
        if (!pRecord)
            return 1;
        pRecord->wFlags = FOLDER_FLAGS_FIXED;
        pRecord->bySource = f.bySource;
        pRecord->wAttributes = FA_FOLDER;
        pRecord->u64FirstSector = NO_FIRST_SECTOR;
        pRecord->nTypeIndex = -1;
        pRecord->nId = f.nId;
        pRecord->nParentId = 0;
    }
    // Disabled types get a folder too, which keeps the record number at 2 + index. A hit is linked
    // to its folder by the type's id, stored as its parent id, and not by record number.
    for (int i = 0; i < nTypes; ++i)
    {
        tagRawFileType type;
        const bool bType = m_scanMgr.GetType(i, type);
        const int nRecord = m_store.GetCount();
        // The full name buffer is reserved whatever the present length of the text, since
        // FinishScan writes the name again and it may be longer then.
        tagRawFileNode* pRecord = m_store.AddRecord(FOLDER_NAME_BYTES - 1);
        if (!pRecord)
            return 1;
        m_vecFolderRecords[static_cast<size_t>(i)] = nRecord;
        SetFolderName(pRecord, bType ? type.strDescription.c_str() : "___");
        pRecord->wFlags = RECORD_FLAGS;
        pRecord->bySource = RS_RAW;
        pRecord->wAttributes = FA_FOLDER;
        pRecord->nTypeIndex = -1;
        pRecord->nId = bType ? static_cast<u32>(type.nTypeId) : 0;
        pRecord->nParentId = 0;
    }
    return 0;
}

// A file of unknown size ends where the next hit begins. AddHit calls this before it adds its own
// record and queues at most one file, so the list never holds more than one entry. If the limits
// cannot be read, the file keeps size 0 and is still taken off the list.
void KRawFileSystem::SizePending(u64 u64HitSector)
{
    for (const tagPending& pending : m_vecPending)
    {
        tagRawFileNode* pRecord = m_store.GetRecord(pending.nRecord);
        i64 s64Smallest = 0, s64Largest = 0;
        if (!pRecord || !GetLimits(pending.nTypeIndex, &s64Smallest, &s64Largest))
            continue;
        // From sector 1000 to a hit at 1010 with 512-byte sectors is 5120 bytes; a smallest size
        // of 8192 would raise that to 8192. The upper limit is applied last, so it wins if the two
        // contradict each other.
        i64 s64Size = SignedDistance(u64HitSector, pRecord->u64FirstSector, m_nScanSectorSize);
        if (s64Size < s64Smallest)
            s64Size = s64Smallest;
        if (s64Size > s64Largest)
            s64Size = s64Largest;
        pRecord->u64Size = static_cast<u64>(s64Size < 0 ? 0 : s64Size);
    }
    m_vecPending.clear();
}

// The order matters: the waiting file is sized first, so that a new hit without a size is not
// measured against itself. The counters go up even if the record cannot be added afterwards.
void KRawFileSystem::AddHit(ScannedInfo* pInfo, const tagTypedHit& typed)
{
    SizePending(typed.hit.u64FirstSector);
    const size_t nIndex = static_cast<size_t>(typed.nTypeIndex);
    ++m_head.nFiles;
    if (pInfo)
        ++pInfo->nFilesIdentified;
    // Numbering starts at 1 and runs separately for each type: the third hit with extension "jpg"
    // becomes "Recoverd_jpg_file(3).jpg".
    const int nNumber = ++m_vecRunningCounts[nIndex];
    m_scanMgr.SetFoundCount(typed.nTypeIndex, nNumber);

    const tagRawFileType* pType = m_scanMgr.GetTypeEntry(typed.nTypeIndex);
    if (!pType)
        return;
    char szName[RAW_TYPE_TEXT_SIZE * 2 + 64];
    snprintf(szName, sizeof szName, HIT_NAME_FORMAT, pType->strExtension.c_str(), nNumber, pType->strExtension.c_str());
    // The count before the addition is the number of the new record. Record 50 gets the id
    // 0x1000000 + 50 = 0x1000032.
    const int nRecord = m_store.GetCount();
    tagRawFileNode* pRecord = m_store.AddRecordWithName(szName);
    if (!pRecord)
        return;
    pRecord->wFlags = RECORD_FLAGS;
    pRecord->bySource = RS_RAW;
    pRecord->wAttributes = 0;
    pRecord->u64FirstSector = typed.hit.u64FirstSector;
    pRecord->u64Size = typed.hit.u64Size;
    pRecord->nTypeIndex = typed.nTypeIndex;
    pRecord->nId = HIT_ID_BASE + static_cast<u32>(nRecord);
    pRecord->nParentId = static_cast<u32>(pType->nTypeId);
    // Size 0 means the type could not tell the length, so the file waits for the next hit or for
    // the end of the scan.
    if (typed.hit.u64Size == 0)
    {
        try
        {
            m_vecPending.push_back(tagPending{nRecord, typed.nTypeIndex});
        }
        catch (const std::bad_alloc&)
        {
            // The file stays unsized and does not show.
        }
    }
}

// Buffers should arrive in ascending sector order, because a file left without a size by one call
// is sized by the first hit of a later one.
int KRawFileSystem::ScanSectors(ScannedInfo* pInfo, u64 u64FirstSector, const void* pSectors, int nSectorCount)
{
    const tagRawScanBlock block{u64FirstSector, static_cast<const u8*>(pSectors), nSectorCount, m_nScanSectorSize};
    // The hits of every type first, then all of them in sector order, so a
    // file waiting for its size is never sized by a later type's hit that lies
    // before it.
    m_vecBlockHits.clear();
    for (const tagScanType& type : m_vecScanTypes)
    {
        // The hit list is shared by the types and must be emptied before each, or earlier hits
        // would be collected again under the wrong type.
        m_hits.Clear();
        type.pType->Scan(&block, &m_hits);
        tagRawFileHit hit;
        for (int h = 0; m_hits.GetAt(h, &hit); ++h)
        {
            try
            {
                m_vecBlockHits.push_back(tagTypedHit{hit, type.nIndex});
            }
            catch (const std::bad_alloc&)
            {
                // Gives up only the remaining hits of this type; those already collected are kept
                // and the next type is still asked.
                break;
            }
        }
    }
    const auto bySector = [](const tagTypedHit& a, const tagTypedHit& b) {
        return a.hit.u64FirstSector < b.hit.u64FirstSector;
    };
    // Most blocks hold hits of one type at most, already in order.
    if (!std::is_sorted(m_vecBlockHits.begin(), m_vecBlockHits.end(), bySector))
        std::stable_sort(m_vecBlockHits.begin(), m_vecBlockHits.end(), bySector);
    for (const tagTypedHit& hit : m_vecBlockHits)
        AddHit(pInfo, hit);
    return 0;
}

// Ends the scan: sizes what still waits, renames the type folders, ends the types and only then
// lets the found volume be queried.
int KRawFileSystem::FinishScan()
{
    DiskGeometry geometry{};
    const u64 u64Total = m_pVolume && m_pVolume->GetGeometry(&geometry) == 0 ? geometry.u64TotalSectors : 0;
    for (const tagPending& pending : m_vecPending)
    {
        tagRawFileNode* pRecord = m_store.GetRecord(pending.nRecord);
        i64 s64Smallest = 0, s64Largest = 0;
        if (!pRecord || !GetLimits(pending.nTypeIndex, &s64Smallest, &s64Largest))
            continue;
        // With no further hit, the file reaches to the end of the volume. The lower limit is not
        // applied here, so a file near the end is not stretched past the last sector. Without a
        // geometry the total is 0 and the size comes out as 0.
        i64 s64Size = SignedDistance(u64Total, pRecord->u64FirstSector, m_nScanSectorSize);
        if (s64Size > s64Largest)
            s64Size = s64Largest;
        pRecord->u64Size = static_cast<u64>(s64Size < 0 ? 0 : s64Size);
    }
    m_vecPending.clear();

    const int nTypes = m_scanMgr.GetTypeCount();
    for (int i = 0; i < nTypes; ++i)
    {
        tagRawFileType type;
        if (!m_scanMgr.GetType(i, type))
            continue;
        // Only a folder this scan made is renamed (record 2 + index): when a
        // folder could not be made, the record at its place may be a hit.
        const int nFolder = static_cast<size_t>(i) < m_vecFolderRecords.size() ? m_vecFolderRecords[static_cast<size_t>(i)] : -1;
        tagRawFileNode* pRecord = nFolder == FIRST_TYPE_FOLDER_RECORD + i ? m_store.GetRecord(nFolder) : nullptr;
        if (pRecord)
            SetFolderName(pRecord, type.strDescription.c_str());
        if (type.pType)
            type.pType->EndScan();
    }
    // Kept after the loop, so the found counts set by AddHit are still in place while the
    // descriptions are read for the folder names.
    m_scanMgr.ResetFoundCounts();
    m_bScanned = 1;
    return 0;
}
