// The UDF full scan: every sector is tested for a file entry, a file
// identifier or a partition descriptor; finishing guesses the partition
// start, finds the roots, links directories' identifiers to the entries they
// name, and lists the entries no identifier names as recovered files.
#include "filesystems/udf/UdfFileSystem.h"

#include "device/UdfLayout.h"
#include "device/VolumeIO.h"
#include "filesystems/DiscSupport.h"
#include "platform/Saturating.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>

namespace
{
// Rebuilds a tree from sectors found in any order, without needing a readable volume structure.
// ResetScan comes first, ScanSectors then gathers entries, directory starts and votes from each
// buffer, and FinishScan turns them into records. FinishScan sorts the lists, pairs directory
// starts with entries by position, and calls ReadScanDirectory, which reads the data again from
// the volume and passes it to ParseScanFids; MatchEntry picks the entry for each file name. The
// index tables refer to positions in m_vecEntries, so that vector must not be reordered once they
// are built.
constexpr u32 BAND_STRIDE = 100000256;
// Stands for an entry with no recorded run; being the largest value, it sorts to the end of the
// data order.
constexpr u32 NO_DATA = ~0u;
constexpr std::ptrdiff_t MAX_MATCH_CANDIDATES = 4096;
}  // namespace

// A partition length of ~0 is what ReadRuns takes as no limit, so directories can be read before
// any partition is known.
int KUdfFileSystem::ResetScan()
{
    m_store.Clear();
    m_vecVat.clear();
    m_vecHits.clear();
    m_vecEntries.clear();
    m_vecBySector.clear();
    m_vecByTag.clear();
    m_vecVotes.clear();
    // Runs of the scan keep their recorded blocks until the partition start is known.
    m_nPartitionLength = ~0u;
    m_nPartitionStart = 0;
    m_nFsdCorrection = 0;
    m_nVotedStart = 0;
    m_nDescriptorStart = 0;
    m_bDescriptorSeen = false;
    m_bRawScan = 1;
    return 0;
}

