// File data of the NTFS reader: streams over a file's runs or its resident
// value, plain and LZNT1-compressed saves, and the raw encrypted backup.
#include "filesystems/ntfs/NtfsFileSystem.h"

#include "device/DiskChecks.h"
#include "device/VolumeIO.h"
#include "platform/Saturating.h"
#include "filesystems/ntfs/Lznt1.h"
#include "filesystems/ntfs/NtfsAttributes.h"
#include "filesystems/ntfs/NtfsData.h"
#include "filesystems/ntfs/NtfsRunlist.h"
#include "fsframe/OutputFile.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
// Compression units larger than this are refused as damaged.
constexpr u64 MAX_UNIT_BYTES = 16u << 20;
// Attribute-list entries walked at most.
constexpr int MAX_LIST_ENTRIES = 65536;
// Pieces of one attribute gathered at most.
constexpr size_t MAX_PIECES = 65536;
// Sectors the gathered pieces cover at most: pieces that each start within a
// run list's limit and do not overlap cover no more than twice that limit, so
// pieces past it can only be overlapping copies.
constexpr u64 MAX_PIECE_SECTORS = 2 * NTFS_MAX_RUNLIST_SECTORS;

struct KPiece
{
    u64 u64FirstVcn;
    StreamVector runs;
};
// Every sector of the runs from u64Sector on becomes a hole.
void HolesFrom(StreamVector& runs, u64 u64Sector)
{
    StreamVector out;
    u64 u64At = 0;
    for (const tagStreamBlock& run : runs)
    {
        if (u64At >= u64Sector || run.u64StartSector == STREAM_HOLE)
        {
            out.push_back({STREAM_HOLE, run.nSectors});
        }
        else if (u64At + run.nSectors <= u64Sector)
        {
            out.push_back(run);
        }
        else
        {
            const u32 nKeep = static_cast<u32>(u64Sector - u64At);
            out.push_back({run.u64StartSector, nKeep});
            out.push_back({STREAM_HOLE, run.nSectors - nKeep});
        }
        u64At += run.nSectors;
    }
    runs.swap(out);
}
}  // namespace

