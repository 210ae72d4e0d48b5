// The NTFS reader: opens a volume through its boot sector and $MFT run list,
// turns MFT records into the record store (normal and deleted files, the root
// and "Lost Files"), saves and streams file data (resident, sparse,
// fragmented, LZNT1-compressed, raw encrypted backups) and takes part in a
// full scan, rebuilding volumes from boot sectors, $MFT/$MFTMirr records and
// runs of orphan FILE records.
#pragma once

#include "device/Buffer.h"
#include "filesystems/ntfs/NtfsData.h"
#include "fsframe/FileNodes.h"
#include "fsframe/FileSystem.h"
#include "fsframe/OutStream.h"

#include <array>
#include <string>
#include <vector>

// One volume found by the full scan.
struct NtfsVolumeRecord : FoundVolumeInfo
{
    u8 byFromMftRecord = 0;      // 1 when rebuilt from an $MFT or $MFTMirr record
    u64 u64MftSector = ~0ull;    // sector of MFT record 0; all ones when unreadable
    u64 u64MirrorSector = ~0ull; // sector of the $MFTMirr copy; all ones when unusable
    u64 u64EndCluster = 0;       // highest end cluster of the counted entries
    u16 wSectorsPerRecord = 0;
    u16 wSectorsPerIndexRecord = 0;
    StreamVector vecMftRuns;     // runs of the $MFT data, sectors of the scanned volume

    NtfsVolumeRecord();
};

constexpr u16 NTFS_VOLUME_RECORD_SIZE = 222;

// Sectors of a file or index record from its boot-sector field (a negative
// byte v: 2^-v bytes, else clusters); 0 when not a whole number of sectors
// from one sector up to the MFT read window.
u32 NtfsRecordSectors(u32 nField, u32 nSectorsPerCluster, u32 nBytesPerSector);

// Summary of one FILE record or one index entry seen by the full scan.
struct NtfsScanEntry
{
    u64 u64NameHash = 0;
    u64 u64Modification = 0;
    u64 u64Creation = 0;
    u64 u64Size = 0;
    u32 nParentLow = 0;
    u32 nParentHigh = 0;
    u64 u64RecordNumber = ~0ull;
    u64 u64Sector = 0;
    u32 nIndexCluster = ~0u;
    u32 nDataCluster = 0;
    u32 nAttributes = 0;
    u32 nGuessedSectorsPerCluster = 0;
};

class KOutputFile;

class KNtfsFileSystem : public IFileSystem
{
public:
    // The read window holds at most this many bytes of consecutive records.
    static constexpr u32 WINDOW_BYTES = 65536;
    static constexpr u32 WINDOW_USED_BYTES = 64512;
    static constexpr int CHUNK_SECTORS = 126;

    KNtfsFileSystem();
    ~KNtfsFileSystem() override;
    KNtfsFileSystem(const KNtfsFileSystem&) = delete;
    KNtfsFileSystem& operator=(const KNtfsFileSystem&) = delete;

    void Reset();

    // IFileSystem
    int LoadState(IStorageManager* pStorage) override;
    int SaveState(IStorageManager* pStorage) override;
    void SetVolumeIO(IVolumeIO* pVolume) override;
    IVolumeIO* GetVolumeIO() override { return m_pVolume; }
    void SetOption(int nOption, int nBytesPerSector) override;
    int GetOption(int* pnBytesPerSector) override;
    int ResetScan() override;
    int ScanSectors(ScannedInfo* pInfo, u64 u64FirstSector, const void* pSectors, int nSectorCount) override;
    int FinishScan() override;
    int GetFoundVolumeCount(int* pnCount) override;
    int GetFoundVolumeInfo(int nIndex, FoundVolumeInfo* pInfo) override;
    int LoadRecords(int nIndex) override;
    int BuildTree(KNodeTree* pTree) override;
    int SaveFile(const tagFileNodeHeader* pRecord, const std::string& strPath) override;
    IOutStream* OpenStream(const tagFileNodeHeader* pRecord) override;
    KFileNode* GetFileNode() override { return &m_store; }

    // ---- volume and MFT ----
    // 0 or 87: sets the cluster, record and index-record sizes and fills the
    // MFT run list from the $MFT record (or its mirror).
    int ParseBootSector(const u8* pSector);
    // 1 when the record at u64Sector is the $MFT record and its data runs decode.
    int ReadMftRunlist(u64 u64Sector, StreamVector& runs);
    // The run list of one attribute's mapping pairs with this reader's cluster
    // size and volume base; 1 or 0 (and an empty list).
    int DecodeRunlist(const u8* pMappingPairs, int nBytes, StreamVector& runs) const;
    u64 RecordToLba(u32 nRecord) const;
    i32 LbaToRecord(u64 u64Sector) const;
    u32 GetRecordCount() const;
    // One record through the read window into pOut (GetRecordBytes bytes).
    int ReadMftRecord(u32 nRecord, u8* pOut);
    // The value of the record's $ATTRIBUTE_LIST (resident or read from its
    // runs into buffer), its length in *pnValueBytes; null when there is none.
    const u8* ReadAttributeList(const u8* pRecord, int nRecordBytes, KBuffer& buffer, int* pnValueBytes);
    // 1 when the (checked, fixed-up) record names a file or folder.
    int ParseFileRecord(const u8* pRecord, u32 nRecord, std::string& strName, tagNtfsFileNode* pOut);
    int CreateRootRecords(int bOpenedVolume, u64 u64Sectors);
    static void NameToAnsi(const u8* pName, int nCharacters, std::string& strOut);

