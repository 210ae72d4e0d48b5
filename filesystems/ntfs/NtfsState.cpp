// The reader's part of a result file: parameters, the MFT run list and the
// found volumes, then the record store. Loading checks every count.
#include "filesystems/ntfs/NtfsFileSystem.h"

#include "fsframe/ResultStream.h"
#include "platform/ByteReader.h"

#include <cstring>

namespace
{
// More runs or found volumes than this mark a damaged result file.
constexpr u32 MAX_STORED_RUNS = 1u << 20;
constexpr u32 MAX_STORED_VOLUMES = 1u << 16;

// Writes integers in little-endian byte order and latches the first failed or short write. Later
// calls then write nothing, so SaveState can chain its fields and test Ok() once at the end.
class KWriter
{
public:
    explicit KWriter(IStorageManager* p) : m_p(p) {}
    void Bytes(const void* pData, int n)
    {
        int nDone = 0;
        if (m_bOk && (!m_p->Write(pData, n, &nDone) || nDone != n))
            m_bOk = false;
    }
    void U8(u8 v) { Bytes(&v, 1); }
    void U16(u16 v) { u8 b[2]; StoreLE16(b, v); Bytes(b, 2); }
    void U32(u32 v) { u8 b[4]; StoreLE32(b, v); Bytes(b, 4); }
    void U64(u64 v) { u8 b[8]; StoreLE64(b, v); Bytes(b, 8); }
    // A 32-bit count, then 16 bytes per run: start sector (8), length (4) and a zero word (4).
    // KReader::Runs has to skip that zero word to stay aligned with the stream.
    void Runs(const StreamVector& runs)
    {
        U32(static_cast<u32>(runs.size()));
        for (const tagStreamBlock& run : runs)
        {
            U64(run.u64StartSector);
            U32(run.nSectors);
            U32(0);
        }
    }
    bool Ok() const { return m_bOk; }

private:
    IStorageManager* m_p;
    bool m_bOk = true;
};

// The counterpart of KWriter. After the first failed or short read, each later read yields zeros
// without touching the storage, so values are defined even on a broken stream, but they mean
// nothing until Ok() has been tested.
class KReader
{
public:
    explicit KReader(IStorageManager* p) : m_p(p) {}
    void Bytes(void* pOut, int n)
    {
        int nDone = 0;
        if (!m_bOk || !m_p->Read(pOut, n, &nDone) || nDone != n)
        {
            m_bOk = false;
            memset(pOut, 0, static_cast<size_t>(n));
        }
    }
    u8 U8() { u8 v; Bytes(&v, 1); return v; }
    u16 U16() { u8 b[2]; Bytes(b, 2); return LoadLE16(b); }
    u32 U32() { u8 b[4]; Bytes(b, 4); return LoadLE32(b); }
    u64 U64() { u8 b[8]; Bytes(b, 8); return LoadLE64(b); }
    // The count is checked before the loop, and the list grows only as reads succeed, so a damaged
    // count cannot reserve memory up front. On false the list may end with a run made of zeros and
    // must not be used.
    bool Runs(StreamVector& runs)
    {
        runs.clear();
        const u32 nCount = U32();
        if (!m_bOk || nCount > MAX_STORED_RUNS)
            return m_bOk = false;
        for (u32 i = 0; i < nCount && m_bOk; ++i)
        {
            tagStreamBlock run;
            run.u64StartSector = U64();
            run.nSectors = U32();
            U32();
            runs.push_back(run);
        }
        return m_bOk;
    }
    bool Ok() const { return m_bOk; }
    void Fail() { m_bOk = false; }

private:
    IStorageManager* m_p;
    bool m_bOk = true;
};
}  // namespace