// Adds to the lists from one buffer and tests each sector as one kind at most, in the order entry,
// identifier, descriptor. Sectors may be larger than a block; only their first UDF_BLOCK_BYTES are
// tested.
int KUdfFileSystem::ScanSectors(ScannedInfo* pInfo, u64 u64FirstSector, const void* pSectors, int nSectorCount)
{
    if (!pSectors || nSectorCount <= 0 || m_nBytesPerSector < static_cast<int>(UDF_BLOCK_BYTES))
        return 0;
    const u8* pBytes = static_cast<const u8*>(pSectors);
    const size_t nBuffer = static_cast<size_t>(nSectorCount) * m_nBytesPerSector;
    // When memory runs out, the rest of the buffer is dropped, but what was found so far stays and
    // the scan can go on.
    try
    {
        for (int i = 0; i < nSectorCount; ++i)
        {
            const size_t nAt = static_cast<size_t>(i) * m_nBytesPerSector;
            const u8* p = pBytes + nAt;
            const u32 nSector = static_cast<u32>(u64FirstSector + i);
            if (IsValidFileEntry(p, UDF_BLOCK_BYTES))
            {
                tagUdfEntryInfo info;
                if (!ParseFileEntry(p, UDF_BLOCK_BYTES, 0, &info))
                    continue;
                tagScanEntry entry{};
                entry.nSector = nSector;
                // The block number the entry records for itself, relative to the partition.
                // Identifiers name entries by this number, so it is the key for linking.
                entry.nTagLocation = LoadLE32(p + UDF_TAG_LOCATION);
                entry.nFirstData = NO_DATA;
                entry.ftTime = info.ftModification;
                entry.u64Size = info.u64Size;
                if (info.bInline)
                {
                    // An absolute sector, unlike the partition block stored for runs below;
                    // FinishScan converts it for embedded directories.
                    entry.nFirstData = nSector;
                    const u8* pData = p + info.nInlineOffset;
                    if (IsValidFid(pData, info.nInlineLength))
                    {
                        const KByteReader fids(pData, info.nInlineLength);
                        // One identifier filling the whole data is just the link to the parent, so
                        // the directory is empty and is neither kept nor counted.
                        if (UdfFidTotalLength(fids, 0) >= info.u64Size)
                            continue;
                        entry.bHasFids = 1;
                        m_vecHits.push_back({nSector, LoadLE32(pData + UDF_FID_ICB_BLOCK), 1});
                    }
                    else
                        entry.bInlineData = 1;
                }
                else
                {
                    // A leading hole has no position, so the first run with a real block becomes
                    // the sort key.
                    for (const tagStreamBlock& run : info.runs)
                        if (run.u64StartSector != STREAM_HOLE)
                        {
                            entry.nFirstData = static_cast<u32>(run.u64StartSector);
                            break;
                        }
                    entry.runs.swap(info.runs);
                }
                m_vecEntries.push_back(std::move(entry));
                if (pInfo)
                    ++pInfo->nUdfFiles;
            }
            else if (IsValidFid(p, UDF_BLOCK_BYTES))
            {
                // Sector minus recorded block is the partition start this identifier implies:
                // sector 1000 with block 712 votes for 288.
                const u32 nVote = nSector - LoadLE32(p + UDF_TAG_LOCATION);
                // At most 4096 different values are kept, which bounds this linear search. Once
                // the list is full, new values are dropped but known ones still gain votes.
                auto it = std::find_if(m_vecVotes.begin(), m_vecVotes.end(),
                                       [nVote](const tagVote& v) { return v.nValue == nVote; });
                if (it != m_vecVotes.end())
                    ++it->nCount;
                else if (m_vecVotes.size() < 4096)
                    m_vecVotes.push_back({nVote, 1});
                const KByteReader buffer(pBytes, nBuffer);
                const size_t nNext = nAt + UdfFidTotalLength(buffer, nAt);
                // A directory begins with the identifier of its parent, so its start counts as a
                // hit only if a second valid identifier follows within the buffer. The ICB block
                // saved here is therefore the parent's, which the search for roots relies on.
                if (nNext < nBuffer && IsValidFid(pBytes + nNext, nBuffer - nNext))
                    m_vecHits.push_back({nSector, LoadLE32(p + UDF_FID_ICB_BLOCK), 0});
            }
            else if (!m_bDescriptorSeen && IsValidPartitionDescriptor(p, UDF_BLOCK_BYTES))
            {
                // The first descriptor found wins; later ones are not tested.
                m_nDescriptorStart = LoadLE32(p + UDF_PD_START);
                m_bDescriptorSeen = true;
            }
        }
    }
    catch (...)
    {
    }
    return 0;
}

// First block id of band k, counted from 1. FinishScan must have set the stride and the number of
// bands.
u32 KUdfFileSystem::BandBase(u32 k) const
{
    // Bands that would not fit 32 bits share the last one that does, instead
    // of wrapping onto the first bands' ids.
    return std::min(k, m_nBands) * m_nBandStride;
}