    u32 GetSectorsPerCluster() const { return m_nSectorsPerCluster; }
    u32 GetSectorsPerRecord() const { return m_nSectorsPerRecord; }
    u32 GetSectorsPerIndexRecord() const { return m_nSectorsPerIndexRecord; }
    u32 GetRecordBytes() const { return m_nSectorsPerRecord * static_cast<u32>(m_nBytesPerSector); }
    const StreamVector& GetMftRuns() const { return m_vecMftRuns; }
    // Replaces the MFT run list and the record index over it.
    void SetMftRuns(const StreamVector& runs);

    // ---- file data ----
    int SaveStreamToFile(const tagFileNodeHeader* pRecord, const std::string& strPath);
    int SaveCompressedFile(i64 hFile, const StreamVector& runs, u32 nUnitSectors, u64 u64FileSize);
    IOutStream* OpenAttributeStream(const u8* pAttribute, int nAttributeBytes);
    // Writes "<name>.$EFS" in the Windows encrypted-backup layout from the
    // intermediate file, commits both and makes the target the backup's copy.
    // 0, or the status of a failed commit of the target.
    int ConvertEfsFile(const tagFileNodeHeader* pRecord, const std::string& strPath, KOutputFile& file);
    // Files of the last save that had unreadable parts written as zeros.
    u32 GetUnreadableFileCount() const { return m_nUnreadableFiles; }

    // ---- full scan ----
    int CheckBootSectorForScan(u64 u64Sector, const u8* pSector, NtfsVolumeRecord& out);
    int AddScannedFileRecord(u64 u64Sector, const u8* pRecord, u32 nBytes);
    int AddScannedIndexRecord(u64 u64Sector, const u8* pRecord, u32 nBytes);
    const std::vector<NtfsVolumeRecord>& GetFoundVolumes() const { return m_vecFoundVolumes; }
    const std::vector<NtfsScanEntry>& GetFileScanEntries() const { return m_vecFileEntries; }
    const std::vector<NtfsScanEntry>& GetIndexScanEntries() const { return m_vecIndexEntries; }

private:
    int OpenVolume();
    int LoadFoundVolume(int nIndex);
    int LoadMftRecords(int bOpenedVolume, u64 u64RootSectors, bool bFoundVolume);
    // The index of the run holding record n and the records before it; false past the end.
    bool FindRecordRun(u32 nRecord, size_t* pnRun, u64* pu64Before) const;
    // The first record after the run holding nRecord; 0 past the end.
    u32 NextRecordRun(u32 nRecord) const;
    // Reads one record at a sector (not through the window) into buffer and
    // checks it with the fix-up applied; the buffer holds GetRecordBytes bytes.
    bool ReadCheckedRecord(u64 u64Sector, std::vector<u8>& buffer);
    // The first $FILE_NAME value chosen by the namespace rule, null when none.
    const u8* ChooseFileName(const u8* pRecord, int nRecordBytes, u32* pnValueBytes) const;
    // A $FILE_NAME from an extension record named by the attribute list.
    bool FileNameFromList(const u8* pList, int nListBytes, std::vector<u8>& segment, const u8** ppValue,
                          u32* pnValueBytes);
    // Size, first sector and compressed/encrypted flags from one unnamed $DATA.
    void DataFromAttribute(const u8* pAttr, tagNtfsFileNode* pOut);
    // The file's unnamed $DATA, gathered through its attribute list; 1 when found.
    int CollectFileData(const u8* pBase, u64 u64BaseSector, NtfsDataInfo& info);
    // Writes the intermediate layout (header, $EFS stream, raw data) into
    // file, then converts it; a failed save leaves no file, a cancelled one
    // keeps what was written (1223).
    int SaveEncrypted(const tagFileNodeHeader* pRecord, const std::string& strPath, KOutputFile& file,
                      const StreamVector& runs, u64 u64EfsSector);

    void SummarizeFileRecord(const u8* pRecord, u32 nBytes, NtfsScanEntry& out, std::string& strName, bool* pbOk);

    IVolumeIO* m_pVolume = nullptr;
    int m_nOption = 0;
    int m_nBytesPerSector = 512;
    u64 m_u64TotalSectors = 0;
    KNtfsFileNode m_store;
    u32 m_nWindowCount = 0;
    u32 m_nWindowFirst = 0;
    u32 m_nSectorsPerCluster = 1;
    u32 m_nSectorsPerRecord = 2;
    u32 m_nSectorsPerIndexRecord = 0;
    StreamVector m_vecMftRuns;
    std::vector<u64> m_vecRunFirstRecord;  // records before each MFT run
    u64 m_u64VolumeBase = 0;
    u64 m_u64VolumeSize = 0;
    std::vector<NtfsVolumeRecord> m_vecFoundVolumes;
    std::vector<NtfsScanEntry> m_vecFileEntries;
    std::vector<NtfsScanEntry> m_vecIndexEntries;
    std::vector<u8> m_vecCarry;            // a record running past a scan buffer
    u32 m_nCarryFilled = 0;
    u64 m_u64CarrySector = 0;
    std::vector<u8> m_vecWindow;           // WINDOW_BYTES
    u64 m_u64FirstSectorPreset = 0;        // first data sector of new records
    u32 m_nUnreadableFiles = 0;
};
