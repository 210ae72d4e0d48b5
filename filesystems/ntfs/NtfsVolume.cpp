// Opening an NTFS volume: boot sector, $MFT run list, record numbers and the
// MFT read window.
#include "filesystems/ntfs/NtfsFileSystem.h"

#include "device/DiskChecks.h"
#include "device/VolumeIO.h"
#include "platform/Saturating.h"
#include "filesystems/ntfs/NtfsAttributes.h"
#include "filesystems/ntfs/NtfsRunlist.h"
#include "platform/efs/EfsLib.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr u32 NTFS_SECTOR_BYTES = 512;
// Sectors per index record taken when the boot sector's field is unusable.
constexpr u32 DEFAULT_SECTORS_PER_INDEX_RECORD = 8;

// Accepts 1, 2, 4 and so on up to 128. n & (n - 1) clears the lowest set bit, so only a power of
// two gives 0: 8 & 7 is 0, but 12 & 11 is 8.
bool IsClusterSize(u32 n)
{
    return n >= 1 && n <= 128 && (n & (n - 1)) == 0;
}
}  // namespace

NtfsVolumeRecord::NtfsVolumeRecord() : FoundVolumeInfo()
{
    nPartitionType = ~0u;
}

// Sectors of a file or index record from its boot-sector field: a negative
// byte v means 2^-v bytes, otherwise clusters. 0 when the size is not a whole
// number of sectors from one sector to the read window.
u32 NtfsRecordSectors(u32 nField, u32 nSectorsPerCluster, u32 nBytesPerSector)
{
    // Only the low byte counts. 0xF6 is -10, so 2^10 = 1024 bytes, or 2 sectors of 512. A plain 2
    // with 8 sectors per cluster is 2 * 8 * 512 = 8192 bytes, or 16 sectors.
    const i8 nValue = static_cast<i8>(nField & 0xFF);
    u64 u64Bytes;
    if (nValue < 0)
    {
        const int nShift = -nValue;
        // Tested before the shift, since the byte can be as low as -128 and shifting a 64-bit
        // value by 64 or more is undefined.
        if (nShift > 16)
            return 0;
        u64Bytes = 1ull << nShift;
    }
    else
    {
        u64Bytes = static_cast<u64>(nValue) * nSectorsPerCluster * nBytesPerSector;
    }
    // The zero test comes first so that the remainder never divides by zero. A field of 0 gives 0
    // bytes and is refused as smaller than a sector.
    if (nBytesPerSector == 0 || u64Bytes < nBytesPerSector || u64Bytes % nBytesPerSector ||
        u64Bytes > KNtfsFileSystem::WINDOW_USED_BYTES)
        return 0;
    return static_cast<u32>(u64Bytes / nBytesPerSector);
}

KNtfsFileSystem::KNtfsFileSystem()
{
    m_vecWindow.resize(WINDOW_BYTES);
    Reset();
}

KNtfsFileSystem::~KNtfsFileSystem()
{
    Reset();
}

// Returns to the state of a reader without a volume. The volume pointer is dropped as well, so a
// caller that wants to keep it must put it back, as LoadState does. The window buffer keeps its
// allocation; only its count is cleared.
void KNtfsFileSystem::Reset()
{
    m_pVolume = nullptr;
    m_nOption = 0;
    m_nBytesPerSector = 512;
    m_u64TotalSectors = 0;
    m_store.Clear();
    m_nWindowCount = 0;
    m_nWindowFirst = 0;
    m_nSectorsPerCluster = 1;
    m_nSectorsPerRecord = 2;
    m_nSectorsPerIndexRecord = 0;
    SetMftRuns(StreamVector());
    m_u64VolumeBase = 0;
    m_u64VolumeSize = 0;
    m_vecFoundVolumes.clear();
    m_vecFileEntries.clear();
    m_vecIndexEntries.clear();
    m_vecCarry.clear();
    m_nCarryFilled = 0;
    m_u64CarrySector = 0;
    m_u64FirstSectorPreset = 0;
}

