// The global volume list and its front end: every physical disk, the basic
// partitions of its GPT or MBR/EBR tables, deleted partitions whose boot
// sector still stands in a gap, dynamic volumes, drive letters whose volume
// matched no partition, and on demand the CD/DVD drives alone.
//
// Reader lifetimes: a volume list owns the readers its entries show, in an
// owner table beside the entries; an entry's pVolumeIo only points at one.
// A list deletes a reader when it removes the last entry showing it, when it
// is cleared or rebuilt (ScanVolumes, ClearVolumes, RemoveAddedPartitions) and
// when it is destroyed. Copies of a tagVolumeInfo own nothing and must not be
// used after the next rebuild. Code that keeps entries across a rebuild (the
// quick scanner) keeps the disk's list index or its extent, never the reader:
// after a rebuild it gets the reader again with KVolumeManager::GetVolumeIO(nIndex),
// or finds the disk by FindVolume(VT_PHYSICAL_DISK, nDeviceType, nDeviceIndex, 0).
#pragma once

#include "device/LdmDatabase.h"
#include "device/VolumeIO.h"
#include "fsframe/Progress.h"
#include "platform/ByteReader.h"

#include <memory>
#include <string>
#include <vector>

class IDeviceIO;

// A list of volume entries and the owner of the readers they show. The
// global instance is the volume list; work arrays used during discovery hold
// entries without readers.
class VolumeInfoArray
{
public:
    VolumeInfoArray() = default;
    virtual ~VolumeInfoArray();
    VolumeInfoArray(const VolumeInfoArray&) = delete;
    VolumeInfoArray& operator=(const VolumeInfoArray&) = delete;

    // The volume list of the program: built on first use (it makes sure the
    // device registry outlives it), destroyed at program end.
    static VolumeInfoArray& Global();

    int Size() const { return static_cast<int>(m_vecEntries.size()); }
    bool Empty() const { return m_vecEntries.empty(); }
    // Null outside 0..Size()-1.
    tagVolumeInfo* At(int nIndex);
    const tagVolumeInfo* At(int nIndex) const;

    // Appends a copy of info that shows no reader: a reader pointer in info
    // is not taken over, as the list shows only readers it owns. False when
    // memory runs out.
    [[nodiscard]] bool Append(const tagVolumeInfo& info);
    // Appends a copy of info showing pReader, which the list then owns (null:
    // no reader). False when memory runs out; pReader is then deleted.
    [[nodiscard]] bool Append(const tagVolumeInfo& info, std::unique_ptr<IVolumeIO> pReader);
    // Appends copies of every entry of another array, without their readers;
    // false when memory runs out.
    [[nodiscard]] bool AppendAll(const VolumeInfoArray& other);
    // Entry nIndex shows pReader, which the list then owns; the reader it
    // showed before is deleted unless another entry shows it. False for an
    // index outside the list or when memory runs out; pReader is then deleted.
    [[nodiscard]] bool SetReader(int nIndex, std::unique_ptr<IVolumeIO> pReader);
    // Hands the reader entry nIndex shows to the caller; no entry shows it
    // any more. Null outside the list or when the entry shows no owned reader.
    std::unique_ptr<IVolumeIO> TakeReader(int nIndex);
    // Removes one entry; later entries move down by one. Its reader is
    // deleted unless another entry still shows it.
    void RemoveAt(int nIndex);
    // Deletes every reader once and empties the array.
    void Clear();

    // Entries may be changed in place; their pVolumeIo never gives or takes
    // ownership (use Append, SetReader and TakeReader for that).
    const std::vector<tagVolumeInfo>& Entries() const { return m_vecEntries; }
    std::vector<tagVolumeInfo>& Entries() { return m_vecEntries; }

private:
    // Deletes pVolumeIo when it is an owned reader no entry shows.
    void ReleaseIfUnshown(IVolumeIO* pVolumeIo);

    std::vector<tagVolumeInfo> m_vecEntries;
    // The owner table: every reader the list owns, in no particular order.
    std::vector<std::unique_ptr<IVolumeIO>> m_vecReaders;
};

// Stateless front end over the global list, made on the stack where needed.
// Progress: stage PS_SCAN_DEVICES; cancellation is not polled.
class KVolumeManager : public IProgress_Server
{
public:
    // Rebuilds the global list: every disk, its partitions and the drive
    // letters, or with bCdOnly the CD/DVD drives alone. 0, or 8 when memory
    // runs out (the list then holds what was found so far).
    int ScanVolumes(int bCdOnly);
    // Empties the global list, deleting every reader.
    void ClearVolumes();

    int GetVolumeCount();
    // Null for an index outside the list.
    tagVolumeInfo* GetVolumeInfo(int nIndex);
    IVolumeIO* GetVolumeIO(int nIndex);
    // Index of the first entry of that volume type with one extent on that
    // device starting at u64StartSector; -1 when there is none.
    int FindVolume(int nVolumeType, int nDeviceType, int nDeviceIndex, u64 u64StartSector);

    // Makes and opens the reader of the entry's volume type, which the caller
    // owns; null when the type has no reader or the reader does not open.
    IVolumeIO* CreateVolumeIO(tagVolumeInfo* pInfo, int nIndex);

    // Appends a partition found by the quick scan with its own reader; its
    // index goes to *pnIndex. Null and *pnIndex = -1 when no reader opens.
    IVolumeIO* AddLostPartition(int nDeviceIndex, int nDeviceType, u64 u64StartSector, u64 u64Sectors,
                                int nPartitionType, int* pnIndex);
    // Removes every VT_LOST_PARTITION entry, deleting its reader.
    void RemoveAddedPartitions();

