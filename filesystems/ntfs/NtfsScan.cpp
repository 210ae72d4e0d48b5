// The full scan of the NTFS reader: boot sectors, FILE and INDX records seen
// in every buffer of the device, turned into found volumes by FinishScan.
#include "filesystems/ntfs/NtfsFileSystem.h"

#include "device/DiskChecks.h"
#include "device/VolumeIO.h"
#include "device/VolumeLabels.h"
#include "filesystems/ntfs/NtfsAttributes.h"
#include "filesystems/ntfs/NtfsOrphans.h"
#include "filesystems/ntfs/NtfsRunlist.h"
#include "platform/Saturating.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <strings.h>

namespace
{
constexpr u32 SECTOR = 512;
constexpr u32 MAX_RECORD_BYTES = 8192;     // the record check's own limit
constexpr u32 MAX_INDEX_BYTES = 65536;
constexpr u64 MAX_INDEX_VCN = 10000;
constexpr u32 NTFS_INDX_ENTRIES_OFFSET = 0x18;  // u32, relative to 0x18
constexpr u32 NTFS_INDX_ENTRIES_USED = 0x1C;    // u32
constexpr u32 NTFS_INDX_ENTRIES_ALLOCATED = 0x20;
constexpr u32 NTFS_INDX_VCN = 0x10;
constexpr u32 NTFS_IE_LENGTH = 8;               // u16
constexpr u32 NTFS_IE_KEY = 16;
constexpr u32 MIN_INDEX_ENTRY = 84;
// 1 GiB in sectors of 512 bytes. In FinishScan a found volume that starts nearer than this is not
// taken as the end of a rebuilt one.
constexpr u64 NEAR_VOLUME_SECTORS = 0x200000;

// Indexed by record number, 0 to 8, so the order is fixed. SummarizeIndexEntry compares names with
// it.
const char* const s_systemNames[9] = {"$MFT",  "$MFTMirr", "$LogFile", "$Volume", "$AttrDef",
                                      ".",     "$Bitmap",  "$Boot",    "$BadClus"};

bool IsClusterSize(u32 n)
{
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 12 & 11 is 8 and is
    // refused.
    return n >= 1 && n <= 128 && (n & (n - 1)) == 0;
}

// Sums the UTF-16 units times rising powers of 5, modulo 2^64; "AB" gives 65 + 66 * 5 = 395. Case
// matters. FILE and INDX summaries both use it, so equal names meet in CompareEntries, which looks
// at other fields too because different names can share a hash.
u64 NameHash(const u8* pName, u32 nChars)
{
    u64 u64Hash = 0, u64Power = 1;
    for (u32 i = 0; i < nChars; ++i)
    {
        u64Hash += LoadLE16(pName + 2 * i) * u64Power;
        u64Power *= 5;
    }
    return u64Hash;
}

// Rounds up to the next power of two, at most 128. The quotient passed in is often too low,
// because the last cluster is partly filled: 10 sectors of data in 2 clusters give 5, which
// becomes 8.
u32 GuessClusterSize(u64 x)
{
    if (x > 64) return 128;
    if (x > 32) return 64;
    if (x > 16) return 32;
    if (x > 8) return 16;
    if (x > 4) return 8;
    if (x > 2) return 4;
    if (x > 1) return 2;
    return 1;
}

// Compare as the scan-entry order: parent, size, times / 1,000, name hash, attributes.
int CompareEntries(const NtfsScanEntry& a, const NtfsScanEntry& b)
{
    const auto cmp = [](i64 x, i64 y) { return x < y ? -1 : (x > y ? 1 : 0); };
    const i64 pa = (static_cast<i64>(a.nParentHigh) << 32) | a.nParentLow;
    const i64 pb = (static_cast<i64>(b.nParentHigh) << 32) | b.nParentLow;
    if (int c = cmp(pa, pb)) return c;
    if (int c = cmp(static_cast<i64>(a.u64Size), static_cast<i64>(b.u64Size))) return c;
    // Dividing sorts times into steps of 0.1 ms instead of allowing a difference. Equality
    // therefore stays transitive, which std::sort and std::lower_bound require.
    if (int c = cmp(static_cast<i64>(a.u64Creation) / 1000, static_cast<i64>(b.u64Creation) / 1000)) return c;
    if (int c = cmp(static_cast<i64>(a.u64Modification) / 1000, static_cast<i64>(b.u64Modification) / 1000)) return c;
    if (int c = cmp(static_cast<i64>(a.u64NameHash), static_cast<i64>(b.u64NameHash))) return c;
    return cmp(a.nAttributes, b.nAttributes);
}

bool SameRuns(const StreamVector& a, const StreamVector& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].u64StartSector != b[i].u64StartSector || a[i].nSectors != b[i].nSectors)
            return false;
    return true;
}

// The record number holding sector s in an MFT of these runs; -1 outside.
i64 RecordOfSector(const StreamVector& runs, u32 nSectorsPerRecord, u64 s)
{
    if (nSectorsPerRecord == 0)
        return -1;
    u64 u64Before = 0;
    for (const tagStreamBlock& run : runs)
    {
        // With 2 sectors per record, a hole of 8 sectors and then a run of 20 from sector 1000,
        // sector 1006 belongs to record 4 + 3 = 7.
        if (run.u64StartSector != STREAM_HOLE && s >= run.u64StartSector && s - run.u64StartSector < run.nSectors)
            return static_cast<i64>(u64Before + (s - run.u64StartSector) / nSectorsPerRecord);
        // Holes count as well, since they take up record numbers.
        u64Before += run.nSectors / nSectorsPerRecord;
    }
    return -1;
}

