// The file system of the signature search: every enabled file type of the
// registry looks for file starts in the scanned sectors; each hit becomes a
// record whose data is one run of sectors, under one folder per type below
// "RAW Files". It reconstructs one volume, the scanned volume itself.
#pragma once

#include "filesystems/raw/RawFileArray.h"
#include "filesystems/raw/RawScanMgr.h"
#include "fsframe/FileNodes.h"
#include "fsframe/FileSystem.h"

#include <vector>

class KRawFileSystem : public IFileSystem
{
public:
    // Name of a found file: extension, the type's running count, extension.
    static constexpr const char* HIT_NAME_FORMAT = "Recoverd_%s_file(%d).%s";
    // First id of the hit records; a hit's id adds its record number.
    static constexpr u32 HIT_ID_BASE = 0x1000000;
    // Bytes of a type folder's name buffer.
    static constexpr int FOLDER_NAME_BYTES = 256;

    KRawFileSystem();
    ~KRawFileSystem() override;

    int LoadState(IStorageManager* pStorage) override;
    int SaveState(IStorageManager* pStorage) override;
    void SetVolumeIO(IVolumeIO* pVolume) override;
    IVolumeIO* GetVolumeIO() override;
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
    KFileNode* GetFileNode() override;

private:
    struct tagPending
    {
        int nRecord;      // record number in the store
        int nTypeIndex;   // registry index
    };
    struct tagTypedHit
    {
        tagRawFileHit hit;
        int nTypeIndex;
    };
    struct tagScanType
    {
        int nIndex;             // registry index
        IRawFileType* pType;
    };

    void ResetAll();
    void ResetHead(u64 u64Sectors);
    // The type's size limits; false when its Query fails.
    bool GetLimits(int nTypeIndex, i64* ps64Smallest, i64* ps64Largest) const;
    void SizePending(u64 u64HitSector);
    void AddHit(ScannedInfo* pInfo, const tagTypedHit& hit);
    // Writes pszText, clipped to the folder name buffer, into a folder record.
    static void SetFolderName(tagRawFileNode* pRecord, const char* pszText);

    IVolumeIO* m_pVolume;
    int m_nOption;
    int m_nBytesPerSector;
    FoundVolumeInfo m_head;
    int m_bScanned;
    KRawFileNode m_store;
    KRawScanMgr m_scanMgr;
    std::vector<tagPending> m_vecPending;
    u32 m_nScanSectorSize;
    // Per registry index: files found by this scan (numbers the names).
    std::vector<int> m_vecRunningCounts;
    // Per registry index: the record number of the type's folder made by
    // this scan's reset, -1 when it could not be made.
    std::vector<int> m_vecFolderRecords;
    // The enabled types, as the reset found them: the scan asks each of
    // them about every block.
    std::vector<tagScanType> m_vecScanTypes;
    KRawFileArray m_hits;
    std::vector<tagTypedHit> m_vecBlockHits;
};

// The factory table's entry.
IFileSystem* CreateRawFileSystem();
