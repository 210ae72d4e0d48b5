/*
 * Serves a file's bytes from a position that Seek moves and Read advances; KStreamBase holds the
 * name, size and position. KOutStream maps the position first to a run, in Locate, and then to
 * volume sectors, in ReadFromRun, while KNtfsResidentDataStream copies from its own buffer. Until
 * SetRuns has supplied runs, KOutStream::Read returns STREAM_ERROR. Reads change the position, run
 * cursor and scratch buffer without a lock, so one stream must not be used from two threads at
 * once.
 */
#include "fsframe/OutStream.h"

#include "device/VolumeIO.h"
#include "fsframe/FileNodeHeader.h"
#include "platform/efs/EfsLib.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// More UTF-8 bytes than 511 UTF-16 units can ever come from.
constexpr size_t MAX_NAME_INPUT = 4 * STREAM_WIDE_NAME_UNITS;
}  // namespace

// ---- KStreamBase ----

int KStreamBase::GetName(std::string* pstrName)
{
    if (pstrName)
        *pstrName = m_strName;
    return 1;
}

int KStreamBase::SetName(const std::string& strName)
{
    m_strName = strName;
    std::memset(m_szNameW, 0, sizeof(m_szNameW));
    // One unit stays zero as the terminator.
    const size_t nInput = std::min(strName.size(), MAX_NAME_INPUT);
    AnsiToUnicode(m_szNameW, static_cast<int>(sizeof(m_szNameW) - sizeof(char16_t)), strName.data(),
                  static_cast<int>(nInput));
    return 1;
}

int KStreamBase::Seek(int nOrigin, i64 s64Offset, u64* pu64NewPosition)
{
    u64 u64Base;
    switch (nOrigin)
    {
    case STREAM_SEEK_SET:
        u64Base = 0;
        break;
    case STREAM_SEEK_CUR:
        u64Base = m_u64Position;
        break;
    case STREAM_SEEK_END:
        u64Base = m_u64Size;
        break;
    default:
        return STREAM_ERROR;
    }
    bool bValid;
    u64 u64Target = 0;
    if (s64Offset >= 0)
    {
        const u64 u64Delta = static_cast<u64>(s64Offset);
        // Comparing with the room left avoids a sum that could wrap. With size 100 and base 40, an
        // offset of 60 passes (60 <= 60) and lands on 100, while 61 is refused.
        bValid = u64Base <= m_u64Size && u64Delta <= m_u64Size - u64Base;
        if (bValid)
            u64Target = u64Base + u64Delta;
    }
    else
    {
        // -(offset + 1) + 1 is the magnitude without overflowing at INT64_MIN.
        const u64 u64Delta = static_cast<u64>(-(s64Offset + 1)) + 1;
        bValid = u64Delta <= u64Base && u64Base - u64Delta <= m_u64Size;
        if (bValid)
            u64Target = u64Base - u64Delta;
    }
    if (bValid)
        m_u64Position = u64Target;
    if (pu64NewPosition)
        *pu64NewPosition = m_u64Position;
    return bValid ? STREAM_DONE : STREAM_END;
}

// ---- KOutStream ----

KOutStream::KOutStream(const tagFileNodeHeader* pRecord, IVolumeIO* pVolume) : m_pVolume(pVolume)
{
    if (pRecord)
    {
        const char* pszName = pRecord->pszName;
        if (pszName)
            SetName(pszName);
        m_u64Size = pRecord->u64Size;
    }
    DiskGeometry geometry{};
    // The sector size is a divisor in ReadFromRun, so zero must not get through, and the upper
    // limit keeps one sector within a single volume read.
    if (pVolume && pVolume->GetGeometry(&geometry) == 0 && geometry.nBytesPerSector > 0 &&
        geometry.nBytesPerSector <= MAX_READ_BYTES)
        m_nBytesPerSector = static_cast<int>(geometry.nBytesPerSector);
}

KOutStream::~KOutStream() = default;

int KOutStream::GetSize(u64* pu64Size)
{
    if (pu64Size)
        *pu64Size = m_u64Size;
    return 1;
}