// The header of a FILE record of which only nAvailable bytes are at hand:
// checked by the shared record check on a copy whose missing sector tails
// carry the update-sequence number. Gives the record's allocated size.
bool FileHeaderFits(const u8* p, u32 nAvailable, u32* pnAllocated)
{
    if (nAvailable < SECTOR || LoadLE32(p) != NTFS_FILE_SIGNATURE)
        return false;
    const u32 nAllocated = LoadLE32(p + NTFS_REC_BYTES_ALLOCATED);
    // The upper limit also keeps the writes below inside copy.
    if (nAllocated < SECTOR || nAllocated > MAX_RECORD_BYTES || nAllocated % SECTOR)
        return false;
    u8 copy[MAX_RECORD_BYTES];
    const u32 nHave = std::min(nAvailable, nAllocated);
    memcpy(copy, p, nHave);
    const u16 nUsaOffset = LoadLE16(p + NTFS_REC_USA_OFFSET);
    // The update-sequence number must lie in the first sector, the one part of the record sure to
    // be at hand.
    if (nUsaOffset + 2u > SECTOR)
        return false;
    // Of a 1024-byte record with 512 bytes at hand, the second sector is zeroed and its tail set
    // to the update-sequence number, so the check does not fail on bytes still to come.
    // ScanSectors checks the full record once it has been put together.
    for (u32 at = nHave / SECTOR * SECTOR; at < nAllocated; at += SECTOR)
    {
        memset(copy + at, 0, SECTOR);
        memcpy(copy + at + NTFS_USA_CHECK, p + nUsaOffset, 2);
    }
    if (!CheckNtfsFileRecord(copy, nAllocated, 1))
        return false;
    *pnAllocated = nAllocated;
    return true;
}

// INDX record header check over nAvailable bytes, which may hold only the
// start of the record (a carried record is not complete yet); gives the
// record's size.
bool IndexHeaderFits(const u8* p, u32 nAvailable, u32* pnBytes)
{
    const KByteReader rec(p, nAvailable);
    if (rec.U32Or(0) != NTFS_INDX_SIGNATURE)
        return false;
    const u32 nUsed = rec.U32Or(NTFS_INDX_ENTRIES_USED);
    const u32 nAllocated = rec.U32Or(NTFS_INDX_ENTRIES_ALLOCATED);
    // The default of ~0 makes a buffer too short for the VCN field fail this test.
    if (nAllocated < nUsed || nAllocated + 24 > MAX_INDEX_BYTES || rec.U64Or(NTFS_INDX_VCN, ~0ull) > MAX_INDEX_VCN)
        return false;
    // The sizes count from byte 24, so that header is added before rounding up to sectors: 4072
    // gives 4096.
    const u32 nRecordBytes = (nAllocated + 24 + SECTOR - 1) / SECTOR * SECTOR;
    const u32 nUsaCount = rec.U16Or(NTFS_REC_USA_COUNT);
    const u32 nUsaOffset = rec.U16Or(NTFS_REC_USA_OFFSET);
    // The array holds the update-sequence number and one word per sector, 9 words for 4096 bytes.
    // It must end before the first sector's own check word.
    if (nUsaCount != nRecordBytes / SECTOR + 1 || nUsaOffset > 256 || nUsaOffset + 2 * nUsaCount > NTFS_USA_CHECK ||
        nUsaOffset >= nAvailable)
        return false;
    const u16 nUsn = rec.U16Or(nUsaOffset);
    // Only sectors at hand are compared; for a carried record the others are compared when
    // CheckIndexRecord sees it whole.
    for (u32 i = 0; i + 1 < nUsaCount && (i + 1) * SECTOR <= nAvailable; ++i)
        if (rec.U16Or(i * SECTOR + NTFS_USA_CHECK) != nUsn)
            return false;
    *pnBytes = nRecordBytes;
    return true;
}

// The whole INDX record checked over nAvailable bytes and its fix-up applied.
bool CheckIndexRecord(u8* p, u32 nAvailable)
{
    // Changes the record in place, so callers pass a copy. After the fix-up the sector tails hold
    // data again, and a second call would normally fail the header check.
    u32 nRecordBytes = 0;
    if (!IndexHeaderFits(p, nAvailable, &nRecordBytes) || nAvailable < nRecordBytes)
        return false;
    const u32 nUsaCount = LoadLE16(p + NTFS_REC_USA_COUNT);
    const u32 nUsaOffset = LoadLE16(p + NTFS_REC_USA_OFFSET);
    // Word i + 1 of the array holds the bytes that belong at the end of sector i.
    for (u32 i = 0; i + 1 < nUsaCount; ++i)
        memcpy(p + i * SECTOR + NTFS_USA_CHECK, p + nUsaOffset + 2 + 2 * i, 2);
    return true;
}

// Reads one index entry into the same form SummarizeFileRecord gives a FILE record, so that
// FinishScan can match the two. Returns false, with out untouched, when the entry is too short,
// its name does not fit, or a system record carries the wrong name.
bool SummarizeIndexEntry(const KByteReader& entry, u64 u64Vcn, NtfsScanEntry& out)
{
    const u16 nLength = entry.U16Or(NTFS_IE_LENGTH);
    if (nLength < MIN_INDEX_ENTRY || entry.Size() < nLength)
        return false;
    const KByteReader key = entry.Sub(NTFS_IE_KEY, nLength - NTFS_IE_KEY);
    const u8 nChars = key.U8Or(NTFS_FN_NAME_LENGTH);
    if (!key.Has(NTFS_FN_NAME, 2u * nChars))
        return false;
    const u8* pName = key.Data() + NTFS_FN_NAME;
    const u64 u64Record = entry.U64Or(0) & NTFS_REFERENCE_RECORD_MASK;
    // Records 0 to 8 have fixed names, so another name there shows that the entry is damaged or no
    // entry at all.
    if (u64Record < 9)
    {
        const char* pszExpected = s_systemNames[u64Record];
        const size_t nExpected = strlen(pszExpected);
        if (nChars != nExpected)
            return false;
        for (size_t i = 0; i < nExpected; ++i)
        {
            const u16 c = LoadLE16(pName + 2 * i);
            // Characters beyond ASCII are refused first, so tolower gets a value it can take.
            if (c > 0x7F || tolower(c) != tolower(pszExpected[i]))
                return false;
        }
    }
    out = NtfsScanEntry();
    out.u64NameHash = NameHash(pName, nChars);
    out.u64Creation = key.U64Or(NTFS_FN_CREATION);
    out.u64Modification = key.U64Or(NTFS_FN_MODIFICATION);
    out.u64Size = key.U64Or(NTFS_FN_DATA_SIZE);
    const u64 u64Parent = key.U64Or(NTFS_FN_PARENT) & NTFS_REFERENCE_RECORD_MASK;
    out.nParentLow = static_cast<u32>(u64Parent);
    out.nParentHigh = static_cast<u32>(u64Parent >> 32);
    out.u64RecordNumber = u64Record;
    // In an index entry this field holds the VCN of the INDX record; in a FILE entry it holds the
    // first cluster of the folder's index. FinishScan uses both meanings.
    out.nIndexCluster = static_cast<u32>(u64Vcn);
    out.nDataCluster = 0;
    out.nAttributes = key.U16Or(NTFS_FN_ATTRIBUTES);
    if (key.U32Or(NTFS_FN_ATTRIBUTES) & NTFS_FN_FLAG_DIRECTORY)
        out.nAttributes |= FA_FOLDER;
    // SummarizeFileRecord does the same. A folder's record and its index entry can therefore match
    // although their modification times differ.
    if (out.nAttributes & FA_FOLDER)
        out.u64Modification = out.u64Creation;
    return true;
}