    // Volumes of the dynamic-disk databases of the given open disks, merged
    // into vecOut; *pnProgress goes up (and is reported) per disk whose
    // database was read. Disks without a private header give nothing.
    void FindDynamicVolumes(const std::vector<IDeviceIO*>& vecDisks, std::vector<tagVolumeInfo>& vecOut,
                            int* pnProgress);

    // ---- the dynamic-disk database (every field untrusted) ----
    // The private header in pSector, its numbers converted: 1, or 0 without
    // the signature or a whole sector.
    static int SwapPrivHead(const u8* pSector, size_t nBytes, tagLdmPrivHead* pHead);
    // The private header at sector 6, else the last sector, else the one
    // before it; a copy whose database does not lie on the disk is passed over.
    static int FindPrivHead(ISectorReader& reader, u64 u64TotalSectors, tagLdmPrivHead* pHead);
    // Every record of one disk's database: 1, or 0 when its table of
    // contents, config region or slots cannot be read. A record that does not
    // parse is left out and the rest are kept.
    static int ReadLdmRecords(const tagLdmDisk& disk, tagLdmDatabase* pDatabase);
    // The volumes of disk nDisk's database (extents matched to vecDisks),
    // appended to vecOut: 1, or 0 when the database cannot be read.
    static int ReadLdmDatabase(int nDisk, const std::vector<tagLdmDisk>& vecDisks, std::vector<tagVolumeInfo>& vecOut);
    // A record (slot header included) of the kind expected: 1, or 0 for a
    // record of another type or one whose fields run past its length.
    static int ParseVblk(const KByteReader& record, tagLdmObject* pOut, int nKind);
    // The entry of a volume record: its type from its components and their
    // extents. 0 drops the volume (no extents, a stripe unit of 0, a
    // component whose partitions are missing or do not fill its columns).
    static int BuildVolumeFromComponents(const tagLdmDatabase& database, const tagLdmObject& volume,
                                         const std::vector<tagLdmDisk>& vecDisks, tagVolumeInfo* pOut);
    // The extents of one component's partitions, appended to vecOut; a
    // partition whose disk has no private header here gets device -1.
    static int BuildComponentExtents(const tagLdmDatabase& database, const tagLdmObject& component,
                                     const std::vector<tagLdmDisk>& vecDisks, std::vector<tagVolumeExtent>& vecOut);
    // A length-prefixed big-endian number (at most 8 bytes) at *pnOffset: 1
    // and *pnOffset past it, or 0.
    static int ReadVarNumber(const KByteReader& r, size_t* pnOffset, u64* pOut);
    // A length-prefixed text at *pnOffset, kept up to nFieldSize - 1 bytes:
    // 1 and *pnOffset past the whole field, or 0 when it runs past r.
    static int ReadVarString(const KByteReader& r, size_t* pnOffset, std::string* pOut, size_t nFieldSize);
    // Appends the volumes of vecIn that vecOut does not hold yet (same type,
    // size, stripe, file system and extents); false when memory runs out.
    static bool MergeDynamicVolumes(std::vector<tagVolumeInfo>& vecOut, const std::vector<tagVolumeInfo>& vecIn);

    // HFS+/HFSX volume header of a volume starting at u64Lba (at byte 1,024),
    // or of the range (u64First, u64Count), whose alternate header lies
    // 1,024 bytes before its end.
    static bool HasHfsPlusHeaderAt(IVolumeIO* pVolumeIo, u64 u64Lba);
    static bool HasHfsPlusHeader(IVolumeIO* pVolumeIo, u64 u64First, u64 u64Count);

    // Process-wide options, both 1 from start.
    static int GetScanDynamicDisks();
    static void SetScanDynamicDisks(int bOn);
    static int GetReadPartitionTables();
    static void SetReadPartitionTables(int bOn);

private:
    int ScanAll();
    int ScanCdDrives();
    int ScanDisk(IDeviceIO* pDevice, int nIndex, std::vector<tagVolumeInfo>& vecDisks,
                 std::vector<tagVolumeInfo>& vecParts, std::vector<u32>& vecDiskSectorBytes);
    int AppendWithReaders(const std::vector<tagVolumeInfo>& vecCandidates, bool bReadLabels);
};

// The label of the file system whose boot sector is at volume sector u64Start
// (FAT12/16/32, NTFS; HFS+ through its reader): 1 and strOut, or 0 and an
// empty strOut. Volumes whose sectors are not 512 bytes give 0.
int ReadVolumeLabel(IVolumeIO* pVolumeIo, std::string& strOut, u64 u64Start);

// The HFS+ volume name of the volume at sector u64Start, read by the HFS+
// reader of the file-system layer, which installs itself with
// SetHfsPlusLabelReader: 1 and strOut, or 0 (also while none is installed).
int ReadHfsPlusVolumeLabel(IVolumeIO* pVolumeIo, u64 u64Start, std::string& strOut);
typedef int (*PFN_READ_HFSPLUS_LABEL)(IVolumeIO* pVolumeIo, u64 u64Start, std::string& strOut);
void SetHfsPlusLabelReader(PFN_READ_HFSPLUS_LABEL pfnReader);

// The HFS+ header test at volume sector u64Lba; a negative lba (top bit set)
// fails.
bool IsHfsPlusVolume(u64 u64Lba, IVolumeIO* pVolumeIo);
