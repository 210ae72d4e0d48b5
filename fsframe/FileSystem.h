// One file system on one volume: opens it or takes part in a full scan, fills
// its record store, builds the display tree and saves or streams its files.
// Callers never know which reader they hold.
#pragma once

#include "fsframe/DataStorage.h"
#include "fsframe/RawSupport.h"
#include "platform/PlatformTypes.h"

#include <QMetaType>

#include <cstddef>
#include <string>

class IOutStream;
class IStorageManager;
class IVolumeIO;
class KFileNode;
class KNodeTree;
struct tagFileNodeHeader;

// Counters of a full scan, shared by all scanners of one scan.
struct ScannedInfo
{
    u32 nFatBootRecords;    // FAT boot records accepted
    u32 nFatFolders;        // FAT directory sectors beginning with "." and ".."
    u32 nFatFolderParts;    // other FAT directory sectors
    u32 nFatFiles;          // FAT file entries
    u32 nNtfsBootRecords;   // NTFS boot sectors
    u32 nNtfsFileRecords;   // NTFS FILE records
    u32 nFilesIdentified;   // files found by signature
    u32 nIso9660Files;      // ISO9660 and Joliet files
    u32 nUdfFiles;          // UDF files
    u32 nHfsPlusFiles;      // HFS+ catalog file records
    u32 nHfsPlusFolders;    // HFS+ catalog folder records
    u32 nReserved;          // raised by no scanner
};
static_assert(sizeof(ScannedInfo) == 48, "twelve u32 counters");

// The "Total Files Found:" figure: the file counters of every scanner.
inline u64 TotalFilesFound(const ScannedInfo& info)
{
    return static_cast<u64>(info.nFatFiles) + info.nNtfsFileRecords + info.nFilesIdentified + info.nIso9660Files +
           info.nUdfFiles + info.nHfsPlusFiles;
}

Q_DECLARE_METATYPE(ScannedInfo)

// Registers ScannedInfo under the name "ScannedInfo" for queued signals; safe
// to call more than once. Returns the meta type id.
int RegisterScannedInfoMetaType();

// The common head of a volume a scanner reconstructed (165 bytes, packed).
#pragma pack(push, 1)
struct FoundVolumeInfo
{
    u16 wRecordSize;         // size of the scanner's own record: FAT 212, NTFS 222, HFS+ and RAW 165
    u32 nPartitionType;      // PartitionType of the volume (RAW 0)
    u16 wSectorsPerCluster;  // sectors per cluster or allocation block
    u64 u64StartSector;      // first sector on the scanned volume
    u64 u64Sectors;          // size in sectors
    char szLabel[128];       // volume label, zero-terminated
    u32 nFiles;              // files found
    u32 nFolders;            // folders found
    u32 nScore;              // rank on the candidates page
    u8 byFlag;               // a flag of the scanner's own record; unread
};
#pragma pack(pop)

static_assert(sizeof(FoundVolumeInfo) == 165, "found-volume head");
static_assert(offsetof(FoundVolumeInfo, nPartitionType) == 2);
static_assert(offsetof(FoundVolumeInfo, wSectorsPerCluster) == 6);
static_assert(offsetof(FoundVolumeInfo, u64StartSector) == 8);
static_assert(offsetof(FoundVolumeInfo, u64Sectors) == 16);
static_assert(offsetof(FoundVolumeInfo, szLabel) == 24);
static_assert(offsetof(FoundVolumeInfo, nFiles) == 152);
static_assert(offsetof(FoundVolumeInfo, nFolders) == 156);
static_assert(offsetof(FoundVolumeInfo, nScore) == 160);
static_assert(offsetof(FoundVolumeInfo, byFlag) == 164);

constexpr int FOUND_VOLUME_INFO_SIZE = sizeof(FoundVolumeInfo);

class IFileSystem : public IDataStorage, public KRawSupport
{
public:
    // Deletes the file system with its record store and all it owns.
    ~IFileSystem() override {}
    // Must consume exactly what SaveState of the same type wrote.
    int LoadState(IStorageManager* pStorage) override = 0;
    int SaveState(IStorageManager* pStorage) override = 0;
    // The volume is not owned.
    virtual void SetVolumeIO(IVolumeIO* pVolume) = 0;
    virtual IVolumeIO* GetVolumeIO() = 0;
    virtual void SetOption(int nOption, int nBytesPerSector) = 0;
    virtual int GetOption(int* pnBytesPerSector) = 0;
    // Empties the scan lists and the record store for a full scan.
    virtual int ResetScan() = 0;
    // One buffer of consecutive sectors; the buffer is reused after the call.
    virtual int ScanSectors(ScannedInfo* pInfo, u64 u64FirstSector, const void* pSectors, int nSectorCount) = 0;
    // Turns what the scan collected into the list of found volumes.
    virtual int FinishScan() = 0;
    // Nonzero when *pnCount holds the number of found volumes.
    virtual int GetFoundVolumeCount(int* pnCount) = 0;
    // 1 and the 165-byte head; 0 for an index out of range or a null pointer.
    virtual int GetFoundVolumeInfo(int nIndex, FoundVolumeInfo* pInfo) = 0;
    // -1 the volume itself, 0 or above a found volume of the last scan.
    virtual int LoadRecords(int nIndex) = 0;
    virtual int BuildTree(KNodeTree* pTree) = 0;
    // Writes one file record to a new file at strPath; 80 when it exists,
    // 1223 when cancelled.
    virtual int SaveFile(const tagFileNodeHeader* pRecord, const std::string& strPath) = 0;
    // A new stream the caller deletes, or null.
    virtual IOutStream* OpenStream(const tagFileNodeHeader* pRecord) = 0;
    virtual KFileNode* GetFileNode() = 0;
};