// Finds the entry for an ICB block and returns its index in m_vecEntries, or -1. Several copies of
// an entry may carry the same block number; an unused one inside the band's range wins, then the
// nearest unused one before it, then the nearest after. For range 10 to 20 and unused copies at 4,
// 8 and 25 it picks 8, but a copy at 12 would win. m_vecByTag must be sorted by tag location.
int KUdfFileSystem::MatchEntry(u32 nIcbBlock, size_t nRangeBegin, size_t nRangeEnd)
{
    auto lower = std::lower_bound(m_vecByTag.begin(), m_vecByTag.end(), nIcbBlock,
                                  [this](u32 n, u32 v) { return m_vecEntries[n].nTagLocation < v; });
    // The copies of one entry weighed for one identifier are bounded, so a
    // disc full of copies cannot make linking quadratic.
    auto upper = lower;
    while (upper != m_vecByTag.end() && m_vecEntries[*upper].nTagLocation == nIcbBlock &&
           upper - lower < MAX_MATCH_CANDIDATES)
        ++upper;
    if (lower == upper)
        return -1;
    // A sole candidate is returned even if already used, so several names can share one entry.
    if (upper - lower == 1)
        return static_cast<int>(*lower);
    int nBefore = -1, nAfter = -1;
    u32 nBeforePos = 0, nAfterPos = ~0u;
    for (auto it = lower; it != upper; ++it)
    {
        const tagScanEntry& e = m_vecEntries[*it];
        // Skipping used copies gives each further identifier with the same block number a
        // different copy while any are left.
        if (e.bUsed)
            continue;
        const u32 nPos = e.nIndex;  // position in the by-sector order
        if (nPos >= nRangeBegin && nPos < nRangeEnd)
            return static_cast<int>(*it);
        if (nPos < nRangeBegin && (nBefore < 0 || nPos > nBeforePos))
            nBefore = static_cast<int>(*it), nBeforePos = nPos;
        if (nPos >= nRangeEnd && nPos < nAfterPos)
            nAfter = static_cast<int>(*it), nAfterPos = nPos;
    }
    if (nBefore >= 0)
        return nBefore;
    if (nAfter >= 0)
        return nAfter;
    // With every weighed copy used, the last one is shared rather than leaving the name without
    // size and time.
    return static_cast<int>(*(upper - 1));
}

void KUdfFileSystem::ParseScanFids(const u8* pData, size_t nLength, u32 nParentId, u32 nBase, size_t nRangeBegin,
                                   size_t nRangeEnd)
{
    const KByteReader r(pData, nLength);
    for (size_t nOffset = 0; nOffset + UDF_FID_MIN_BYTES <= nLength;)
    {
        if (!IsValidFid(pData + nOffset, nLength - nOffset))
            break;
        tagUdfFid fid;
        if (!ReadFid(r, nOffset, &fid))
            break;
        nOffset += fid.nTotal;
        if (fid.strName.empty())
            continue;
        const u8 nCharacteristics = fid.nCharacteristics;
        const u32 nIcbBlock = fid.nIcbBlock;
        const std::string& strName = fid.strName;
        tagUdfFileNode* pRecord = m_store.AddRecordWithName(strName.c_str());
        if (!pRecord)
            continue;
        const bool bFolder = (nCharacteristics & UDF_FID_DIRECTORY) != 0;
        pRecord->wFlags = 0x97;
        pRecord->bySource = (nCharacteristics & UDF_FID_DELETED) ? RS_DELETED : RS_NORMAL;
        pRecord->wAttributes = bFolder ? FA_FOLDER : 0;
        pRecord->u64FirstSector = NO_FIRST_SECTOR;
        // Built from the block number, not the sector. ReadScanDirectory computes the parent id of
        // children as nBase plus the directory's tag location, so folder and children meet by
        // number, whichever is added first.
        pRecord->nId = nBase + nIcbBlock;
        pRecord->nParentId = nParentId;
        pRecord->nIcbSectors = 1;
        // A folder needs no entry here: its contents are attached when the walk in FinishScan
        // reaches its own data.
        if (bFolder)
            continue;
        const int nMatch = MatchEntry(nIcbBlock, nRangeBegin, nRangeEnd);
        if (nMatch < 0)
            continue;
        tagScanEntry& e = m_vecEntries[static_cast<size_t>(nMatch)];
        pRecord->nIcbSector = e.nSector;
        pRecord->u64FirstSector = e.nSector;
        pRecord->u64Size = e.u64Size;
        pRecord->ftModification = e.ftTime;
        // Keeps the entry out of the recovered files and steers MatchEntry to other copies.
        e.bUsed = 1;
    }
}