// Call this before ParseBootSector, which needs the volume and compares the $MFT positions with
// the total sector count taken here.
void KNtfsFileSystem::SetVolumeIO(IVolumeIO* pVolume)
{
    m_pVolume = pVolume;
    m_nBytesPerSector = 512;
    DiskGeometry geometry{};
    if (pVolume && pVolume->GetGeometry(&geometry) == 0)
    {
        m_nBytesPerSector = static_cast<int>(geometry.nBytesPerSector);
        m_u64TotalSectors = geometry.u64TotalSectors;
    }
}

void KNtfsFileSystem::SetOption(int nOption, int nBytesPerSector)
{
    m_nOption = nOption;
    m_nBytesPerSector = nBytesPerSector;
}

int KNtfsFileSystem::GetOption(int* pnBytesPerSector)
{
    if (pnBytesPerSector)
        *pnBytesPerSector = m_nBytesPerSector;
    return m_nOption;
}

// nCharacters counts two-byte characters. A missing or empty name gives an empty string, while a
// name that cannot be converted gives "___", so the two cases stay distinguishable.
void KNtfsFileSystem::NameToAnsi(const u8* pName, int nCharacters, std::string& strOut)
{
    char szName[1024] = {};
    if (!pName || nCharacters <= 0)
    {
        strOut.clear();
        return;
    }
    const int nBytes = UnicodeToAnsi(szName, static_cast<int>(sizeof(szName)) - 1, pName, 2 * nCharacters);
    strOut.assign(szName, static_cast<size_t>(std::max(nBytes, 0)));
    if (nBytes <= 0)
        strOut = "___";
}

// A return of 0 means the boot sector was accepted, not that the $MFT was found: when the main
// position fails and the mirror's is out of range, the run list stays empty and GetRecordCount()
// is 0. A mirror position in range that cannot be read is an error. No member changes until the
// size checks have passed.
int KNtfsFileSystem::ParseBootSector(const u8* pSector)
{
    if (!m_pVolume || !pSector)
        return ERROR_INVALID_PARAMETER;
    const KByteReader boot(pSector, NTFS_SECTOR_BYTES);
    const u32 nSectorsPerCluster = boot.U8Or(NTFS_BOOT_SECTORS_PER_CLUSTER);
    if (!boot.Equals(NTFS_BOOT_OEM_ID, "NTFS    ", 8) || boot.U16Or(NTFS_BOOT_BYTES_PER_SECTOR) != NTFS_SECTOR_BYTES ||
        !IsClusterSize(nSectorsPerCluster))
        return ERROR_INVALID_PARAMETER;
    const u32 nRecordSectors =
        NtfsRecordSectors(boot.U32Or(NTFS_BOOT_RECORD_SIZE), nSectorsPerCluster, NTFS_SECTOR_BYTES);
    if (nRecordSectors == 0)
        return ERROR_INVALID_PARAMETER;
    u32 nIndexSectors = NtfsRecordSectors(boot.U32Or(NTFS_BOOT_INDEX_SIZE), nSectorsPerCluster, NTFS_SECTOR_BYTES);
    if (nIndexSectors == 0)
        nIndexSectors = DEFAULT_SECTORS_PER_INDEX_RECORD;
    // Stored before the run lists are read, because ReadCheckedRecord takes the record size from
    // these members and DecodeRunlist the cluster size.
    m_nSectorsPerCluster = nSectorsPerCluster;
    m_nSectorsPerRecord = nRecordSectors;
    m_nSectorsPerIndexRecord = nIndexSectors;

    // Cluster 786432 with 8 sectors per cluster is sector 6291456. A product too large for 64 bits
    // saturates instead of wrapping to a small, plausible sector, and then fails the range test
    // below.
    const u64 u64MftSector = SatMul(boot.U64Or(NTFS_BOOT_MFT_CLUSTER), nSectorsPerCluster);
    const u64 u64MirrorSector = SatMul(boot.U64Or(NTFS_BOOT_MFT_MIRROR_CLUSTER), nSectorsPerCluster);
    // Drops the run list and window of an earlier volume, which would otherwise remain when
    // neither position yields a new list.
    SetMftRuns(StreamVector());
    StreamVector runs;
    if (u64MftSector > 1 && u64MftSector < m_u64TotalSectors && ReadMftRunlist(u64MftSector, runs))
    {
        SetMftRuns(runs);
        return 0;
    }
    if (u64MirrorSector <= 1 || u64MirrorSector >= m_u64TotalSectors)
        return 0;
    if (!ReadMftRunlist(u64MirrorSector, runs))
        return ERROR_INVALID_PARAMETER;
    SetMftRuns(runs);
    return 0;
}