// Saves and restores the reader's volume parameters around a look at a candidate.
struct KParameterScope
{
    KParameterScope(u32& spc, u32& spr, u64& base) : rSpc(spc), rSpr(spr), rBase(base), nSpc(spc), nSpr(spr), u64Base(base) {}
    // Restores the values on every way out of the scope, early returns included, so looking at a
    // candidate does not change the reader's own volume.
    ~KParameterScope()
    {
        rSpc = nSpc;
        rSpr = nSpr;
        rBase = u64Base;
    }
    u32& rSpc;
    u32& rSpr;
    u64& rBase;
    u32 nSpc, nSpr;
    u64 u64Base;
};
}  // namespace

// Drops the results of an earlier scan and a half-filled carried record. Called before the first
// ScanSectors of a scan, since found volumes and entries otherwise pile up.
int KNtfsFileSystem::ResetScan()
{
    if (!m_pVolume || m_nBytesPerSector == 0)
        return ERROR_CURRENT_DIRECTORY;
    m_vecFoundVolumes.clear();
    m_vecFileEntries.clear();
    m_vecIndexEntries.clear();
    m_vecCarry.clear();
    m_nCarryFilled = 0;
    return 0;
}

// Checks one sector as an NTFS boot sector and fills in a volume from it. Returns 1 as soon as the
// boot fields are plausible, even if neither the MFT nor its mirror could be read; both sector
// fields are then ~0.
int KNtfsFileSystem::CheckBootSectorForScan(u64 u64Sector, const u8* pSector, NtfsVolumeRecord& out)
{
    if (GetBootSectorType(pSector, SECTOR) != PT_NTFS)
        return 0;
    const KByteReader boot(pSector, SECTOR);
    const u32 nSpc = boot.U8Or(NTFS_BOOT_SECTORS_PER_CLUSTER);
    if (!IsClusterSize(nSpc) || boot.U16Or(NTFS_BOOT_BYTES_PER_SECTOR) != SECTOR)
        return 0;
    const u32 nSpr = NtfsRecordSectors(boot.U32Or(NTFS_BOOT_RECORD_SIZE), nSpc, SECTOR);
    u32 nSpi = NtfsRecordSectors(boot.U32Or(NTFS_BOOT_INDEX_SIZE), nSpc, SECTOR);
    if (nSpr == 0)
        return 0;
    if (nSpi == 0)
        nSpi = 8;
    // Saturating, because the cluster numbers come straight from the sector and could wrap.
    const u64 u64MftOffset = SatMul(boot.U64Or(NTFS_BOOT_MFT_CLUSTER), nSpc);
    const u64 u64MirrorOffset = SatMul(boot.U64Or(NTFS_BOOT_MFT_MIRROR_CLUSTER), nSpc);
    const u64 u64Total = boot.U64Or(NTFS_BOOT_TOTAL_SECTORS);

    out = NtfsVolumeRecord();
    out.wRecordSize = NTFS_VOLUME_RECORD_SIZE;
    out.nPartitionType = PT_NTFS;
    out.byFlag = 1;
    out.wSectorsPerCluster = static_cast<u16>(nSpc);
    out.wSectorsPerRecord = static_cast<u16>(nSpr);
    out.wSectorsPerIndexRecord = static_cast<u16>(nSpi);
    out.u64Sectors = u64Total;

    // The candidate's own cluster and record sizes decode its run list.
    KParameterScope scope(m_nSectorsPerCluster, m_nSectorsPerRecord, m_u64VolumeBase);
    m_nSectorsPerCluster = nSpc;
    m_nSectorsPerRecord = nSpr;
    // Tries a volume start: the MFT first, then the mirror. A place that gave no run list is set
    // to ~0, which later code reads as not available. m_u64VolumeBase must be set before the run
    // list is read.
    auto tryStart = [&](u64 u64Start) {
        out.u64StartSector = u64Start;
        out.u64MftSector = SatAdd(u64Start, u64MftOffset);
        out.u64MirrorSector = SatAdd(u64Start, u64MirrorOffset);
        m_u64VolumeBase = u64Start;
        if (ReadMftRunlist(out.u64MftSector, out.vecMftRuns))
            return true;
        out.u64MftSector = ~0ull;
        if (ReadMftRunlist(out.u64MirrorSector, out.vecMftRuns))
            return true;
        out.u64MirrorSector = ~0ull;
        return false;
    };
    // A backup boot sector lies right after the volume's last counted sector.
    if (!tryStart(u64Sector) && u64Total && u64Total <= u64Sector)
    {
        // tryStart writes into out, so the first result is kept aside and put back if the second
        // start fails too.
        NtfsVolumeRecord primary = out;
        if (!tryStart(u64Sector - u64Total))
            out = primary;
    }
    return 1;
}

