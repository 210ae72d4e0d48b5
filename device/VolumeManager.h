// The global volume list and its front end: every physical disk, the basic
// partitions of its GPT or MBR/EBR tables, deleted partitions whose boot
// sector still stands in a gap, dynamic volumes, drive letters whose volume
// matched no partition, and on demand the CD/DVD drives alone.
//
// Reader lifetimes: every entry of the global list owns its opened reader
// (pVolumeIo); only the global list deletes readers, when it is cleared or
// rebuilt. Copies of a tagVolumeInfo share the pointer and must not outlive
// the next rebuild (ScanVolumes, ClearVolumes, RemoveAddedPartitions). Code
// that keeps entries across a rebuild (the quick scanner) keeps the disk's
// list index or its extent, never the reader: after a rebuild it gets the
// reader again with KVolumeManager::GetVolumeIO(nIndex), or finds the disk by
// FindVolume(VT_PHYSICAL_DISK, nDeviceType, nDeviceIndex, 0).
#pragma once

#include "device/VolumeIO.h"
#include "fsframe/Progress.h"

#include <string>
#include <vector>

class IDeviceIO;

// A list of volume entries. The global instance owns the readers of its
// entries; work arrays used during discovery hold entries without readers.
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

    // Appends a copy; false when memory runs out.
    bool Append(const tagVolumeInfo& info);
    // Appends copies of every entry of another array, without their readers
    // (readers stay with the array that owns them); false when memory runs out.
    bool AppendAll(const VolumeInfoArray& other);
    // Removes one entry, deleting its reader; later entries move down by one.
    void RemoveAt(int nIndex);
    // Deletes every entry's reader once, nulls it, and empties the array.
    void Clear();

    const std::vector<tagVolumeInfo>& Entries() const { return m_vecEntries; }
    std::vector<tagVolumeInfo>& Entries() { return m_vecEntries; }

private:
    std::vector<tagVolumeInfo> m_vecEntries;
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

    // Makes and opens the reader of the entry's volume type; null when the
    // type has no reader or the reader does not open.
    IVolumeIO* CreateVolumeIO(tagVolumeInfo* pInfo, int nIndex);

    // Appends a partition found by the quick scan with its own reader; its
    // index goes to *pnIndex. Null and *pnIndex = -1 when no reader opens.
    IVolumeIO* AddLostPartition(int nDeviceIndex, int nDeviceType, u64 u64StartSector, u64 u64Sectors,
                                int nPartitionType, int* pnIndex);
    // Removes every VT_LOST_PARTITION entry, deleting its reader.
    void RemoveAddedPartitions();

    // Volumes of the dynamic-disk databases of the given open disks, merged
    // into vecOut; *pnProgress goes up per disk whose database was read.
    // The database reader is not there yet: no disk gives volumes.
    void FindDynamicVolumes(const std::vector<IDeviceIO*>& vecDisks, std::vector<tagVolumeInfo>& vecOut,
                            int* pnProgress);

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

// The HFS+ volume name. The HFS+ reader is not there yet: always 0, no label.
int ReadHfsPlusVolumeLabel(IVolumeIO* pVolumeIo, u64 u64Start, std::string& strOut);

// The HFS+ header test at volume sector u64Lba; a negative lba (top bit set)
// fails.
bool IsHfsPlusVolume(u64 u64Lba, IVolumeIO* pVolumeIo);
