// Read-only, seekable streams over one recovered file's data: KOutStream reads
// it from the volume through a list of sector runs (a run may be a hole that
// reads as zeros), KNtfsResidentDataStream serves bytes held in memory.
// Read and Seek return 1 done, 2 error, 4 end of data or out of range.
#pragma once

#include "device/Buffer.h"
#include "platform/PlatformTypes.h"

#include <memory>
#include <string>
#include <vector>

class IVolumeIO;
struct tagFileNodeHeader;

constexpr int STREAM_DONE = 1;
constexpr int STREAM_ERROR = 2;
constexpr int STREAM_END = 4;

// Seek origins.
constexpr int STREAM_SEEK_SET = 0;
constexpr int STREAM_SEEK_CUR = 1;
constexpr int STREAM_SEEK_END = 2;

// The start sector of a run that reads as zeros.
constexpr u64 STREAM_HOLE = ~0ULL;

// One run of a file's data on the volume.
struct tagStreamBlock
{
    u64 u64StartSector;  // first volume sector; STREAM_HOLE for a hole
    u32 nSectors;        // length in sectors
};

// The runs of one file, in file order.
class StreamVector : public std::vector<tagStreamBlock>
{
public:
    StreamVector() = default;
    StreamVector(const StreamVector&) = default;
    StreamVector& operator=(const StreamVector&) = default;
    virtual ~StreamVector() {}
};

// UTF-16 name buffer of a stream: 1,024 bytes.
constexpr int STREAM_WIDE_NAME_UNITS = 512;

class IOutStream
{
public:
    virtual ~IOutStream() {}
    virtual int GetSize(u64* pu64Size) = 0;
    virtual int GetName(std::string* pstrName) = 0;
    virtual int SetName(const std::string& strName) = 0;
    virtual const char* GetNameA() = 0;
    // The name in UTF-16, zero-terminated (char16_t: wchar_t is 32 bits here).
    virtual const char16_t* GetNameW() = 0;
    // Moves to nOrigin (0 start, 1 current, 2 end) + s64Offset; a target
    // equal to the size is valid. 4 for a target outside [0, size] (position
    // kept and written to pu64NewPosition), 2 for another origin.
    virtual int Seek(int nOrigin, i64 s64Offset, u64* pu64NewPosition) = 0;
    virtual int Read(void* pBuffer, u64 u64Count, u64* pu64Done) = 0;
};

// The name members and Seek that both stream kinds share.
class KStreamBase : public IOutStream
{
public:
    int GetName(std::string* pstrName) override;
    int SetName(const std::string& strName) override;
    const char* GetNameA() override { return m_strName.c_str(); }
    const char16_t* GetNameW() override { return m_szNameW; }
    int Seek(int nOrigin, i64 s64Offset, u64* pu64NewPosition) override;

protected:
    std::string m_strName;
    u64 m_u64Size = 0;
    u64 m_u64Position = 0;

private:
    char16_t m_szNameW[STREAM_WIDE_NAME_UNITS] = {};
};

class KOutStream : public KStreamBase
{
public:
    // Name and size from the record (either may be null); bytes per sector
    // from the volume's geometry, 512 when there is none or it is unusable.
    KOutStream(const tagFileNodeHeader* pRecord, IVolumeIO* pVolume);
    ~KOutStream() override;

    int GetSize(u64* pu64Size) override;
    // Reads up to u64Count bytes from the position. 1 when the count or the
    // end of the file was reached (done may then be short); 2 without a
    // volume or buffer, at or past the end, outside the runs, or when the
    // volume fails; 4 when the runs end before the file does (done holds the
    // bytes read so far).
    int Read(void* pBuffer, u64 u64Count, u64* pu64Done) override;

    // Replaces the runs with a copy; 0 (and no runs) when memory runs out.
    int SetRuns(const StreamVector* pRuns);
    int GetBytesPerSector() const { return m_nBytesPerSector; }

    // Largest single volume read, and the most the scratch buffer grows to.
    static constexpr u32 MAX_READ_BYTES = 1024 * 1024;
    // Pieces up to this size that end inside a sector take one volume read,
    // copied through the scratch buffer, rather than two.
    static constexpr u64 SMALL_PIECE_BYTES = 16384;

private:
    // Points the run cursor at the run that holds the position; false when
    // the position lies beyond the last run.
    bool Locate();
    u64 RunBytes(size_t nRun) const;
    int ReadFromRun(u8* pOut, u64 u64Chunk, u64* pu64Copied);
    u8* Scratch(u32 nBytes);

    StreamVector m_runs;
    IVolumeIO* m_pVolume;
    int m_nBytesPerSector = 512;
    size_t m_nRun = 0;        // run cursor: index of the current run ...
    u64 m_u64RunStart = 0;    // ... and the file offset where it begins
    std::unique_ptr<u8[]> m_pScratch;
    u32 m_nScratchBytes = 0;
};

class KNtfsResidentDataStream : public KStreamBase
{
public:
    KNtfsResidentDataStream(const std::string& strName, IVolumeIO* pVolume);

    int GetSize(u64* pu64Size) override;
    // Copies from the position; 4 when fewer than u64Count bytes remain
    // (done holds what was left), 2 for a null buffer.
    int Read(void* pBuffer, u64 u64Count, u64* pu64Done) override;
    // Replaces the data with a copy and rewinds to 0. 1, or 0 (and no data)
    // when it cannot be allocated.
    virtual int SetData(const void* pData, u64 u64Size);
    IVolumeIO* GetVolumeIO() const { return m_pVolume; }

private:
    IVolumeIO* m_pVolume;  // kept for the owner, never read
    KBuffer m_data;
};
