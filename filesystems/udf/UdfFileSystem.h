// The file system of a UDF data track: anchor, volume descriptor sequence,
// an optional virtual allocation table, the file set and the directory tree
// of file entries and file identifiers; and the UDF full scan, which finds
// file entries and file identifiers anywhere on a disc and links them.
#pragma once

#include "fsframe/FileNodes.h"
#include "fsframe/FileSystem.h"
#include "fsframe/OutStream.h"
#include "platform/ByteReader.h"

#include <array>
#include <string>
#include <vector>

// What a file entry says about its file.
struct tagUdfEntryInfo
{
    u64 u64Size = 0;           // information length
    FILETIME ftModification{};
    bool bInline = false;      // the data stands in the entry
    u32 nInlineOffset = 0;     // where, in the entry's bytes
    u32 nInlineLength = 0;     // how many (the allocation descriptors' length)
    u8 nFileType = 0;
    StreamVector runs;         // recorded blocks as sectors; holes as STREAM_HOLE
};

class KUdfFileSystem : public IFileSystem
{
public:
    // Record ids of an opened volume: the file entry's sector + this.
    static constexpr u32 ID_BASE = 4096;
    // Most bytes of directory data and of a VAT read for one entry.
    static constexpr u64 MAX_METADATA_BYTES = 64ull << 20;

    KUdfFileSystem();
    ~KUdfFileSystem() override;
    static IFileSystem* Create();

    int LoadState(IStorageManager* pStorage) override;
    int SaveState(IStorageManager* pStorage) override;
    void SetVolumeIO(IVolumeIO* pVolume) override;
    IVolumeIO* GetVolumeIO() override { return m_pVolume; }
    void SetOption(int, int) override {}
    int GetOption(int*) override { return 0; }
    int ResetScan() override;
    int ScanSectors(ScannedInfo* pInfo, u64 u64FirstSector, const void* pSectors, int nSectorCount) override;
    int FinishScan() override;
    int GetFoundVolumeCount(int* pnCount) override;
    int GetFoundVolumeInfo(int, FoundVolumeInfo*) override { return 0; }
    int LoadRecords(int nTrack) override;
    int BuildTree(KNodeTree* pTree) override;
    int SaveFile(const tagFileNodeHeader* pRecord, const std::string& strPath) override;
    IOutStream* OpenStream(const tagFileNodeHeader* pRecord) override;
    KFileNode* GetFileNode() override { return &m_store; }

    // A file entry or extended file entry of nBytes bytes: false for another
    // tag, an unknown allocation type, or lengths (L_EA, L_AD, inline data)
    // that leave the bytes. Runs start at u32PartitionStart + block.
    static bool ParseFileEntry(const u8* pEntry, size_t nBytes, u32 nPartitionStart, tagUdfEntryInfo* pInfo);
    // A dstring's text: compression id 16 UCS-2 big-endian, else 8-bit bytes.
    static std::string DecodeDString(const u8* pBytes, size_t nLength);
    // One file identifier of a directory's data.
    struct tagUdfFid
    {
        u32 nTotal = 0;  // its padded length, at least the fixed part
        u8 nCharacteristics = 0;
        u32 nIcbBlock = 0;
        std::string strName;  // empty for the parent entry and a nameless one
    };
    // Reads the identifier at nOffset of r: false when its name runs past r.
    static bool ReadFid(const KByteReader& r, size_t nOffset, tagUdfFid* pFid);
    static bool IsValidTimestamp(const u8* pTimestamp);
    static bool IsValidFileEntry(const u8* pSector, size_t nBytes);
    static bool IsValidFid(const u8* pBytes, size_t nBytes);
    static bool IsValidPartitionDescriptor(const u8* pSector, size_t nBytes);

private:
    // One file entry seen by the scan.
    struct tagScanEntry
    {
        u32 bHasFids;      // embeds data that starts with a valid FID
        u32 bInlineData;   // embeds data that is no FID
        u32 bUsed;         // linked to a FID or read as a directory
        u32 nIndex;        // position in the entry list
        u32 nTagLocation;  // the entry's own logical block
        u32 nSector;       // where it was found
        u32 nFirstData;    // block of the first run, its own sector for embedded data, else all ones
        FILETIME ftTime;
        u64 u64Size;
        StreamVector runs; // blocks as recorded
    };
    // A place where FIDs were seen.
    struct tagFidHit
    {
        u32 nSector;
        u32 nIcbBlock;     // ICB of the first FID there
        u32 bEmbedded;     // inside a file entry
    };
    struct tagVote
    {
        u32 nValue;
        u32 nCount;
    };

    void AddBaseRecords();
    int Mount(int nTrack);
    bool LoadVat(u32 nSector, const u8* pIdentifier);
    u32 MapBlock(u32 nBlock) const;
    // Reads nBlocks blocks from u64Sector on; a volume whose sectors are
    // larger than a block is refused, since every buffer is sized in blocks.
    int ReadBlocks(u64 u64Sector, u8* pOut, u32 nBlocks);
    // Reads every run into one zeroed buffer, at most u64Cap bytes.
    bool ReadRuns(const StreamVector& runs, u64 u64Cap, std::vector<u8>* pData);
    // Reads the block at nSector and parses the file entry there.
    bool ReadEntry(u32 nSector, std::vector<u8>* pBytes, tagUdfEntryInfo* pInfo);
    // The directory tree below the root entry, each file entry visited once.
    void ReadTree(u32 nRootSector);
    // The records of one directory's FIDs; directories to descend into are
    // appended to pPending as {entry sector, record id}.
    void ParseFids(const u8* pData, size_t nLength, u32 nParentId, std::vector<std::array<u32, 2>>* pPending);
    // The scan's FIDs of one directory.
    void ParseScanFids(const u8* pData, size_t nLength, u32 nParentId, u32 nBase, size_t nRangeBegin,
                       size_t nRangeEnd);
    int MatchEntry(u32 nIcbBlock, size_t nRangeBegin, size_t nRangeEnd);
    void ReadScanDirectory(size_t nEntry, const tagFidHit& hit, u32 nBase);
    u32 BandBase(u32 k) const;

    KUdfFileNode m_store;
    IVolumeIO* m_pVolume = nullptr;
    int m_nBytesPerSector = 2048;
    u32 m_bRawScan = 0;
    std::vector<u32> m_vecVat;
    u32 m_nPartitionStart = ~0u;
    u32 m_nPartitionLength = ~0u;
    u32 m_nFsdCorrection = 0;
    u64 m_u64VolumeSectors = 0;

    // Full scan.
    u32 m_nVotedStart = 0;
    u32 m_nDescriptorStart = 0;
    bool m_bDescriptorSeen = false;
    std::vector<tagFidHit> m_vecHits;
    std::vector<tagScanEntry> m_vecEntries;
    std::vector<u32> m_vecBySector;
    std::vector<u32> m_vecByTag;
    std::vector<tagVote> m_vecVotes;
    std::vector<u32> m_vecRootPositions;  // roots' positions in the by-sector order
    size_t m_nRangeRoot = ~size_t(0);     // the root whose band is being linked
    u32 m_nBandStride = 100000256;
    u32 m_nBands = 1;
};