// Reads one record straight from the disk, past the window and the run list, so it also works
// before any $MFT runs are known. The buffer is resized to one record and may hold rejected data
// when the result is false.
bool KNtfsFileSystem::ReadCheckedRecord(u64 u64Sector, std::vector<u8>& buffer)
{
    const u32 nBytes = GetRecordBytes();
    buffer.assign(nBytes, 0);
    if (!m_pVolume || nBytes == 0 || u64Sector == STREAM_HOLE)
        return false;
    if (m_pVolume->ReadSectors(u64Sector, buffer.data(), m_nSectorsPerRecord) != 0)
        return false;
    return CheckNtfsFileRecord(buffer.data(), nBytes, 0) != 0;
}

// Accepts a sector only if it holds a valid file record named $MFT with a $DATA attribute whose
// runs decode. The first record of the mirror is a copy of the $MFT's own record, so the same test
// serves both positions. On 0 the contents of runs are not to be used.
int KNtfsFileSystem::ReadMftRunlist(u64 u64Sector, StreamVector& runs)
{
    runs.clear();
    if (!m_pVolume || u64Sector >= m_u64TotalSectors)
        return 0;
    std::vector<u8> record;
    if (!ReadCheckedRecord(u64Sector, record))
        return 0;
    const int nBytes = static_cast<int>(record.size());
    const u8* pName = FindNtfsAttribute(record.data(), NTFS_ATTR_FILE_NAME, 0, nBytes);
    const u8* pValue;
    u32 nValueLength;
    // The order matters: pValue and nValueLength are set by NtfsResidentValue and are read only
    // once it has succeeded.
    if (!pName || !NtfsResidentValue(pName, &pValue, &nValueLength) || !NtfsFileNameFits(pValue, nValueLength))
        return 0;
    std::string strName;
    NameToAnsi(pValue + NTFS_FN_NAME, pValue[NTFS_FN_NAME_LENGTH], strName);
    if (strName != "$MFT")
        return 0;
    const u8* pData = FindNtfsAttribute(record.data(), NTFS_ATTR_DATA, 0, nBytes);
    const u8* pPairs;
    int nPairs;
    if (!pData || !NtfsMappingPairs(pData, &pPairs, &nPairs) || !DecodeRunlist(pPairs, nPairs, runs))
        return 0;
    // A fragmented $MFT continues its runs in extension records named by its
    // attribute list; those records lie in the part the base record maps.
    if (FindNtfsAttribute(record.data(), NTFS_ATTR_ATTRIBUTE_LIST, 0, nBytes))
    {
        // Extension records are found by record number, which needs a run list in place. The base
        // record's runs are installed for the time of the collection and the former list is then
        // restored; each SetMftRuns also empties the window, so nothing read under the temporary
        // list is served later.
        const StreamVector saved = m_vecMftRuns;
        SetMftRuns(runs);
        NtfsDataInfo info;
        // The collected list replaces the base one only when it is undamaged and covers more
        // sectors; otherwise the runs of the base record are kept.
        if (CollectFileData(record.data(), u64Sector, info) && !info.bResident && !info.bDamaged &&
            RunlistSectors(info.runs) > RunlistSectors(runs))
            runs = info.runs;
        SetMftRuns(saved);
    }
    return 1;
}

int KNtfsFileSystem::DecodeRunlist(const u8* pMappingPairs, int nBytes, StreamVector& runs) const
{
    return DecodeNtfsRunlist(pMappingPairs, nBytes, m_nSectorsPerCluster, m_u64VolumeBase, runs);
}