int KOutStream::SetRuns(const StreamVector* pRuns)
{
    // The cursor must go back to run 0 along with the old list, or Locate would index the new one
    // with a stale run number. The position stays, so the next Read continues from the same file
    // offset.
    m_nRun = 0;
    m_u64RunStart = 0;
    m_runs.clear();
    if (!pRuns)
        return 1;
    try
    {
        m_runs = *pRuns;
    }
    catch (const std::bad_alloc&)
    {
        m_runs.clear();
        return 0;
    }
    // Drop the runs from the first one whose end would not fit in 64 bits, so
    // run offsets can be added and subtracted exactly.
    u64 u64Total = 0;
    for (size_t i = 0; i < m_runs.size(); ++i)
    {
        const u64 u64Bytes = RunBytes(i);
        if (u64Bytes > ~0ULL - u64Total)
        {
            m_runs.resize(i);
            break;
        }
        u64Total += u64Bytes;
    }
    return 1;
}

u64 KOutStream::RunBytes(size_t nRun) const
{
    // Cannot overflow: a 32-bit count times a sector size of at most 2^20 stays below 2^52.
    return static_cast<u64>(m_runs[nRun].nSectors) * static_cast<u64>(m_nBytesPerSector);
}

// Keeps m_u64RunStart equal to the total bytes of the runs before m_nRun, so sequential reads need
// not add them up again. With 512-byte sectors and runs of 8 and 4 sectors, position 5000 passes
// the end of run 0 at 4096 and stops in run 1, which ends at 6144.
bool KOutStream::Locate()
{
    // Steps the cursor back or forward from where the last read left it.
    while (m_nRun > 0 && m_u64Position < m_u64RunStart)
    {
        --m_nRun;
        m_u64RunStart -= RunBytes(m_nRun);
    }
    while (m_nRun < m_runs.size())
    {
        const u64 u64End = m_u64RunStart + RunBytes(m_nRun);
        // A run of zero sectors ends where it starts, so it is stepped over.
        if (m_u64Position < u64End)
            return true;
        m_u64RunStart = u64End;
        ++m_nRun;
    }
    return false;
}

u8* KOutStream::Scratch(u32 nBytes)
{
    if (nBytes > m_nScratchBytes)
    {
        // Growing drops the old contents, so a pointer from an earlier call is no longer valid.
        // After a failed allocation the size is 0 and the next call tries again.
        m_pScratch.reset(new (std::nothrow) u8[nBytes]);
        m_nScratchBytes = m_pScratch ? nBytes : 0;
    }
    return m_pScratch.get();
}

// Copies u64Chunk bytes from the position (inside the current run, chunk not
// beyond it) to pOut; *pu64Copied says how many arrived, also on failure.
int KOutStream::ReadFromRun(u8* pOut, u64 u64Chunk, u64* pu64Copied)
{
    const tagStreamBlock run = m_runs[m_nRun];
    *pu64Copied = 0;
    if (run.u64StartSector == STREAM_HOLE)
    {
        std::memset(pOut, 0, u64Chunk);
        *pu64Copied = u64Chunk;
        return 0;
    }
    const u64 u64Bps = static_cast<u64>(m_nBytesPerSector);
    // Whole sectors per volume read, at most MAX_READ_BYTES.
    const u64 u64MaxSectors = std::max<u64>(1, MAX_READ_BYTES / u64Bps);
    while (*pu64Copied < u64Chunk)
    {
        const u64 u64InRun = m_u64Position + *pu64Copied - m_u64RunStart;
        const u64 u64Sector = u64InRun / u64Bps;
        const u64 u64Offset = u64InRun % u64Bps;
        if (run.u64StartSector > ~0ULL - u64Sector)
            return STREAM_ERROR;
        const u64 u64Lba = run.u64StartSector + u64Sector;
        const u64 u64Want = u64Chunk - *pu64Copied;
        u8* pDest = pOut + *pu64Copied;
        // A small piece that ends inside a sector (most small files) is read
        // with its last sector in one request, through the scratch buffer.
        const bool bSmallWithTail = u64Want % u64Bps != 0 && u64Want <= SMALL_PIECE_BYTES;
        // With 512-byte sectors, an aligned 5,000 bytes leave a tail of 392 and go through scratch
        // as one 10-sector read. An aligned 20,000 bytes exceed the small limit: 39 sectors go
        // directly, then the last 32 bytes through scratch.
        if (u64Offset == 0 && u64Want >= u64Bps && !bSmallWithTail)
        {
            // Whole sectors go straight into the caller's buffer.
            const u64 u64Sectors = std::min(u64Want / u64Bps, u64MaxSectors);
            if (m_pVolume->ReadSectors(u64Lba, pDest, static_cast<u32>(u64Sectors)) != 0)
                return STREAM_ERROR;
            *pu64Copied += u64Sectors * u64Bps;
            continue;
        }
        // A partial sector at either end: exactly the sectors that cover it.
        const u64 u64Piece = std::min(u64Want, u64MaxSectors * u64Bps - u64Offset);
        // Rounds up to cover both ends: offset 100 and 1,000 bytes give (100 + 1000 + 511) / 512 =
        // 3 sectors.
        const u64 u64Sectors = (u64Offset + u64Piece + u64Bps - 1) / u64Bps;
        u8* pScratch = Scratch(static_cast<u32>(u64Sectors * u64Bps));
        if (!pScratch)
            return STREAM_ERROR;
        if (m_pVolume->ReadSectors(u64Lba, pScratch, static_cast<u32>(u64Sectors)) != 0)
            return STREAM_ERROR;
        std::memcpy(pDest, pScratch + u64Offset, u64Piece);
        *pu64Copied += u64Piece;
    }
    return 0;
}