// Lists the contents of one directory entry whose data was found at the hit. It is marked used
// before reading, so a directory that cannot be read is not listed again as a recovered file.
void KUdfFileSystem::ReadScanDirectory(size_t nEntry, const tagFidHit& hit, u32 nBase)
{
    tagScanEntry& e = m_vecEntries[nEntry];
    e.bUsed = 1;
    // The band's range of entries: between this root's and the next root's
    // positions in the by-sector order (all entries for one root).
    size_t nRangeBegin = 0, nRangeEnd = m_vecEntries.size();
    if (m_nRangeRoot < m_vecRootPositions.size())
    {
        // With roots at positions 5 and 90 among 200 entries, the first band covers 5 to 89 and
        // the second 90 to 199.
        nRangeBegin = m_vecRootPositions[m_nRangeRoot];
        nRangeEnd = m_nRangeRoot + 1 < m_vecRootPositions.size() ? m_vecRootPositions[m_nRangeRoot + 1]
                                                                  : m_vecEntries.size();
    }
    const u32 nParentId = nBase + e.nTagLocation;
    std::vector<u8> data;
    // The scan keeps no sector contents, so the entry is read and parsed again to reach its
    // embedded identifiers.
    if (e.bHasFids)
    {
        data.assign(UDF_BLOCK_BYTES, 0);
        tagUdfEntryInfo info;
        if (ReadBlocks(e.nSector, data.data(), 1) != 0 ||
            !ParseFileEntry(data.data(), data.size(), 0, &info) || !info.bInline)
            return;
        ParseScanFids(data.data() + info.nInlineOffset, info.nInlineLength, nParentId, nBase, nRangeBegin,
                      nRangeEnd);
        return;
    }
    if (e.runs.empty())
        return;
    // The runs as recorded, moved so that the first one starts at the hit.
    StreamVector runs = e.runs;
    // Uses the place where the data was really found instead of a guessed partition start. A hit
    // at sector 700 for a first run at block 400 gives 300, so a second run at block 450 is read
    // from 750. A negative shift works too, as unsigned addition wraps back.
    const u64 u64Shift = static_cast<u64>(hit.nSector) - runs.front().u64StartSector;
    for (tagStreamBlock& run : runs)
        if (run.u64StartSector != STREAM_HOLE)
            run.u64StartSector += u64Shift;
    const u64 u64Cap = std::min<u64>(MAX_METADATA_BYTES, std::max<u64>(e.u64Size, UDF_BLOCK_BYTES));
    if (ReadRuns(runs, u64Cap, &data))
        ParseScanFids(data.data(), std::min<u64>(data.size(), e.u64Size), nParentId, nBase, nRangeBegin, nRangeEnd);
}