// Builds the table of first record numbers that the lookups share. With 2 sectors per record, runs
// of 64, 1 and 100 sectors get the first numbers 0, 32 and 32, and the total is 82. The table
// depends on m_nSectorsPerRecord, so it must be rebuilt whenever that changes.
void KNtfsFileSystem::SetMftRuns(const StreamVector& runs)
{
    m_vecMftRuns = runs;
    m_vecRunFirstRecord.clear();
    m_vecRunFirstRecord.reserve(runs.size());
    u64 u64Records = 0;
    for (const tagStreamBlock& run : m_vecMftRuns)
    {
        m_vecRunFirstRecord.push_back(u64Records);
        if (m_nSectorsPerRecord)
            u64Records += run.nSectors / m_nSectorsPerRecord;
    }
    // The window is addressed by record number, and the new runs may place those numbers elsewhere
    // on the disk.
    m_nWindowCount = 0;
}

// The last run's first number plus its whole records gives the total without a walk over the list;
// it is capped at the largest 32-bit value.
u32 KNtfsFileSystem::GetRecordCount() const
{
    if (m_vecMftRuns.empty() || m_nSectorsPerRecord == 0)
        return 0;
    const u64 u64Count = m_vecRunFirstRecord.back() + m_vecMftRuns.back().nSectors / m_nSectorsPerRecord;
    return static_cast<u32>(std::min<u64>(u64Count, 0xFFFFFFFFull));
}

// Finds the run holding a record by binary search. The outputs are set only when the result is
// true, and that run then holds at least one whole record.
bool KNtfsFileSystem::FindRecordRun(u32 nRecord, size_t* pnRun, u64* pu64Before) const
{
    if (m_vecMftRuns.empty() || m_nSectorsPerRecord == 0 || m_vecRunFirstRecord.size() != m_vecMftRuns.size())
        return false;
    // The last run whose first record is at most nRecord.
    auto it = std::upper_bound(m_vecRunFirstRecord.begin(), m_vecRunFirstRecord.end(), static_cast<u64>(nRecord));
    if (it == m_vecRunFirstRecord.begin())
        return false;
    // The search stops at the first run that begins after nRecord, so the wanted one is just
    // before it. With first numbers 0, 32 and 32, record 31 gives run 0 and record 40 gives run 2.
    size_t nRun = static_cast<size_t>(it - m_vecRunFirstRecord.begin()) - 1;
    // Runs too short to hold a record share their first number with the next one.
    while (nRun < m_vecMftRuns.size())
    {
        const u64 u64Records = m_vecMftRuns[nRun].nSectors / m_nSectorsPerRecord;
        if (nRecord < m_vecRunFirstRecord[nRun] + u64Records)
        {
            *pnRun = nRun;
            *pu64Before = m_vecRunFirstRecord[nRun];
            return true;
        }
        // The run has records but ends before nRecord. As the numbers continue without gaps from
        // run to run, nRecord lies past the end of the $MFT.
        if (u64Records)
            return false;
        ++nRun;
    }
    return false;
}

// Gives the first record number after the run that holds nRecord, so a caller can step over a
// whole run. For the last run this equals the record count, which is no valid record. 0 means
// nRecord is in no run; it cannot be a real result, since a run that holds a record ends at 1 or
// later.
u32 KNtfsFileSystem::NextRecordRun(u32 nRecord) const
{
    size_t nRun;
    u64 u64Before;
    if (!FindRecordRun(nRecord, &nRun, &u64Before))
        return 0;
    const u64 u64Next = u64Before + m_vecMftRuns[nRun].nSectors / m_nSectorsPerRecord;
    return static_cast<u32>(std::min<u64>(u64Next, 0xFFFFFFFFull));
}