int KOutStream::Read(void* pBuffer, u64 u64Count, u64* pu64Done)
{
    u64 u64Done = 0;
    int nResult = STREAM_DONE;
    if (!m_pVolume || !pBuffer || m_u64Position >= m_u64Size || !Locate())
        nResult = STREAM_ERROR;
    u8* pOut = static_cast<u8*>(pBuffer);
    while (nResult == STREAM_DONE && u64Done < u64Count)
    {
        const u64 u64RunLeft = m_u64RunStart + RunBytes(m_nRun) - m_u64Position;
        // At position 4000 with the run ending at 4096, a request for 500 bytes takes 96 here and
        // the other 404 from the next run, if that run and the file are long enough.
        const u64 u64Chunk = std::min({u64RunLeft, u64Count - u64Done, m_u64Size - m_u64Position});
        u64 u64Copied = 0;
        const int nStatus = ReadFromRun(pOut + u64Done, u64Chunk, &u64Copied);
        // Advances by what arrived even when the run read failed, so the position and the reported
        // count agree.
        m_u64Position += u64Copied;
        u64Done += u64Copied;
        if (nStatus != 0)
            nResult = STREAM_ERROR;
        else if (m_u64Position >= m_u64Size)
            break;
        else if (u64Done < u64Count && !Locate())
            nResult = STREAM_END;  // the runs end before the file does
    }
    if (pu64Done)
        *pu64Done = u64Done;
    return nResult;
}

// ---- KNtfsResidentDataStream ----

KNtfsResidentDataStream::KNtfsResidentDataStream(const std::string& strName, IVolumeIO* pVolume)
    : m_pVolume(pVolume)
{
    SetName(strName);
}

int KNtfsResidentDataStream::GetSize(u64* pu64Size)
{
    if (pu64Size)
        *pu64Size = m_u64Size;
    return 1;
}

int KNtfsResidentDataStream::SetData(const void* pData, u64 u64Size)
{
    m_data.Free();
    m_u64Size = 0;
    m_u64Position = 0;
    if (u64Size == 0)
        return 1;
    if (!pData || u64Size > static_cast<u64>(KBUFFER_MAX_SIZE) || !m_data.Alloc(static_cast<int>(u64Size)))
        return 0;
    std::memcpy(m_data.GetData(), pData, u64Size);
    // Set last, so after a failure above the size is still 0 and Read copies nothing.
    m_u64Size = u64Size;
    return 1;
}

int KNtfsResidentDataStream::Read(void* pBuffer, u64 u64Count, u64* pu64Done)
{
    if (!pBuffer)
        return STREAM_ERROR;
    const u64 u64Left = m_u64Position < m_u64Size ? m_u64Size - m_u64Position : 0;
    // With 2 bytes left, asking for 4 copies 2 and returns STREAM_END, while asking for exactly 2
    // returns STREAM_DONE.
    const int nResult = u64Count > u64Left ? STREAM_END : STREAM_DONE;
    const u64 u64Bytes = std::min(u64Count, u64Left);
    if (u64Bytes > 0)
        std::memcpy(pBuffer, m_data.GetData() + m_u64Position, u64Bytes);
    m_u64Position += u64Bytes;
    if (pu64Done)
        *pu64Done = u64Bytes;
    return nResult;
}
