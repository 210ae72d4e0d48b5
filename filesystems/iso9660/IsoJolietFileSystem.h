// The file system of an ISO 9660 data track, read through its primary volume
// descriptor (FS_ISO9660) or through its Joliet supplementary descriptor
// (FS_JOLIET), and the ISO scan that rebuilds folders from directory extents
// found anywhere on a disc. A file's data is one contiguous extent.
#pragma once

#include "fsframe/FileNodes.h"
#include "fsframe/FileSystem.h"

#include <string>
#include <unordered_set>
#include <vector>

class ICDRomVolumeIO;

class KIsoJolietFileSystem : public IFileSystem
{
public:
    // Ids of an opened volume: the root 0, "Lost Files" 1, folders from this
    // base + their path-table index, files from FILE_ID_BASE on.
    static constexpr u32 FOLDER_ID_BASE = 0x10000000;
    static constexpr u32 FILE_ID_BASE = 256;

    explicit KIsoJolietFileSystem(int bJoliet);
    // The factory table's entries: null when memory runs out.
    static IFileSystem* CreateIso9660();
    static IFileSystem* CreateJoliet();
    ~KIsoJolietFileSystem() override;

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

    // The first sector of a directory as the scan recognises it: a "."
    // record pointing at sector u64Lba itself with a plausible date, followed
    // by a ".." record; its data length in *pnLength.
    static bool IsDirectoryStart(const u8* pSector, u64 u64Lba, u32* pnLength);
    // A recording date as the records keep it (local time), 0 when invalid.
    static FILETIME RecordDateToFileTime(const u8* pDate);
    // A directory record's identifier as the listing shows it: decoded, ".;1"
    // and ";1" versions cut, blanks trimmed; empty for "." and "..".
    static std::string RecordName(const u8* pIdentifier, u32 nLength, bool bUcs2);

private:
    struct tagFoundExtent
    {
        u32 nSector;  // the directory's first sector
        u32 nLength;  // its data length in bytes
    };

    void AddBaseRecords();
    int Mount(int nTrack);
    // Lists the files of the directory at nExtent under nParentId.
    void ListDirectory(u32 nExtent, u32 nParentId);
    // Reads nSectors at u64Lba into m_buffer in large pieces; an unreadable
    // sector is left zeroed. False when none could be read.
    bool ReadExtent(u64 u64Lba, u32 nSectors);
    // Reads nSectors disc sectors from u64Lba on; a volume whose sectors are
    // larger than a disc sector is refused, since every buffer is sized in them.
    int ReadDiscSectors(u64 u64Lba, u8* pOut, u32 nSectors);
    void AddFileRecord(const u8* pRecord, u32 nParentId);
    void FinishExtent(const tagFoundExtent& extent);
    const char* KindText() const { return m_bJoliet ? "Joliet" : "ISO9660"; }

    KIsoJolietFileNode m_store;
    IVolumeIO* m_pVolume = nullptr;
    int m_bJoliet;
    u32 m_nFileCounter = 0;
    int m_nBytesPerSector = 2048;
    u32 m_bRawScan = 0;
    std::vector<tagFoundExtent> m_vecFound;

    // Opening state: the track's bounds and the directories already listed.
    u64 m_u64TrackStart = 0;
    u64 m_u64TrackEnd = 0;
    std::unordered_set<u32> m_setListed;
    std::vector<u8> m_buffer;
};
