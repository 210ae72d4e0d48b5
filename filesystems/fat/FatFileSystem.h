// The reader of FAT12, FAT16 and FAT32 volumes: opens a volume through its
// boot sector, FAT and directory tree, or rebuilds a volume the full scan
// found; lists normal, deleted and lost files and folders; streams and saves
// their data. One class for the three variants; the variant comes from the
// volume list or from the found volume.
//
// Split by concern: FatFileSystem.cpp (the interface, opening, root records,
// result-file state), FatWalk.cpp (the directory walk and the records of
// entries), FatFileData.cpp (streams and saving), FatScan.cpp and
// FatFoundVolume.cpp (the full scan and the records of a found volume).
#pragma once

#include "filesystems/fat/FatBoot.h"
#include "filesystems/fat/FatDirectory.h"
#include "filesystems/fat/FatScan.h"
#include "filesystems/fat/FatTable.h"
#include "fsframe/FileNodes.h"
#include "fsframe/FileSystem.h"
#include "fsframe/OutStream.h"

#include <string>
#include <unordered_map>
#include <vector>

class KBitmap;

class KFatFileSystem : public IFileSystem
{
public:
    KFatFileSystem();
    ~KFatFileSystem() override;
    KFatFileSystem(const KFatFileSystem&) = delete;
    KFatFileSystem& operator=(const KFatFileSystem&) = delete;

    // State layout, little-endian: u32 n, n found volumes of 212 bytes; u32 m,
    // m directory hits of 13 bytes; the 60 bytes of the parameters; u32 L and
    // the L bytes of the FAT held; the long-name state (u8, 512 bytes, u32,
    // 512 bytes); the record store. LoadState reads every list piece by piece
    // (a count larger than the stream ends it), checks the parameters and the
    // FAT size against each other and refuses anything inconsistent with 0.
    int LoadState(IStorageManager* pStorage) override;
    int SaveState(IStorageManager* pStorage) override;
    // Bytes per sector and total sectors from the volume's geometry (0 when
    // there is none).
    void SetVolumeIO(IVolumeIO* pVolume) override;
    IVolumeIO* GetVolumeIO() override { return m_pVolume; }
    void SetOption(int nOption, int nBytesPerSector) override;
    int GetOption(int* pnBytesPerSector) override;
    int ResetScan() override;
    int ScanSectors(ScannedInfo* pInfo, u64 u64FirstSector, const void* pSectors, int nSectorCount) override;
    int FinishScan() override;
    int GetFoundVolumeCount(int* pnCount) override;
    int GetFoundVolumeInfo(int nIndex, FoundVolumeInfo* pInfo) override;
    // -1: the volume itself (0; 87 without volume or sector size, for an
    // unreadable boot sector, unusable parameters or no plausible FAT; 8 out
    // of memory, records made so far kept); 0 or above: found volume nIndex
    // (0; 87 for an index out of range, 1627 when no directory sector was
    // seen, 8). A cancel gives 0 and what was made.
    int LoadRecords(int nIndex) override;
    int BuildTree(KNodeTree* pTree) override;
    // Writes the record's data into a new file: 0; 30 when parts could not
    // be read (they are zeros in the file, which is kept); 1627 no data, 8,
    // the create error (80 exists), 1223 cancelled (the part written stays),
    // a write error (the file is removed).
    int SaveFile(const tagFileNodeHeader* pRecord, const std::string& strPath) override;
    // Null for folders, empty files, records of another store and records
    // marked compressed or encrypted.
    IOutStream* OpenStream(const tagFileNodeHeader* pRecord) override;
    KFileNode* GetFileNode() override { return &m_store; }

    // The runs of a record's data (what OpenStream reads): the FAT chain for
    // ceil(size / cluster) clusters, the rest contiguous where the chain
    // breaks off, as deleted files are. False when the record has none.
    bool GetRuns(const tagFatFileNode* pRecord, StreamVector* pRuns) const;