// Reduces a checked FILE record to what matching and rebuilding need: name hash, times, size,
// parent, record number and first cluster. *pbOk stays false when the record has no usable name.
// strName also lets the caller recognize $MFT and $MFTMirr.
void KNtfsFileSystem::SummarizeFileRecord(const u8* pRecord, u32 nBytes, NtfsScanEntry& out, std::string& strName,
                                          bool* pbOk)
{
    *pbOk = false;
    const int nRecordBytes = static_cast<int>(nBytes);
    u32 nNameBytes = 0;
    const u8* pName = ChooseFileName(pRecord, nRecordBytes, &nNameBytes);
    if (!pName)
        return;
    const KByteReader name(pName, nNameBytes);
    const KByteReader rec(pRecord, nBytes);
    const u8 nChars = name.U8Or(NTFS_FN_NAME_LENGTH);
    NameToAnsi(pName + NTFS_FN_NAME, nChars, strName);
    out = NtfsScanEntry();
    out.u64NameHash = NameHash(pName + NTFS_FN_NAME, nChars);
    out.u64Modification = name.U64Or(NTFS_FN_MODIFICATION);
    out.u64Creation = name.U64Or(NTFS_FN_CREATION);
    const u8* pInfo = FindNtfsAttribute(pRecord, NTFS_ATTR_STANDARD_INFORMATION, 0, nRecordBytes);
    const u8* pValue;
    u32 nLength;
    if (pInfo && NtfsResidentValue(pInfo, &pValue, &nLength))
    {
        const KByteReader info(pValue, nLength);
        out.u64Creation = info.U64Or(NTFS_SI_CREATION, out.u64Creation);
        out.u64Modification = info.U64Or(NTFS_SI_MODIFICATION, out.u64Modification);
    }
    out.u64Size = name.U64Or(NTFS_FN_DATA_SIZE);
    const u64 u64Parent = name.U64Or(NTFS_FN_PARENT) & NTFS_REFERENCE_RECORD_MASK;
    out.nParentLow = static_cast<u32>(u64Parent);
    out.nParentHigh = static_cast<u32>(u64Parent >> 32);
    // The header has room for the record number only if the update-sequence array starts at byte
    // 48 or later. Otherwise the entry keeps its initial value; FinishScan treats values above
    // INT64_MAX as unknown.
    if (rec.U16Or(NTFS_REC_USA_OFFSET) > 47 && rec.U16Or(0x2A) == 0)
        out.u64RecordNumber = rec.U32Or(NTFS_REC_NUMBER);
    out.nAttributes = name.U16Or(NTFS_FN_ATTRIBUTES);
    const bool bFolder = (name.U32Or(NTFS_FN_ATTRIBUTES) & NTFS_FN_FLAG_DIRECTORY) != 0;
    if (bFolder)
    {
        out.nAttributes |= FA_FOLDER;
        out.u64Modification = out.u64Creation;
    }
    // The first run of the folder's index or the file's data.
    const u8* pAttr = nullptr;
    if (bFolder)
        pAttr = FindNtfsAttribute(pRecord, NTFS_ATTR_INDEX_ALLOCATION, 0, nRecordBytes);
    else
        for (int k = 0; k < 5 && !pAttr; ++k)
        {
            // Looks for an unnamed stream with runs among the first five $DATA attributes;
            // resident data has no cluster to report.
            const u8* p = FindNtfsAttribute(pRecord, NTFS_ATTR_DATA, k, nRecordBytes);
            if (!p)
                break;
            if (NtfsAttributeNameLength(p) == 0 && NtfsIsNonResident(p))
                pAttr = p;
        }
    const u8* pPairs;
    int nPairs;
    if (pAttr && NtfsMappingPairs(pAttr, &pPairs, &nPairs))
    {
        const u8 byHeader = pPairs[0];
        const u32 nLengthSize = byHeader & 0x0F, nOffsetSize = byHeader >> 4;
        // The cluster is kept in 32 bits, so longer fields are left out. They would also make the
        // shift below exceed the width of the type.
        if (nLengthSize <= 4 && nOffsetSize <= 4 && 1 + nLengthSize + nOffsetSize <= static_cast<u32>(nPairs))
        {
            u32 nCluster = 0;
            for (u32 i = 0; i < nOffsetSize; ++i)
                nCluster |= static_cast<u32>(pPairs[1 + nLengthSize + i]) << (8 * i);
            if (bFolder)
                out.nIndexCluster = nCluster;
            else
                out.nDataCluster = nCluster;
            StreamVector runs;
            // One sector per cluster and base 0 make the decoder count in clusters, since the real
            // cluster size is not known yet.
            if (DecodeNtfsRunlist(pPairs, nPairs, 1, 0, runs))
            {
                const u64 u64Clusters = RunlistSectors(runs);
                const u64 u64DataSectors = (NtfsAttribute(pAttr).U64Or(NTFS_ATTR_DATA_SIZE) + SECTOR - 1) / SECTOR;
                // A file of 40 data sectors in 5 clusters suggests 8 sectors per cluster. A single
                // cluster gives no guess, since a small file fills an unknown part of it.
                if (u64Clusters > 1)
                    out.nGuessedSectorsPerCluster = GuessClusterSize(u64DataSectors / u64Clusters);
            }
        }
    }
    *pbOk = true;
}

