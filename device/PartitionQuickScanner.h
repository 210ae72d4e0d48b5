// The quick search of one whole disk for lost partitions: NTFS, FAT16, FAT32
// and HFS+ file systems that begin at a cylinder, one track after it, or at a
// 1 MiB boundary, and that the volume list does not hold yet. Only two tracks
// per cylinder, the sectors at each 1 MiB boundary and the few structures that
// confirm a hit are read.
//
// Reader lifetimes: the scanner never keeps the disk's reader. SetVolumeIO
// notes which volume-list entry the disk is (its index, volume type and
// device); Scan takes the entry's current reader from the volume list, finding
// the disk again by its device when a rebuild of the list moved it. Found
// entries carry no reader and no name.
#pragma once

#include "device/VolumeInfo.h"
#include "fsframe/DataStorage.h"
#include "fsframe/Progress.h"

#include <vector>

class IVolumeIO;
class KVolumeManager;

// Stored label lengths (with the terminating zero) above this refuse the rest
// of a loaded state; longer labels are clipped when saved.
constexpr u32 QUICK_SCAN_MAX_LABEL_BYTES = 1024;

class KPartitionQuickScanner : public IDataStorage, public IProgress_Server
{
public:
    explicit KPartitionQuickScanner(KVolumeManager* pVolumeManager = nullptr);
    ~KPartitionQuickScanner() override;
    KPartitionQuickScanner(const KPartitionQuickScanner&) = delete;
    KPartitionQuickScanner& operator=(const KPartitionQuickScanner&) = delete;

    // The volume manager whose list the scan reads; not owned.
    void SetVolumeManager(KVolumeManager* pVolumeManager);

    // Forgets the disk and empties the found list.
    void Clear();
    // Notes the disk to scan: the volume-list entry at pDisk->GetIndex().
    // Null forgets the disk.
    void SetVolumeIO(IVolumeIO* pDisk);
    // The disk's index in the volume list, -1 without a disk; kept when the
    // reader itself is gone, and updated by a Scan that finds the disk moved.
    int GetVolumeIndex() const;

    int GetCount() const;
    // Entry nIndex; outside 0..count-1 a shared empty entry.
    tagVolumeInfo& GetAt(int nIndex);

    // Probes every cylinder of the disk (and every 1 MiB boundary) and lists
    // the partitions found. Nothing happens without a disk or a volume
    // manager. Progress: SetMaxValue(cylinders), Start, SetValue(c) per
    // cylinder, End; IsCanceled is asked once per cylinder.
    void Scan();

    // 1 for any stream; 0 only for a null one. A count that cannot be written
    // skips the rest.
    int SaveState(IStorageManager* pStream) override;
    // Empties the list and reads the stored entries. 0 for a null stream or a
    // damaged entry (a label length of 0 or above QUICK_SCAN_MAX_LABEL_BYTES),
    // which refuses it and the rest; a stream that ends early keeps the
    // entries read so far and gives 1. Each extent is checked against the
    // disk it names, as the volume list holds it: an entry on a disk the list
    // does not hold, or starting at or past its end, is left out; an end past
    // the disk's end is cut there.
    int LoadState(IStorageManager* pStream) override;

private:
    IVolumeIO* FindDisk();

    KVolumeManager* m_pVolumeManager = nullptr;
    int m_nDiskIndex = -1;
    // The disk entry's volume type and first extent's device, when known,
    // to find it again after the list was rebuilt.
    bool m_bDiskDeviceKnown = false;
    int m_nDiskVolumeType = 0;
    int m_nDiskDeviceType = 0;
    int m_nDiskDeviceIndex = 0;
    std::vector<tagVolumeInfo> m_vecFound;
};