// The stream holds no field tags, so the order and width of each write here must match LoadState
// exactly. The store's own state follows directly after this part.
int KNtfsFileSystem::SaveState(IStorageManager* pStorage)
{
    if (!pStorage)
        return 0;
    KWriter w(pStorage);
    w.U64(m_u64TotalSectors);
    w.U32(m_nWindowCount);
    w.U32(m_nWindowFirst);
    w.U32(m_nSectorsPerCluster);
    w.U32(m_nSectorsPerRecord);
    w.U32(m_nSectorsPerIndexRecord);
    w.U64(m_u64VolumeBase);
    w.U64(m_u64VolumeSize);
    w.Runs(m_vecMftRuns);
    w.U32(static_cast<u32>(m_vecFoundVolumes.size()));
    for (const NtfsVolumeRecord& v : m_vecFoundVolumes)
    {
        w.U16(v.wRecordSize);
        w.U32(v.nPartitionType);
        w.U16(v.wSectorsPerCluster);
        w.U64(v.u64StartSector);
        w.U64(v.u64Sectors);
        w.Bytes(v.szLabel, sizeof v.szLabel);
        w.U32(v.nFiles);
        w.U32(v.nFolders);
        w.U32(v.nScore);
        w.U8(v.byFlag);
        w.U8(v.byFromMftRecord);
        w.U64(v.u64MftSector);
        w.U64(v.u64MirrorSector);
        w.U64(v.u64EndCluster);
        w.U16(v.wSectorsPerRecord);
        w.U16(v.wSectorsPerIndexRecord);
        w.Runs(v.vecMftRuns);
    }
    if (!w.Ok())
        return 0;
    return m_store.SaveState(pStorage);
}

int KNtfsFileSystem::LoadState(IStorageManager* pStorage)
{
    // Reset() detaches the volume and sets the sector size back to 512, so both are kept aside
    // here and put back, on success as well as on failure.
    IVolumeIO* pVolume = m_pVolume;
    const int nBytesPerSector = m_nBytesPerSector;
    Reset();
    m_pVolume = pVolume;
    m_nBytesPerSector = nBytesPerSector;
    if (!pStorage)
        return 0;
    KReader r(pStorage);
    m_u64TotalSectors = r.U64();
    r.U32();  // the window's numbers; its contents are never stored
    r.U32();
    m_nSectorsPerCluster = r.U32();
    m_nSectorsPerRecord = r.U32();
    m_nSectorsPerIndexRecord = r.U32();
    m_u64VolumeBase = r.U64();
    m_u64VolumeSize = r.U64();
    // Held locally until the whole part has been accepted, so a damaged file never installs its
    // run list.
    StreamVector runs;
    r.Runs(runs);
    // Sizes a reader could never have set mark a damaged file.
    const bool bSizes = m_nSectorsPerCluster >= 1 && m_nSectorsPerCluster <= 128 && m_nSectorsPerRecord >= 1 &&
                        m_nSectorsPerRecord * 512u <= WINDOW_USED_BYTES && m_nSectorsPerIndexRecord <= 256;
    if (!bSizes)
        r.Fail();
    // A failure latched above makes this read return 0, so the loop below is skipped.
    const u32 nVolumes = r.U32();
    if (nVolumes > MAX_STORED_VOLUMES)
        r.Fail();
    for (u32 i = 0; i < nVolumes && r.Ok(); ++i)
    {
        NtfsVolumeRecord v;
        v.wRecordSize = r.U16();
        v.nPartitionType = r.U32();
        v.wSectorsPerCluster = r.U16();
        v.u64StartSector = r.U64();
        v.u64Sectors = r.U64();
        r.Bytes(v.szLabel, sizeof v.szLabel);
        // The label comes from the file as raw bytes; the forced terminator keeps later string
        // reads inside the array.
        v.szLabel[sizeof v.szLabel - 1] = 0;
        v.nFiles = r.U32();
        v.nFolders = r.U32();
        v.nScore = r.U32();
        v.byFlag = r.U8();
        v.byFromMftRecord = r.U8();
        v.u64MftSector = r.U64();
        v.u64MirrorSector = r.U64();
        v.u64EndCluster = r.U64();
        v.wSectorsPerRecord = r.U16();
        v.wSectorsPerIndexRecord = r.U16();
        r.Runs(v.vecMftRuns);
        // Zero passes here, unlike in the reader's own sizes above; only values too large for a
        // cluster or for the read window are refused.
        if (v.wSectorsPerCluster > 128 || static_cast<u32>(v.wSectorsPerRecord) * 512u > WINDOW_USED_BYTES)
            r.Fail();
        // A volume whose fields were cut short or refused is not added.
        if (r.Ok())
            m_vecFoundVolumes.push_back(std::move(v));
    }
    if (!r.Ok())
    {
        Reset();
        m_pVolume = pVolume;
        m_nBytesPerSector = nBytesPerSector;
        return 0;
    }
    // Must come after m_nSectorsPerRecord is loaded, because the first record number of each run
    // is computed from it.
    SetMftRuns(runs);
    return m_store.LoadState(pStorage);
}