// Keeps a summary of the record for FinishScan. If the record is $MFT or $MFTMirr and lies outside
// the MFT of each volume found so far, it also tries to derive a volume from it, for disks whose
// boot sector is lost.
int KNtfsFileSystem::AddScannedFileRecord(u64 u64Sector, const u8* pRecord, u32 nBytes)
{
    NtfsScanEntry entry;
    std::string strName;
    bool bOk;
    SummarizeFileRecord(pRecord, nBytes, entry, strName, &bOk);
    if (bOk)
    {
        entry.u64Sector = u64Sector;
        m_vecFileEntries.push_back(entry);
    }
    // A record inside a known MFT belongs to that volume and must not raise another one.
    for (const NtfsVolumeRecord& v : m_vecFoundVolumes)
        if (RecordOfSector(v.vecMftRuns, v.wSectorsPerRecord, u64Sector) >= 0)
            return 1;
    if (!bOk || (strcasecmp(strName.c_str(), "$MFT") != 0 && strcasecmp(strName.c_str(), "$MFTMirr") != 0))
        return 1;
    const int nRecordBytes = static_cast<int>(nBytes);
    const u8* pData = FindNtfsAttribute(pRecord, NTFS_ATTR_DATA, 0, nRecordBytes);
    const u8* pPairs;
    int nPairs;
    StreamVector clusters;
    // The first run has to be a real position, since the start of the volume is worked out from
    // it.
    if (!pData || NtfsAttributeNameLength(pData) != 0 || !NtfsMappingPairs(pData, &pPairs, &nPairs) ||
        !DecodeNtfsRunlist(pPairs, nPairs, 1, 0, clusters) || clusters.empty() ||
        clusters[0].u64StartSector == STREAM_HOLE)
        return 1;
    const u64 u64Clusters = RunlistSectors(clusters);
    const u64 u64DataSectors = (NtfsAttribute(pData).U64Or(NTFS_ATTR_DATA_SIZE) + SECTOR - 1) / SECTOR;
    const u32 nSpc = GuessClusterSize(u64Clusters ? u64DataSectors / u64Clusters : 1);
    const u32 nSpr = LoadLE32(pRecord + NTFS_REC_BYTES_ALLOCATED) / SECTOR;
    const bool bMirror = strcasecmp(strName.c_str(), "$MFTMirr") == 0;
    if (nSpr == 0 || (bMirror && u64Sector < nSpr))
        return 1;
    // $MFTMirr is record 1, so record 0 lies one record before it: with 2 sectors per record,
    // $MFTMirr at sector 2050 gives 2048.
    const u64 u64Mft = bMirror ? u64Sector - nSpr : u64Sector;
    const u64 u64Offset = SatMul(clusters[0].u64StartSector, nSpc);
    if (u64Offset > u64Mft)
        return 1;  // the volume would start before the device
    // With first cluster 786432, 8 sectors per cluster and the record at sector 6293504, the
    // offset is 6291456 and the volume starts at sector 2048.
    const u64 u64Start = u64Mft - u64Offset;

    NtfsVolumeRecord v;
    {
        // ReadMftRunlist, ReadCheckedRecord and DecodeRunlist work with the reader's members, so
        // the candidate's sizes are put there until this block ends.
        KParameterScope scope(m_nSectorsPerCluster, m_nSectorsPerRecord, m_u64VolumeBase);
        m_nSectorsPerCluster = nSpc;
        m_nSectorsPerRecord = nSpr;
        m_u64VolumeBase = u64Start;
        if (!ReadMftRunlist(u64Mft, v.vecMftRuns))
            return 1;
        // Record 1 ($MFTMirr) names where the mirror lies, so the mirror's own
        // copy of "$MFT" is known later and raises no second volume.
        std::vector<u8> record;
        // Record 1 follows record 0 directly only if the first run holds at least two records.
        const i64 s64Record1 = v.vecMftRuns.front().nSectors >= 2 * nSpr ? static_cast<i64>(u64Mft + nSpr) : -1;
        if (s64Record1 >= 0 && ReadCheckedRecord(static_cast<u64>(s64Record1), record))
        {
            const u8* pMirror = FindNtfsAttribute(record.data(), NTFS_ATTR_DATA, 0, static_cast<int>(record.size()));
            StreamVector mirror;
            if (pMirror && NtfsMappingPairs(pMirror, &pPairs, &nPairs) && DecodeRunlist(pPairs, nPairs, mirror) &&
                !mirror.empty() && mirror[0].u64StartSector != STREAM_HOLE)
                v.u64MirrorSector = mirror[0].u64StartSector;
        }
    }
    for (const NtfsVolumeRecord& w : m_vecFoundVolumes)
        if (w.u64StartSector == u64Start && w.wSectorsPerCluster == nSpc && SameRuns(w.vecMftRuns, v.vecMftRuns))
            return 1;
    v.wRecordSize = NTFS_VOLUME_RECORD_SIZE;
    v.nPartitionType = PT_NTFS;
    v.wSectorsPerCluster = static_cast<u16>(nSpc);
    v.wSectorsPerRecord = static_cast<u16>(nSpr);
    v.wSectorsPerIndexRecord = 8;
    v.u64MftSector = u64Mft;
    v.u64StartSector = u64Start;
    // The size is unknown here; FinishScan replaces the 0.
    v.u64Sectors = 0;
    // Marks the volume as one that ScanSectors may replace by its boot sector's version, and that
    // FinishScan drops if it turns out to be a mirror.
    v.byFromMftRecord = 1;
    v.nScore = 500;
    std::string strLabel;
    if (ReadNtfsVolumeLabel(m_pVolume, static_cast<i64>(u64Mft), strLabel))
        strncpy(v.szLabel, strLabel.c_str(), sizeof v.szLabel - 1);
    m_vecFoundVolumes.push_back(std::move(v));
    return 1;
}

// Splits a checked and fixed-up INDX record into entries for FinishScan. Stops at the first entry
// that does not fit, keeping those before it.
int KNtfsFileSystem::AddScannedIndexRecord(u64 u64Sector, const u8* pRecord, u32 nBytes)
{
    const KByteReader rec(pRecord, nBytes);
    const u64 u64Vcn = rec.U64Or(NTFS_INDX_VCN);
    // Both offsets in the header count from byte 0x18 of the record. The sums are made in 64 bits
    // and the end is limited to the bytes at hand.
    const u64 u64First = 0x18ull + rec.U32Or(NTFS_INDX_ENTRIES_OFFSET);
    const u64 u64End = std::min<u64>(0x18ull + rec.U32Or(NTFS_INDX_ENTRIES_USED), nBytes);
    for (u64 at = u64First; at + NTFS_IE_KEY <= u64End;)
    {
        const u16 nLength = rec.U16Or(at + NTFS_IE_LENGTH);
        NtfsScanEntry entry;
        // A length of 0 would hold the loop in place. The closing entry of a node has no name, is
        // shorter than MIN_INDEX_ENTRY and ends the loop here as well.
        if (nLength == 0 || !SummarizeIndexEntry(rec.Sub(at, u64End - at), u64Vcn, entry))
            break;
        entry.u64Sector = u64Sector;
        m_vecIndexEntries.push_back(entry);
        at += nLength;
    }
    return 1;
}