    const FatVolumeParams& GetParams() const { return m_params; }
    const KFatTable& GetFat() const { return m_fat; }
    const std::vector<FatVolumeRecord>& GetFoundVolumes() const { return m_vecFound; }
    const std::vector<FatDirHit>& GetDirHits() const { return m_vecHits; }
    // Ids (first clusters; 0 the root) of the folders the last load could read
    // only in part: an unreadable cluster was skipped.
    const std::vector<u32>& GetIncompleteFolders() const { return m_vecIncomplete; }

    // Most clusters one directory is read from: 1,000, or the clusters that
    // the 65,536 entries the format allows take, when that is more.
    u32 MaxDirectoryClusters() const;

private:
    // One directory still to be read.
    struct tagWalkEntry
    {
        bool bDeletedBranch;  // the directory or one above it is deleted
        bool bRoot;
        u32 nParentId;        // parent id of its entries (its own first cluster)
        i64 s64FirstSector;
        u32 nSectors;
    };

    // How RecordEntries treats one buffer of entries.
    struct tagEntryPass
    {
        u32 nParentId;
        bool bDeletedBranch;
        std::vector<tagWalkEntry>* pNext;  // folders to walk, or null
        const KBitmap* pVisited;           // clusters read already
        u64* pu64Progress;                 // clusters of live files are added; may be null
        u32 nRecords;                      // records made
    };

    // FatFileSystem.cpp
    void ClearAll();
    void ResetParams();
    int OpenVolume();
    int CreateRootRecords(bool bFromVolume, u64 u64Sectors);
    tagFatEntryLimits EntryLimits() const;
    u32 VolumeFatType(const u8* pBoot) const;

    // FatWalk.cpp
    int WalkDirectories();
    // 0, or 8 when a record cannot be allocated.
    int RecordEntries(const u8* pData, size_t nEntries, tagEntryPass* pPass);
    tagFatFileNode* AddEntryRecord(const u8* pEntry, const std::string& strName, u32 nParentId);
    // Reads nSectors into pBuffer; a failed read is retried sector by sector
    // and what still fails reads as zeros (no entries). False when a sector
    // failed; *pbFirstRead says whether the first one was read.
    bool ReadDirectorySectors(i64 s64First, u32 nSectors, u8* pBuffer, bool* pbFirstRead);
    void MarkIncomplete(u32 nFolderId);

    // FatScan.cpp
    void AddFoundVolume(const FatVolumeRecord& record, ScannedInfo* pInfo);
    bool HasSameFoundVolume(const FatVolumeRecord& record) const;
    void CountRootDirectory(FatVolumeRecord* pRecord, ScannedInfo* pInfo);
    void CountDirectoryEntries(FatVolumeRecord* pRecord, const u8* pSector, size_t nEntries, ScannedInfo* pInfo);
    void ScanDirectoryStart(const u8* pSector, u64 u64Sector, ScannedInfo* pInfo);
    bool IsDirectorySector(const u8* pSector) const;
    void RebuildFoundIndex();
    // Appends the record to the found volumes and to their index.
    bool AppendFound(const FatVolumeRecord& record);

    // FatFoundVolume.cpp
    int LoadFoundVolume(int nIndex);
    void SetParamsFromFound(const FatVolumeRecord& record);
    int AddLostRootFolder(u32 nCluster, u32* pnRootNumber);

    IVolumeIO* m_pVolume = nullptr;
    int m_nOption = 0;
    int m_nBytesPerSector = 0;
    KFatFileNode m_store;
    std::vector<FatVolumeRecord> m_vecFound;
    std::vector<FatDirHit> m_vecHits;
    std::vector<u32> m_vecWorking;     // found volumes matched by the last directory start
    u64 m_u64LastDirStart = FAT_NO_SECTOR64;
    // (data sector, sectors per cluster) -> the found volumes with that key, in order.
    std::unordered_map<tagFatFoundKey, std::vector<u32>, KFatFoundKeyHash> m_mapFound;
    FatVolumeParams m_params;
    KFatTable m_fat;
    KFatLongName m_longName;
    std::vector<u32> m_vecIncomplete;
    u64 m_u64TotalSectors = 0;
};

// The factory function of FS_FAT12, FS_FAT16 and FS_FAT32; null without memory.
IFileSystem* CreateFatFileSystem();