// With 2 sectors per record, record 40 in a run whose first record is 32 lies 16 sectors after the
// start of that run.
u64 KNtfsFileSystem::RecordToLba(u32 nRecord) const
{
    size_t nRun;
    u64 u64Before;
    if (!FindRecordRun(nRecord, &nRun, &u64Before))
        return STREAM_HOLE;
    const tagStreamBlock& run = m_vecMftRuns[nRun];
    if (run.u64StartSector == STREAM_HOLE)
        return STREAM_HOLE;  // a sparse part of the MFT holds no record on the disk
    return run.u64StartSector + static_cast<u64>(m_nSectorsPerRecord) * (nRecord - u64Before);
}

// Searches run by run, because the runs follow record order and not disk order. A sector in the
// middle of a record gives that record's number; -1 means no run holds the sector or the number
// does not fit the signed result.
i32 KNtfsFileSystem::LbaToRecord(u64 u64Sector) const
{
    if (m_nSectorsPerRecord == 0)
        return -1;
    for (size_t i = 0; i < m_vecMftRuns.size(); ++i)
    {
        const tagStreamBlock& run = m_vecMftRuns[i];
        // Comparing the distance with the length avoids adding start and length, which could
        // overflow for a damaged run.
        if (run.u64StartSector == STREAM_HOLE || u64Sector < run.u64StartSector ||
            u64Sector - run.u64StartSector >= run.nSectors)
            continue;
        const u64 u64Record = (u64Sector - run.u64StartSector) / m_nSectorsPerRecord + m_vecRunFirstRecord[i];
        return u64Record > 0x7FFFFFFFull ? -1 : static_cast<i32>(u64Record);
    }
    return -1;
}

// Serves records from a window that starts at the last record read from disk and reaches forward,
// so ascending reads seldom touch the disk. The bytes are copied as read; checking the record is
// left to the caller.
int KNtfsFileSystem::ReadMftRecord(u32 nRecord, u8* pOut)
{
    if (!m_pVolume || !pOut)
        return ERROR_INVALID_PARAMETER;
    const u32 nRecordBytes = GetRecordBytes();
    if (nRecordBytes == 0 || nRecordBytes > WINDOW_USED_BYTES)
        return ERROR_INVALID_PARAMETER;
    // The difference is taken only after nRecord >= m_nWindowFirst holds, so it cannot wrap, and
    // no sum of first and count can overflow.
    if (m_nWindowCount && nRecord >= m_nWindowFirst && nRecord - m_nWindowFirst < m_nWindowCount)
    {
        memcpy(pOut, m_vecWindow.data() + static_cast<size_t>(nRecord - m_nWindowFirst) * nRecordBytes, nRecordBytes);
        return 0;
    }
    size_t nRun;
    u64 u64Before;
    if (!FindRecordRun(nRecord, &nRun, &u64Before))
        return ERROR_FUNCTION_FAILED;
    const tagStreamBlock& run = m_vecMftRuns[nRun];
    // A sparse part reads as zeros and counts as success. The window is left as it was and stays
    // valid.
    if (run.u64StartSector == STREAM_HOLE)
    {
        memset(pOut, 0, nRecordBytes);
        return 0;
    }
    const u64 u64InRun = nRecord - u64Before;
    // At least 1, as FindRecordRun has placed nRecord inside the run. In a run of 64 sectors with
    // 2 per record, its record 30 leaves 2 records, so at most 4 sectors are read and the window
    // never crosses into the next run.
    const u64 u64Left = run.nSectors / m_nSectorsPerRecord - u64InRun;
    const u32 nCount = static_cast<u32>(std::min<u64>(WINDOW_USED_BYTES / nRecordBytes, u64Left));
    // Emptied before the read: a failed read may already have overwritten part of the buffer, and
    // the old numbers would then match wrong data.
    m_nWindowCount = 0;
    const int nStatus = m_pVolume->ReadSectors(run.u64StartSector + m_nSectorsPerRecord * u64InRun, m_vecWindow.data(),
                                               nCount * m_nSectorsPerRecord);
    if (nStatus != 0)
        return nStatus;
    m_nWindowFirst = nRecord;
    m_nWindowCount = nCount;
    memcpy(pOut, m_vecWindow.data(), nRecordBytes);
    return 0;
}