// Looks at each sector of one buffer for a boot sector, FILE record or INDX record. Buffers must
// come in ascending order without gaps, because a record cut off at the end of one is completed
// from the next. Returns 0 without doing anything for sectors that are not 512 bytes.
int KNtfsFileSystem::ScanSectors(ScannedInfo* pInfo, u64 u64FirstSector, const void* pSectors, int nSectorCount)
{
    if (m_nBytesPerSector == 0 || !m_pVolume)
        return ERROR_NOT_SAME_DEVICE;
    if (m_nBytesPerSector != static_cast<int>(SECTOR) || !pSectors || nSectorCount <= 0)
        return 0;
    const u8* pBuffer = static_cast<const u8*>(pSectors);
    std::vector<u8> record;
    for (int i = 0; i < nSectorCount; ++i)
    {
        const u64 s = u64FirstSector + static_cast<u64>(i);
        const u8* p = pBuffer + static_cast<size_t>(i) * SECTOR;
        // Limited so that the number of bytes left fits 32 bits; it still exceeds the largest
        // record by far.
        const u32 nLeft = static_cast<u32>(std::min<u64>(static_cast<u64>(nSectorCount - i) * SECTOR, 1u << 30));

        // A record begun in an earlier sector takes this one.
        if (!m_vecCarry.empty() && m_nCarryFilled < m_vecCarry.size())
        {
            const u32 nTake = std::min<u32>(SECTOR, static_cast<u32>(m_vecCarry.size()) - m_nCarryFilled);
            // The sector is also examined below for a record of its own. If one that has to be
            // carried begins there, it replaces an unfinished carry, as there is a single carry
            // buffer.
            memcpy(m_vecCarry.data() + m_nCarryFilled, p, nTake);
            m_nCarryFilled += nTake;
            if (m_nCarryFilled == m_vecCarry.size())
            {
                const u32 nBytes = static_cast<u32>(m_vecCarry.size());
                // The signature at the start decides which check can pass, so at most one of the
                // two adds the record.
                if (CheckNtfsFileRecord(m_vecCarry.data(), nBytes, 0))
                    AddScannedFileRecord(m_u64CarrySector, m_vecCarry.data(), nBytes);
                else if (CheckIndexRecord(m_vecCarry.data(), nBytes))
                    AddScannedIndexRecord(m_u64CarrySector, m_vecCarry.data(), nBytes);
                m_vecCarry.clear();
                m_nCarryFilled = 0;
            }
        }

        if (memcmp(p + NTFS_BOOT_OEM_ID, "NTFS    ", 8) == 0)
        {
            NtfsVolumeRecord v;
            if (CheckBootSectorForScan(s, p, v))
            {
                if (pInfo)
                    ++pInfo->nNtfsBootRecords;
                std::string strLabel;
                // The label is read through the MFT, or through its mirror if the MFT gave no run
                // list.
                const u64 u64LabelAt = v.u64MftSector != ~0ull ? v.u64MftSector : v.u64MirrorSector;
                if (u64LabelAt != ~0ull && ReadNtfsVolumeLabel(m_pVolume, static_cast<i64>(u64LabelAt), strLabel))
                    strncpy(v.szLabel, strLabel.c_str(), sizeof v.szLabel - 1);
                v.nScore += 1000;
                // A volume seen again (its backup boot sector, or rebuilt from
                // its $MFT record before) is kept once, with the boot sector's size.
                auto it = std::find_if(m_vecFoundVolumes.begin(), m_vecFoundVolumes.end(), [&](const NtfsVolumeRecord& w) {
                    return w.u64StartSector == v.u64StartSector && w.wSectorsPerCluster == v.wSectorsPerCluster &&
                           SameRuns(w.vecMftRuns, v.vecMftRuns);
                });
                if (it == m_vecFoundVolumes.end())
                    m_vecFoundVolumes.push_back(std::move(v));
                else if (it->byFromMftRecord && !it->byFlag)
                    *it = std::move(v);
            }
            continue;
        }
        u32 nAllocated = 0;
        if (memcmp(p, "FILE", 4) == 0 && FileHeaderFits(p, nLeft, &nAllocated))
        {
            if (pInfo)
                ++pInfo->nNtfsFileRecords;
            if (nLeft < nAllocated)
            {
                // Only this sector is copied, even if more of the record is in the buffer. The
                // following turns of the loop add the rest sector by sector.
                m_vecCarry.assign(p, p + SECTOR);
                m_vecCarry.resize(nAllocated);
                m_nCarryFilled = SECTOR;
                m_u64CarrySector = s;
                continue;
            }
            record.assign(p, p + nAllocated);
            if (CheckNtfsFileRecord(record.data(), nAllocated, 0))
                AddScannedFileRecord(s, record.data(), nAllocated);
            // The scan goes on with the next sector, not behind the record, so a header inside the
            // claimed size is still seen.
            continue;
        }
        if (memcmp(p, "INDX", 4) == 0)
        {
            // The header is checked in place; only the record itself is copied.
            u32 nBytes = 0;
            if (!IndexHeaderFits(p, std::min<u32>(nLeft, MAX_INDEX_BYTES), &nBytes))
                continue;
            if (nLeft < nBytes)
            {
                m_vecCarry.assign(p, p + SECTOR);
                m_vecCarry.resize(nBytes);
                m_nCarryFilled = SECTOR;
                m_u64CarrySector = s;
                continue;
            }
            // CheckIndexRecord writes its fix-up into the record, and the scan buffer must stay as
            // it was read.
            record.assign(p, p + nBytes);
            if (CheckIndexRecord(record.data(), nBytes))
                AddScannedIndexRecord(s, record.data(), nBytes);
        }
    }
    return 0;
}