int KUdfFileSystem::FinishScan()
{
    // The partition start most FIDs agree on (the first of equal counts).
    m_nVotedStart = 0;
    u32 nBest = 0;
    for (const tagVote& v : m_vecVotes)
        if (v.nCount > nBest)
            nBest = v.nCount, m_nVotedStart = v.nValue;
    // Entries in the order of their data; hits in sector order.
    for (tagScanEntry& e : m_vecEntries)
        if (e.bHasFids)
            e.nFirstData -= m_nVotedStart;
    // An embedded directory's key has just been reduced by the voted start, so it compares with
    // run blocks: sector 1000 with start 288 becomes 712. The walk below adds the start back.
    std::stable_sort(m_vecEntries.begin(), m_vecEntries.end(),
                     [](const tagScanEntry& a, const tagScanEntry& b) { return a.nFirstData < b.nFirstData; });
    std::stable_sort(m_vecHits.begin(), m_vecHits.end(),
                     [](const tagFidHit& a, const tagFidHit& b) { return a.nSector < b.nSector; });
    const size_t nEntries = m_vecEntries.size();
    try
    {
        m_vecBySector.resize(nEntries);
        m_vecByTag.resize(nEntries);
        m_vecRootPositions.clear();
    }
    catch (...)
    {
        m_vecEntries.clear();
        return 0;
    }
    // Both tables start as 0, 1, 2 and so on and are sorted in place of the entries, which stay in
    // data order for the walk.
    for (size_t i = 0; i < nEntries; ++i)
        m_vecBySector[i] = m_vecByTag[i] = static_cast<u32>(i);
    std::stable_sort(m_vecBySector.begin(), m_vecBySector.end(),
                     [this](u32 a, u32 b) { return m_vecEntries[a].nSector < m_vecEntries[b].nSector; });
    // nIndex: an entry's position in the by-sector order.
    for (size_t i = 0; i < nEntries; ++i)
        m_vecEntries[m_vecBySector[i]].nIndex = static_cast<u32>(i);
    // The binary search in MatchEntry depends on this order.
    std::stable_sort(m_vecByTag.begin(), m_vecByTag.end(),
                     [this](u32 a, u32 b) { return m_vecEntries[a].nTagLocation < m_vecEntries[b].nTagLocation; });

    // Runs of recovered files start at the partition descriptor's start.
    m_nPartitionStart = m_nDescriptorStart;
    m_nFsdCorrection = 0;
    m_store.Clear();
    AddBaseRecords();
    SetRootRecordName(m_store.GetRecord(0), "UDF file system");

    // Walks the hits and the entries together; fn(hit, entry index) for each
    // entry that belongs to a hit, pass(entry index) for each entry passed.
    auto walk = [this](auto fn, auto pass) {
        // Since both lists ascend, j only moves forward. Entries that already matched an earlier
        // hit are passed as well, so pass has to check bUsed itself.
        size_t j = 0;
        for (const tagFidHit& hit : m_vecHits)
        {
            while (j < m_vecEntries.size() &&
                   static_cast<u64>(m_nVotedStart) + m_vecEntries[j].nFirstData < hit.nSector)
                pass(j++);
            // Starts at j without moving it, so several entries can pair with one hit and several
            // hits with one entry. With voted start 288, an entry at block 712 pairs with a hit at
            // sector 1000, provided both are embedded or both are not.
            for (size_t m = j; m < m_vecEntries.size(); ++m)
            {
                const tagScanEntry& e = m_vecEntries[m];
                if (static_cast<u64>(m_nVotedStart) + e.nFirstData > hit.nSector)
                    break;
                if (!e.bInlineData && e.bHasFids == hit.bEmbedded)
                    fn(hit, m);
            }
        }
    };

    // Roots: directories that are their own parent.
    std::vector<u8> isRoot(nEntries, 0);
    std::vector<u32> vecRootLocations;
    walk(
        [&](const tagFidHit& hit, size_t m) {
            tagScanEntry& e = m_vecEntries[m];
            // The hit carries the parent's block, so equality means the directory names itself as
            // parent. The isRoot test keeps a second hit on the same entry from adding another
            // root.
            if (e.nTagLocation != hit.nIcbBlock || isRoot[m])
                return;
            isRoot[m] = 1;
            m_vecRootPositions.push_back(e.nIndex);
            vecRootLocations.push_back(e.nTagLocation);
        },
        [](size_t) {});
    const u32 nRoots = static_cast<u32>(vecRootLocations.size());
    const bool bSingleRoot = nRoots <= 1;

    // Id bands, one per root: wide enough for every block and narrow enough
    // that every root's band fits 32 bits; only when even the narrowest
    // bands cannot all fit do the last roots share the last band, instead of
    // wrapping onto the first roots' ids.
    u32 nMaxBlock = 0;
    for (const tagScanEntry& e : m_vecEntries)
        nMaxBlock = std::max(nMaxBlock, e.nTagLocation);
    for (const tagFidHit& h : m_vecHits)
        nMaxBlock = std::max(nMaxBlock, h.nIcbBlock);
    // Divided by one more than the roots because bands count from 1 and the last one needs room
    // above its base.
    const u64 u64Fit = 0xFFFFFFFFull / (static_cast<u64>(std::max<u32>(nRoots, 1)) + 1);
    // For 60 roots the fit is 4294967295 / 61 = 70409299, which is below BAND_STRIDE and becomes
    // the stride unless a block number needs more. A single root gets BAND_STRIDE.
    m_nBandStride = static_cast<u32>(
        std::max<u64>(static_cast<u64>(nMaxBlock) + 1, std::min<u64>(BAND_STRIDE, u64Fit)));
    // In that case, with a highest block of 300000, this gives 60, so each root has a band of its
    // own.
    m_nBands = std::max<u32>(1, static_cast<u32>((0xFFFFFFFFull - nMaxBlock) / m_nBandStride));
    for (u32 k = 1; k <= nRoots; ++k)
    {
        const std::string strName = "$Root" + std::to_string(k);
        tagUdfFileNode* pRoot = m_store.AddRecordWithName(strName.c_str());
        if (!pRoot)
            break;
        pRoot->wFlags = 0x85;
        pRoot->bySource = RS_NORMAL;
        pRoot->wAttributes = FA_FOLDER;
        pRoot->u64FirstSector = NO_FIRST_SECTOR;
        // The same sum ReadScanDirectory forms for the parent id of this root's children, which is
        // what hangs them under it.
        pRoot->nId = BandBase(k) + vecRootLocations[k - 1];
        pRoot->nParentId = 0;
    }

    // Linking, band by band.
    u32 k = 0;
    SetMaxValue(static_cast<i64>(m_vecHits.size()));
    Start();
    // Lists and order are the same as in the first walk, so the k-th root met here is the one that
    // was given band k.
    walk(
        [&](const tagFidHit& hit, size_t m) {
            SetValue(0);
            if (isRoot[m])
                ++k;
            // Directories met before the first root, or with at most one root, go to band 1 and
            // may match entries anywhere; ~size_t(0) selects the full range.
            m_nRangeRoot = (k > 0 && !bSingleRoot) ? k - 1 : ~size_t(0);
            const u32 nBase = (k > 0 && !bSingleRoot) ? BandBase(k) : BandBase(1);
            ReadScanDirectory(m, hit, nBase);
        },
        [&](size_t m) {
            tagScanEntry& e = m_vecEntries[m];
            // An embedded directory passed without having been read gets a hit made from its own
            // sector.
            if (e.bHasFids && !e.bUsed)
            {
                m_nRangeRoot = (k > 0 && !bSingleRoot) ? k - 1 : ~size_t(0);
                const tagFidHit self{e.nSector, e.nTagLocation, 1};
                ReadScanDirectory(m, self, (k > 0 && !bSingleRoot) ? BandBase(k) : BandBase(1));
            }
        });
    End();

    // Entries no identifier names: recovered files under "Lost Files".
    u32 nRecovered = 0;
    for (const tagScanEntry& e : m_vecEntries)
    {
        if (e.bUsed)
            continue;
        const std::string strName = "UDF_Recovered_File" + std::to_string(++nRecovered);
        tagUdfFileNode* pRecord = m_store.AddRecordWithName(strName.c_str());
        if (!pRecord)
            continue;
        pRecord->wFlags = 0x97;
        pRecord->bySource = RS_NORMAL;
        pRecord->wAttributes = 0;
        pRecord->nParentId = 1;
        // Uses the band of the last root met, or the first band when there was none.
        pRecord->nId = BandBase(std::max<u32>(k, 1)) + e.nTagLocation;
        pRecord->nIcbSector = e.nSector;
        pRecord->nIcbSectors = 1;
        pRecord->u64FirstSector = e.nSector;
        pRecord->u64Size = e.u64Size;
        pRecord->ftModification = e.ftTime;
    }
    // The scan lists are not kept.
    m_vecHits.clear();
    m_vecEntries.clear();
    m_vecBySector.clear();
    m_vecByTag.clear();
    m_vecVotes.clear();
    m_vecRootPositions.clear();
    return 0;
}