int KNtfsFileSystem::CollectFileData(const u8* pBase, u64 u64BaseSector, NtfsDataInfo& info)
{
    info = NtfsDataInfo();
    info.u64EfsSector = u64BaseSector;
    const int nRecordBytes = static_cast<int>(GetRecordBytes());
    std::vector<KPiece> pieces;
    u64 u64PieceSectors = 0;
    StreamVector decoded;  // each piece's runs, copied into pieces only when kept
    bool bFirstPiece = true;

    // Takes one unnamed $DATA attribute (resident or a piece of runs).
    auto take = [&](const u8* pAttr) -> bool {
        const KByteReader attr = NtfsAttribute(pAttr);
        const u8* pPairs;
        int nPairs;
        if (!attr.U8Or(NTFS_ATTR_NON_RESIDENT))
        {
            const u8* pValue;
            u32 nLength;
            info.bFound = true;
            info.bResident = true;
            if (NtfsResidentValue(pAttr, &pValue, &nLength))
                info.vecResident.assign(pValue, pValue + nLength);
            return true;
        }
        if (!NtfsMappingPairs(pAttr, &pPairs, &nPairs))
            return false;
        const u64 u64FirstVcn = attr.U64Or(NTFS_ATTR_FIRST_VCN);
        if (!DecodeRunlist(pPairs, nPairs, decoded))
        {
            info.bDamaged = true;
            return false;
        }
        if (bFirstPiece || u64FirstVcn == 0)
        {
            info.wAttrFlags = attr.U16Or(NTFS_ATTR_FLAGS);
            info.nUnitExponent = attr.U16Or(NTFS_ATTR_COMPRESSION_UNIT);
            info.u64InitializedSize = attr.U64Or(NTFS_ATTR_INITIALIZED_SIZE, ~0ull);
            bFirstPiece = false;
        }
        info.bFound = true;
        const u64 u64Sectors = RunlistSectors(decoded);
        if (u64Sectors > MAX_PIECE_SECTORS - u64PieceSectors)
        {
            info.bDamaged = true;
            return true;
        }
        u64PieceSectors += u64Sectors;
        if (pieces.size() < MAX_PIECES)
            pieces.push_back({u64FirstVcn, decoded});
        return true;
    };

    KBuffer listBuffer;
    int nListBytes = 0;
    const u8* pList = ReadAttributeList(pBase, nRecordBytes, listBuffer, &nListBytes);
    if (pList && nListBytes > 0)
    {
        const KByteReader list(pList, static_cast<size_t>(nListBytes));
        std::vector<u8> segment;
        u64 u64SegmentSector = STREAM_HOLE;
        size_t nPos = 0;
        for (int n = 0; n < MAX_LIST_ENTRIES && list.Has(nPos, NTFS_AL_HEADER); ++n)
        {
            const u16 nLength = list.U16Or(nPos + NTFS_AL_LENGTH);
            if (nLength < NTFS_AL_HEADER)
                break;
            const size_t nEntry = nPos;
            nPos += nLength;
            const u32 nType = list.U32Or(nEntry + NTFS_AL_TYPE);
            const u64 u64Reference = list.U64Or(nEntry + NTFS_AL_REFERENCE) & NTFS_REFERENCE_RECORD_MASK;
            const u64 u64Sector =
                u64Reference <= 0xFFFFFFFFull ? RecordToLba(static_cast<u32>(u64Reference)) : STREAM_HOLE;
            if (nType == NTFS_ATTR_LOGGED_UTILITY_STREAM)
            {
                info.u64EfsSector = u64Sector;
                continue;
            }
            if (nType != NTFS_ATTR_DATA || list.U8Or(nEntry + NTFS_AL_NAME_LENGTH) != 0)
                continue;
            if (u64Sector == STREAM_HOLE)
                break;
            const u64 u64Vcn = list.U64Or(nEntry + NTFS_AL_START_VCN);
            const u8* pSegment = pBase;
            int nSegmentBytes = nRecordBytes;
            if (u64Sector != u64BaseSector)
            {
                if (u64Sector != u64SegmentSector)
                {
                    u64SegmentSector = u64Sector;
                    if (!ReadCheckedRecord(u64Sector, segment))
                    {
                        info.bDamaged = true;
                        u64SegmentSector = STREAM_HOLE;
                        continue;
                    }
                }
                pSegment = segment.data();
                nSegmentBytes = static_cast<int>(segment.size());
            }
            // The unnamed $DATA of that segment starting at the entry's VCN.
            for (int k = 0; k < 64; ++k)
            {
                const u8* pAttr = FindNtfsAttribute(pSegment, NTFS_ATTR_DATA, k, nSegmentBytes);
                if (!pAttr)
                    break;
                const KByteReader attr = NtfsAttribute(pAttr);
                if (attr.U8Or(NTFS_ATTR_NAME_LENGTH) != 0)
                    continue;
                if (attr.U8Or(NTFS_ATTR_NON_RESIDENT) && attr.U64Or(NTFS_ATTR_FIRST_VCN) != u64Vcn)
                    continue;
                take(pAttr);
                break;
            }
            if (info.bResident)
                break;
        }
    }
    else
    {
        for (int k = 0; k < 5; ++k)
        {
            const u8* pAttr = FindNtfsAttribute(pBase, NTFS_ATTR_DATA, k, nRecordBytes);
            if (!pAttr)
                break;
            if (NtfsAttributeNameLength(pAttr) != 0)
                continue;
            take(pAttr);
            break;
        }
    }
    if (info.bResident)
        return 1;

    // Pieces in VCN order; a gap between them reads as a hole so later data
    // stays at its place, an overlapping piece is dropped.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const KPiece& a, const KPiece& b) { return a.u64FirstVcn < b.u64FirstVcn; });
    u64 u64NextSector = 0;
    for (const KPiece& piece : pieces)
    {
        u64 u64Start;
        if (!CheckedMul(piece.u64FirstVcn, m_nSectorsPerCluster, &u64Start) || u64Start > NTFS_MAX_RUNLIST_SECTORS)
        {
            info.bDamaged = true;
            continue;
        }
        if (u64Start < u64NextSector)
        {
            info.bDamaged = true;
            continue;
        }
        for (u64 u64Gap = u64Start - u64NextSector; u64Gap;)
        {
            const u32 nPiece = static_cast<u32>(std::min<u64>(u64Gap, NTFS_RUN_PIECE_SECTORS));
            info.runs.push_back({STREAM_HOLE, nPiece});
            u64Gap -= nPiece;
        }
        info.runs.insert(info.runs.end(), piece.runs.begin(), piece.runs.end());
        u64NextSector = u64Start + RunlistSectors(piece.runs);
    }
    return info.bFound ? 1 : 0;
}