namespace
{
// Counts one FILE entry for a volume of nSpc sectors per cluster.
void CountEntry(const NtfsScanEntry& e, u32 nSpc, NtfsVolumeRecord& v)
{
    if (e.nAttributes & FA_FOLDER)
        ++v.nFolders;
    else
        ++v.nFiles;
    const u64 u64ClusterBytes = static_cast<u64>(nSpc) * SECTOR;
    // Data from cluster 100 with 5000 bytes and 8 sectors per cluster takes 2 clusters and ends at
    // 102. The highest end is the fallback for the volume's size in FinishScan.
    const u64 u64End = SatAdd(e.nDataCluster, (e.u64Size + u64ClusterBytes - 1) / u64ClusterBytes);
    v.u64EndCluster = std::max(v.u64EndCluster, u64End);
}

// A volume over a chain of orphans numbered by their sector distance.
bool RebuildVolumeFromRecords(u64 u64Start, u32 nSpc, size_t nAt, const std::vector<KOrphan>& orphans,
                              const std::vector<NtfsScanEntry>& entries, NtfsVolumeRecord& out)
{
    // The walks below compare numbers with the orphan at nAt, so it must have one itself.
    if (nSpc == 0 || orphans[nAt].s64Number < 0)
        return false;
    // Walked back from nAt, then turned round, so the chain grows at its end.
    std::vector<size_t> chain = {nAt};
    for (size_t i = nAt; i-- > 0;)
    {
        // A record joins the chain if its number differs by half the sector distance: before
        // number 43 at sector 1006, one at sector 1000 must be number 40. The first that fails
        // ends the walk.
        const KOrphan& cur = orphans[chain.back()];
        const KOrphan& o = orphans[i];
        if (o.u64Sector < u64Start || o.s64Number < 0 || o.u64Sector > cur.u64Sector ||
            o.s64Number != cur.s64Number - static_cast<i64>((cur.u64Sector - o.u64Sector) / 2))
            break;
        chain.push_back(i);
    }
    std::reverse(chain.begin(), chain.end());
    for (size_t i = nAt + 1; i < orphans.size(); ++i)
    {
        const KOrphan& cur = orphans[chain.back()];
        const KOrphan& o = orphans[i];
        // Records before the volume's start are passed over here, while in the backward walk they
        // end the chain.
        if (o.u64Sector < u64Start)
            continue;
        if (o.s64Number < 0 || o.u64Sector < cur.u64Sector ||
            o.s64Number != cur.s64Number + static_cast<i64>((o.u64Sector - cur.u64Sector) / 2))
            break;
        chain.push_back(i);
    }
    // One record without a matching neighbour is too little evidence for a volume.
    if (chain.size() < 2)
        return false;
    out.u64StartSector = u64Start;
    out.wSectorsPerCluster = static_cast<u16>(nSpc);
    out.wSectorsPerRecord = 2;
    out.wSectorsPerIndexRecord = 8;
    out.vecMftRuns.clear();
    i64 s64Previous = -1;
    for (size_t k : chain)
    {
        const KOrphan& o = orphans[k];
        CountEntry(entries[o.nEntry], nSpc, out);
        if (s64Previous < 0)
        {
            // A leading hole stands for the records before the first one found, so that
            // RecordOfSector gives right numbers: 80 sectors if the chain starts at record 40. The
            // limit keeps the length within 32 bits.
            if (o.s64Number > 0)
                out.vecMftRuns.push_back({STREAM_HOLE, static_cast<u32>(std::min<i64>(2 * o.s64Number, 1u << 31))});
            out.vecMftRuns.push_back({o.u64Sector, 2});
        }
        else if (o.s64Number <= s64Previous)
        {
            // Two orphans less than 2 sectors apart can share a number. The second is counted
            // above but adds no run.
            continue;
        }
        else
        {
            tagStreamBlock& last = out.vecMftRuns.back();
            if (o.s64Number == s64Previous + 1 && last.u64StartSector != STREAM_HOLE &&
                last.u64StartSector + last.nSectors == o.u64Sector)
            {
                // The next number right behind the last run only makes that run longer.
                last.nSectors += 2;
            }
            else
            {
                // Missing numbers become a hole: from record 40 to 43 two are missing, which is 4
                // sectors.
                if (o.s64Number != s64Previous + 1)
                    out.vecMftRuns.push_back(
                        {STREAM_HOLE, static_cast<u32>(std::min<i64>(2 * (o.s64Number - s64Previous - 1), 1u << 31))});
                out.vecMftRuns.push_back({o.u64Sector, 2});
            }
        }
        s64Previous = o.s64Number;
    }
    return true;
}
}  // namespace

