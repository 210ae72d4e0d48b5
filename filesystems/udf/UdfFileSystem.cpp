/*
 * Carries a UDF volume from saved state or mounting to files on disk. With the volume set,
 * LoadRecords fills m_store through Mount, and BuildTree turns the records into a tree. OpenStream
 * goes back to the disc for a record's file entry and builds a stream from its embedded data or
 * its runs, and SaveFile copies that stream out piece by piece. The partition start ties these
 * steps together: it is saved with the state, and OpenStream needs it to turn block numbers into
 * sectors.
 */
#include "filesystems/udf/UdfFileSystem.h"

#include "device/UdfLayout.h"
#include "device/VolumeIO.h"
#include "filesystems/DiscSupport.h"
#include "fsframe/BuildFileTree.h"
#include "fsframe/OutputFile.h"

#include <algorithm>
#include <new>

namespace
{
// With 2,048-byte blocks, a piece is 32 KiB; it is also the amount zeroed when one read fails.
constexpr u32 UDF_SAVE_CHUNK_SECTORS = 16;
// Caps the count taken from a saved state at 16,777,216, so a damaged one is refused before the
// table is read.
constexpr u32 MAX_STATE_VAT_ENTRIES = 1u << 24;
}  // namespace

KUdfFileSystem::KUdfFileSystem()
{
    m_store.Clear();
}

KUdfFileSystem::~KUdfFileSystem() = default;

IFileSystem* KUdfFileSystem::Create()
{
    return new (std::nothrow) KUdfFileSystem();
}

int KUdfFileSystem::LoadState(IStorageManager* pStorage)
{
    u32 bRawScan = 0, nStart = 0, nLength = 0, nCorrection = 0, nVat = 0;
    if (!ReadStateU32(pStorage, &bRawScan) || !ReadStateU32(pStorage, &nStart) || !ReadStateU32(pStorage, &nLength) ||
        !ReadStateU32(pStorage, &nCorrection) || !ReadStateU32(pStorage, &nVat) || nVat > MAX_STATE_VAT_ENTRIES)
        return 0;
    // Everything is read into locals first, so a state that breaks off in the header or the table
    // leaves the members unchanged. Only the store, loaded last, can fail after they are set.
    std::vector<u32> vat;
    for (u32 i = 0; i < nVat; ++i)
    {
        u32 n = 0;
        if (!ReadStateU32(pStorage, &n))
            return 0;
        vat.push_back(n);
    }
    m_bRawScan = bRawScan ? 1 : 0;
    m_nPartitionStart = nStart;
    m_nPartitionLength = nLength;
    m_nFsdCorrection = nCorrection;
    m_vecVat.swap(vat);
    return m_store.LoadState(pStorage);
}

int KUdfFileSystem::SaveState(IStorageManager* pStorage)
{
    // The order and the widths are the format that LoadState reads back: five numbers, the table's
    // entries, then the store. Change both methods together.
    if (!WriteStateU32(pStorage, m_bRawScan) || !WriteStateU32(pStorage, m_nPartitionStart) ||
        !WriteStateU32(pStorage, m_nPartitionLength) || !WriteStateU32(pStorage, m_nFsdCorrection) ||
        !WriteStateU32(pStorage, static_cast<u32>(m_vecVat.size())))
        return 0;
    for (u32 n : m_vecVat)
        if (!WriteStateU32(pStorage, n))
            return 0;
    return m_store.SaveState(pStorage);
}

void KUdfFileSystem::SetVolumeIO(IVolumeIO* pVolume)
{
    m_pVolume = pVolume;
    // The scan steps through its buffers by the volume's own sector size, so
    // a volume of 512-byte sectors is recorded as such (and not scanned)
    // rather than stepped through as if its sectors were 2,048 bytes.
    DiskGeometry geometry{};
    // Without a usable geometry the sector size keeps its earlier value, 2,048 at first.
    if (pVolume && pVolume->GetGeometry(&geometry) == 0 && geometry.nBytesPerSector > 0 &&
        geometry.nBytesPerSector <= KRawSupport::MAX_BYTES_PER_SECTOR)
        m_nBytesPerSector = static_cast<int>(geometry.nBytesPerSector);
    m_u64VolumeSectors = VolumeSectorCount(pVolume);
}

int KUdfFileSystem::GetFoundVolumeCount(int* pnCount)
{
    if (pnCount)
        *pnCount = static_cast<int>(m_bRawScan);
    return 1;
}

void KUdfFileSystem::AddBaseRecords()
{
    // The root goes in before the lost-files folder, which names it as parent 0. A record that
    // could not be added is skipped.
    if (tagUdfFileNode* pRoot = m_store.AddRecord(DISC_ROOT_NAME_BYTES - 1))
    {
        SetRootRecordName(pRoot, DiscVolumeText(m_pVolume));
        pRoot->wFlags = 0x85;
        pRoot->bySource = RS_NORMAL;
        pRoot->wAttributes = FA_FOLDER;
        pRoot->u64FirstSector = NO_FIRST_SECTOR;
    }
    if (tagUdfFileNode* pLost = m_store.AddRecordWithName(LostFilesName("KUdfFileSystem").c_str()))
    {
        pLost->wFlags = 0x85;
        pLost->bySource = RS_LOST;
        pLost->wAttributes = FA_FOLDER;
        pLost->u64FirstSector = NO_FIRST_SECTOR;
        // Records of an opened volume have ids from ID_BASE, 4096, upwards, so this small id stays
        // free.
        pLost->nId = 1;
        pLost->nParentId = 0;
    }
}