IOutStream* KNtfsFileSystem::OpenStream(const tagFileNodeHeader* pRecord)
{
    if (!pRecord || (pRecord->wFlags & (RF_SIZE_VALID | RF_ATTRIBUTES_VALID)) != (RF_SIZE_VALID | RF_ATTRIBUTES_VALID) ||
        (pRecord->wAttributes & FA_FOLDER))
        return nullptr;
    if (IsRawNode(pRecord))
        return OpenRawStream(pRecord, m_pVolume);
    if (!m_pVolume || !m_store.OwnsRecord(pRecord))
        return nullptr;
    const tagNtfsFileNode* pNtfs = static_cast<const tagNtfsFileNode*>(pRecord);
    std::vector<u8> record;
    if (!ReadCheckedRecord(pNtfs->u64RecordSector, record))
        return nullptr;
    NtfsDataInfo info;
    if (!CollectFileData(record.data(), pNtfs->u64RecordSector, info))
    {
        // An empty resident $DATA is no attribute the search returns.
        if (pRecord->u64Size != 0)
            return nullptr;
        info.bResident = true;
    }
    if (info.bResident)
    {
        auto pStream = std::make_unique<KNtfsResidentDataStream>(pRecord->pszName ? pRecord->pszName : "", m_pVolume);
        if (!pStream->SetData(info.vecResident.data(), info.vecResident.size()) && !info.vecResident.empty())
            return nullptr;
        return pStream.release();
    }
    if (pRecord->wAttributes & (FA_COMPRESSED | FA_ENCRYPTED))
        return nullptr;
    // Clusters past the initialized size were never written: they read as zeros.
    const u64 u64Written = (info.u64InitializedSize + 511) / 512;
    if (info.u64InitializedSize != ~0ull && u64Written < RunlistSectors(info.runs))
        HolesFrom(info.runs, u64Written);
    auto pStream = std::make_unique<KOutStream>(pRecord, m_pVolume);
    if (!pStream->SetRuns(&info.runs))
        return nullptr;
    return pStream.release();
}

int KNtfsFileSystem::SaveStreamToFile(const tagFileNodeHeader* pRecord, const std::string& strPath)
{
    std::unique_ptr<IOutStream> pStream(OpenStream(pRecord));
    if (!pStream)
        return ERROR_FUNCTION_FAILED;
    const size_t nChunk = static_cast<size_t>(CHUNK_SECTORS) * static_cast<size_t>(m_nBytesPerSector);
    std::unique_ptr<u8[]> pBuffer(new (std::nothrow) u8[nChunk]);
    if (!pBuffer)
        return ERROR_NOT_ENOUGH_MEMORY;
    // A failed save removes its file (KOutputFile), so no truncated file
    // looks recovered; a cancelled one keeps what was written.
    KOutputFile file;
    int nStatus = file.CreateAtPath(strPath);
    if (nStatus != 0)
        return nStatus;
    const i64 hFile = file.GetHandle();
    u64 u64Size = 0;
    pStream->GetSize(&u64Size);
    SetStage(PS_SAVE_FILE);
    SetMaxValue(static_cast<i64>(std::min<u64>(u64Size, INT64_MAX)));
    Start();
    bool bUnreadable = false;
    u64 u64Written = 0;
    while (u64Written < u64Size && nStatus == 0)
    {
        if (IsCanceled())
        {
            file.Keep();
            End();
            return ERROR_CANCELLED;
        }
        const u64 u64Bytes = std::min<u64>(nChunk, u64Size - u64Written);
        // Every chunk is read from its own offset, so an unreadable one
        // (written as zeros) never shifts the rest of the file.
        u64 u64Position = 0;
        u64 u64Done = 0;
        if (pStream->Seek(STREAM_SEEK_SET, static_cast<i64>(u64Written), &u64Position) != STREAM_DONE ||
            pStream->Read(pBuffer.get(), u64Bytes, &u64Done) != STREAM_DONE || u64Done != u64Bytes)
        {
            memset(pBuffer.get(), 0, static_cast<size_t>(u64Bytes));
            bUnreadable = true;
        }
        nStatus = WriteOutputFile(hFile, pBuffer.get(), static_cast<int>(u64Bytes), nullptr);
        if (nStatus == 0)
        {
            u64Written += u64Bytes;
            SetValue(static_cast<i64>(u64Written));
        }
    }
    if (bUnreadable)
        ++m_nUnreadableFiles;
    if (nStatus == 0)
        SetOutputFileTimes(hFile, pRecord);
    End();
    return nStatus != 0 ? nStatus : file.Commit();
}