// Turns the collected entries into the final list of volumes; called once, after the last
// ScanSectors. Known volumes first count the FILE records inside their MFT, then the orphans left
// over are numbered and used to rebuild further volumes. Last come the order, the missing sizes
// and the removal of empty volumes. The collected entries are dropped at the end, so a second call
// would find nothing to count.
int KNtfsFileSystem::FinishScan()
{
    SetMaxValue(1);
    SetValue(0);
    // The binary search for each orphan below depends on this order.
    std::sort(m_vecIndexEntries.begin(), m_vecIndexEntries.end(),
              [](const NtfsScanEntry& a, const NtfsScanEntry& b) { return CompareEntries(a, b) < 0; });

    // The mirror's copies of "$MFT" and "$MFTMirr" raise no volume of their own.
    m_vecFoundVolumes.erase(
        std::remove_if(m_vecFoundVolumes.begin(), m_vecFoundVolumes.end(),
                       [&](const NtfsVolumeRecord& v) {
                           if (!v.byFromMftRecord)
                               return false;
                           for (const NtfsVolumeRecord& w : m_vecFoundVolumes)
                               if (&w != &v && w.u64MirrorSector != ~0ull && w.u64MirrorSector == v.u64MftSector)
                                   return true;
                           return false;
                       }),
        m_vecFoundVolumes.end());

    std::vector<KOrphan> orphans;
    std::vector<u64> matchedParents;  // record numbers of folders whose children an INDX record names
    for (size_t i = 0; i < m_vecFileEntries.size(); ++i)
    {
        const NtfsScanEntry& e = m_vecFileEntries[i];
        bool bClaimed = false;
        for (NtfsVolumeRecord& v : m_vecFoundVolumes)
        {
            if (RecordOfSector(v.vecMftRuns, v.wSectorsPerRecord, e.u64Sector) < 0)
                continue;
            bClaimed = true;
            CountEntry(e, v.wSectorsPerCluster, v);
            // A folder adds ten times as much to the score as a file.
            v.nScore += (e.nAttributes & FA_FOLDER) ? 10 : 1;
        }
        // Rebuilding needs the position of an INDX record, so without index entries orphans are of
        // no use.
        if (bClaimed || m_vecIndexEntries.empty())
            continue;
        KOrphan o{i, e.u64Sector, e.u64RecordNumber <= static_cast<u64>(INT64_MAX) ? static_cast<i64>(e.u64RecordNumber) : -1};
        auto it = std::lower_bound(m_vecIndexEntries.begin(), m_vecIndexEntries.end(), e,
                                   [](const NtfsScanEntry& a, const NtfsScanEntry& b) { return CompareEntries(a, b) < 0; });
        // An index entry that agrees in all compared fields supplies the record number, but only
        // if the FILE record did not state one itself.
        if (it != m_vecIndexEntries.end() && CompareEntries(*it, e) == 0 && o.s64Number < 0 &&
            it->u64RecordNumber <= static_cast<u64>(INT64_MAX))
            o.s64Number = static_cast<i64>(it->u64RecordNumber);
        orphans.push_back(o);
    }
    // Needs orphans in sector order, which they have because entries were collected as the scan
    // moved forward.
    FillRecordNumbers(orphans);

    // The first sector of an INDX record of VCN 0 naming children of each folder.
    std::map<u64, u64> firstIndexOfParent;
    for (const NtfsScanEntry& ie : m_vecIndexEntries)
    {
        // The index entry's VCN is meant here. VCN 0 is where a folder's index begins, the place
        // its record names as the first cluster.
        if (ie.nIndexCluster != 0)
            continue;
        const u64 u64Parent = (static_cast<u64>(ie.nParentHigh) << 32) | ie.nParentLow;
        auto [it, bNew] = firstIndexOfParent.emplace(u64Parent, ie.u64Sector);
        if (!bNew)
            it->second = std::min(it->second, ie.u64Sector);
    }

    const size_t nBefore = m_vecFoundVolumes.size();
    std::vector<NtfsVolumeRecord> rebuilt;
    for (size_t k = 0; k < orphans.size(); ++k)
    {
        const KOrphan& o = orphans[k];
        const NtfsScanEntry& e = m_vecFileEntries[o.nEntry];
        const u32 c = e.nGuessedSectorsPerCluster;
        // A starting point has to be a folder with a known number, a first index cluster and a
        // guessed cluster size, since the volume's start follows from these.
        if (!(e.nAttributes & FA_FOLDER) || o.s64Number < 0 || e.nIndexCluster == ~0u || c == 0)
            continue;
        bool bInside = false;
        // A folder inside the MFT of a volume rebuilt earlier in this loop would lead to that
        // volume again.
        for (const NtfsVolumeRecord& r : rebuilt)
            bInside = bInside || RecordOfSector(r.vecMftRuns, r.wSectorsPerRecord, o.u64Sector) >= 0;
        if (bInside)
            continue;
        auto it = firstIndexOfParent.find(static_cast<u64>(o.s64Number));
        if (it == firstIndexOfParent.end())
            continue;
        const u64 u64Offset = SatMul(e.nIndexCluster, c);
        // The volume may start neither before the device nor behind the folder's own record.
        if (u64Offset > it->second || it->second - u64Offset > o.u64Sector)
            continue;
        // With index cluster 5000, 8 sectors per cluster and the INDX record at sector 42048, the
        // start is 42048 - 40000 = 2048.
        const u64 u64Start = it->second - u64Offset;
        NtfsVolumeRecord v;
        v.wRecordSize = NTFS_VOLUME_RECORD_SIZE;
        v.nPartitionType = PT_NTFS;
        if (!RebuildVolumeFromRecords(u64Start, c, k, orphans, m_vecFileEntries, v))
            continue;
        u64 u64Next = ~0ull;
        // Only volumes found by the scan itself can limit the size; rebuilt ones are added after
        // the loop.
        for (size_t j = 0; j < nBefore; ++j)
            if (m_vecFoundVolumes[j].u64StartSector > u64Start)
                u64Next = std::min<u64>(u64Next, u64(m_vecFoundVolumes[j].u64StartSector));
        // The volume reaches to the next found one if that is far enough away, otherwise to the
        // end of the device.
        v.u64Sectors = u64Next != ~0ull && u64Next - u64Start >= NEAR_VOLUME_SECTORS
                           ? u64Next - u64Start
                           : (m_u64TotalSectors > u64Start ? m_u64TotalSectors - u64Start : 0);
        bool bSame = false;
        for (const NtfsVolumeRecord& r : rebuilt)
            bSame = bSame || (r.u64StartSector == v.u64StartSector && r.u64Sectors == v.u64Sectors &&
                              SameRuns(r.vecMftRuns, v.vecMftRuns));
        if (bSame)
            continue;
        v.nScore += 10 * v.nFolders + v.nFiles;
        rebuilt.push_back(std::move(v));
    }
    for (NtfsVolumeRecord& v : rebuilt)
        m_vecFoundVolumes.push_back(std::move(v));

    // Most folders first, then most files; equal volumes keep their order. The resulting positions
    // are the indexes that GetFoundVolumeInfo and LoadRecords take.
    std::stable_sort(m_vecFoundVolumes.begin(), m_vecFoundVolumes.end(),
                     [](const NtfsVolumeRecord& a, const NtfsVolumeRecord& b) {
                         return a.nFolders != b.nFolders ? a.nFolders > b.nFolders : a.nFiles > b.nFiles;
                     });
    for (NtfsVolumeRecord& v : m_vecFoundVolumes)
    {
        // The start is compared first, so the subtraction cannot go below 0, and adding start and
        // size, which might overflow, is avoided.
        const bool bPastEnd = m_u64TotalSectors && (v.u64StartSector >= m_u64TotalSectors ||
                                                    v.u64Sectors > m_u64TotalSectors - v.u64StartSector);
        if (bPastEnd || v.u64Sectors == 0)
        {
            // A size that is missing or runs past the device is replaced by the end of the highest
            // data seen, or, if that is 0 or does not fit either, by the rest of the device.
            const u64 b = SatMul(v.u64EndCluster, v.wSectorsPerCluster);
            if (b != 0 && v.u64StartSector < m_u64TotalSectors && b <= m_u64TotalSectors - v.u64StartSector)
                v.u64Sectors = b;
            else
                v.u64Sectors = m_u64TotalSectors > v.u64StartSector ? m_u64TotalSectors - v.u64StartSector : 0;
        }
    }
    // A volume for which no FILE record was seen has nothing to list and is dropped.
    m_vecFoundVolumes.erase(std::remove_if(m_vecFoundVolumes.begin(), m_vecFoundVolumes.end(),
                                           [](const NtfsVolumeRecord& v) { return v.nFiles == 0 && v.nFolders == 0; }),
                            m_vecFoundVolumes.end());
    m_vecFileEntries.clear();
    m_vecIndexEntries.clear();
    m_vecCarry.clear();
    m_nCarryFilled = 0;
    return 0;
}

// Returns 1 on success and 0 for a null pointer, unlike the scan methods above, where 0 is
// success.
int KNtfsFileSystem::GetFoundVolumeCount(int* pnCount)
{
    if (!pnCount)
        return 0;
    *pnCount = static_cast<int>(m_vecFoundVolumes.size());
    return 1;
}

int KNtfsFileSystem::GetFoundVolumeInfo(int nIndex, FoundVolumeInfo* pInfo)
{
    if (!pInfo || nIndex < 0 || static_cast<size_t>(nIndex) >= m_vecFoundVolumes.size())
        return 0;
    // Copies only the FoundVolumeInfo part of the record. The run list and the other fields
    // NtfsVolumeRecord adds stay inside the reader.
    memcpy(pInfo, static_cast<const FoundVolumeInfo*>(&m_vecFoundVolumes[static_cast<size_t>(nIndex)]),
           sizeof(FoundVolumeInfo));
    return 1;
}