int KUdfFileSystem::LoadRecords(int nTrack)
{
    // Refused after a full scan, because the next step would clear the records that the scan
    // found.
    if (!m_pVolume || m_bRawScan)
        return 0;
    m_store.Clear();
    AddBaseRecords();
    SetStage(PS_LOAD_FILES);
    SetMaxValue(1);
    Start();
    const int nStatus = Mount(nTrack);
    End();
    // The allocation table is dropped whether or not mounting worked; the partition start stays
    // for OpenStream.
    m_vecVat.clear();
    return nStatus;
}

int KUdfFileSystem::BuildTree(KNodeTree* pTree)
{
    KBuildFileTree<tagUdfFileNode, KUdfFileNode> builder;
    return builder.Build(&m_store, pTree, this, 0, 1);
}

IOutStream* KUdfFileSystem::OpenStream(const tagFileNodeHeader* pRecord)
{
    // The ownership test must come first: it is what makes the cast to tagUdfFileNode below valid.
    if (!pRecord || !m_pVolume || !m_store.OwnsRecord(pRecord))
        return nullptr;
    if (!(pRecord->wFlags & RF_ATTRIBUTES_VALID) || !(pRecord->wFlags & RF_SIZE_VALID))
        return nullptr;
    if (pRecord->wAttributes & (FA_COMPRESSED | FA_ENCRYPTED | FA_FOLDER))
        return nullptr;
    // The signed view refuses empty files and also sizes of 2^63 and more, which turn negative.
    if (static_cast<i64>(pRecord->u64Size) <= 0)
        return nullptr;
    const auto* pUdf = static_cast<const tagUdfFileNode*>(pRecord);
    std::vector<u8> entry;
    tagUdfEntryInfo info;
    // The runs of a file are physical blocks of the partition.
    const u32 nStart = m_nPartitionStart == ~0u ? 0 : m_nPartitionStart;
    entry.resize(UDF_BLOCK_BYTES);
    // The record keeps only the sector of its file entry, so the entry is read and parsed again
    // for each stream. If either fails, there is no stream.
    if (ReadBlocks(pUdf->nIcbSector, entry.data(), 1) != 0 ||
        !ParseFileEntry(entry.data(), entry.size(), nStart, &info))
        return nullptr;
    const std::string strName = pRecord->pszName ? pRecord->pszName : "";
    if (info.bInline)
    {
        auto* pStream = new (std::nothrow) KNtfsResidentDataStream(strName, m_pVolume);
        const u64 u64RecordSize = pRecord->u64Size;
        // The smaller length wins: 300 embedded bytes with a recorded size of 250 give 250. This
        // never reaches past the range ParseFileEntry checked.
        const u64 u64Bytes = std::min<u64>(info.nInlineLength, u64RecordSize);
        if (pStream && !pStream->SetData(entry.data() + info.nInlineOffset, u64Bytes))
        {
            delete pStream;
            return nullptr;
        }
        return pStream;
    }
    auto* pStream = new (std::nothrow) KOutStream(pRecord, m_pVolume);
    if (pStream && !pStream->SetRuns(&info.runs))
    {
        delete pStream;
        return nullptr;
    }
    return pStream;
}

int KUdfFileSystem::SaveFile(const tagFileNodeHeader* pRecord, const std::string& strPath)
{
    // Owns the stream, so every return below frees it.
    std::unique_ptr<IOutStream> pStream(OpenStream(pRecord));
    if (!pStream)
        return ERROR_FUNCTION_FAILED;
    const size_t nChunk = UDF_SAVE_CHUNK_SECTORS * UDF_BLOCK_BYTES;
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
    // Progress is counted in signed 64-bit values, so a larger size is clamped.
    SetMaxValue(static_cast<i64>(std::min<u64>(u64Size, INT64_MAX)));
    Start();
    for (u64 u64Done = 0; u64Done < u64Size && nStatus == 0;)
    {
        if (IsCanceled())
        {
            file.Keep();
            End();
            return ERROR_CANCELLED;
        }
        // The last piece is shorter: 100,000 bytes in pieces of 32,768 make three full ones and
        // one of 1,696.
        const u64 u64Want = std::min<u64>(nChunk, u64Size - u64Done);
        u64 u64Read = 0;
        // An unreadable piece is written as zeros and the stream moves past it.
        if (pStream->Read(pBuffer.get(), u64Want, &u64Read) != STREAM_DONE || u64Read != u64Want)
        {
            // The whole piece is zeroed, including bytes that a short read did deliver.
            std::fill(pBuffer.get(), pBuffer.get() + u64Want, 0);
            u64 u64Position = 0;
            // The target is absolute, counted from the start of the file, so it holds wherever the
            // failed read left the stream, and later data keeps its offset.
            pStream->Seek(STREAM_SEEK_SET, static_cast<i64>(u64Done + u64Want), &u64Position);
        }
        // A write error ends the loop through nStatus, unlike a read error, which costs only its
        // piece.
        nStatus = WriteOutputFile(hFile, pBuffer.get(), static_cast<int>(u64Want), nullptr);
        u64Done += u64Want;
        SetValue(static_cast<i64>(u64Done));
    }
    End();
    // Commit is reached only when every piece was written, and its own status becomes the result.
    return nStatus != 0 ? nStatus : file.Commit();
}