int KNtfsFileSystem::SaveCompressedFile(i64 hFile, const StreamVector& runs, u32 nUnitSectors, u64 u64FileSize)
{
    const u64 u64UnitBytes = static_cast<u64>(nUnitSectors) * static_cast<u64>(m_nBytesPerSector);
    if (nUnitSectors == 0 || u64UnitBytes > MAX_UNIT_BYTES)
        return ERROR_FUNCTION_FAILED;
    std::unique_ptr<u8[]> pUnit(new (std::nothrow) u8[u64UnitBytes]);
    std::unique_ptr<u8[]> pOut(new (std::nothrow) u8[u64UnitBytes]);
    if (!pUnit || !pOut)
        return ERROR_NOT_ENOUGH_MEMORY;
    SetStage(PS_SAVE_FILE);
    SetMaxValue(static_cast<i64>(runs.size()));
    Start();
    bool bUnreadable = false;
    u64 u64Remaining = u64FileSize;
    size_t nRun = 0;
    u32 nRunUsed = 0;  // sectors of runs[nRun] already taken
    int nStatus = 0;
    while (u64Remaining && nStatus == 0)
    {
        if (IsCanceled())
        {
            End();
            return ERROR_CANCELLED;
        }
        SetValue(static_cast<i64>(nRun));
        // One unit from the blocks (split at unit boundaries; a block of whole
        // units is taken one unit at a time).
        memset(pUnit.get(), 0, u64UnitBytes);
        u32 nGathered = 0;
        u32 nData = 0;
        u32 nHole = 0;
        while (nRun < runs.size() && nGathered < nUnitSectors)
        {
            const tagStreamBlock& run = runs[nRun];
            const u32 nTake = std::min(run.nSectors - nRunUsed, nUnitSectors - nGathered);
            if (run.u64StartSector == STREAM_HOLE)
            {
                nHole += nTake;
            }
            else
            {
                // Data after a hole cannot belong to a compressed unit: keep it in place.
                u8* pDest = pUnit.get() + static_cast<size_t>(nGathered) * m_nBytesPerSector;
                if (m_pVolume->ReadSectors(run.u64StartSector + nRunUsed, pDest, nTake) != 0)
                {
                    memset(pDest, 0, static_cast<size_t>(nTake) * m_nBytesPerSector);
                    bUnreadable = true;
                }
                if (nHole == 0)
                    nData += nTake;
            }
            nGathered += nTake;
            nRunUsed += nTake;
            if (nRunUsed == run.nSectors)
            {
                ++nRun;
                nRunUsed = 0;
            }
        }
        const u64 u64Write = std::min(u64UnitBytes, u64Remaining);
        const u8* pWrite = pUnit.get();
        if (nGathered == 0)
        {
            // The runs end before the file does: the rest is zeros.
            bUnreadable = true;
        }
        else if (nData > 0 && nHole > 0 && nData < nUnitSectors)
        {
            // Compressed: LZNT1 chunks, each standing for 4,096 bytes of the unit.
            memset(pOut.get(), 0, u64UnitBytes);
            const size_t nDataBytes = static_cast<size_t>(nData) * m_nBytesPerSector;
            size_t nPos = 0;
            for (u64 u64At = 0; u64At < u64UnitBytes; u64At += LZNT1_CHUNK_BYTES)
            {
                const size_t nChunk = Lznt1ChunkSize(pUnit.get() + nPos, nDataBytes - nPos);
                if (nChunk == 0)
                    break;
                DecompressLznt1Chunk(pUnit.get() + nPos, nDataBytes - nPos, pOut.get() + u64At,
                                     static_cast<size_t>(u64UnitBytes - u64At));
                nPos += nChunk;
                if (nPos >= nDataBytes)
                    break;
            }
            pWrite = pOut.get();
        }
        nStatus = WriteOutputFile(hFile, pWrite, static_cast<int>(u64Write), nullptr);
        u64Remaining -= u64Write;
    }
    if (bUnreadable)
        ++m_nUnreadableFiles;
    End();
    return nStatus;
}

IOutStream* KNtfsFileSystem::OpenAttributeStream(const u8* pAttribute, int nAttributeBytes)
{
    if (!pAttribute || nAttributeBytes < static_cast<int>(NTFS_ATTR_RESIDENT_HEADER) ||
        LoadLE32(pAttribute + NTFS_ATTR_LENGTH) > static_cast<u32>(nAttributeBytes))
        return nullptr;
    const KByteReader attr = NtfsAttribute(pAttribute);
    const u8* pPairs;
    int nPairs;
    if (NtfsMappingPairs(pAttribute, &pPairs, &nPairs))
    {
        StreamVector runs;
        if (!DecodeRunlist(pPairs, nPairs, runs))
            return nullptr;
        tagFileNodeHeader pseudo{};
        static char s_szName[] = "NTFS_ATTRIBUTE";
        pseudo.pszName = s_szName;
        pseudo.wFlags = 0x87;
        pseudo.u64Size = std::min(attr.U64Or(NTFS_ATTR_DATA_SIZE), RunlistSectors(runs) * 512u);
        auto pStream = std::make_unique<KOutStream>(&pseudo, m_pVolume);
        if (!pStream->SetRuns(&runs))
            return nullptr;
        return pStream.release();
    }
    const u8* pValue;
    u32 nLength;
    if (!NtfsResidentValue(pAttribute, &pValue, &nLength))
        return nullptr;
    auto pStream = std::make_unique<KNtfsResidentDataStream>("NTFS_ATTRIBUTE", m_pVolume);
    if (!pStream->SetData(pValue, nLength) && nLength)
        return nullptr;
    return pStream.release();
}

int KNtfsFileSystem::SaveFile(const tagFileNodeHeader* pRecord, const std::string& strPath)
{
    if (!pRecord || (pRecord->wFlags & (RF_SIZE_VALID | RF_ATTRIBUTES_VALID)) != (RF_SIZE_VALID | RF_ATTRIBUTES_VALID))
        return ERROR_FUNCTION_FAILED;
    if (IsRawNode(pRecord))
        return SaveRawFile(m_pVolume, pRecord, strPath);
    if (!(pRecord->wAttributes & (FA_COMPRESSED | FA_ENCRYPTED)))
        return SaveStreamToFile(pRecord, strPath);
    if (!m_pVolume || !m_store.OwnsRecord(pRecord))
        return ERROR_FUNCTION_FAILED;
    const tagNtfsFileNode* pNtfs = static_cast<const tagNtfsFileNode*>(pRecord);
    std::vector<u8> record;
    if (!ReadCheckedRecord(pNtfs->u64RecordSector, record))
        return ERROR_FUNCTION_FAILED;
    NtfsDataInfo info;
    if (!CollectFileData(record.data(), pNtfs->u64RecordSector, info))
        return ERROR_FUNCTION_FAILED;
    if (info.bResident)
        return SaveStreamToFile(pRecord, strPath);

    u32 nUnitSectors = 16 * m_nSectorsPerCluster;
    if (pRecord->wAttributes & FA_COMPRESSED)
    {
        // A unit exponent outside 0..16 marks a damaged attribute.
        if (info.nUnitExponent > 16)
            return ERROR_FUNCTION_FAILED;
        if (info.nUnitExponent)
        {
            const u64 u64Unit = (1ull << info.nUnitExponent) * m_nSectorsPerCluster;
            if (u64Unit * static_cast<u64>(m_nBytesPerSector) > MAX_UNIT_BYTES)
                return ERROR_FUNCTION_FAILED;
            nUnitSectors = static_cast<u32>(u64Unit);
        }
    }
    if (pRecord->wAttributes & FA_COMPRESSED)
    {
        KOutputFile file;
        int nStatus = file.CreateAtPath(strPath);
        if (nStatus != 0)
            return nStatus;
        StreamVector runs = info.runs;
        SplitCompressionUnits(runs, nUnitSectors);
        nStatus = SaveCompressedFile(file.GetHandle(), runs, nUnitSectors, pRecord->u64Size);
        if (nStatus == ERROR_CANCELLED)
        {
            file.Keep();
            return nStatus;
        }
        if (nStatus != 0)
            return nStatus;  // the file is removed
        SetOutputFileTimes(file.GetHandle(), pRecord);
        return file.Commit();
    }
    KOutputFile file;
    const int nStatus = file.CreateAtPath(strPath);
    if (nStatus != 0)
        return nStatus;
    return SaveEncrypted(pRecord, strPath, file, info.runs, info.u64EfsSector);
}
